#pragma once
// A frame that turns multi-finger touch into gesture steps: pinch (zoom),
// two-finger pan, rotation, two-finger tap, and a query at every touch-down.
// Each step is announced through gestureReceived() and one of the hooks below,
// with the gesture's screen position and its argument (for zoom and pan the
// distance between the two fingers).
//
// One-finger touch is left alone: no widget accepts it, so it reaches the
// widgets as mouse events made from touch, which the item view scrolls with.
// The frame therefore watches the touch events of its window rather than
// accepting them itself.

#include <QElapsedTimer>
#include <QFrame>
#include <QHash>
#include <QPointer>
#include <QPointF>
#include <QTimer>
#include <QVector>

class QTouchEvent;
class QWindow;

class GestureFrame : public QFrame
{
    Q_OBJECT
public:
    // Gesture ids of gestureReceived().
    enum GestureId : uint {
        GestureBegin = 1,
        GestureEnd = 2,
        GestureZoom = 3,
        GesturePan = 4,
        GestureRotate = 5,
        GestureTwoFingerTap = 6,
        GestureTouchDown = 9,
        GestureShortPan = 10,
        GestureZoomBegin = 1524,
        GestureZoomEnd = 1525,
    };
    // Step flags of a gesture.
    enum GestureFlag { FlagBegin = 0x01, FlagEnd = 0x04 };

    // One step of a recognised gesture.
    struct GestureStep {
        uint id = 0;
        int flags = 0;
        QPoint position; // screen coordinates
        quint64 argument = 0;
    };

    explicit GestureFrame(QWidget *parent = nullptr, Qt::WindowFlags flags = {});
    ~GestureFrame() override;

    // Starts recognising gestures on the touch input of this frame's window.
    bool setupGestures();
    // Acts on one gesture step: signals, hooks and the buffering of starting pans.
    void dispatchGesture(const GestureStep &step);
    // A finger went down at a screen position.
    void touchDownQuery(const QPoint &screenPos);

    // How long a starting pan is buffered to tell a short pan from a real one.
    static constexpr int PanWindowMs = 400;

signals:
    void gestureReceived(uint id, QPoint position, quint64 argument);

public slots:
    // The buffered pan is a real pan: replay it as begin and moves.
    void sltJudgeFlick();

protected:
    virtual void onTouchDown(const QPoint &position, quint64 argument);
    virtual void onZoom(const QPoint &position, quint64 distance);
    virtual void onZoomEnd(const QPoint &position, quint64 argument);
    virtual void onZoomBegin(const QPoint &position, quint64 argument);
    virtual void onRotate(const QPoint &position, quint64 argument);
    // argument 0 start, 1 move, 2 end
    virtual void onPan(const QPoint &position, quint64 argument);
    virtual void onShortPan(const QPoint &position, quint64 argument);
    virtual void onTwoFingerTap(const QPoint &position, quint64 argument);
    virtual void onGestureBegin(const QPoint &position, quint64 argument);
    virtual void onGestureEnd(const QPoint &position, quint64 argument);

    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    // The first rotation counter above the second turns the item under a
    // gesture's end by 90 degrees, below it by 270; nothing advances them.
    int m_rotationCounters[2] = {0, 0};

private:
    enum class TwoFingerKind { Undecided, Zoom, Pan, Rotate };

    void watchWindow();
    void recognise(QTouchEvent *event);
    void endTwoFingerGesture();
    void emitStep(uint id, const QPoint &position, quint64 argument);

    QTimer m_panTimer;
    QPoint m_panBeginPoint;
    QVector<QPoint> m_panPoints;
    quint64 m_panBeginArgument = 0;

    bool m_gesturesEnabled = false;
    QPointer<QWindow> m_watchedWindow;
    // Touch recogniser: the points of the current sequence (screen positions).
    bool m_sequenceOurs = false;
    QHash<int, QPointF> m_points;
    bool m_twoFingers = false;
    TwoFingerKind m_kind = TwoFingerKind::Undecided;
    QPointF m_startCenter;
    QPointF m_lastCenter;
    qreal m_startDistance = 0;
    qreal m_lastDistance = 0;
    qreal m_startAngle = 0;
    int m_firstIds[2] = {-1, -1};
};
