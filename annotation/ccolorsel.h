#pragma once
// The colour palette popup: 3 x 6 painted cells; a click on a cell makes its
// colour the drawing colour of the items drawn from then on.

#include "cdialogst.h"
#include "ui_popups.h"

#include <QRect>

#include <cstdint>

class CColorSel : public CDialogST, public Ui::CColorSel
{
    Q_OBJECT
public:
    CColorSel(QWidget *parent, QPoint pos, uint32_t *color);

    int selectedRow() const { return m_row; }
    int selectedColumn() const { return m_column; }
    QRect cell(int row, int column) const { return m_cells[row][column]; }
    static uint32_t paletteColor(int row, int column);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    uint32_t *m_target;
    int m_column = -1;
    int m_row = -1;
    QRect m_area;
    QRect m_cells[3][6];
};
