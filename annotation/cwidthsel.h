#pragma once
// The pen and brush popup: a width slider and, for the brush, an opacity
// slider. The pen's width is the eraser's width too.

#include "cdialogst.h"
#include "ui_popups.h"

#include <cstdint>

class CWidthSel : public CDialogST, public Ui::CWidthSel
{
    Q_OBJECT
public:
    // The pen: its width and the eraser's width move together.
    CWidthSel(QWidget *parent, QPoint pos, QObject *canvas, uint32_t *color, int *width, int *secondWidth);
    // The brush: its width and its opacity.
    CWidthSel(QWidget *parent, QPoint pos, QObject *canvas, uint32_t *color, int *width, float *opacity);

public slots:
    void onSliderWidth(int value);
    void onSliderAlpha(int value);

private:
    void build();

    int *m_width;
    int *m_secondWidth = nullptr;
    float *m_opacity = nullptr;
};
