// Touch, wheel and zoom of the item view: dragging with the finger, flicks
// that slow down one pixel per tick, the elastic overscroll and bounce at the
// ends, swipes, taps, the sideways swipe that starts a drag, wheel scrolling,
// Control + wheel zoom and pinch zoom.
#include "qadvancedview.h"

#include "qadvanceditem.h"
#include "qadvancedrubberband.h"
#include "qadvancedviewscrollctrl.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimeLine>
#include <QTimer>
#include <QWheelEvent>
#include <QtMath>

#include <cmath>

namespace
{

// Flick speeds are tuned for a view 480 pixels high and scale with the view.
constexpr double ReferenceHeight = 480.0;
// At a height of 480 the cap is 20 pixels per tick, at 960 it is 40. It applies to the measured
// flick in touchReleaseEvent, not to the fast release.
constexpr double FlickCap = 20.0;
// Scaled by height like the cap, but used as it is: a 480 pixel view starts such a flick at 30
// pixels per tick.
constexpr double FastReleaseSpeed = 30.0;
// Not scaled with the view. Losing one pixel per tick, a swipe covers at most 40 + 39 + ... + 1 =
// 820 pixels. The bounce distance is also derived from this value.
constexpr int SwipeVelocity = 40;
constexpr int BounceOutMs = 200;
constexpr int BounceBackMs = 100;
constexpr int SlideMs = 250;
constexpr int AnimationFrameMs = 20;

// One pinch for all views: the last finger distance and the zoom it led to.
quint64 g_pinchDistance = 0;
float g_pinchZoom = 1.0f;

bool shiftOrControlHeld(Qt::KeyboardModifiers modifiers)
{
    return modifiers & (Qt::ShiftModifier | Qt::ControlModifier);
}

} // namespace

// The clock is shared by all views and starts at the first call, so only differences between two
// results mean anything.
qint64 QAdvancedView::monotonicMs() const
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

void QAdvancedView::touchPressEvent(QMouseEvent *event)
{
    m_pressPos = event->position().toPoint();
    // When onTouchDown has already armed the touch, or a press is still running, the origin and
    // the clock keep their earlier values.
    if (!m_touchArmed && !m_touchPressing) {
        m_touchLast = m_touchOrigin = m_pressPos;
        m_touchClockStart = monotonicMs();
    }
    m_touchPressing = true;
    m_touchArmed = true;
}

// Takes a global position, unlike touchPressEvent. It does not set m_touchPressing, so
// touchMoveEvent ignores movement until the press event arrives.
void QAdvancedView::onTouchDown(const QPoint &position, quint64)
{
    // A finger put on a moving list stops it shortly after.
    if (m_decelerateTimer->isActive())
        m_scrollStopTimer->start(10);
    m_touchLast = m_touchOrigin = mapFromGlobal(position);
    m_touchClockStart = monotonicMs();
    m_verticalDrag = false;
    m_touchArmed = true;
}

void QAdvancedView::onScrollStopTimeout()
{
    if (m_decelerateTimer->isActive()) {
        // Remembered only if the list was really moving, so that touchReleaseEvent treats the tap
        // that stopped it as a stop and not as a selection.
        m_flickInterrupted = true;
        m_decelerateTimer->stop();
    }
    m_velocity = 0;
}

void QAdvancedView::onGestureBegin(const QPoint &, quint64)
{
    m_gestureActive = true;
    // Called directly, so a running flick ends at once instead of after the delay used by
    // onTouchDown.
    onScrollStopTimeout();
    stopAutoScroll();
}

void QAdvancedView::onGestureEnd(const QPoint &position, quint64)
{
    m_gestureActive = false;
    const QPoint local = mapFromGlobal(position);
    // The larger counter decides between a quarter turn and three quarter turns of the item under
    // the gesture. Equal counters leave the item as it is, and both are cleared in every case.
    if (QAdvancedItem *it = item(indexAt(local.x(), local.y(), nullptr))) {
        if (m_rotationCounters[0] > m_rotationCounters[1])
            it->rotate(90, local.x(), local.y());
        else if (m_rotationCounters[0] < m_rotationCounters[1])
            it->rotate(270, local.x(), local.y());
    }
    m_rotationCounters[0] = m_rotationCounters[1] = 0;
}

void QAdvancedView::onRotate(const QPoint &, quint64) {}

// Works in three stages: a sideways move of more than 30 pixels becomes a drag or rubber band, the
// first three positions decide whether the movement is vertical, and after that each vertical step
// scrolls or overscrolls. The order matters, since the sideways test runs on every move, even
// during a vertical drag.
void QAdvancedView::touchMoveEvent(QMouseEvent *event)
{
    if (!m_touchPressing)
        return;
    resetVisibleItems();
    const QPoint pos = event->position().toPoint();

    // A sideways movement starts a drag (or a rubber band on empty space).
    if (std::abs(pos.x() - m_touchLast.x()) > 30) {
        bool onSub = false;
        // The item is looked up where the finger went down, not where it is now, because it may
        // have left the item by the time the threshold is passed.
        m_pressIndex = indexAt(m_touchOrigin.x(), m_touchOrigin.y(), &onSub);
        if (m_pressIndex == -1 && !m_rubberBand->isActive() && m_selectionMode >= MultiSelection &&
            m_layoutParams.rubberBandEnabled) {
            startRubberBand(event->modifiers());
            return;
        }
        if (m_rubberBand->isActive()) {
            updateRubberBand();
            return;
        }
        setFocusItem(m_pressIndex, Qt::OtherFocusReason);
        // Dragging an unselected item first makes it the whole selection; dragging a selected one
        // takes the existing selection along.
        if (item(m_pressIndex) && !m_selectedIndexes.contains(m_pressIndex)) {
            clearSelection();
            setItemSelected(m_pressIndex, true);
            item(m_pressIndex)->setState(QAdvancedItem::StateSelected, true);
        }
        // The marks must be cleared again after startDrag returns, so keep the two calls paired.
        markSelectedForDrag(true);
        startDrag(m_touchLast);
        m_bIsPressing = false;
        stopAutoScroll();
        markSelectedForDrag(false);
        return;
    }

    // These moves are only collected, nothing scrolls yet. From (100,100) to (103,110) the
    // difference is (3,10), 10 / 13 is about 0.77 and the drag is vertical. An exact diagonal
    // gives 0.5 and is not.
    if (m_touchSamples.size() < 3) {
        m_touchSamples.append(pos);
        if (m_touchSamples.size() == 3) {
            const QPoint d = pos - m_touchSamples.first();
            // Three samples on one spot have no direction: not a vertical drag.
            const int manhattan = d.manhattanLength();
            if (manhattan > 0 && double(std::abs(d.y())) / manhattan > 0.5)
                m_verticalDrag = true;
        }
        return;
    }
    // A movement judged not vertical never scrolls here; its samples are kept for the swipe test
    // in touchReleaseEvent.
    if (!m_verticalDrag)
        return;
    // m_touchLast did not move while the first samples were collected, so the first step also
    // makes up the distance covered in that time.
    const int dy = pos.y() - m_touchLast.y();
    if (dy == 0)
        return;
    // Restarted at each step, so that the release can tell how long ago the finger last moved the
    // list.
    m_touchClockStart = monotonicMs();
    m_verticalDrag = true;
    m_touchArmed = false;
    // Keeps at most the four newest positions, which give the release its speed and direction.
    if (m_touchSamples.size() > 3)
        m_touchSamples.removeFirst();
    m_touchSamples.append(pos);
    // The content follows the finger: moving it from 200 up to 180 gives dy = -20 and raises the
    // scroll value by 20.
    const int target = scrollValue() - dy;
    m_touchLast = pos;

    QScrollBar *bar = scrollBar();
    bool overscroll = false;
    if (m_verticalScroll) {
        // The bar has not moved for this step yet, so the step that reaches an end still scrolls
        // and a later one starts the overscroll. The finger must also be on the outward side of
        // m_touchOrigin; once it comes back, normal scrolling resumes.
        overscroll = !m_scrollBarShown ||
                     (bar && bar->value() == bar->maximum() && m_touchLast.y() < m_touchOrigin.y()) ||
                     (bar && bar->value() == bar->minimum() && m_touchLast.y() > m_touchOrigin.y());
    }
    if (overscroll) {
        // A null snapshot means the overscroll begins with this move. Later moves only repaint,
        // and paintBounce reads the distance from m_touchLast and m_touchOrigin.
        if (m_bounce.snapshot.isNull()) {
            deleteBounceTimeline();
            m_bounce.atTop = m_touchLast.y() >= m_touchOrigin.y();
            m_bounce.offset = 0;
            m_bounce.running = false;
            // The overscroll is measured from where the edge was reached.
            m_touchOrigin = m_touchLast;
            grabSnapshot();
        }
        update();
    } else if (m_scrollBarShown && bar && bar->maximum() > bar->minimum()) {
        // Drops a leftover snapshot and shows the hidden child widgets again before the live
        // content moves.
        stopAnimation();
        bar->setValue(target);
    }
}

// Ends a rubber band first, then sorts the release into a tap, a measured flick, a fast flick or a
// swipe. The paths of a tap return early and must reset m_verticalDrag themselves, as the reset at
// the end is not reached.
void QAdvancedView::touchReleaseEvent(QMouseEvent *event)
{
    // Spring back from an overscroll.
    if (!m_bounce.snapshot.isNull() && !m_bounce.timeline && !m_bounce.running)
        m_bounce.timeline = startTimeline(BounceOutMs, QEasingCurve::OutCurve);

    m_touchPressing = false;
    m_touchArmed = false;
    m_bIsPressing = false;
    stopAutoScroll();
    if (m_rubberBand->isActive()) {
        if (m_selectionMode >= MultiSelection) {
            selectItemsInRect(m_rubberBand->bandRect());
            emit selectionChanged();
        }
        m_rubberBand->deactivate();
    }

    const QPoint pos = event->position().toPoint();
    // Up to two pixels of movement in total still count as a tap.
    if ((pos - m_touchOrigin).manhattanLength() < 3) {
        m_touchSamples.clear();
        // A tap on a moving list only stops it.
        if (m_decelerateTimer->isActive() || m_flickInterrupted) {
            m_flickInterrupted = false;
            m_decelerateTimer->stop();
            m_velocity = 0;
            m_verticalDrag = false;
            return;
        }
        m_flickInterrupted = false;
        bool onSub = false;
        const int index = indexAt(pos.x(), pos.y(), &onSub);
        QAdvancedItem *tapped = item(index);
        // A hit on a sub area goes to the item alone; focus and selection stay as they were.
        if (tapped && onSub) {
            m_verticalDrag = false;
            tapped->subAreaClicked(pos.x(), pos.y(), true);
            return;
        }
        setFocusItem(index, Qt::MouseFocusReason);
        if (!tapped) {
            m_verticalDrag = false;
            clearSelection();
            emit selectionChanged();
            return;
        }
        // A plain tap on an unselected item makes it the only selected one. With Shift or Control,
        // or on an item already selected, this step leaves the selection alone.
        if (!shiftOrControlHeld(event->modifiers()) && m_selectionMode != NoSelection &&
            !m_selectedIndexes.contains(index)) {
            clearSelection();
            selectIndex(index);
        }
        tapped->mousePressEvent(event);
        emit selectionChanged();
        tapped->mouseReleaseEvent(event);
        // The keypad flag is masked out, so it does not prevent a single click; any other modifier
        // does.
        if (event->button() == Qt::LeftButton && !m_verticalDrag &&
            (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier)
            emit singleClicked(this, nullptr);
        m_verticalDrag = false;
        return;
    }

    const int sinceLastStep = int(monotonicMs() - m_touchClockStart);
    const double viewHeight = height();
    // Compares the release position with the oldest kept sample. A positive velocity lowers the
    // scroll value and a negative one raises it. If both heights are equal, direction and velocity
    // stay unchanged.
    const auto setDirection = [&] {
        const int oldest = m_touchSamples.first().y();
        if (pos.y() > oldest) {
            m_flickDirection = FlickDown;
            m_velocity = m_flickSpeed;
        } else if (pos.y() < oldest) {
            m_flickDirection = FlickUp;
            m_velocity = -m_flickSpeed;
        }
    };
    if (sinceLastStep > 0 && m_verticalDrag && m_touchSamples.size() >= 3) {
        // The release position itself is not a sample: the last drag step sets the speed.
        const int n = int(m_touchSamples.size());
        // In a view 960 high, a last step of 12 pixels gives 24 per tick. A step of 30 would give
        // 60 and is cut to the cap of 40.
        m_flickSpeed = std::abs(m_touchSamples.at(n - 1).y() - m_touchSamples.at(n - 2).y());
        m_flickSpeed = int(viewHeight / ReferenceHeight * m_flickSpeed);
        // Scaling truncates: one pixel in a view 240 high becomes 0.5 and then 0, which means no
        // flick.
        if (m_flickSpeed <= 0) {
            m_touchSamples.clear();
            m_verticalDrag = false;
            return;
        }
        if (viewHeight * FlickCap / ReferenceHeight < m_flickSpeed)
            m_flickSpeed = int(viewHeight * FlickCap / ReferenceHeight);
        setDirection();
        m_touchLast = pos;
        // While a bounce timeline exists the flick is not started, so the two do not move the view
        // at once.
        if (!m_bounce.timeline)
            m_decelerateTimer->start(1);
    } else if (m_verticalDrag && (sinceLastStep <= 0 || m_touchSamples.size() < 3)) {
        // Released in the same millisecond as the last step: a fast flick.
        if (!m_touchSamples.isEmpty()) {
            m_flickSpeed = int(viewHeight * FastReleaseSpeed / ReferenceHeight);
            setDirection();
            if (!m_bounce.timeline)
                m_decelerateTimer->start(1);
        }
    } else if (!m_verticalDrag && !m_touchSamples.isEmpty()) {
        // Handles movement that was not recognised as vertical, including one that ended before
        // three samples. The line from the origin to the last sample must be steep: (5,20) gives
        // 20 / 25 = 0.8 and counts as a swipe, (10,20) gives about 0.67 and does not.
        const QPoint d = m_touchSamples.last() - m_touchOrigin;
        const int manhattan = d.manhattanLength();
        // A swipe back to where it started has no direction.
        if (manhattan > 0) {
            const float ratio = float(std::abs(d.y())) / float(manhattan);
            if (ratio > 0.75f && ratio < 1.0f) {
                if (m_touchSamples.last().y() > m_touchOrigin.y())
                    startSwipeScroll(FlickDown);
                else if (m_touchSamples.last().y() < m_touchOrigin.y())
                    startSwipeScroll(FlickUp);
            }
        }
    }
    // The next touch must start with an empty list, because touchMoveEvent judges the direction
    // when the third sample arrives.
    m_touchSamples.clear();
    m_verticalDrag = false;
}

// Sets the direction and the sign of the velocity together, because onDecelerateAnimation needs
// both to agree. Other direction values start nothing.
void QAdvancedView::startSwipeScroll(int direction)
{
    resetVisibleItems();
    if (direction == FlickUp) {
        m_flickDirection = FlickUp;
        m_velocity = -SwipeVelocity;
    } else if (direction == FlickDown) {
        m_flickDirection = FlickDown;
        m_velocity = SwipeVelocity;
    } else {
        return;
    }
    m_decelerateTimer->start(1);
}

// One tick moves the bar by the current velocity and then brings the velocity one closer to zero.
// A start speed of 20 therefore covers 20 + 19 + ... + 1 = 210 pixels if no end is in the way.
void QAdvancedView::onDecelerateAnimation()
{
    if (!m_decelerateTimer->isActive())
        return;
    QScrollBar *bar = scrollBar();
    if (!bar) {
        m_decelerateTimer->stop();
        return;
    }
    // Clamped to the range, the target equals the current value only at an end or when the
    // velocity is zero.
    const int target = qBound(bar->minimum(), bar->value() - m_velocity, bar->maximum());
    if (target == bar->value()) {
        // An end was hit (or the speed ran out): bounce with what is left.
        const int remaining = m_velocity;
        m_velocity = 0;
        m_decelerateTimer->stop();
        if (remaining != 0 && m_bounce.snapshot.isNull()) {
            deleteBounceTimeline();
            m_bounce.atTop = m_flickDirection != FlickUp;
            // Five pixels of bounce for each pixel of speed left: 12 gives 12 * 200 / 40 = 60.
            m_bounce.distance = std::abs(remaining) * 200 / SwipeVelocity;
            m_bounce.offset = m_bounce.distance;
            // Both flags together make paintBounce move outward and make animateFinished start the
            // way back.
            m_bounce.running = m_bounce.firstPhase = true;
            m_touchOrigin = m_touchLast;
            grabSnapshot();
            m_bounce.timeline = startTimeline(BounceOutMs, QEasingCurve::OutCurve);
        }
        return;
    }
    bar->setValue(bar->value() - m_velocity);
    // Clamping at zero keeps the velocity from changing sign, so the list cannot turn round.
    if (m_flickDirection == FlickUp)
        m_velocity = std::min(0, m_velocity + 1);
    else
        m_velocity = std::max(0, m_velocity - 1);
    if (m_velocity == 0)
        m_decelerateTimer->stop();
}

// Serves the bounce and the slide alike: each new value repaints the view, and the end of either
// leads to animateFinished. The curve is passed as an int and cast to QEasingCurve::Type.
QTimeLine *QAdvancedView::startTimeline(int durationMs, int curve)
{
    auto *timeline = new QTimeLine(durationMs, this);
    timeline->setUpdateInterval(AnimationFrameMs);
    timeline->setEasingCurve(QEasingCurve::Type(curve));
    connect(timeline, &QTimeLine::valueChanged, this, qOverload<>(&QWidget::update));
    connect(timeline, &QTimeLine::finished, this, &QAdvancedView::animateFinished);
    timeline->start();
    return timeline;
}

void QAdvancedView::deleteBounceTimeline()
{
    if (!m_bounce.timeline)
        return;
    // animateFinished runs inside the timeline's own signal: delete it later.
    m_bounce.timeline->disconnect(this);
    m_bounce.timeline->stop();
    m_bounce.timeline->deleteLater();
    m_bounce.timeline = nullptr;
}

// Reached when a bounce or slide timeline ends, and directly from stopAnimation. Apart from the
// turn of a flick bounce, it clears all animation state, so it can also be called when nothing is
// running.
void QAdvancedView::animateFinished()
{
    deleteBounceTimeline();
    if (m_bounce.running && m_bounce.firstPhase) {
        // The outward phase of a flick bounce ended: come back.
        m_bounce.firstPhase = false;
        m_bounce.offset = m_bounce.distance;
        m_bounce.timeline = startTimeline(BounceBackMs, QEasingCurve::OutCurve);
        return;
    }
    // touchMoveEvent and onDecelerateAnimation test for a null snapshot before they begin a new
    // bounce.
    m_bounce.snapshot = QPixmap();
    if (m_slide.timeline) {
        m_slide.timeline->disconnect(this);
        m_slide.timeline->stop();
        m_slide.timeline->deleteLater();
        m_slide.timeline = nullptr;
    }
    m_slide.active = false;
    m_slide.pixmap = QPixmap();
    // The pointers are guarded because a child may be deleted while it is hidden.
    for (const QPointer<QWidget> &child : std::as_const(m_bounce.hiddenChildren))
        if (child)
            child->show();
    m_bounce.hiddenChildren.clear();
    update();
}

void QAdvancedView::stopAnimation()
{
    // Cleared first, otherwise animateFinished could start the return phase instead of cleaning
    // up.
    m_bounce.running = m_bounce.firstPhase = false;
    animateFinished();
}

void QAdvancedView::grabSnapshot()
{
    m_bounce.snapshot = QPixmap(size());
    m_bounce.snapshot.fill(Qt::transparent);
    {
        QPainter painter(&m_bounce.snapshot);
        paintItems(&painter, QRect(0, 0, width(), height()), false);
    }
    // Child widgets move with the content: draw them into the snapshot and
    // hide them while it is shown. The scroll control stays live.
    const QObjectList &kids = children();
    for (auto it = kids.crbegin(); it != kids.crend(); ++it) {
        auto *child = qobject_cast<QWidget *>(*it);
        // Children that are already hidden are skipped, so that animateFinished does not show
        // widgets someone else had hidden.
        if (!child || child == static_cast<QWidget *>(m_scrollControl) || !child->isVisible())
            continue;
        child->render(&m_bounce.snapshot, child->pos());
        child->hide();
        m_bounce.hiddenChildren.append(child);
    }
}

// Draws the snapshot shifted by d pixels and leaves a strip of that height uncovered. Without a
// timeline the finger sets d, otherwise the timeline does.
void QAdvancedView::paintBounce(QPaintDevice *device)
{
    QPainter painter(device);
    const int w = width();
    const int h = height();
    int d = 0;
    bool down = false;
    if (!m_bounce.timeline) {
        // Following the finger: half the distance dragged past the edge.
        d = std::abs(m_touchLast.y() - m_touchOrigin.y()) / 2;
        if (d > h)
            return;
        down = m_touchLast.y() > m_touchOrigin.y();
    } else {
        const qreal t = m_bounce.timeline->currentValue();
        // Outward the shift grows from zero to the offset, otherwise it shrinks back. With an
        // offset of 60 and t = 0.25 that is 15 on the way out and 45 on the way back.
        d = m_bounce.running && m_bounce.firstPhase ? int(m_bounce.offset * t)
                                                    : int(m_bounce.offset * (1 - t));
        d = std::max(0, d);
        down = m_bounce.atTop;
    }
    // Shifted down, the strip opens at the top and the lowest d rows are cut off; shifted up, it
    // is the other way round.
    if (down)
        painter.drawPixmap(QRect(0, d, w, h - d), m_bounce.snapshot, QRect(0, 0, w, h - d));
    else
        painter.drawPixmap(QRect(0, 0, w, h - d), m_bounce.snapshot, QRect(0, d, w, h - d));
}

// Paints the view before and after the jump, joins both pictures into one long pixmap and lets
// paintSlide move a window of the view's size across it.
void QAdvancedView::slideTo(int value)
{
    QScrollBar *bar = scrollBar();
    if (!bar)
        return;
    stopAnimation();
    // Must follow stopAnimation, which resets this flag through animateFinished.
    m_slide.active = true;
    QPixmap before(size());
    before.fill(Qt::transparent);
    {
        QPainter painter(&before);
        paintItems(&painter, rect(), false);
    }
    const int from = bar->value();
    {
        // The bar's signals are blocked during the jump, so its listeners do not react;
        // layoutChanged is called explicitly instead.
        const QSignalBlocker blocker(bar);
        bar->setValue(value);
    }
    layoutChanged(false);
    QPixmap after(size());
    after.fill(Qt::transparent);
    {
        QPainter painter(&after);
        paintItems(&painter, rect(), false);
    }
    // Read back from the bar, because it limits the value to its range. In a view 400 high, going
    // from 100 to 250 gives a distance of 150 and a pixmap 550 high, with the second picture
    // starting at 150.
    const int distance = std::abs(bar->value() - from);
    m_slide.direction = bar->value() >= from ? 0 : 1;
    const QSize extent =
        m_verticalScroll ? QSize(width(), height() + distance) : QSize(width() + distance, height());
    m_slide.pixmap = QPixmap(extent);
    m_slide.pixmap.fill(Qt::transparent);
    {
        QPainter painter(&m_slide.pixmap);
        const QPoint offset = m_verticalScroll ? QPoint(0, distance) : QPoint(distance, 0);
        painter.drawPixmap(m_slide.direction == 0 ? QPoint() : offset, before);
        painter.drawPixmap(m_slide.direction == 0 ? offset : QPoint(), after);
    }
    m_slide.timeline = startTimeline(SlideMs, QEasingCurve::InCurve);
}

void QAdvancedView::paintSlide(QPaintDevice *device)
{
    if (!m_slide.timeline)
        return;
    QPainter painter(device);
    const qreal t = m_slide.timeline->currentValue();
    // The extra length of the pixmap equals the scroll distance. With 150 and t = 0.5 the window
    // stands at 75; for a backward slide it runs from 150 down to 0.
    const int span = m_verticalScroll ? m_slide.pixmap.height() - height() : m_slide.pixmap.width() - width();
    int at = int(t * span);
    if (m_slide.direction != 0)
        at = span - at;
    const QRect source = m_verticalScroll ? QRect(0, at, width(), height()) : QRect(at, 0, width(), height());
    painter.drawPixmap(rect(), m_slide.pixmap, source);
}

void QAdvancedView::wheelEvent(QWheelEvent *event)
{
    resetVisibleItems();
    // The event counts as unhandled until a branch below accepts it; otherwise it goes on to
    // QWidget.
    event->ignore();
    const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
    if (event->modifiers() & Qt::ControlModifier) {
        if (m_layoutParams.wheelZoom) {
            // The angle comes in eighths of a degree and a usual wheel notch is 15 degrees, so 120
            // gives one step. Smaller turns truncate to zero. Thirty steps cross the whole zoom
            // range.
            const int steps = (delta / 8) / 15;
            const double range = m_layoutParams.zoomMax - m_layoutParams.zoomMin;
            const double zoom =
                qBound(m_layoutParams.zoomMin, m_zoom + steps * range / 30.0, m_layoutParams.zoomMax);
            if (zoom != m_zoom) {
                setZoom(zoom);
                // Other pending events are handled inside this call, so view state read before it
                // may have changed afterwards.
                QCoreApplication::processEvents();
                event->accept();
            }
        }
    } else if (m_scrollBarShown) {
        if (QScrollBar *bar = scrollBar()) {
            // Never more than a page per notch. Three lines of 20 pixels make a step of 60, and a
            // delta of 120 then lowers the scroll value by 60.
            const int step = std::min(QApplication::wheelScrollLines() * bar->singleStep(), bar->pageStep());
            int d = qRound(-delta * step / 120.0);
            // A step too small to round to a pixel still moves one.
            if (d == 0)
                d = delta < 0 ? 1 : -1;
            bar->setValue(qBound(bar->minimum(), bar->value() + d, bar->maximum()));
            event->accept();
        }
    }
    if (!event->isAccepted())
        QWidget::wheelEvent(event);
}

void QAdvancedView::onZoom(const QPoint &, quint64 distance)
{
    // The first distance is only a reference and starts from the view's current zoom; it also
    // keeps the division below away from zero.
    if (g_pinchDistance == 0) {
        g_pinchDistance = distance;
        g_pinchZoom = float(m_zoom);
        return;
    }
    const float ratio = float(double(distance) / double(g_pinchDistance));
    // The factor is the ratio to the power of 1.25, so the zoom changes faster than the fingers:
    // from 100 to 110 it grows by about 12.7 percent, not 10.
    g_pinchZoom *= float(qPow(ratio, 0.25) * ratio);
    if (g_pinchZoom > m_layoutParams.zoomMax) {
        g_pinchZoom = float(m_layoutParams.zoomMax);
        g_pinchDistance = distance;
    } else if (g_pinchZoom < m_layoutParams.zoomMin) {
        g_pinchZoom = float(m_layoutParams.zoomMin);
        g_pinchDistance = distance;
    } else {
        g_pinchDistance = distance;
        setZoom(g_pinchZoom);
    }
}
