#pragma once
// The shape popup: rectangle, ellipse or line, and one width slider that
// sets the width of all four shapes at once.

#include "cdialogst.h"
#include "ui_popups.h"

#include <cstdint>

class CShapeSel : public CDialogST, public Ui::CShapeSel
{
    Q_OBJECT
public:
    CShapeSel(QWidget *parent, QPoint pos, QObject *canvas, uint32_t *color, int *rectWidth,
              int *ellipseWidth, int *lineWidth, int *curveWidth);

public slots:
    void onRect();
    void onEllipse();
    void onLine();
    void onCurve();
    void onSlider(int value);

private:
    void choose(int shape, int event, int *width, QPushButton *button);

    QObject *m_canvas;
    int *m_rectWidth;
    int *m_ellipseWidth;
    int *m_lineWidth;
    int *m_curveWidth;
};
