// Keyboard input of the item view: the arrows (as the layout places the
// items), Home, End, Page Up and Page Down move the focus item and scroll it
// into sight, Space toggles its selection and Enter opens it. A screen
// reader's actions on an item take the same road: to the item as the keys
// go, then what Space or Enter does there.
#include "qadvancedview.h"

#include "qadvanceditem.h"

#include <QKeyEvent>
#include <QScrollBar>

#include <algorithm>

namespace
{

bool isNavigationKey(int key)
{
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return true;
    default:
        return false;
    }
}

} // namespace

void QAdvancedView::keyPressEvent(QKeyEvent *event)
{
    resetVisibleItems();
    const int key = event->key();
    // Keys with Control, Alt or Meta belong to the window's shortcuts.
    const bool plain = (event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) == Qt::NoModifier;
    if (plain && !m_items.isEmpty()) {
        if (isNavigationKey(key)) {
            const int target = navigationTarget(key);
            if (target >= 0) {
                focusItem(target);
                event->accept();
                return;
            }
        } else if (key == Qt::Key_Space && item(m_focusIndex)) {
            toggleItemSelection(m_focusIndex);
            event->accept();
            return;
        } else if ((key == Qt::Key_Return || key == Qt::Key_Enter) && item(m_focusIndex)) {
            activateItem(m_focusIndex);
            event->accept();
            return;
        }
    }
    GestureFrame::keyPressEvent(event);
}

int QAdvancedView::navigationTarget(int key)
{
    const int n = int(m_items.size());
    const int last = n - 1;
    if (key == Qt::Key_Home)
        return 0;
    if (key == Qt::Key_End)
        return last;
    // Without a focus item the first step lands on the first item in sight.
    if (!item(m_focusIndex))
        return m_visibleIndexes.isEmpty() ? 0 : m_visibleIndexes.first();
    const int i = m_focusIndex;

    if (m_layoutParams.mode == LayoutParams::GridLayout) {
        const int columns = std::max(1, m_columns);
        const int stepY = m_cellSize.height() + m_layoutParams.spacing;
        const int pageRows = stepY > 0 ? std::max(1, height() / stepY) : 1;
        switch (key) {
        case Qt::Key_Left:
            return std::max(0, i - 1);
        case Qt::Key_Right:
            return std::min(last, i + 1);
        case Qt::Key_Up:
            return i >= columns ? i - columns : i;
        case Qt::Key_Down:
            // From the row above a short last row, Down goes to its last item.
            if (i + columns <= last)
                return i + columns;
            return i / columns < last / columns ? last : i;
        case Qt::Key_PageUp:
            return i - pageRows * columns >= 0 ? i - pageRows * columns : i % columns;
        case Qt::Key_PageDown:
            return std::min(last, i + pageRows * columns);
        default:
            return -1;
        }
    }

    const bool horizontal =
        m_layoutParams.mode == LayoutParams::ListLayout && m_layoutParams.orientation == 0;
    const int back = horizontal ? Qt::Key_Left : Qt::Key_Up;
    const int forward = horizontal ? Qt::Key_Right : Qt::Key_Down;
    if (key == back)
        return std::max(0, i - 1);
    if (key == forward)
        return std::min(last, i + 1);
    if (key == Qt::Key_PageUp || key == Qt::Key_PageDown) {
        const int extent = horizontal ? width() : height();
        const int offset = listOffset(i);
        if (offset < 0 || !m_listOffsetsMonotonic)
            return -1;
        const int target = key == Qt::Key_PageUp ? listIndexAtOffset(offset - extent + 1)
                                                 : listIndexAtOffset(offset + extent - 1);
        // A row taller than the view still moves by one.
        if (target == i)
            return key == Qt::Key_PageUp ? std::max(0, i - 1) : std::min(last, i + 1);
        return target;
    }
    return -1;
}

int QAdvancedView::listIndexAtOffset(int offset) const
{
    const int n = int(m_items.size());
    if (m_listOffsets.size() != n + 1 || n == 0)
        return -1;
    // The last item whose leading edge lies at or before the offset.
    const auto after = std::upper_bound(m_listOffsets.cbegin(), m_listOffsets.cbegin() + n, offset);
    return std::clamp(int(after - m_listOffsets.cbegin()) - 1, 0, n - 1);
}

void QAdvancedView::scrollItemIntoView(int index)
{
    QScrollBar *bar = scrollBar();
    if (!bar || !item(index))
        return;
    int start = -1;
    int end = -1;
    int extent = height();
    if (m_layoutParams.mode == LayoutParams::GridLayout) {
        const int columns = std::max(1, m_columns);
        const int stepY = m_cellSize.height() + m_layoutParams.spacing;
        start = m_marginTop + (index / columns) * stepY;
        end = start + m_cellSize.height();
    } else if (m_layoutParams.mode == LayoutParams::ListLayout) {
        start = listOffset(index);
        if (start < 0)
            return;
        end = std::max(start, m_listOffsets.at(index + 1) - m_layoutParams.spacing);
        if (m_layoutParams.orientation == 0)
            extent = width();
    } else {
        return;
    }
    // The first and the last item bring the margins before and after them.
    if (index == 0)
        start = 0;
    if (index == m_items.size() - 1)
        end = std::max(end, bar->maximum() + extent);
    const int value = bar->value();
    if (start < value)
        bar->setValue(start);
    else if (end > value + extent)
        bar->setValue(std::min(start, end - extent));
}

void QAdvancedView::focusItem(int index)
{
    if (!item(index))
        return;
    // Asked for the item that has the focus, the view keeps it as it is:
    // no focus events, and the anchor of a Shift range stays.
    if (index != m_focusIndex)
        setFocusItem(index, Qt::OtherFocusReason);
    else if (!hasFocus())
        setFocus(Qt::OtherFocusReason);
    scrollItemIntoView(index);
}

void QAdvancedView::toggleItemSelection(int index)
{
    QAdvancedItem *it = item(index);
    if (!it || m_selectionMode == NoSelection)
        return;
    if (m_selectedIndexes.contains(index)) {
        m_selectedIndexes.removeAll(index);
        it->setState(QAdvancedItem::StateSelected, false);
    } else {
        if (m_selectionMode == SingleSelection)
            clearSelection();
        selectIndex(index);
    }
    emit selectionChanged();
}

void QAdvancedView::activateItem(int) {}
