/*
 * Paints a grid of colour cells and writes a clicked cell's colour straight through the pointer
 * the caller passed in. The constructor builds the form first, because placeAt derives the arrow
 * mask and the position from its size, then lays out the cells and looks for the caller's present
 * colour among them. Painting and clicking share m_row and m_column, where -1 means that no cell
 * is marked.
 */
#include "ccolorsel.h"

#include "drawevents.h"
#include "uistringtable.h"

#include <QMouseEvent>
#include <QPainter>

namespace
{

// Written as 0xRRGGBB with an empty top byte; opaque() fills in the alpha before painting.
const uint32_t kPalette[3][6] = {
    {0xFE0000, 0xFFFF00, 0x00FF01, 0x00FFFF, 0x0000FE, 0xFF00FE},
    {0xF39B77, 0xFFF79A, 0x8FC41F, 0x00B8EE, 0x546FB4, 0xE968A2},
    {0xFFFFFF, 0xDCDCDC, 0xB5B5B5, 0x7D7D7D, 0x434343, 0x000000},
};

QColor opaque(uint32_t rgb)
{
    return QColor::fromRgb(static_cast<QRgb>(rgb | 0xFF000000u));
}

} // namespace

void Ui::CColorSel::setupUi(QDialog *dialog)
{
    dialog->setObjectName(QStringLiteral("CColorSel"));
    dialog->resize(210, 106);
    dialog->setMouseTracking(false);
    dialog->setWindowTitle(QStringLiteral("CColorSel"));
    // The selector matches the object name set above, so the two must change together or the
    // background is lost.
    dialog->setStyleSheet(QStringLiteral("#CColorSel{background-color:#4D6382;}"));
}

uint32_t CColorSel::paletteColor(int row, int column)
{
    return kPalette[row][column];
}

CColorSel::CColorSel(QWidget *parent, QPoint pos, uint32_t *color)
    : CDialogST(parent, drawevent::ColorPopupClosed), m_target(color)
{
    setupUi(this);
    // The palette is painted: its one name stands for every cell. Frameless,
    // the window shows no title, and its form's title is only the class name.
    setAccessibleName(uiString(5019));
    placeAt(pos);
    // Cells are 31 pixels wide on a 32 pixel pitch, so row 2, column 5 starts at (174, 70).
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 6; ++c)
            m_cells[r][c] = QRect(c * 32 + 14, r * 32 + 6, 31, 31);
    m_area = QRect(14, 6, 197, 109);
    for (int r = 0; r < 3 && m_row < 0; ++r) {
        for (int c = 0; c < 6; ++c) {
            // The top byte is ignored: 0xFFFE0000 and 0x00FE0000 both mark the first cell. The
            // pointer is read here, so it must not be null.
            if ((kPalette[r][c] & 0x00FFFFFFu) == (*m_target & 0x00FFFFFFu)) {
                m_row = r;
                m_column = c;
                break;
            }
        }
    }
}

void CColorSel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 6; ++c)
            painter.fillRect(m_cells[r][c], opaque(kPalette[r][c]));
    if (m_row >= 0 && m_column >= 0) {
        painter.setBrush(opaque(kPalette[m_row][m_column]));
        painter.setPen(QPen(QBrush(QColor(18, 224, 255)), 2.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        // Drawn one pixel inside, the two pixel wide outline stays within the cell.
        painter.drawRect(m_cells[m_row][m_column].adjusted(1, 1, -1, -1));
    }
}

void CColorSel::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint q = event->position().toPoint();
    if (!m_area.contains(q, true))
        return;
    if (m_row >= 0 && m_column >= 0 && m_cells[m_row][m_column].contains(q, true))
        return;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 6; ++c) {
            // With true as second argument, a cell's outermost pixels do not count as hits.
            if (m_cells[r][c].contains(q, true)) {
                m_row = r;
                m_column = c;
                *m_target = kPalette[r][c];
                update();
                return;
            }
        }
    }
    // Between cells: no cell is chosen, and the colour stays what it was.
    m_row = -1;
    m_column = -1;
    update();
}
