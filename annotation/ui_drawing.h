/*
 * Declares the widgets of the annotation window as public pointers, which the window class takes
 * over by inheriting from it.
 */
#pragma once
// The annotation window's form, built in code.

#include "cdrawwidget.h"

#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

namespace Ui
{

// Every pointer starts null, so none may be followed before setupUi() has set it.
class DrawingClass
{
public:
    QLabel *Lable_FakeTitle = nullptr;
    QPushButton *Btn_Close = nullptr;
    QGroupBox *groupBox = nullptr;
    QPushButton *Btn_Undo = nullptr;
    QPushButton *Btn_Redo = nullptr;
    QPushButton *Btn_Move = nullptr;
    QPushButton *Btn_Pen = nullptr;
    QPushButton *Btn_Brush = nullptr;
    QPushButton *Btn_Shapes = nullptr;
    QPushButton *Btn_Color = nullptr;
    QPushButton *Btn_Save = nullptr;
    QPushButton *Btn_Zoom = nullptr;
    QPushButton *Btn_Eraser = nullptr;
    QWidget *wtRestrict = nullptr;
    CDrawWidget *DrawWidget = nullptr;
    // Like Btn_Close, counts as a title button in the window's hit test.
    QPushButton *Btn_Size = nullptr;

    void setupUi(QDialog *dialog);
    void retranslateUi(QDialog *dialog);
};

} // namespace Ui
