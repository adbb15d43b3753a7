/*
 * Supports item-view tests by replacing what a real item or view would do with records that a test
 * can read afterwards. TestItem turns the view's calls into log entries and counters, while
 * TestView republishes inherited members, takes its time from a plain field and notes drags
 * instead of running them. A typical test obtains the application from testApp, builds layout
 * parameters, fills a TestView through populate and shows it with showAt. PaintCounter can be
 * attached to a widget to see how much of it is repainted.
 */
#pragma once
// A small item and a view with its insides open, for the item-view tests.

#include "qadvanceditem.h"
#include "qadvancedview.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

#include <vector>

inline QApplication &testApp()
{
    // QApplication keeps references to argc and argv, so these are static to outlive it. The
    // application is created on the first call, which has to come before any widget is
    // constructed, and is never deleted.
    static int argc = 1;
    static char arg0[] = "views-test";
    static char *argv[] = {arg0, nullptr};
    static QApplication *app = new QApplication(argc, argv);
    return *app;
}

// An item of fixed size that paints itself in one colour and records the
// hooks the view calls.
class TestItem : public QAdvancedTightedItem
{
public:
    // The log is borrowed, not owned. It must outlive the item, because the destructor still
    // writes a "deleted" entry to it.
    explicit TestItem(QAdvancedView *view, QSize size = QSize(100, 40), QColor colour = Qt::red,
                      std::vector<std::string> *log = nullptr, int id = -1)
        : QAdvancedTightedItem(view), m_colour(colour), m_log(log), m_id(id)
    {
        m_size = size;
    }
    ~TestItem() override { note("deleted"); }

    bool contains(int x, int y, bool *onSubArea) const override
    {
        const bool inside = m_rect.contains(x, y);
        // The sub-area moves with the item: with m_rect at (100, 50) and a sub-area of (10, 5, 20,
        // 20), x from 110 to 129 and y from 55 to 74 match. The flag is written on a miss too, so
        // callers never read a stale value.
        if (onSubArea)
            *onSubArea =
                inside && !m_subArea.isNull() && m_subArea.translated(m_rect.topLeft()).contains(x, y);
        return inside;
    }
    void paint(QPainter *painter, const QStyleOption *) override { painter->fillRect(m_rect, m_colour); }
    void enterView() override
    {
        QAdvancedTightedItem::enterView();
        ++enterCount;
    }
    void leaveView() override
    {
        QAdvancedTightedItem::leaveView();
        ++leaveCount;
    }
    void focusInEvent(QFocusEvent *) override { note("focusIn"); }
    void focusOutEvent(QFocusEvent *) override { note("focusOut"); }
    void mousePressEvent(QMouseEvent *) override { note("press"); }
    void mouseReleaseEvent(QMouseEvent *) override { note("release"); }
    void hoverEvent(QHoverEvent *event) override
    {
        // Every type other than HoverEnter is logged as a leave, hover moves included.
        note(event->type() == QEvent::HoverEnter ? "hoverEnter" : "hoverLeave");
    }
    void subAreaClicked(int, int, bool byTouch) override { note(byTouch ? "subAreaTap" : "subAreaClick"); }
    void setSize(QSize size) { m_size = size; }
    // Sets the flag directly, so enterCount and leaveCount stay as they were.
    void setInView(bool in) { m_inView = in; }

    QRect m_subArea; // relative to the item; null for none
    int enterCount = 0;
    int leaveCount = 0;

private:
    // Entries read like "3:press"; an item left with the default id writes "-1:press". Without a
    // log nothing is recorded.
    void note(const char *what) const
    {
        if (m_log)
            m_log->push_back(std::to_string(m_id) + ":" + what);
    }

    QColor m_colour;
    std::vector<std::string> *m_log;
    int m_id;
};

// The view with its state readable and its clock set by the test.
class TestView : public QAdvancedView
{
public:
    explicit TestView(QWidget *parent = nullptr) : QAdvancedView(parent, true, 0, false, true) {}

    using QAdvancedView::animateFinished;
    using QAdvancedView::grabSnapshot;
    using QAdvancedView::m_autoScrollDirection;
    using QAdvancedView::m_autoScrollSpeed;
    using QAdvancedView::m_bIsPressing;
    using QAdvancedView::m_bounce;
    using QAdvancedView::m_cellSize;
    using QAdvancedView::m_columns;
    using QAdvancedView::m_contentOverflows;
    using QAdvancedView::m_decelerateTimer;
    using QAdvancedView::m_flickDirection;
    using QAdvancedView::m_flickSpeed;
    using QAdvancedView::m_focusIndex;
    using QAdvancedView::m_hoverIndex;
    using QAdvancedView::m_lastContentSize;
    using QAdvancedView::m_layoutParams;
    using QAdvancedView::m_pressIndex;
    using QAdvancedView::m_previousFocusIndex;
    using QAdvancedView::m_rows;
    using QAdvancedView::m_rubberBand;
    using QAdvancedView::m_scrollBarShown;
    using QAdvancedView::m_scrollStopTimer;
    using QAdvancedView::m_selectedIndexes;
    using QAdvancedView::m_touchLast;
    using QAdvancedView::m_touchOrigin;
    using QAdvancedView::m_touchSamples;
    using QAdvancedView::m_velocity;
    using QAdvancedView::m_verticalDrag;
    using QAdvancedView::m_visibleIndexes;
    using QAdvancedView::m_zoom;
    using QAdvancedView::onDecelerateAnimation;
    using QAdvancedView::onScrollStopTimeout;
    using QAdvancedView::onTouchDown;
    using QAdvancedView::onZoom;
    using QAdvancedView::timerEvent;

    // The base version is not called. Marks are sampled during the call, one per selected index,
    // so two selected items add two entries for a single drag start.
    void startDrag(const QPoint &pressPos) override
    {
        dragStarts.push_back(pressPos);
        for (int index : selectedIndexes())
            dragMarkedDuringDrag.push_back(item(index)->state() & QAdvancedItem::StateDragMarked);
    }
    // Time stands still until the test changes the field, which makes time-dependent results
    // repeatable.
    qint64 monotonicMs() const override { return now; }

    // Runs the auto-scroll timer's handler once.
    void autoScrollTick()
    {
        // Calling the handler directly with the timer's own id avoids waiting for the event loop.
        QTimerEvent tick(m_autoScrollTimer.timerId());
        timerEvent(&tick);
    }
    bool autoScrolling() const { return m_autoScrollTimer.isActive(); }

    qint64 now = 1000;
    std::vector<QPoint> dragStarts;
    std::vector<bool> dragMarkedDuringDrag;
};

// Counts the paint events a widget receives and keeps their rectangles.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++count;
            region += static_cast<QPaintEvent *>(event)->region();
        }
        // Returning false lets the widget go on to handle the event, so counting does not suppress
        // painting.
        return false;
    }
    int count = 0;
    // United over all paints seen so far; a test interested in one step must clear this and the
    // count first.
    QRegion region;
};

// Equal gap limits fix the horizontal gap: by default three cells and two gaps take 3 * 131 + 2 *
// 8 = 409 pixels.
inline LayoutParams gridParams(int cellW = 131, int cellH = 152, int minGap = 8, int maxGap = 8,
                               int rowGap = 10)
{
    LayoutParams p;
    p.mode = LayoutParams::GridLayout;
    p.zoomMin = p.zoomMax = 1.0;
    p.spacing = rowGap;
    p.minHSpacing = minGap;
    p.maxHSpacing = maxGap;
    p.cellWidth = cellW;
    p.cellHeight = cellH;
    return p;
}

inline LayoutParams listParams(int spacing = 0, int singleStep = 44)
{
    LayoutParams p;
    p.mode = LayoutParams::ListLayout;
    p.zoomMin = p.zoomMax = 1.0;
    p.spacing = spacing;
    p.orientation = 1;
    p.singleStep = singleStep;
    return p;
}

// Fills a view with n test items and shows it at the given size.
inline void populate(TestView &view, int n, QSize itemSize = QSize(100, 40))
{
    QList<QAdvancedItem *> items;
    // These items have no log and share the id -1, so only their counters tell what happened to
    // them.
    for (int i = 0; i < n; ++i)
        items.append(new TestItem(&view, itemSize));
    view.insertItems(items, -1, true);
}

inline void showAt(QWidget &widget, QSize size)
{
    // Resizing first means the widget is first shown at its final size. A missed exposure only
    // warns, and the test carries on.
    widget.resize(size);
    widget.show();
    if (!QTest::qWaitForWindowExposed(&widget))
        qWarning("window not exposed");
}

inline TestItem *testItem(const QAdvancedView &view, int index)
{
    // The cast is unchecked, so the index must refer to an existing item that was created as a
    // TestItem.
    return static_cast<TestItem *>(view.item(index));
}
