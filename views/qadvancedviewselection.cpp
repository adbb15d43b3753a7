// Mouse input of the item view: focus, hover, click and range selection, the
// rubber band with its auto-scrolling, and the start of a drag.
#include "qadvancedview.h"

#include "qadvanceditem.h"
#include "qadvancedrubberband.h"
#include "debugoutput/debugoutput.h"

#include <QApplication>
#include <QDebug>
#include <QFocusEvent>
#include <QHoverEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimerEvent>

namespace
{

bool shiftOrControl(Qt::KeyboardModifiers modifiers)
{
    return modifiers & (Qt::ShiftModifier | Qt::ControlModifier);
}

// A click counts as plain with no modifier or only the keypad one.
bool plainModifiers(Qt::KeyboardModifiers modifiers)
{
    return (modifiers & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// Where a content coordinate falls along one axis of the grid.
enum class Slot { Before, Inside, Gap, After };

struct GridSlot {
    int index;
    Slot slot;
};

// Divides the axis into steps of one cell plus the gap after it, and returns the step's index and
// where in it the position lies. With margin 10, cell 100 and gap 20, position 250 is 240 past the
// margin, so index 2, Inside; position 235 leaves 105 within step 1, so it is the Gap after cell
// 1. Positions outside the grid get the first or last index, never a negative one, and only the
// slot tells them apart.
GridSlot gridSlot(int pos, int margin, int cell, int gap, int count)
{
    if (pos < margin)
        return {0, Slot::Before};
    const int step = cell + gap;
    // A step of zero would make the division below fail, so the position counts as inside cell 0.
    if (step <= 0)
        return {0, Slot::Inside};
    int index = (pos - margin) / step;
    if (index > count - 1)
        return {std::max(0, count - 1), Slot::After};
    return {index, (pos - margin) % step > cell ? Slot::Gap : Slot::Inside};
}

} // namespace

// Mouse events that Qt or the system made from touches go to the touch handlers; those synthesized
// by an application still count as mouse input.
bool QAdvancedView::isTouchEvent(const QMouseEvent *event)
{
    return event->source() == Qt::MouseEventSynthesizedByQt ||
           event->source() == Qt::MouseEventSynthesizedBySystem;
}

// Moves the focus in two halves, out of the old item and into the new one, each with its state
// bit, signal and focus event. With -1 only the first half runs and the view does not take
// keyboard focus. The old index stays in m_previousFocusIndex, where clickSelection finds the
// start of a Shift range; it is not overwritten when there was no focus item, so a press on empty
// space in between does not lose it.
void QAdvancedView::setFocusItem(int index, Qt::FocusReason reason)
{
    if (index != -1)
        setFocus(reason);
    if (m_focusIndex != -1) {
        QAdvancedItem *old = item(m_focusIndex);
        m_previousFocusIndex = m_focusIndex;
        // Cleared before the signal, so a slot that asks during the first half finds no focus
        // item; a move from one item to another therefore emits focusItemChanged twice.
        m_focusIndex = -1;
        if (old)
            old->setState(QAdvancedItem::StateFocus, false);
        emit focusItemChanged();
        if (old) {
            QFocusEvent out(QEvent::FocusOut, reason);
            old->event(&out);
        }
    }
    if (QAdvancedItem *it = item(index)) {
        m_focusIndex = index;
        it->setState(QAdvancedItem::StateFocus, true);
        emit focusItemChanged();
        QFocusEvent in(QEvent::FocusIn, reason);
        it->event(&in);
    }
}

// Emits nothing: callers usually select something next and announce the result once with
// selectionChanged.
void QAdvancedView::clearSelection()
{
    for (int index : std::as_const(m_selectedIndexes))
        if (QAdvancedItem *it = item(index))
            it->setState(QAdvancedItem::StateSelected, false);
    m_selectedIndexes.clear();
}

// Does not look for duplicates, so callers first clear the selection or check that the index is
// not in it.
void QAdvancedView::selectIndex(int index)
{
    if (QAdvancedItem *it = item(index)) {
        m_selectedIndexes.append(index);
        it->setState(QAdvancedItem::StateSelected, true);
    }
}

// Selects or deselects from code, without taking keyboard focus or changing m_previousFocusIndex,
// so the start of a Shift range stays. In single mode the focus index moves only when selecting;
// in the other modes it moves to the item either way.
void QAdvancedView::setItemSelected(int index, bool select)
{
    if (m_selectionMode == NoSelection)
        return;
    QAdvancedItem *it = item(index);
    if (it) {
        const int focusBefore = m_focusIndex;
        const bool selected = m_selectedIndexes.contains(index);
        if (m_selectionMode == SingleSelection) {
            if (!selected) {
                clearSelection();
                if (select)
                    m_selectedIndexes.append(index);
            } else if (!select) {
                m_selectedIndexes.removeAll(index);
            }
            it->setState(QAdvancedItem::StateSelected, select);
            if (select)
                m_focusIndex = index;
        } else {
            if (select && !selected)
                m_selectedIndexes.append(index);
            else if (!select && selected)
                m_selectedIndexes.removeAll(index);
            it->setState(QAdvancedItem::StateSelected, select);
            m_focusIndex = index;
        }
        // The focus bit goes with the focus index, without focus events: the
        // frame is painted at the index while repaints and readers follow
        // the bit, so a bit left behind would keep a reader on the old item
        // and let the next focus move repaint neither. An item out of sight
        // that gains or loses the focus changes a reader's children, which
        // the bit's change tells it.
        if (m_focusIndex != focusBefore) {
            if (QAdvancedItem *was = item(focusBefore))
                was->setState(QAdvancedItem::StateFocus, false);
            it->setState(QAdvancedItem::StateFocus, true);
        }
        emit focusItemChanged();
    }
    emit selectionChanged();
}

// Inverts the selection of the items the band touches. A band begun without Shift or Control
// starts from an empty selection, so there inverting simply selects. The band comes in view
// coordinates and is shifted by the scroll value to match the grid's.
void QAdvancedView::selectItemsInRect(const QRect &band)
{
    if (m_layoutParams.mode != LayoutParams::GridLayout || m_items.isEmpty())
        return;
    const QRect content = band.translated(0, scrollValue());
    const int cellW = m_cellSize.width();
    const int cellH = m_cellSize.height();
    const int columns = std::max(1, m_columns);
    GridSlot top = gridSlot(content.top(), m_marginTop, cellH, m_layoutParams.spacing, m_rows);
    const GridSlot bottom = gridSlot(content.bottom(), m_marginTop, cellH, m_layoutParams.spacing, m_rows);
    GridSlot left = gridSlot(content.left(), m_marginLeft, cellW, m_layoutParams.hSpacing, columns);
    const GridSlot right = gridSlot(content.right(), m_marginLeft, cellW, m_layoutParams.hSpacing, columns);
    // A band that lies inside one gap touches no cell.
    if (top.index == bottom.index && top.slot == bottom.slot && top.slot != Slot::Inside)
        return;
    if (left.index == right.index && left.slot == right.slot && left.slot != Slot::Inside)
        return;
    // A band that starts in a gap does not touch the cell before it. With margin 10, cells of 100
    // and spacing 20, a band from 115 to 200 starts in the gap after row 0 and ends inside row 1,
    // so only row 1 is taken.
    if ((top.slot == Slot::Gap || top.slot == Slot::After) && top.index < m_rows - 1)
        ++top.index;
    if ((left.slot == Slot::Gap || left.slot == Slot::After) && left.index < columns - 1)
        ++left.index;
    for (int row = top.index; row <= bottom.index; ++row) {
        for (int column = left.index; column <= right.index; ++column) {
            const int index = row * columns + column;
            // The last row may be short: with 10 items in 4 columns, row 2, column 3 would be
            // index 11.
            if (index >= m_items.size())
                continue;
            if (m_selectedIndexes.contains(index)) {
                m_selectedIndexes.removeAll(index);
                m_items.at(index)->setState(QAdvancedItem::StateSelected, false);
            } else {
                selectIndex(index);
            }
        }
    }
}

// Takes the pointer from the cursor, not from an event, and keeps it within the view, so the band
// ends at the edge when the pointer leaves. Anchor and pointer are compared in content coordinates
// and the result goes back to view coordinates. With the anchor at 300, scroll value 200 and
// pointer at 250, the pointer is at 450 in the content, the height is 151 and the band's top is
// 100, which is the anchor's place in view.
void QAdvancedView::updateRubberBand()
{
    if (!m_rubberBand->isActive())
        return;
    QPoint p = mapFromGlobal(QCursor::pos());
    p.setX(qBound(0, p.x(), width() - 1));
    p.setY(qBound(0, p.y(), height() - 1));
    const QPoint c = p + QPoint(0, scrollValue());
    const int h = std::abs(c.y() - m_bandAnchor.y()) + 1;
    const int w = std::abs(c.x() - m_bandAnchor.x()) + 1;
    const int left = std::min(c.x(), m_bandAnchor.x());
    // The anchor stays put in the content while the view scrolls under it.
    if (c.y() <= m_bandAnchor.y())
        m_rubberBand->setBandRect(QRect(left, p.y(), w, h));
    else
        m_rubberBand->setBandRect(QRect(left, p.y() - h + 1, w, h));
}

// The modifiers are those held when the band starts, not at the press. No selectionChanged is sent
// for the clearing here; the release sends it when the band is applied.
void QAdvancedView::startRubberBand(Qt::KeyboardModifiers modifiers)
{
    if (!shiftOrControl(modifiers))
        clearSelection();
    // Kept in content coordinates, so that auto-scrolling does not move the corner where the band
    // began.
    m_bandAnchor = m_pressPos + QPoint(0, scrollValue());
    m_rubberBand->setBandRect(QRect(m_bandAnchor, QSize()));
    m_rubberBand->activate();
    startAutoScroll();
}

void QAdvancedView::markSelectedForDrag(bool on)
{
    for (int index : std::as_const(m_selectedIndexes))
        if (QAdvancedItem *it = item(index))
            it->setState(QAdvancedItem::StateDragMarked, on);
}

// Ticks every 10 ms. Direction 0 is up, 1 is down and -1 neither, so the first tick in a zone
// counts as a change of direction.
void QAdvancedView::startAutoScroll()
{
    m_autoScrollTimer.start(10, this);
    m_autoScrollSpeed = 0;
    m_autoScrollDirection = -1;
}

void QAdvancedView::stopAutoScroll()
{
    m_autoScrollTimer.stop();
    m_autoScrollSpeed = 0;
    m_autoScrollDirection = -1;
}

// Scrolls while the pointer is near or beyond the top or bottom edge, faster the longer it stays.
// Positions outside the view fall into the zones too, and the scroll bar itself limits the value
// to its range.
void QAdvancedView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_autoScrollTimer.timerId())
        return;
    QScrollBar *bar = scrollBar();
    if (!bar)
        return;
    // The speed grows by 5 a tick until it reaches a page. Entering a zone from the other
    // direction resets it, so the steps there are 0, 5, 10 and so on.
    if (m_autoScrollSpeed < bar->pageStep())
        m_autoScrollSpeed += 5;
    const int y = mapFromGlobal(QCursor::pos()).y();
    // The zone at the top is three times as deep as the one at the bottom.
    if (y < 3 * m_autoScrollZone) {
        if (m_autoScrollDirection != 0)
            m_autoScrollSpeed = 0;
        m_autoScrollDirection = 0;
        bar->setValue(bar->value() - m_autoScrollSpeed);
    } else if (height() - y < m_autoScrollZone) {
        if (m_autoScrollDirection != 1)
            m_autoScrollSpeed = 0;
        m_autoScrollDirection = 1;
        bar->setValue(bar->value() + m_autoScrollSpeed);
    } else {
        // The direction is kept, so coming back to the same zone starts with a step of 5.
        m_autoScrollSpeed = 0;
    }
}

// Records where the press began, for the moves and the release that follow. The focus moves before
// the selection is touched, which also sets m_previousFocusIndex for a Shift click.
void QAdvancedView::mousePressEvent(QMouseEvent *event)
{
    m_scrollStopTimer->stop();
    if (isTouchEvent(event)) {
        touchPressEvent(event);
        return;
    }
    m_pressPos = event->position().toPoint();
    m_bIsPressing = true;
    qCDebug(veltoDebug) << "dovra log:"
                        << "QAdvancedView: m_bIsPressing = true in mousePressEvent().";

    bool onSub = false;
    m_pressIndex = indexAt(m_pressPos.x(), m_pressPos.y(), &onSub);
    // A press in an item's sub-area is not a press of the item: with the flag off, it starts no
    // drag and the release does not change the selection.
    if (onSub)
        m_bIsPressing = false;
    setFocusItem(m_pressIndex, Qt::MouseFocusReason);
    QAdvancedItem *pressed = item(m_pressIndex);
    // A press on empty space leaves the selection alone.
    if (!pressed)
        return;
    const bool modified = shiftOrControl(event->modifiers());
    // Only a plain press on an unselected item selects at once. One on a selected item leaves the
    // whole selection in place so that it can be dragged, and one with Shift or Control waits for
    // clickSelection at the release.
    if (!onSub && !modified && m_selectionMode != NoSelection && !m_selectedIndexes.contains(m_pressIndex)) {
        clearSelection();
        selectIndex(m_pressIndex);
    }
    if (onSub && !modified) {
        pressed->setState(QAdvancedItem::StateHover, true);
        pressed->setState(QAdvancedItem::StateSubAreaHover, true);
        pressed->setState(QAdvancedItem::StateSubAreaPressed, true);
    }
    pressed->mousePressEvent(event);
    emit selectionChanged();
}

// The index is reset even when the item is gone, so no stale hover index is left behind.
void QAdvancedView::hoverLeave(const QPointF &position, const QPointF &oldPosition)
{
    if (QAdvancedItem *old = item(m_hoverIndex)) {
        old->setState(QAdvancedItem::StateHover, false);
        QHoverEvent leave(QEvent::HoverLeave, position, mapToGlobal(position), oldPosition);
        old->hoverEvent(&leave);
    }
    m_hoverIndex = -1;
}

void QAdvancedView::mouseMoveEvent(QMouseEvent *event)
{
    if (isTouchEvent(event) && !m_gestureActive) {
        touchMoveEvent(event);
        return;
    }
    const QPoint pos = event->position().toPoint();
    // An index of -1 with the press flag on means the press began on empty space. The first move
    // then starts the band, with no minimum distance.
    if (m_bIsPressing && m_pressIndex == -1 && !m_rubberBand->isActive() &&
        m_selectionMode >= MultiSelection && m_layoutParams.rubberBandEnabled)
        startRubberBand(event->modifiers());

    // Hover is tracked only with no button down and no band. The old item is left before the new
    // one is entered, as hoverLeave resets m_hoverIndex.
    if (!m_rubberBand->isActive() && event->buttons() == Qt::NoButton) {
        bool onSub = false;
        const int index = indexAt(pos.x(), pos.y(), &onSub);
        if (m_hoverIndex != -1 && (index == -1 || index != m_hoverIndex))
            hoverLeave(QPointF(-1, -1), event->position());
        if (QAdvancedItem *it = item(index)) {
            m_hoverIndex = index;
            it->setState(QAdvancedItem::StateHover, true);
            QHoverEvent enter(QEvent::HoverEnter, event->position(), event->globalPosition(),
                              QPointF(-1, -1));
            it->hoverEvent(&enter);
        }
        if (QAdvancedItem *hovered = item(m_hoverIndex))
            hovered->setState(QAdvancedItem::StateSubAreaHover, onSub);
    }

    updateRubberBand();

    // A drag needs a press that began on an item and a selection to carry. The distance is the sum
    // of both axes: with a start distance of 10, a move of 6 across and 4 down is enough.
    if (m_bIsPressing && m_pressIndex != -1 && !m_rubberBand->isActive() &&
        (pos - m_pressPos).manhattanLength() >= QApplication::startDragDistance() &&
        !m_selectedIndexes.isEmpty()) {
        markSelectedForDrag(true);
        startDrag(m_pressPos);
        // Ends the press, so later moves do not start the drag again and the release is not taken
        // for a click.
        m_bIsPressing = false;
        stopAutoScroll();
        markSelectedForDrag(false);
    }
    QWidget::mouseMoveEvent(event);
}

// Applies a finished click. A Shift range runs from the item focused before the press: with the
// focus on 2, a Shift click on 5 selects 2 to 5. That press moved the focus to 5, so a further
// Shift click on 7 selects 5 to 7.
void QAdvancedView::clickSelection(int index, Qt::KeyboardModifiers modifiers)
{
    if (modifiers & Qt::ShiftModifier) {
        // The item pressed already had the focus, so there is no range to span and the selection
        // stays as it is.
        if (m_previousFocusIndex == index)
            return;
        clearSelection();
        if (m_selectionMode == SingleSelection) {
            selectIndex(index);
        } else if (m_previousFocusIndex != -1) {
            const int from = std::min(m_previousFocusIndex, index);
            const int to = std::max(m_previousFocusIndex, index);
            for (int i = from; i <= to; ++i)
                selectIndex(i);
        }
        emit selectionChanged();
    } else if (modifiers & Qt::ControlModifier) {
        if (m_selectionMode == SingleSelection) {
            clearSelection();
            selectIndex(index);
        } else if (QAdvancedItem *it = item(index)) {
            if (m_selectedIndexes.contains(index))
                m_selectedIndexes.removeAll(index);
            else
                m_selectedIndexes.append(index);
            // The list is changed by what it contains and the bit by its own value, so this relies
            // on the two agreeing beforehand, as the other selection methods keep them.
            it->setState(QAdvancedItem::StateSelected, !(it->state() & QAdvancedItem::StateSelected));
        }
        emit selectionChanged();
    } else if (m_selectionMode == SingleSelection || m_selectionMode == ExtendedSelection) {
        // The press already announced this selection.
        clearSelection();
        selectIndex(index);
    }
    // Multi mode keeps a multi-item selection for a drag.
}

void QAdvancedView::mouseReleaseEvent(QMouseEvent *event)
{
    if (isTouchEvent(event)) {
        touchReleaseEvent(event);
        return;
    }
    const QPoint pos = event->position().toPoint();
    bool onSub = false;
    const int index = indexAt(pos.x(), pos.y(), &onSub);
    QAdvancedItem *released = item(index);
    // A click within the sub-area goes to the item alone: it changes no selection and emits no
    // singleClicked.
    if (released && index == m_pressIndex && onSub) {
        released->setState(QAdvancedItem::StateSubAreaHover, true);
        released->setState(QAdvancedItem::StateSubAreaPressed, false);
        released->subAreaClicked(pos.x(), pos.y(), false);
        released->mouseReleaseEvent(event);
        return;
    }
    if (!onSub)
        if (QAdvancedItem *pressed = item(m_pressIndex))
            pressed->clearPressFeedback();
    if (!onSub && m_bIsPressing && !m_rubberBand->isActive() && m_selectionMode != NoSelection && released)
        clickSelection(index, event->modifiers());

    // Saved before the flag is cleared, for the singleClicked test below. It is already false if
    // the press was in a sub-area or became a drag, so neither counts as a click.
    const bool wasPressing = m_bIsPressing;
    m_bIsPressing = false;
    qCDebug(veltoDebug) << "dovra log:"
                        << "QAdvancedView: m_bIsPressing = false in mouseReleaseEvent().";
    stopAutoScroll();

    if (m_rubberBand->isActive()) {
        if (m_selectionMode >= MultiSelection) {
            // The band selects only now, not while it grows, so each item is inverted once; its
            // rectangle is read before the band is deactivated.
            selectItemsInRect(m_rubberBand->bandRect());
            emit selectionChanged();
        }
        m_rubberBand->deactivate();
    } else if (released) {
        released->mouseReleaseEvent(event);
        if (wasPressing && plainModifiers(event->modifiers()) && (event->button() & Qt::LeftButton))
            emit singleClicked(this, nullptr);
    }
    QWidget::mouseReleaseEvent(event);
}

void QAdvancedView::mouseDoubleClickEvent(QMouseEvent *event)
{
    qCDebug(veltoDebug) << "dovra log:"
                        << "QAdvancedView: mouseDoubleClickEvent()";
    // QWidget's handler calls mousePressEvent, so the second press of a double click goes through
    // the view's own press handling.
    QWidget::mouseDoubleClickEvent(event);
}

void QAdvancedView::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
}

void QAdvancedView::leaveEvent(QEvent *event)
{
    // No more moves arrive once the pointer is outside, so without this the last item would stay
    // marked as hovered.
    if (m_hoverIndex != -1)
        hoverLeave(QPointF(-1, -1), QPointF(-1, -1));
    QWidget::leaveEvent(event);
}
