/*
 * Turns the touch events of the frame's window into gesture steps. After setupGestures(),
 * watchWindow() makes the frame an event filter of the native window, and eventFilter() passes
 * touch events to recognise(). That tracks the fingers, settles on one kind of two-finger gesture
 * once a threshold is reached, and hands steps to dispatchGesture(), which emits the signal and
 * then calls the matching hook. Pans take a detour: they are buffered while m_panTimer runs, then
 * become a short pan, nothing, or a replay by sltJudgeFlick().
 */
#include "gestureframe.h"

#include <QLineF>
#include <QTouchEvent>
#include <QWindow>

#include <QtMath>

#include <cmath>
#include <numbers>

namespace
{

// A second finger must move this much before the two-finger touch is taken
// for a gesture; below it the touch ends as a two-finger tap.
constexpr qreal ZoomThreshold = 16.0;   // change of the finger distance, pixels
constexpr qreal RotateThreshold = 15.0; // turn of the finger line, degrees
constexpr int PanThreshold = 8;         // travel of the centre, pixels (Manhattan)

// Pans shorter than this, that end inside the pan window with a finger
// distance in (0, ShortPanMaxArgument), count as a short pan.
constexpr double ShortPanDistance = 80.0;
constexpr quint64 ShortPanMaxArgument = 200;
// A buffered pan that travels further than this is a real pan at once.
constexpr double BufferedPanLimit = 200.0;

double distance(const QPoint &a, const QPoint &b)
{
    return std::hypot(double(a.x() - b.x()), double(a.y() - b.y()));
}

// Rotation angles travel as a 16-bit fraction of the range -2pi .. 2pi, the
// way touch drivers report them.
quint64 rotationArgument(qreal radians)
{
    // No turn gives 0.5 and so 32767 after truncation; a quarter turn (pi/2) gives 0.625 and so
    // 40959. The bound below keeps larger angles inside 16 bits.
    const qreal fraction = (radians + 2 * std::numbers::pi) / (4 * std::numbers::pi);
    return quint64(qBound<qreal>(0.0, fraction, 1.0) * 65535.0);
}

} // namespace

GestureFrame::GestureFrame(QWidget *parent, Qt::WindowFlags flags) : QFrame(parent, flags)
{
    // Single shot, so a buffered pan is judged once by timeout; each new pan restarts the timer.
    m_panTimer.setSingleShot(true);
    connect(&m_panTimer, &QTimer::timeout, this, &GestureFrame::sltJudgeFlick);
}

GestureFrame::~GestureFrame()
{
    // The QPointer is null when the window was destroyed first, so the filter is removed only from
    // a window that still exists.
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
}

bool GestureFrame::setupGestures()
{
    // Set before the call, because watchWindow() returns at once while the flag is false. The
    // result is true even without a native handle yet; event() tries again when the frame is
    // shown.
    m_gesturesEnabled = true;
    watchWindow();
    return true;
}

void GestureFrame::watchWindow()
{
    if (!m_gesturesEnabled)
        return;
    QWindow *handle = window()->windowHandle();
    // The same handle means the filter is already in place, or that there is still no handle.
    // Otherwise the old window is released first, so the frame listens to one window at a time.
    if (handle == m_watchedWindow)
        return;
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
    m_watchedWindow = handle;
    if (m_watchedWindow)
        m_watchedWindow->installEventFilter(this);
}

bool GestureFrame::event(QEvent *event)
{
    // The window's native handle appears when the window is first shown and
    // changes when the frame moves to another window.
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::ParentChange:
    case QEvent::WinIdChange:
        watchWindow();
        break;
    default:
        break;
    }
    return QFrame::event(event);
}

bool GestureFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watchedWindow) {
        switch (event->type()) {
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
            recognise(static_cast<QTouchEvent *>(event));
            break;
        default:
            break;
        }
    }
    // The base class returns false, so the touch event goes on to the window and can still become
    // mouse events for one finger.
    return QFrame::eventFilter(watched, event);
}

void GestureFrame::recognise(QTouchEvent *event)
{
    if (event->type() == QEvent::TouchCancel) {
        // A cancelled sequence still closes an open gesture, so a receiver that got GestureBegin
        // also gets GestureEnd.
        if (m_twoFingers)
            endTwoFingerGesture();
        m_points.clear();
        m_sequenceOurs = false;
        return;
    }
    const QList<QEventPoint> &points = event->points();
    for (const QEventPoint &point : points) {
        // New fingers are handled in a pass of their own, so a finger pressed in this event is
        // known before the moves are evaluated.
        if (point.state() != QEventPoint::State::Pressed)
            continue;
        if (m_points.isEmpty()) {
            // A sequence belongs to the frame whose area its first finger touched.
            const QPoint local = mapFromGlobal(point.globalPosition().toPoint());
            m_sequenceOurs = isVisible() && rect().contains(local);
        }
        // Stored even when the sequence is not ours. Otherwise the map would stay empty and the
        // next finger would be mistaken for the first one and could claim the sequence.
        m_points.insert(point.id(), point.globalPosition());
        if (!m_sequenceOurs)
            continue;
        touchDownQuery(point.globalPosition().toPoint());
        // Needs exactly two fingers down, so a third finger starts nothing. If one of three lifts
        // and another lands, the count is three again; a new gesture needs a drop to one finger
        // first.
        if (!m_twoFingers && m_points.size() == 2) {
            // The order of hash keys is arbitrary, but it is fixed here for the whole gesture.
            // Swapping the two ends later would turn the line's angle by 180 degrees.
            const QList<int> ids = m_points.keys();
            m_firstIds[0] = ids.at(0);
            m_firstIds[1] = ids.at(1);
            const QLineF line(m_points.value(m_firstIds[0]), m_points.value(m_firstIds[1]));
            m_twoFingers = true;
            m_kind = TwoFingerKind::Undecided;
            // The start values stay as the reference for the thresholds; the last values follow
            // each move and supply the end step.
            m_startCenter = m_lastCenter = line.center();
            m_startDistance = m_lastDistance = line.length();
            m_startAngle = line.angle();
            dispatchGesture({GestureBegin, 0, m_startCenter.toPoint(), quint64(qRound(m_startDistance))});
        }
    }
    bool firstTwoReleased = false;
    for (const QEventPoint &point : points) {
        // A stationary point keeps the position it had.
        if (point.state() == QEventPoint::State::Pressed || point.state() == QEventPoint::State::Stationary ||
            !m_points.contains(point.id()))
            continue;
        // A released finger's final position is stored too, and the finger stays in the map until
        // the end of this method, so its last movement still counts.
        m_points.insert(point.id(), point.globalPosition());
        if (point.state() == QEventPoint::State::Released &&
            (point.id() == m_firstIds[0] || point.id() == m_firstIds[1]))
            firstTwoReleased = true;
    }

    if (m_sequenceOurs && m_twoFingers) {
        const QLineF line(m_points.value(m_firstIds[0]), m_points.value(m_firstIds[1]));
        const QPointF center = line.center();
        const qreal length = line.length();
        const quint64 distanceArg = quint64(qRound(length));
        // qFuzzyCompare() is unreliable near zero, so both lengths are shifted by 1. Events that
        // change neither centre nor distance produce no step.
        const bool moved = center != m_lastCenter || !qFuzzyCompare(length + 1, m_lastDistance + 1);
        const QPoint at = center.toPoint();
        // QLineF angles run from 0 to 360, so a turn across 0 needs unwrapping: start 350, now 10
        // gives -340, which becomes 20. The result lies within -180 to 180.
        qreal turn = line.angle() - m_startAngle;
        while (turn > 180)
            turn -= 360;
        while (turn < -180)
            turn += 360;
        const quint64 rotateArg = rotationArgument(qDegreesToRadians(turn));
        if (moved) {
            switch (m_kind) {
            case TwoFingerKind::Undecided:
                // The tests run in the order zoom, rotate, pan, and the first match holds until
                // the gesture ends. With a start distance of 100, a distance of 117 and a centre
                // that travelled 10 pixels give a zoom, although the pan threshold is reached as
                // well.
                if (std::abs(length - m_startDistance) >= ZoomThreshold) {
                    m_kind = TwoFingerKind::Zoom;
                    dispatchGesture(
                        {GestureZoom, FlagBegin, m_startCenter.toPoint(), quint64(qRound(m_startDistance))});
                    // The begin step above carries the start values, so this second step reports
                    // the movement that was used up in reaching the threshold.
                    dispatchGesture({GestureZoom, 0, at, distanceArg});
                } else if (std::abs(turn) >= RotateThreshold) {
                    m_kind = TwoFingerKind::Rotate;
                    dispatchGesture({GestureRotate, FlagBegin, m_startCenter.toPoint(), rotationArgument(0)});
                    dispatchGesture({GestureRotate, 0, at, rotateArg});
                } else if ((center - m_startCenter).manhattanLength() >= PanThreshold) {
                    m_kind = TwoFingerKind::Pan;
                    dispatchGesture(
                        {GesturePan, FlagBegin, m_startCenter.toPoint(), quint64(qRound(m_startDistance))});
                    dispatchGesture({GesturePan, 0, at, distanceArg});
                }
                break;
            case TwoFingerKind::Zoom:
                dispatchGesture({GestureZoom, 0, at, distanceArg});
                break;
            case TwoFingerKind::Pan:
                dispatchGesture({GesturePan, 0, at, distanceArg});
                break;
            case TwoFingerKind::Rotate:
                dispatchGesture({GestureRotate, 0, at, rotateArg});
                break;
            }
            m_lastCenter = center;
            m_lastDistance = length;
        }
    }

    // Comes after the move handling, so the last position is reported before the end step. Lifting
    // a third finger does not end the gesture.
    if (m_twoFingers && (firstTwoReleased || event->type() == QEvent::TouchEnd))
        endTwoFingerGesture();
    // Removal has to wait until here: a missing id would read as the point (0, 0) in the line
    // computed above.
    for (const QEventPoint &point : points) {
        if (point.state() == QEventPoint::State::Released)
            m_points.remove(point.id());
    }
    if (event->type() == QEvent::TouchEnd || m_points.isEmpty()) {
        m_points.clear();
        m_sequenceOurs = false;
    }
}

// Closes the gesture from the last recorded centre and distance, not from m_points, so it also
// works for a cancelled touch. The step that ends the kind goes out before the general GestureEnd,
// and then the state is reset for the next pair of fingers.
void GestureFrame::endTwoFingerGesture()
{
    const QPoint at = m_lastCenter.toPoint();
    const quint64 distanceArg = quint64(qRound(m_lastDistance));
    switch (m_kind) {
    case TwoFingerKind::Undecided:
        dispatchGesture({GestureTwoFingerTap, 0, at, distanceArg});
        break;
    case TwoFingerKind::Zoom:
        dispatchGesture({GestureZoom, FlagEnd, at, distanceArg});
        break;
    case TwoFingerKind::Pan:
        dispatchGesture({GesturePan, FlagEnd, at, distanceArg});
        break;
    case TwoFingerKind::Rotate:
        // Carries the argument for no turn, 32767, rather than the last angle.
        dispatchGesture({GestureRotate, FlagEnd, at, rotationArgument(0)});
        break;
    }
    dispatchGesture({GestureEnd, 0, at, 0});
    m_twoFingers = false;
    m_kind = TwoFingerKind::Undecided;
    m_firstIds[0] = m_firstIds[1] = -1;
}

void GestureFrame::emitStep(uint id, const QPoint &position, quint64 argument)
{
    emit gestureReceived(id, position, argument);
}

// Called for each finger of an owned sequence; for the second finger this comes before
// GestureBegin.
void GestureFrame::touchDownQuery(const QPoint &screenPos)
{
    emitStep(GestureTouchDown, screenPos, 0);
    onTouchDown(screenPos, 0);
}

// Maps a step to its signal and hook, in that order. Only the pan branch keeps state between
// calls: m_panTimer, m_panPoints and the begin values.
void GestureFrame::dispatchGesture(const GestureStep &step)
{
    const QPoint &pos = step.position;
    const quint64 arg = step.argument;
    switch (step.id) {
    case GestureBegin:
        emitStep(GestureBegin, pos, arg);
        onGestureBegin(pos, arg);
        break;
    case GestureEnd:
        emitStep(GestureEnd, pos, 0);
        onGestureEnd(pos, 0);
        break;
    case GestureZoom:
        // Begin and end of a zoom have ids of their own. Steps in between are dropped when the
        // finger distance is 0.
        if (step.flags & FlagBegin) {
            emitStep(GestureZoomBegin, pos, arg);
            onZoomBegin(pos, arg);
        } else if (step.flags & FlagEnd) {
            emitStep(GestureZoomEnd, pos, arg);
            onZoomEnd(pos, arg);
        } else if (arg != 0) {
            emitStep(GestureZoom, pos, arg);
            onZoom(pos, arg);
        }
        break;
    case GesturePan:
        if (arg == 0)
            break;
        if (step.flags & FlagBegin) {
            m_panBeginArgument = arg;
            // Nothing is announced yet. The points are collected until the timer fires, the travel
            // exceeds the limit or the fingers lift.
            m_panTimer.start(PanWindowMs);
            m_panBeginPoint = pos;
            m_panPoints.append(pos);
        } else if (step.flags & FlagEnd) {
            // A running timer means that the pan was not replayed yet, so receivers have not seen
            // its start.
            if (m_panTimer.isActive()) {
                // Ended inside the pan window: a short pan, or nothing.
                m_panTimer.stop();
                // Uses the finger distance from the begin step: 199 fits, 0 and 200 do not.
                const bool argumentFits = m_panBeginArgument > 0 && m_panBeginArgument < ShortPanMaxArgument;
                if (distance(m_panBeginPoint, pos) < ShortPanDistance && argumentFits) {
                    emitStep(GestureShortPan, m_panBeginPoint, 0);
                    onShortPan(m_panBeginPoint, 0);
                }
                if (pos.y() == m_panBeginPoint.y() && argumentFits) {
                    emitStep(GestureShortPan, m_panBeginPoint, 0);
                    onShortPan(m_panBeginPoint, 0);
                }
                m_panBeginArgument = 0;
            } else {
                // The start was already replayed, so receivers get the matching end.
                emitStep(GesturePan, pos, 2);
                onPan(pos, 2);
            }
            // Needed on both paths: leftover points would otherwise become the start of the next
            // pan.
            m_panPoints.clear();
        } else if (!m_panTimer.isActive()) {
            // The buffer has been replayed by now, so moves pass straight through.
            emitStep(GesturePan, pos, 1);
            onPan(pos, 1);
        } else {
            // Appended before the test, so a replay includes the current point. From (100, 100) to
            // (310, 100) the travel is 210, which exceeds 200 and starts the replay.
            m_panPoints.append(pos);
            if (distance(m_panPoints.constFirst(), pos) > BufferedPanLimit) {
                sltJudgeFlick();
                // Without this the timeout would replay the points again, since sltJudgeFlick()
                // removes only the first one.
                m_panTimer.stop();
            }
        }
        break;
    case GestureRotate:
        // A begin step is dropped; the moves and the end step both arrive as GestureRotate.
        if (!(step.flags & FlagBegin)) {
            emitStep(GestureRotate, pos, arg);
            onRotate(pos, arg);
        }
        break;
    case GestureTwoFingerTap:
        emitStep(GestureTwoFingerTap, pos, arg);
        onTwoFingerTap(pos, arg);
        break;
    default:
        break;
    }
}

void GestureFrame::sltJudgeFlick()
{
    // takeFirst() must not be called on an empty list.
    if (m_panPoints.isEmpty())
        return;
    // The first point becomes the start (argument 0) and the rest become moves (argument 1). Three
    // buffered points give 0, 1, 1; a single one gives just the start.
    const QPoint first = m_panPoints.takeFirst();
    emitStep(GesturePan, first, 0);
    onPan(first, 0);
    for (const QPoint &point : std::as_const(m_panPoints)) {
        emitStep(GesturePan, point, 1);
        onPan(point, 1);
    }
}

// The default hooks do nothing, so a subclass overrides just those it needs; the signal is emitted
// either way.
void GestureFrame::onTouchDown(const QPoint &, quint64) {}
void GestureFrame::onZoom(const QPoint &, quint64) {}
void GestureFrame::onZoomEnd(const QPoint &, quint64) {}
void GestureFrame::onZoomBegin(const QPoint &, quint64) {}
void GestureFrame::onRotate(const QPoint &, quint64) {}
void GestureFrame::onPan(const QPoint &, quint64) {}
void GestureFrame::onShortPan(const QPoint &, quint64) {}
void GestureFrame::onTwoFingerTap(const QPoint &, quint64) {}
void GestureFrame::onGestureBegin(const QPoint &, quint64) {}
void GestureFrame::onGestureEnd(const QPoint &, quint64) {}
