#pragma once
// The forms of the annotation tool's popups, built in code. Each setupUi is
// defined beside the popup that uses it.

#include "cexample.h"

#include <QDialog>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>

namespace Ui
{

class CColorSel
{
public:
    void setupUi(QDialog *dialog);
};

class CShapeSel
{
public:
    QPushButton *Btn_Rect = nullptr;
    QPushButton *Btn_Ellipse = nullptr;
    QPushButton *Btn_Line = nullptr;
    CExample *Label_Example = nullptr;
    QLabel *label_thin = nullptr;
    QLabel *label_thick = nullptr;
    QSlider *Slider = nullptr;

    void setupUi(QDialog *dialog);
};

class CWidthSel
{
public:
    CExample *Label_Example = nullptr;
    QSlider *Slider_Width = nullptr;
    QLabel *label_thick = nullptr;
    QLabel *label_thin = nullptr;
    QLabel *label_Opacity = nullptr;
    QSlider *Slider_Alpha = nullptr;
    QLabel *label_Translucent = nullptr;

    void setupUi(QDialog *dialog);
};

class CZoomSel
{
public:
    QPushButton *Btn_Zoom_Large = nullptr;
    QPushButton *Btn_Zoom_Small = nullptr;

    void setupUi(QDialog *dialog);
};

} // namespace Ui

namespace popupform
{

// The popups' shared style: the slider's groove, progress and handle.
QString sliderStyle();
// A button of the popups: checkable, no focus, no text.
QPushButton *toolButton(QWidget *parent, const char *name, const QRect &geometry);
// A label showing one picture of the tool's folder.
QLabel *pictureLabel(QWidget *parent, const char *name, const QRect &geometry, const char *picture);
QSlider *slider(QWidget *parent, const char *name, const QRect &geometry, int maximum, int minimum,
                int pageStep);

} // namespace popupform
