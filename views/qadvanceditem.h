#pragma once
// A light-weight item of an item view: not a widget and not a QObject. It knows
// its rectangle in the view, a few state bits, a text (its tool tip) and how to
// paint itself; the view owns it, places it, paints it and routes input to it.

#include <QRect>
#include <QSize>
#include <QString>

class QAdvancedView;
class QEvent;
class QFocusEvent;
class QHoverEvent;
class QMouseEvent;
class QPainter;
class QStyleOption;

class QAdvancedItem
{
public:
    // State bits; the values are fixed because the media items test them.
    enum StateFlag {
        StateFocus = 0x02,
        StateHover = 0x04,
        StateSelected = 0x08,
        StateDragMarked = 0x20,
        StateSubAreaHover = 0x40,
        StateSubAreaPressed = 0x80,
    };

    explicit QAdvancedItem(QAdvancedView *view);
    virtual ~QAdvancedItem();
    QAdvancedItem(const QAdvancedItem &) = delete;
    QAdvancedItem &operator=(const QAdvancedItem &) = delete;

    // Sets or clears one bit; losing the hover bit also drops the sub-area
    // bits. Repaints the item (with its focus frame, for the focus bit) when
    // the bits changed and it is in view.
    virtual void setState(int flag, bool on);
    virtual void leaveView();
    virtual void enterView();
    virtual bool isInView() const;
    virtual void setRect(const QRect &rect);
    virtual const QRect &rect() const;
    virtual void setText(const QString &text);
    virtual const QString &text() const;
    virtual const QRect &boundingRect() const;
    virtual void paint(QPainter *painter, const QStyleOption *option);
    // True when (x, y) lies on the item; *onSubArea (may be null) tells
    // whether it lies on an area that acts by itself when clicked.
    virtual bool contains(int x, int y, bool *onSubArea) const = 0;
    virtual QRect geometry() const;
    virtual void clearPressFeedback();
    virtual void setPressFeedback();
    // Routes focus-in and focus-out to their hooks; always true.
    virtual bool event(QEvent *event);
    virtual void focusInEvent(QFocusEvent *event);
    virtual void focusOutEvent(QFocusEvent *event);
    virtual void mousePressEvent(QMouseEvent *event);
    virtual void mouseReleaseEvent(QMouseEvent *event);
    virtual void hoverEvent(QHoverEvent *event);
    virtual void subAreaClicked(int x, int y, bool byTouch);
    virtual void rotate(int degrees, int x, int y);
    // Drops any half-finished interaction (pressed looks, open popups).
    virtual void resetInteraction();
    virtual void setLayoutHint(int hint);
    virtual int layoutHint() const;

    int state() const { return m_state; }

protected:
    bool m_inView = false;
    QRect m_rect;
    int m_state = 0;
    QAdvancedView *m_view;
    QString m_text;
    int m_layoutHint = 0;
};

// An item of fixed size, as the list layout needs; every media item is one.
class QAdvancedTightedItem : public QAdvancedItem
{
public:
    explicit QAdvancedTightedItem(QAdvancedView *view);

    // Asked by the list's measuring pass, with 0 and, when the scroll bar is
    // shown, with its extent; a subclass may compute and store its size here.
    virtual QSize sizeForLayout(int scrollBarExtent);
    // Asked by the list's placing pass.
    virtual QSize size() const;

protected:
    QSize m_size{-1, -1};
};
