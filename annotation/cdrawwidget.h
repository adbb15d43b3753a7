#pragma once
// The annotation canvas: the background picture scaled by a zoom factor and
// the shape items drawn over it. Keeps the items with an undo position, pans
// and zooms inside its parent (the window's drawing area), saves as PNG and,
// while the opening page projects, pushes a PNG of its visible part to the
// projector 800 ms after the last change. The window and the popups talk to
// it by custom events (drawevents.h).

#include <QList>
#include <QStringList>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

class CItem;
class DMRPlayerController;
class LocalMediaInfo;

class CDrawWidget : public QWidget
{
    Q_OBJECT
public:
    enum Tool { Eraser = 0, Pen, Brush, Rectangle, Ellipse, Line, Curve, Move, ZoomIn, ZoomOut };

    explicit CDrawWidget(QWidget *parent);
    ~CDrawWidget() override;

    // Called once by the window right after its form is built. A missing or
    // empty background becomes a white picture of the drawing area's size.
    void initSharing(QPixmap *background, bool sharing, QWidget *undoButton, QWidget *redoButton);

    void CacheWidget();
    void onShareScreenShot();
    void zoomIn(QPoint pos);
    void zoomOut(QPoint pos);
    void undo();
    void redo();
    void clear();
    void save();
    void moveTo(QPoint pos);
    void keepInside();
    void moveToCenter();
    void setGeometryClamped(QPoint pos, QSize size);
    QRect visiblePart() const;
    // The largest rectangle of image's aspect inside area, centred; a picture
    // that fits is kept at its natural size. *zoom = width / image width.
    static QRect fitRect(const QRect &area, const QSize &image, float *zoom);
    // Keeps pos so that a canvas of size still touches the allowed rectangle
    // of the parent; true when pos changed.
    bool clampPosition(QPoint &pos, QSize size) const;

    // Observation and tuning for tests.
    float zoom() const { return m_zoom; }
    int tool() const { return m_tool; }
    const QList<CItem *> &items() const { return m_items; }
    int visibleCount() const { return m_visibleCount; }
    bool isSharing() const { return m_sharing; }
    const QStringList &pushedFiles() const { return m_pushedFiles; }
    QString tempDir() const { return m_tempDir; }
    const QPixmap *fullPicture() const { return m_fullPicture; }
    const QPixmap &background() const { return m_background; }
    bool pushPending() const { return m_pushTimer.isActive(); }
    bool stopErrorPending() const { return m_stopErrTimer.isActive(); }
    bool playerErrorPending() const { return m_playerErrTimer.isActive(); }
    int allowedMode() const { return m_allowedMode; }
    int screenPosition() const { return m_screen; }
    LocalMediaInfo *pushItem() const { return m_pushItem; }
    void setIntervals(int pushMs, int stopErrMs, int playerErrMs);
    void setTempDir(const QString &dir) { m_tempDir = dir; }
    const QTimer &pushTimer() const { return m_pushTimer; }
    // Seconds since 1970 that name the push files; null for the system clock.
    void setClock(qint64 (*clock)()) { m_clock = clock; }

public slots:
    void onShareAllowed(int allowed, int screenIndex);
    void onDMCOccupied(QString id);
    void onDmrErr(QString text, int code);
    void onDMRLost(bool showMessage);
    void onStopErr(int code);
    void onShowStopErrMsg();
    void onShowDmrPlayerErr();
    void onRealPush();
    void onNotifyRet(QString moderatorId);
    void onSetUriErr();
    void onDMRStartPlay(bool ok, bool showError);
    void onProjectorBack();

protected:
    void customEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // Pushes the newest drawing, asking first when a moderator rules.
    void askToPush();
    QPoint rawPoint(QPoint pos) const;
    void extendLastItem(QPoint pos);
    void deleteLastSnapshot();
    void setZoomCursor(const char *image);
    void showMessage(int textId);
    // A push the projector refused or would not start: sharing ends, said.
    void pushFailed();
    // The file the projector was last sent; empty before the first push.
    QString lastPushedFile() const;

    QWidget *m_area;
    float m_zoom = 1.0f;
    QPoint m_lastGlobalPos;
    const QPixmap *m_fullPicture = nullptr;
    QPixmap m_background;
    bool m_pressed = false;
    int m_tool = Pen;
    QList<CItem *> m_items;
    int m_visibleCount = 0;
    QTimer m_pushTimer;
    QWidget *m_undoButton = nullptr;
    QWidget *m_redoButton = nullptr;
    DMRPlayerController *m_controller = nullptr;
    LocalMediaInfo *m_pushItem = nullptr;
    int m_allowedMode = 0;
    int m_screen = 0;
    bool m_sharing = false;
    QString m_tempDir;
    QStringList m_pushedFiles;
    QTimer m_stopErrTimer;
    QTimer m_playerErrTimer;
    int m_lastStopErr = 0;
    // Stands in for a missing or empty background.
    QPixmap m_blank;
    qint64 (*m_clock)() = nullptr;
};
