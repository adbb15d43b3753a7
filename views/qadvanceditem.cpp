/*
 * Keeps an item's rectangle, text and state bits and gives its virtual hooks plain defaults. The
 * view's layout pass calls setRect() and then enterView() for items it shows, and leaveView() for
 * those that drop out; setState() relies on that flag to decide about a repaint. The paint and
 * input hooks are empty here, so a subclass overrides those it needs.
 */
#include "qadvanceditem.h"

#include "qadvancedview.h"
#include "qadvancedviewaccessible.h"

#include <QEvent>
#include <QFocusEvent>

QAdvancedItem::QAdvancedItem(QAdvancedView *view) : m_view(view) {}

QAdvancedItem::~QAdvancedItem() = default;

void QAdvancedItem::setState(int flag, bool on)
{
    // The old bits show whether anything changed: setting a bit that is already set causes neither
    // a repaint nor a report to accessibility.
    const int before = m_state;
    if (on) {
        m_state |= flag;
    } else {
        m_state &= ~flag;
        // The sub-area looks only make sense while the pointer is on the item.
        if (flag == StateHover)
            m_state &= ~(StateSubAreaHover | StateSubAreaPressed);
    }
    // The focus item's frame may reach past the item's rectangle.
    if (m_state != before && m_inView && m_view)
        m_view->updateRegion((flag & StateFocus) ? geometry().united(m_view->focusFrameRect(geometry()))
                                                 : geometry());
    // Unlike the repaint, the report is also made for an item out of view.
    if (m_state != before && m_view)
        AdvancedViewAccessibility::itemStateChanged(m_view, this, before);
}

void QAdvancedItem::leaveView()
{
    m_inView = false;
}
void QAdvancedItem::enterView()
{
    m_inView = true;
}
bool QAdvancedItem::isInView() const
{
    return m_inView;
}
void QAdvancedItem::setRect(const QRect &rect)
{
    m_rect = rect;
}
const QRect &QAdvancedItem::rect() const
{
    return m_rect;
}
void QAdvancedItem::setText(const QString &text)
{
    m_text = text;
}
const QString &QAdvancedItem::text() const
{
    return m_text;
}
const QRect &QAdvancedItem::boundingRect() const
{
    return m_rect;
}
void QAdvancedItem::paint(QPainter *, const QStyleOption *) {}
QRect QAdvancedItem::geometry() const
{
    return m_rect;
}

void QAdvancedItem::clearPressFeedback()
{
    setState(StateSubAreaHover, false);
    setState(StateSubAreaPressed, false);
}

void QAdvancedItem::setPressFeedback()
{
    // This sets the sub-area's hover bit and leaves the pressed bit alone, while
    // clearPressFeedback() drops both.
    setState(StateSubAreaHover, true);
}

bool QAdvancedItem::event(QEvent *event)
{
    if (event->type() == QEvent::FocusIn)
        focusInEvent(static_cast<QFocusEvent *>(event));
    else if (event->type() == QEvent::FocusOut)
        focusOutEvent(static_cast<QFocusEvent *>(event));
    return true;
}

void QAdvancedItem::focusInEvent(QFocusEvent *) {}
void QAdvancedItem::focusOutEvent(QFocusEvent *) {}
void QAdvancedItem::mousePressEvent(QMouseEvent *) {}
void QAdvancedItem::mouseReleaseEvent(QMouseEvent *) {}
void QAdvancedItem::hoverEvent(QHoverEvent *) {}
void QAdvancedItem::subAreaClicked(int, int, bool) {}
void QAdvancedItem::rotate(int, int, int) {}
void QAdvancedItem::resetInteraction() {}
void QAdvancedItem::setLayoutHint(int hint)
{
    m_layoutHint = hint;
}
int QAdvancedItem::layoutHint() const
{
    return m_layoutHint;
}

QAdvancedTightedItem::QAdvancedTightedItem(QAdvancedView *view) : QAdvancedItem(view) {}

QSize QAdvancedTightedItem::sizeForLayout(int)
{
    // Without an override the scroll bar's extent has no influence. The size is (-1, -1) until a
    // subclass sets one, and such a negative size makes the list layout walk from the top instead
    // of searching.
    return m_size;
}

QSize QAdvancedTightedItem::size() const
{
    return m_size;
}
