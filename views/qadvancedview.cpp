/*
 * Shows a scrollable set of items that it owns, as a grid, a list or a layout of a subclass.
 * updateScrollRange() is the way in: a metrics pass measures the content and sets the scroll bar,
 * then layoutChanged() places the items around the current scroll value and records their indexes
 * in m_visibleIndexes. Painting, hit testing and the reset on hiding work from that list alone, so
 * it must be in ascending order and follow each change of m_items. Scrolling repeats the placing
 * pass without measuring. Accessibility is told of removals before they happen and of insertions
 * afterwards.
 */
#include "qadvancedview.h"

#include "qadvanceditem.h"
#include "qadvancedrubberband.h"
#include "qadvancedviewaccessible.h"
#include "qadvancedviewscrollctrl.h"

#include <QHelpEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyleOption>
#include <QTimeLine>
#include <QTimer>
#include <QTextDocument>
#include <QToolTip>

#include <algorithm>

QAdvancedView::QAdvancedView(QWidget *parent, bool withScrollControl, int scrollBarHidden, bool directPaint,
                             bool verticalScroll)
    : GestureFrame(parent), m_directPaint(directPaint), m_verticalScroll(verticalScroll),
      m_scrollBarHidden(scrollBarHidden)
{
    if (withScrollControl) {
        m_scrollControl = new QAdvancedViewScrollCtrl(verticalScroll ? Qt::Vertical : Qt::Horizontal, this);
        connect(m_scrollControl->scrollBar, &QScrollBar::valueChanged, this,
                &QAdvancedView::onScrollValueChanged);
        // The control stays hidden until a metrics pass finds that the content overflows.
        m_scrollControl->hide();
    }
    setupGestures();
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::WheelFocus);
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setAcceptDrops(true);
    m_rubberBand = new QAdvancedRubberBand(this);
    m_decelerateTimer = new QTimer(this);
    connect(m_decelerateTimer, &QTimer::timeout, this, &QAdvancedView::onDecelerateAnimation);
    m_scrollStopTimer = new QTimer(this);
    m_scrollStopTimer->setSingleShot(true);
    connect(m_scrollStopTimer, &QTimer::timeout, this, &QAdvancedView::onScrollStopTimeout);
    AdvancedViewAccessibility::install();
}

QAdvancedView::~QAdvancedView()
{
    // The view owns its items; the timelines are children and go with it.
    // The widget's own end tells readers that its items went with it.
    AdvancedViewAccessibility::allItemsRemoving(this, false);
    qDeleteAll(m_items);
    m_items.clear();
}

QAdvancedItem *QAdvancedView::item(int index) const
{
    // Index -1 stands for "none" in the stored indexes, so callers can pass one on and test the
    // result for null.
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

void QAdvancedView::setLayoutParams(const LayoutParams &params)
{
    m_layoutParams = params;
    m_listOffsets.clear();
    // This places items with the old measurements; a new cell size or gap counts after the next
    // updateScrollRange().
    layoutChanged(false);
}

void QAdvancedView::setViewMargins(int left, int top, int right, int bottom)
{
    m_marginLeft = left;
    m_marginTop = top;
    m_marginRight = right;
    m_marginBottom = bottom;
    // The kept offsets include the margin, so they go stale here. Nothing is measured or placed
    // until the next updateScrollRange().
    m_listOffsets.clear();
}

QScrollBar *QAdvancedView::scrollBar() const
{
    // The view's own control takes precedence over a bar given from outside. With neither the
    // result is null, and scrollValue() then reads as 0.
    return m_scrollControl ? m_scrollControl->scrollBar : m_externalScrollBar;
}

bool QAdvancedView::isScrollBarVisible() const
{
    if (m_scrollControl)
        return m_scrollBarShown;
    return m_externalScrollBar && m_scrollBarShown;
}

int QAdvancedView::scrollBarWidth() const
{
    QScrollBar *bar = scrollBar();
    return bar && m_scrollBarShown ? bar->width() : 0;
}

int QAdvancedView::scrollValue() const
{
    QScrollBar *bar = scrollBar();
    return bar ? bar->value() : 0;
}

void QAdvancedView::setScrollBarHidden(int hidden)
{
    m_scrollBarHidden = hidden;
    hideScrollControl();
    // A hidden bar still gets its range and value from the metrics pass, so the view can be
    // scrolled without showing one.
    updateScrollRange(true, false);
}

void QAdvancedView::setScrollBar(QScrollBar *bar)
{
    m_externalScrollBar = bar;
    // With an own control this is the bar the constructor already connected; the unique connection
    // keeps one value change from laying out twice.
    if (QScrollBar *current = scrollBar())
        connect(current, &QScrollBar::valueChanged, this, &QAdvancedView::onScrollValueChanged,
                Qt::UniqueConnection);
}

void QAdvancedView::updateRegion(const QRect &rect)
{
    if (m_directPaint)
        update();
    else
        update(rect);
}

int QAdvancedView::scrollBarExtent(bool horizontalBar) const
{
    if (m_scrollBarHidden)
        return 0;
    QWidget *holder = m_scrollControl ? static_cast<QWidget *>(m_scrollControl)
                                      : static_cast<QWidget *>(m_externalScrollBar);
    if (!holder)
        return 0;
    // The size hint is known before the holder is shown, and the metrics pass needs the extent
    // before it decides on showing it. A horizontal bar takes height from the view, a vertical one
    // width.
    const QSize hint = holder->sizeHint();
    return horizontalBar ? hint.height() : hint.width();
}

void QAdvancedView::showScrollControl(const QRect &geometry)
{
    if (m_scrollControl) {
        m_scrollControl->setGeometry(geometry);
        // The geometry applies to the view's own control; an external bar stays where its owner
        // put it.
        m_scrollControl->show();
    } else if (m_externalScrollBar) {
        m_externalScrollBar->show();
    }
    m_scrollBarShown = true;
}

void QAdvancedView::hideScrollControl()
{
    if (m_scrollControl)
        m_scrollControl->hide();
    else if (m_externalScrollBar)
        m_externalScrollBar->hide();
    m_scrollBarShown = false;
}

void QAdvancedView::invalidateContent()
{
    // No real content has this size, so the next metrics pass sees a change and sets the range
    // again even if the new content measures the same as the old.
    m_lastContentSize = QSize(-1, -1);
    m_listOffsets.clear();
}

// --- measuring and placing --------------------------------------------------

void QAdvancedView::updateScrollRange(bool forceMetrics, bool forceLayout)
{
    if (!forceLayout) {
        // A hidden view is not measured; showEvent() makes up for it through setZoom(). With
        // forceLayout both this test and the one for an empty list are skipped.
        if (!isVisible())
            return;
        if (m_items.isEmpty()) {
            if (QScrollBar *bar = scrollBar()) {
                // There is nothing to place, so the bar is reset without a signal that would start
                // a layout.
                const QSignalBlocker blocker(bar);
                bar->setRange(0, 0);
                bar->setValue(0);
            }
            if (!m_scrollBarHidden)
                hideScrollControl();
            m_scrollBarShown = false;
            m_contentOverflows = false;
            update();
            return;
        }
    }
    switch (m_layoutParams.mode) {
    case LayoutParams::GridLayout:
        gridMetrics(forceMetrics);
        break;
    case LayoutParams::ListLayout:
        listMetrics(forceMetrics);
        break;
    default:
        break;
    }
    // Measuring comes first because placing reads the column count, the cell size and the scroll
    // value that it sets.
    layoutChanged(forceLayout);
}

void QAdvancedView::applyScrollRange(int extent, int viewExtent, int singleStep)
{
    QScrollBar *bar = scrollBar();
    if (!bar)
        return;
    // Keep the relative position, so that a resize shows about the same content.
    const int oldMinimum = bar->minimum();
    // The + 1 keeps the division valid for an empty range. In a range of 0 to 999 the value 500
    // gives 500 / 1000 = 0.5; if the content now exceeds the view by 1500, the new value is 750.
    const double relative = double(bar->value() - oldMinimum) / double(bar->maximum() - oldMinimum + 1);
    const int over = extent - viewExtent;
    // The range and value change silently: the caller lays out once afterwards.
    const QSignalBlocker blocker(bar);
    int value = 0;
    // Content smaller than the view resets the bar to 0, so it is shown from its start.
    if (over < 0) {
        bar->setRange(0, 0);
    } else {
        bar->setRange(0, over);
        value = int(oldMinimum + over * relative);
    }
    bar->setPageStep(viewExtent);
    bar->setSingleStep(singleStep);
    bar->setValue(value);
}

namespace
{

// One item the view shows, and where.
struct ShownItem {
    QAdvancedItem *item;
    QRect place;
    bool operator==(const ShownItem &other) const { return item == other.item && place == other.place; }
};

// Taken before and after a placing pass: if the same items lie at the same places, the pass needs
// no repaint.
QList<ShownItem> shownItems(const QAdvancedView &view)
{
    QList<ShownItem> shown;
    for (int index : view.visibleIndexes())
        if (QAdvancedItem *it = view.item(index))
            shown.append({it, it->geometry()});
    return shown;
}

} // namespace

void QAdvancedView::gridMetrics(bool force)
{
    LayoutParams &p = m_layoutParams;
    const int sb = scrollBarExtent(false);
    // The zoom scales the cell but not the gaps, and fractions of a pixel are cut off.
    m_cellSize = QSize(int(p.cellWidth * m_zoom), int(p.cellHeight * m_zoom));
    const int cellW = m_cellSize.width();
    const int cellH = m_cellSize.height();
    const int n = count();
    p.hSpacing = p.minHSpacing;

    // A last cell that fits without its gap still counts as a column.
    const auto computeColumns = [&](int avail) {
        // With cells of 131 and gaps of 8 the step is 139. A width of 548 gives 3 steps and a rest
        // of 131, which holds a fourth cell; a width of 547 leaves 130 and stays at 3 columns. The
        // result is at least 1, so the divisions by it are valid.
        const int step = cellW + p.minHSpacing;
        int columns = 1;
        if (cellW > 0 && step > 0)
            columns = std::max(1, avail / step + (avail % step) / cellW);
        m_columns = columns;
        // Rounds up, so that a part-filled last row counts: 10 items in 4 columns make 3 rows.
        m_rows = (n + columns - 1) / columns;
    };
    int avail = width() - m_marginLeft - m_marginRight;
    computeColumns(avail);
    if (m_columns > 1) {
        // The width left by the cells is shared among the gaps between them, and the gap is then
        // capped at maxHSpacing. For 560 pixels and 4 cells of 131 it is 36 / 3 = 12, which a
        // maximum of 8 cuts to 8.
        const int gap = (avail - cellW * m_columns) / (m_columns - 1);
        if ((gap - p.minHSpacing) * (m_columns - 1) > cellW + p.minHSpacing) {
            p.hSpacing = p.minHSpacing;
            ++m_columns;
            m_rows = (n + m_columns - 1) / m_columns;
        } else {
            p.hSpacing = std::min(gap, p.maxHSpacing);
        }
    }
    const auto contentHeight = [&] {
        // The spacing lies between rows and not after the last: 3 rows of 152 with a spacing of 10
        // and no margins are 152 + 2 * 162 = 476 high.
        return cellH + (m_rows - 1) * (cellH + p.spacing) + m_marginTop + m_marginBottom;
    };
    int contentH = contentHeight();
    if (!m_scrollBarHidden) {
        m_contentOverflows = contentH > height();
        if (m_contentOverflows) {
            // The bar takes width from the cells, so the columns are counted again. Fewer columns
            // can only make the content higher, so the decision to show the bar still holds.
            avail -= sb;
            computeColumns(avail);
            contentH = contentHeight();
            showScrollControl(QRect(width() - sb, 0, sb, height()));
        } else {
            hideScrollControl();
        }
    }
    // Without a change of height or view size the bar keeps its exact value, which a new run
    // through the relative position could shift by rounding.
    if (!force && contentH == m_lastContentSize.height() && size() == m_lastViewSize)
        return;
    // One step of the bar is one row, whatever singleStep says.
    applyScrollRange(contentH, height(), cellH + p.spacing);
    m_lastContentSize.setHeight(contentH);
    m_lastViewSize = size();
}

void QAdvancedView::gridLayout()
{
    // The old indexes are kept to find the items that drop out of view below.
    const QList<int> previous = m_visibleIndexes;
    const QList<ShownItem> shownBefore = shownItems(*this);
    m_visibleIndexes.clear();
    const LayoutParams &p = m_layoutParams;
    const int cellW = m_cellSize.width();
    const int cellH = m_cellSize.height();
    const int stepX = cellW + p.hSpacing;
    const int stepY = cellH + p.spacing;
    const int v = scrollValue();
    const int columns = std::max(1, m_columns);

    int firstRow = 0;
    int y = m_marginTop - v;
    if (v >= m_marginTop && stepY > 0) {
        // Starts at the row under the view's top edge instead of the first item. With no top
        // margin, a step of 162 and a scroll value of 400 this is row 2, placed at y = -(400 %
        // 162) = -76.
        firstRow = std::max(0, std::min((v - m_marginTop) / stepY, m_rows - 1));
        y = -((v - m_marginTop) % stepY);
    }
    // Rows wrap after the measured column count. Wrapping by the width alone
    // would ignore the room the scroll bar takes, put one cell more in a row
    // than the measuring pass counted, and start later rows at the wrong item.
    int x = 0;
    int column = 0;
    for (int i = firstRow * columns; i < m_items.size(); ++i) {
        QAdvancedItem *it = m_items.at(i);
        it->setRect(QRect(x + m_marginLeft, y, cellW, cellH));
        // The first row can lie wholly above the view when the top edge falls in the gap below it.
        // At scroll value 160 a cell 152 high ends at y = -9, so its items are placed but do not
        // count as visible.
        if (it->geometry().bottom() >= 0) {
            it->enterView();
            m_visibleIndexes.append(i);
        }
        x += stepX;
        if (++column >= columns) {
            x = 0;
            column = 0;
            y += stepY;
            // Later items keep their former rectangles, so a rectangle is current just for items
            // in view.
            if (y > height())
                break;
        }
    }
    for (int index : previous) {
        // The search needs ascending indexes: this loop appends them in order, and moveItem()
        // sorts them again.
        if (!std::binary_search(m_visibleIndexes.cbegin(), m_visibleIndexes.cend(), index))
            if (QAdvancedItem *it = item(index))
                it->leaveView();
    }
    if (m_visibleIndexes != previous)
        AdvancedViewAccessibility::exposedItemsChanged(this);
    // Items placed beyond the visible area (an import appends hundreds a
    // second) change nothing on the screen: a repaint would draw every
    // visible item again for each of them.
    if (shownItems(*this) != shownBefore)
        update();
}

namespace
{

// An item of another type has no size of its own and takes no room in a list.
QSize tightedSize(QAdvancedItem *item)
{
    auto *tighted = dynamic_cast<QAdvancedTightedItem *>(item);
    return tighted ? tighted->size() : QSize(0, 0);
}

} // namespace

void QAdvancedView::listMetrics(bool force)
{
    const LayoutParams &p = m_layoutParams;
    const bool horizontal = p.orientation == 0;
    const int sb = scrollBarExtent(horizontal);
    // Items may size themselves here, so the kept offsets are stale from now.
    m_listOffsets.clear();

    int contentW = 0;
    int contentH = 0;
    // Adds up both directions, but the scroll range uses the one the list runs in. Each item may
    // compute and store its size when asked, so the last call decides the size that placing reads.
    const auto measure = [&](int scrollBarExtent) {
        contentW = m_marginLeft + m_marginRight;
        contentH = m_marginTop + m_marginBottom;
        for (QAdvancedItem *it : std::as_const(m_items)) {
            auto *tighted = dynamic_cast<QAdvancedTightedItem *>(it);
            const QSize s = tighted ? tighted->sizeForLayout(scrollBarExtent) : QSize(0, 0);
            contentW += s.width();
            contentH += s.height();
            if (horizontal)
                contentW += p.spacing;
            else
                contentH += p.spacing;
        }
    };
    measure(0);
    if (!m_scrollBarHidden) {
        m_contentOverflows = horizontal ? contentW > width() : contentH > height();
        if (m_contentOverflows) {
            // The second measuring tells the items how much room the bar takes, so that they can
            // adapt their size to it.
            measure(sb);
            showScrollControl(horizontal ? QRect(0, height() - sb, width(), sb)
                                         : QRect(width() - sb, 0, sb, height()));
        } else {
            hideScrollControl();
        }
    }
    // Just the extent along the list is compared, since the other direction does not affect the
    // range.
    const bool changed =
        force || size() != m_lastViewSize ||
        (horizontal ? contentW != m_lastContentSize.width() : contentH != m_lastContentSize.height());
    if (!changed)
        return;
    applyScrollRange(horizontal ? contentW : contentH, horizontal ? width() : height(), p.singleStep);
    m_lastContentSize = QSize(contentW, contentH);
    m_lastViewSize = size();
}

void QAdvancedView::listLayout()
{
    const QList<int> previous = m_visibleIndexes;
    const QList<ShownItem> shownBefore = shownItems(*this);
    m_visibleIndexes.clear();
    const LayoutParams &p = m_layoutParams;
    const bool horizontal = p.orientation == 0;
    const int n = int(m_items.size());

    // The table holds the start of each item plus the end of the last one. It is rebuilt when its
    // length does not match, so a change that keeps the count, such as a move or a new item size,
    // has to clear it.
    if (m_listOffsets.size() != n + 1) {
        m_listOffsets.resize(n + 1);
        m_listOffsetsMonotonic = true;
        int pos = horizontal ? m_marginLeft : m_marginTop;
        for (int i = 0; i < n; ++i) {
            const QSize s = tightedSize(m_items.at(i));
            const int extent = horizontal ? s.width() : s.height();
            const int step = extent + (extent > 0 ? p.spacing : 0);
            // An item with a negative size puts the next offset before its own, and then the table
            // cannot be searched by halving.
            if (step < 0)
                m_listOffsetsMonotonic = false;
            m_listOffsets[i] = pos;
            pos += step;
        }
        m_listOffsets[n] = pos;
    }

    const int v = scrollValue();
    const int viewExtent = horizontal ? width() : height();
    // The first item that reaches past the scroll value; with sizes that never
    // step backwards it is found by a search instead of a walk from the top.
    int first = 0;
    if (m_listOffsetsMonotonic)
        first = int(std::upper_bound(m_listOffsets.cbegin() + 1, m_listOffsets.cend(), v) -
                    (m_listOffsets.cbegin() + 1));
    for (int i = first; i < n && m_listOffsets.at(i) < v + viewExtent; ++i) {
        // Needed for the walk from the top, which also meets items that end above the view.
        if (m_listOffsets.at(i + 1) <= v)
            continue;
        QAdvancedItem *it = m_items.at(i);
        const QSize s = tightedSize(it);
        const int pos = m_listOffsets.at(i) - v;
        if (horizontal) {
            it->setRect(QRect(pos, m_marginTop, s.width(), s.height()));
            if (it->geometry().right() < 0)
                continue;
        } else {
            it->setRect(QRect(m_marginLeft, pos, s.width(), s.height()));
            if (it->geometry().bottom() < 0)
                continue;
        }
        it->enterView();
        m_visibleIndexes.append(i);
    }
    // Runs after placing, so an item that stays visible gets no leaveView() in between and keeps
    // its in-view flag throughout.
    for (int index : previous) {
        if (!std::binary_search(m_visibleIndexes.cbegin(), m_visibleIndexes.cend(), index))
            if (QAdvancedItem *it = item(index))
                it->leaveView();
    }
    if (m_visibleIndexes != previous)
        AdvancedViewAccessibility::exposedItemsChanged(this);
    // Items placed beyond the visible area (an import appends hundreds a
    // second) change nothing on the screen: a repaint would draw every
    // visible item again for each of them.
    if (shownItems(*this) != shownBefore)
        update();
}

void QAdvancedView::layoutChanged(bool force)
{
    // Without force there is neither a layout nor a signal for a hidden or empty view.
    if (!force && (!isVisible() || m_items.isEmpty()))
        return;
    emit layoutChangeBegin();
    switch (m_layoutParams.mode) {
    case LayoutParams::GridLayout:
        gridLayout();
        break;
    case LayoutParams::ListLayout:
        listLayout();
        break;
    case LayoutParams::CustomLayout:
        layoutCustom();
        break;
    default:
        break;
    }
    // The items may have moved under the selection rectangle, so it is brought up to date once
    // they are placed and before the end is signalled.
    updateRubberBand();
    emit layoutChangeEnd();
}

void QAdvancedView::layoutChanged()
{
    layoutChanged(false);
}

void QAdvancedView::onScrollValueChanged()
{
    // A running animation would work against the new scroll position.
    stopAnimation();
    layoutChanged(false);
}

void QAdvancedView::setZoom(double zoom)
{
    const bool changed = zoom != m_zoom;
    m_zoom = zoom;
    // The hook runs before measuring, so what a subclass changes here counts in the same pass. The
    // zoom is used as given; zoomMin and zoomMax are not applied here.
    zoomChanged(m_zoom);
    updateScrollRange(changed, false);
}

void QAdvancedView::ensureIndexVisible(int index)
{
    // An item that is partly in view counts as visible and is not scrolled.
    if (m_visibleIndexes.contains(index))
        return;
    const int offset = listOffset(index);
    if (offset < 0)
        return;
    // Setting the value triggers the layout through valueChanged. The item moves to the view's
    // start, or as near to it as the end of the range allows.
    if (QScrollBar *bar = scrollBar())
        bar->setValue(offset);
}

int QAdvancedView::listOffset(int index)
{
    if (m_layoutParams.mode != LayoutParams::ListLayout || index < 0 || index >= m_items.size())
        return -1;
    // A stale table is rebuilt by a full placing pass, so asking for an offset can move items and
    // change which are visible. The result is a position in the content, not in the view; -1 means
    // a bad index or a layout that is not a list.
    if (m_listOffsets.size() != m_items.size() + 1)
        listLayout();
    return m_listOffsets.at(index);
}

// --- show, resize, paint ----------------------------------------------------

void QAdvancedView::showEvent(QShowEvent *event)
{
    GestureFrame::showEvent(event);
    stopAnimation();
    geometryChanging();
    geometryChanged();
    // Layouts are skipped while the view is hidden, so this measures and places again even if the
    // zoom is the same. Both geometry hooks have run by then.
    setZoom(m_zoom);
}

void QAdvancedView::resizeEvent(QResizeEvent *event)
{
    GestureFrame::resizeEvent(event);
    stopAnimation();
    geometryChanging();
    geometryChanged();
    // The zoom is the same, so the pass is not forced; the metrics notice the new view size
    // themselves.
    setZoom(m_zoom);
}

void QAdvancedView::hideEvent(QHideEvent *event)
{
    // Pressed looks and open popups must not survive until the view is shown again.
    resetVisibleItems();
    GestureFrame::hideEvent(event);
}

void QAdvancedView::resetVisibleItems()
{
    for (int index : std::as_const(m_visibleIndexes))
        if (QAdvancedItem *it = item(index))
            it->resetInteraction();
}

void QAdvancedView::paintEvent(QPaintEvent *event)
{
    QPaintDevice *target = this;
    QPixmap *background = backgroundPixmap();
    if (background && !background->isNull()) {
        // A buffer of the wrong size is made anew with the whole background. Otherwise the
        // background is restored just in the area to repaint, which wipes the old items there.
        if (m_backBuffer.size() != size() || m_directPaint) {
            m_backBuffer = QPixmap(size());
            // Each painter on the buffer lives in its own block, because a pixmap takes one active
            // painter at a time and the items are painted on the same buffer next.
            QPainter painter(&m_backBuffer);
            painter.drawPixmap(0, 0, *background);
        } else {
            QPainter painter(&m_backBuffer);
            painter.drawPixmap(event->rect(), *background, event->rect());
        }
        target = &m_backBuffer;
    }

    // A bounce takes precedence and replaces the items with its snapshot. While a slide is active
    // the items are not painted here either, and its own drawing needs a running timeline.
    if (!m_bounce.snapshot.isNull()) {
        paintBounce(target);
    } else if (!m_slide.active) {
        QPainter painter(target);
        paintItems(&painter, event->rect(), true);
        if (m_rubberBand->isActive()) {
            painter.save();
            painter.setPen(
                QPen(QBrush(QColor(0, 155, 255, 255)), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
            painter.setBrush(QBrush(QColor(0, 155, 255, 120)));
            // A pen of 1 pixel draws one pixel beyond the rectangle's size at the right and
            // bottom; the adjustment keeps the outline inside the area that the band asks to
            // repaint.
            painter.drawRect(m_rubberBand->bandRect().adjusted(0, 0, -1, -1));
            painter.restore();
        }
    } else if (m_slide.timeline && m_slide.timeline->state() == QTimeLine::Running) {
        paintSlide(target);
    }

    // The finished picture reaches the widget in one step, so half-drawn items do not show.
    if (target == &m_backBuffer) {
        QPainter painter(this);
        if (m_directPaint)
            painter.drawPixmap(0, 0, m_backBuffer);
        else
            painter.drawPixmap(event->rect(), m_backBuffer, event->rect());
    }
}

void QAdvancedView::paintItems(QPainter *painter, const QRect &clip, bool onScreen)
{
    for (int index : std::as_const(m_visibleIndexes)) {
        QAdvancedItem *it = item(index);
        if (!it)
            continue;
        QStyleOption option(1, QStyleOption::SO_Default);
        option.state = onScreen ? QStyle::State_Sunken : QStyle::State_None;
        // The item that keys act on is framed while the view has the focus,
        // so that a keyboard user sees where they are.
        const bool framed = index == m_focusIndex && hasFocus();
        const QRect frame = framed ? focusFrameRect(it->geometry()) : it->geometry();
        // The focus frame counts in this test, so an update that touches just the frame still
        // repaints it.
        if (!m_directPaint && clip.intersected(frame).isNull())
            continue;
        // Pen, font or clip changes made by an item must not leak into the next one.
        painter->save();
        it->paint(painter, &option);
        painter->restore();
        if (framed) {
            painter->save();
            painter->setPen(QPen(palette().color(QPalette::Highlight), 2));
            painter->setBrush(Qt::NoBrush);
            // A pen of 2 pixels reaches one pixel to each side of its line, so the line is drawn
            // one pixel inside the frame.
            painter->drawRect(frame.adjusted(1, 1, -1, -1));
            painter->restore();
        }
    }
}

QRect QAdvancedView::focusFrameRect(const QRect &geometry) const
{
    if (m_layoutParams.mode != LayoutParams::GridLayout)
        return geometry;
    // A grid's tile draws its name up to the cell's sides and past its
    // bottom: the frame lies in the gaps round the cell, where nothing is
    // drawn, so that it never runs through the name. It stops at the scroll
    // bar, and at the widget's bottom unless the cell itself runs past it.
    const int side = m_layoutParams.hSpacing / 2;
    QRect frame = geometry.adjusted(-side, 0, side, std::max(0, m_layoutParams.spacing - 1));
    const int right = width() - 1 - (m_scrollBarShown ? scrollBarExtent(false) : 0);
    // Each limit gives way to the cell's own edge: for a cell at x = 0 the left side stays at 0
    // instead of -4, and a cell that is itself cut off keeps its full extent.
    frame.setLeft(std::max(frame.left(), std::min(geometry.left(), 0)));
    frame.setRight(std::min(frame.right(), std::max(geometry.right(), right)));
    frame.setBottom(std::min(frame.bottom(), std::max(geometry.bottom(), height() - 1)));
    return frame;
}

int QAdvancedView::indexAt(int x, int y, bool *onSubArea) const
{
    // Takes the first hit in index order among the visible items, as the rectangles of others may
    // be out of date. The coordinates are those of the widget.
    for (int index : m_visibleIndexes) {
        QAdvancedItem *it = item(index);
        if (it && it->contains(x, y, onSubArea))
            return index;
    }
    return -1;
}

bool QAdvancedView::event(QEvent *event)
{
    if (m_layoutParams.toolTipsEnabled && event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        // The tip belongs to the item's rectangle, so it goes away when the pointer leaves that
        // area.
        const int index = indexAt(help->pos().x(), help->pos().y(), nullptr);
        if (QAdvancedItem *it = item(index)) {
            // An item's text is a file name or a tag: a tool tip takes text
            // that looks like markup as rich text, so such a text goes as the
            // markup of its own characters.
            const QString text = it->text();
            QToolTip::showText(
                help->globalPos(),
                Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text, this,
                it->rect());
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return GestureFrame::event(event);
}

// --- the item list ----------------------------------------------------------

void QAdvancedView::insertItem(QAdvancedItem *item, int index, bool relayout)
{
    // Shares the batch path, so the index rules and notifications are the same for one item.
    insertItems({item}, index, relayout);
}

void QAdvancedView::insertItems(const QList<QAdvancedItem *> &items, int index, bool relayout)
{
    // An index out of range means append; an index equal to the count is valid and has the same
    // effect.
    if (index < 0 || index > m_items.size())
        index = -1;
    const int first = index == -1 ? int(m_items.size()) : index;
    if (index != -1) {
        const int shift = int(items.size());
        // Stored indexes must go on meaning the same items. When 2 items are inserted at 3, a
        // focus index of 5 becomes 7, while 2 and the "none" value -1 stay.
        for (int *stored : {&m_focusIndex, &m_previousFocusIndex, &m_hoverIndex, &m_pressIndex})
            if (*stored >= index)
                *stored += shift;
        for (QList<int> *list : {&m_visibleIndexes, &m_selectedIndexes})
            for (int &entry : *list)
                if (entry >= index)
                    entry += shift;
        for (int i = 0; i < items.size(); ++i)
            m_items.insert(index + i, items.at(i));
    } else {
        m_items.append(items);
    }
    // Without relayout the items are in the list but not placed, so the caller has to run
    // updateScrollRange() later.
    invalidateContent();
    if (relayout)
        updateScrollRange(true, false);
    // Reported after the optional layout, when indexes and rectangles are settled. The view owns
    // the items from here on.
    AdvancedViewAccessibility::itemsInserted(this, first, int(items.size()));
    emit itemsInserted(items);
}

bool QAdvancedView::takeItem(int index, bool deleteItem)
{
    if (index < 0 || index >= m_items.size())
        return false;
    // Must come first, while the item still exists and has its index.
    AdvancedViewAccessibility::itemRemoving(this, m_items.at(index), index);
    const bool tookFocusItem = index == m_focusIndex;
    for (int *stored : {&m_focusIndex, &m_previousFocusIndex, &m_hoverIndex, &m_pressIndex})
        if (*stored >= index)
            --*stored;
    for (QList<int> *list : {&m_visibleIndexes, &m_selectedIndexes}) {
        // Unlike the single indexes, a list drops the removed entry; the later ones then move up
        // by one.
        list->removeAll(index);
        for (int &entry : *list)
            if (entry > index)
                --entry;
    }
    QAdvancedItem *it = m_items.takeAt(index);
    // With deleteItem false the item lives on and belongs to the caller.
    if (deleteItem)
        delete it;
    invalidateContent();
    // The item before a removed focus item takes its place, and out of sight
    // that makes it a reader's child.
    if (tookFocusItem && item(m_focusIndex) && !item(m_focusIndex)->isInView())
        AdvancedViewAccessibility::exposedItemsChanged(this);
    return true;
}

void QAdvancedView::removeItem(int index, bool relayout, bool deleteItem)
{
    // For an index out of range there is no layout and no signal.
    if (!takeItem(index, deleteItem))
        return;
    if (relayout)
        updateScrollRange(true, false);
    emit focusItemChanged();
}

void QAdvancedView::removeItems(const QList<int> &indexes, bool relayout)
{
    // Sent before the removal, so that receivers can still look up the items by these indexes.
    emit itemsRemoved(indexes);
    // From the last to the first, so that the indexes still to come stay valid.
    for (auto it = indexes.crbegin(); it != indexes.crend(); ++it)
        takeItem(*it, true);
    invalidateContent();
    if (relayout)
        updateScrollRange(true, false);
    emit focusItemChanged();
}

void QAdvancedView::clearItems()
{
    // Has to run before the visible indexes are cleared, since it finds the items through them.
    resetVisibleItems();
    // Readers are told while the items they were given are still children.
    AdvancedViewAccessibility::allItemsRemoving(this, true);
    m_visibleIndexes.clear();
    m_selectedIndexes.clear();
    // All indexes go before the items are deleted, so none is left pointing at a deleted item.
    m_focusIndex = m_previousFocusIndex = m_hoverIndex = m_pressIndex = -1;
    qDeleteAll(m_items);
    m_items.clear();
    invalidateContent();
    if (QScrollBar *bar = scrollBar()) {
        const QSignalBlocker blocker(bar);
        // Done here as well because updateScrollRange() returns early for a hidden view. The
        // signal is blocked, as there is nothing to lay out.
        bar->setValue(0);
    }
    updateScrollRange(true, false);
    emit focusItemChanged();
}

void QAdvancedView::moveItem(QAdvancedItem *moving, int toIndex)
{
    const int from = int(m_items.indexOf(moving));
    if (from < 0)
        return;
    const int n = int(m_items.size());
    // The target counts positions before the item is taken out.
    int to = toIndex < 0 || toIndex >= n ? n - 1 : toIndex;
    if (toIndex > from && toIndex < n)
        --to;
    if (to == from)
        return;
    // Readers hear of a move as the item leaving one place and entering
    // another; telling them the whole list changed would cost a node and a
    // message for every item.
    AdvancedViewAccessibility::itemRemoving(this, moving, from);
    m_items.move(from, to);
    // Every kept index follows its item.
    const auto follow = [from, to](int index) {
        if (index < 0)
            return index;
        if (index == from)
            return to;
        if (from < to && index > from && index <= to)
            return index - 1;
        if (to < from && index >= to && index < from)
            return index + 1;
        return index;
    };
    for (int *stored : {&m_focusIndex, &m_previousFocusIndex, &m_hoverIndex, &m_pressIndex})
        *stored = follow(*stored);
    for (QList<int> *list : {&m_visibleIndexes, &m_selectedIndexes})
        for (int &entry : *list)
            entry = follow(entry);
    // The layout pass searches this list by halving, and following the move can break its order.
    std::sort(m_visibleIndexes.begin(), m_visibleIndexes.end());
    // The count is the same, so listLayout() would not notice by itself that the offsets are
    // stale. The total extent does not change either, so placing is enough without measuring.
    m_listOffsets.clear();
    layoutChanged(false);
    AdvancedViewAccessibility::itemsInserted(this, to, 1);
}

// --- hooks with empty defaults ----------------------------------------------

void QAdvancedView::layoutCustom() {}
// Null makes paintEvent() draw straight on the widget; a pixmap sends it through the back buffer.
QPixmap *QAdvancedView::backgroundPixmap()
{
    return nullptr;
}
// Called on show and resize just before geometryChanged(), and both come before the new measuring.
void QAdvancedView::geometryChanging() {}
QPixmap *QAdvancedView::scrollControlBackground(QWidget *)
{
    return nullptr;
}
void QAdvancedView::geometryChanged() {}
void QAdvancedView::startDrag(const QPoint &) {}
void QAdvancedView::zoomChanged(double) {}
// The constructor enables drops, but these handlers do nothing with them; a subclass that takes
// drops overrides them.
void QAdvancedView::dragEnterEvent(QDragEnterEvent *) {}
void QAdvancedView::dragMoveEvent(QDragMoveEvent *) {}
void QAdvancedView::dragLeaveEvent(QDragLeaveEvent *) {}
void QAdvancedView::dropEvent(QDropEvent *) {}
