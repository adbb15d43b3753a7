/*
 * Keeps a drawing as a list of items over a scaled picture, and sends PNG grabs of it to a
 * projector. Mouse positions are converted to full-picture pixels before an item gets them, so the
 * drawing can follow every zoom. Only the first m_visibleCount items are painted; undo and redo
 * move that count, and a new stroke drops what lies beyond it. Each change restarts a single-shot
 * timer whose end writes a file and, while m_sharing holds, leads to a push. initSharing must run
 * before painting or zooming, since it supplies the picture and the scale.
 */
#include "cdrawwidget.h"

#include "appmodule.h"
#include "citem.h"
#include "dmrplayercontroller.h"
#include "drawevents.h"
#include "mediainfo.h"
#include "savepicture.h"
#include "skinnedframe.h"
#include "uistringtable.h"
#include "utilities.h"
#include "debugoutput/debugoutput.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <utility>

namespace
{

constexpr int kPushDelayMs = 800;
constexpr int kStopErrDelayMs = 2000;
constexpr int kPlayerErrDelayMs = 200;
constexpr int kMaxPushedFiles = 10;
// The zoom step, a single-precision 1.1 widened to double (1.100000023841858).
const double kZoomStep = static_cast<double>(1.1f);
constexpr float kMaxZoom = 3.0f;
constexpr int kMinZoomOutSize = 200;
constexpr int kStopErrorNotReady = 801;

const char kZoomInCursor[] = ":/PC_Drawing/images/PC_Drawing/zoom_large_cursor.png";
const char kZoomOutCursor[] = ":/PC_Drawing/images/PC_Drawing/zoom_small_cursor.png";

} // namespace

// The parent doubles as the drawing area against which the canvas is fitted and clamped, so
// initSharing needs it to be non-null.
CDrawWidget::CDrawWidget(QWidget *parent) : QWidget(parent), m_area(parent)
{
    setAccessibleName(uiString(2013));
    const QString temp = tempFolderPath();
    // Without the private temporary folder there is nowhere safe to write:
    // the pushes then write nothing and send nothing.
    if (!temp.isEmpty()) {
        m_tempDir = temp + QStringLiteral("velto_temp_draw/");
        QDir(temp).mkdir(QStringLiteral("velto_temp_draw"));
    }
    m_pushTimer.setSingleShot(true);
    m_pushTimer.setInterval(kPushDelayMs);
    connect(&m_pushTimer, &QTimer::timeout, this, &CDrawWidget::onRealPush);
    m_stopErrTimer.setSingleShot(true);
    m_stopErrTimer.setInterval(kStopErrDelayMs);
    connect(&m_stopErrTimer, &QTimer::timeout, this, &CDrawWidget::onShowStopErrMsg);
    m_playerErrTimer.setSingleShot(true);
    m_playerErrTimer.setInterval(kPlayerErrDelayMs);
    connect(&m_playerErrTimer, &QTimer::timeout, this, &CDrawWidget::onShowDmrPlayerErr);
    // The first push goes out even when nothing is drawn: the projector shows
    // the page the window opened over.
    m_pushTimer.start();
}

CDrawWidget::~CDrawWidget()
{
    // The canvas owns the items, hidden ones included, and the push item. The full picture is not
    // deleted here: it is either m_blank or the caller's pixmap, which must outlive the canvas
    // because each zoom step reads it again.
    qDeleteAll(m_items);
    delete m_pushItem;
}

void CDrawWidget::setIntervals(int pushMs, int stopErrMs, int playerErrMs)
{
    const bool pushing = m_pushTimer.isActive();
    m_pushTimer.setInterval(pushMs);
    // A push that is already waiting begins its wait anew with the new delay; an idle timer stays
    // idle.
    if (pushing)
        m_pushTimer.start();
    m_stopErrTimer.setInterval(stopErrMs);
    m_playerErrTimer.setInterval(playerErrMs);
}

void CDrawWidget::initSharing(QPixmap *background, bool sharing, QWidget *undoButton, QWidget *redoButton)
{
    // The buttons are taken as a pair: if one is missing, neither is stored, and the later code
    // skips both.
    if (undoButton && redoButton) {
        m_undoButton = undoButton;
        m_redoButton = redoButton;
    }
    m_sharing = sharing;
    m_controller = DMRPlayerController::instance();
    // The push item and the connections exist only for a canvas that opens sharing. Without the
    // item, onShareScreenShot returns before it sends anything.
    if (sharing) {
        m_pushItem = new LocalMediaInfo(5);
        connect(m_controller, &DMRPlayerController::sigStopErr, this, &CDrawWidget::onStopErr,
                Qt::AutoConnection);
        connect(m_controller, &DMRPlayerController::sigShareAllowed, this, &CDrawWidget::onShareAllowed,
                Qt::AutoConnection);
        connect(m_controller, &DMRPlayerController::sigDMCOccupied, this, &CDrawWidget::onDMCOccupied,
                Qt::AutoConnection);
        connect(m_controller, &DMRPlayerController::sigDmrErr, this, &CDrawWidget::onDmrErr,
                Qt::AutoConnection);
        connect(m_controller, &DMRPlayerController::sigCurDMRLost, this, &CDrawWidget::onDMRLost,
                Qt::AutoConnection);
        connect(m_controller, &DMRPlayerController::sigNotifyRet, this, &CDrawWidget::onNotifyRet,
                Qt::AutoConnection);
        connect(m_controller, &DMRPlayerController::sigSetUriErr, this, &CDrawWidget::onSetUriErr,
                Qt::AutoConnection);
        connect(m_controller, &DMRPlayerController::sigProjectorBack, this, &CDrawWidget::onProjectorBack);
        connect(m_controller, &DMRPlayerController::sigDMRStartPlay, this, &CDrawWidget::onDMRStartPlay,
                Qt::AutoConnection);
    }
    // No snapshot and no default picture: a blank sheet the size of the
    // drawing area, so the fit and the zoom steps never divide by zero.
    if (!background || background->isNull() || background->width() <= 0 || background->height() <= 0) {
        m_blank = QPixmap(m_area->size().expandedTo(QSize(1, 1)));
        m_blank.fill(Qt::white);
        m_fullPicture = &m_blank;
    } else {
        m_fullPicture = background;
    }
    // Sets m_zoom as well as the rectangle, so the items, the scaled background and the widget's
    // size start from the same scale.
    const QRect rect = fitRect(m_area->rect(), m_fullPicture->size(), &m_zoom);
    m_background = m_fullPicture->scaled(rect.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    setGeometry(rect);
}

QRect CDrawWidget::fitRect(const QRect &area, const QSize &image, float *zoom)
{
    if (image.width() <= 0 || image.height() <= 0) {
        *zoom = 1.0f;
        return area;
    }
    int width = image.width();
    int height = image.height();
    if (image.width() > area.width() || image.height() > area.height()) {
        // Comparing cross products finds the tighter side without rounding, and 64 bits keep them
        // from overflowing. A 1920 x 1080 image in a 960 x 600 area gives 1152000 against 1036800,
        // so the width limits: 960 x 540, zoom 0.5, with 30 pixels free above and below.
        const qint64 iw = image.width(), ih = image.height(), aw = area.width(), ah = area.height();
        if (iw * ah <= aw * ih) {
            height = area.height();
            width = static_cast<int>(ah * iw / ih);
        } else {
            width = area.width();
            height = static_cast<int>(aw * ih / iw);
        }
    }
    *zoom = static_cast<float>(static_cast<double>(width) / image.width());
    return QRect(area.left() + (area.width() - width) / 2, area.top() + (area.height() - height) / 2, width,
                 height);
}

// --- events from the window and the popups ------------------------------------

void CDrawWidget::customEvent(QEvent *event)
{
    const int type = event->type();
    // The subtraction relies on the drawing events from ToolEraser to ToolCurve having the same
    // order as the Tool enum, with no gaps. Move and the zoom tools have their own cases below.
    if (type >= drawevent::ToolEraser && type <= drawevent::ToolCurve) {
        m_tool = type - drawevent::ToolEraser;
        setCursor(Qt::ArrowCursor);
        return;
    }
    switch (type) {
    case drawevent::Rescale:
        // Hidden items get the new zoom too, so that a redo brings them back at the current scale.
        for (CItem *item : std::as_const(m_items))
            item->setZoom(m_zoom);
        break;
    case drawevent::Save:
        setCursor(Qt::ArrowCursor);
        save();
        break;
    case drawevent::Undo:
        undo();
        break;
    case drawevent::Redo:
        redo();
        break;
    case drawevent::ToolMove:
        m_tool = Move;
        setCursor(Qt::SizeAllCursor);
        break;
    case drawevent::ToolZoomIn:
        m_tool = ZoomIn;
        // The limit is only shown by the cursor here; zoomIn tests it again before it changes
        // anything.
        if (m_zoom > kMaxZoom)
            setCursor(Qt::ForbiddenCursor);
        else
            setZoomCursor(kZoomInCursor);
        deleteLastSnapshot();
        break;
    case drawevent::ToolZoomOut:
        m_tool = ZoomOut;
        // Both sides must be under the limit: a canvas of 150 x 300 can still shrink.
        if (width() < kMinZoomOutSize && height() < kMinZoomOutSize)
            setCursor(Qt::ForbiddenCursor);
        else
            setZoomCursor(kZoomOutCursor);
        deleteLastSnapshot();
        break;
    case drawevent::Clear:
        setCursor(Qt::ArrowCursor);
        clear();
        break;
    default:
        break;
    }
}

void CDrawWidget::setZoomCursor(const char *image)
{
    const QPixmap picture(QString::fromLatin1(image));
    // The hot spot is the middle of the image, so the zoom centres on the point the cursor's
    // centre covers.
    setCursor(QCursor(picture, picture.width() / 2, picture.height() / 2));
}

// With a zoom tool chosen every paint redraws all items, so the zoomed
// drawing is sharp instead of a stretched snapshot.
void CDrawWidget::deleteLastSnapshot()
{
    if (m_visibleCount > 0 && m_items[m_visibleCount - 1]->snapshot())
        m_items[m_visibleCount - 1]->deleteSnapshot();
}

// --- painting and the mouse ----------------------------------------------------

void CDrawWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    int first = 0;
    // Searches back from the newest visible item for a snapshot, which already holds everything up
    // to that item. With 5 visible items and a snapshot at index 3, only item 4 is still drawn
    // over it. If none is found, first stays 0 and everything is replayed over the background.
    for (int i = m_visibleCount - 1; i >= 0; --i) {
        if (QPixmap *snapshot = m_items[i]->snapshot()) {
            painter.drawPixmap(rect(), *snapshot);
            first = i + 1;
            break;
        }
    }
    if (first == 0)
        painter.drawPixmap(rect(), m_background);
    for (int i = first; i < m_visibleCount; ++i)
        m_items[i]->draw(&painter);
}

QPoint CDrawWidget::rawPoint(QPoint pos) const
{
    // At zoom 0.5 the factor is 2: a canvas position becomes a position in the full picture.
    // m_zoom must therefore never be zero.
    return scalePoint(pos, 1.0f / m_zoom);
}

void CDrawWidget::mousePressEvent(QMouseEvent *event)
{
    // Another button pressed during a drag must not start a second item.
    if (m_pressed)
        return;
    m_pressed = true;
    const QPoint pos = event->position().toPoint();
    if (m_tool == Move) {
        // Global coordinates are needed because the canvas itself moves under the mouse, which
        // would shift its local positions.
        m_lastGlobalPos = event->globalPosition().toPoint();
        return;
    }
    if (m_tool == ZoomIn || m_tool == ZoomOut) {
        if (m_tool == ZoomIn)
            zoomIn(pos);
        else
            zoomOut(pos);
        // A zoom is finished on the press, so the matching move and release find nothing to do.
        m_pressed = false;
        return;
    }
    if (m_undoButton)
        m_undoButton->setEnabled(true);
    if (m_redoButton)
        m_redoButton->setEnabled(false);
    // A new stroke ends the chance to redo. With 5 items of which 2 are undone, those 2 are
    // deleted, and count and list both reach 4 once the new item is appended. extendLastItem
    // depends on this: the item being drawn must be the last in the list.
    while (m_items.size() > m_visibleCount)
        delete m_items.takeLast();
    // Until the append below, the count is one ahead of the list, so nothing in between may index
    // the items by it.
    ++m_visibleCount;
    const QPoint raw = rawPoint(pos);
    CItem *item = nullptr;
    switch (m_tool) {
    case Eraser: {
        // The eraser gets the address of the member, which stays the same when a zoom assigns a
        // new scaled picture to it.
        auto *eraser = new CEraser(&m_background, m_zoom);
        eraser->addPoint(raw);
        item = eraser;
        break;
    }
    case Pen:
    case Brush:
    case Curve: {
        CPointStroke *stroke = m_tool == Pen     ? static_cast<CPointStroke *>(new CPen(m_zoom))
                               : m_tool == Brush ? static_cast<CPointStroke *>(new CBrush(m_zoom))
                                                 : static_cast<CPointStroke *>(new CCurve(m_zoom));
        stroke->addPoint(raw);
        item = stroke;
        break;
    }
    // Only Rectangle, Ellipse and Line arrive here; Move and the zoom tools returned earlier.
    default: {
        CTwoPointShape *shape = m_tool == Rectangle ? static_cast<CTwoPointShape *>(new CRectangle(m_zoom))
                                : m_tool == Ellipse ? static_cast<CTwoPointShape *>(new CEllipse(m_zoom))
                                                    : static_cast<CTwoPointShape *>(new CLine(m_zoom));
        shape->setStartPoint(raw);
        item = shape;
        break;
    }
    }
    m_items.append(item);
    update();
}

void CDrawWidget::extendLastItem(QPoint pos)
{
    // The list can be empty in the middle of a drag if a clear arrives between the press and this
    // event.
    if (m_items.isEmpty())
        return;
    const QPoint raw = rawPoint(pos);
    CItem *item = m_items.last();
    // Strokes and erasers collect every point, while a two-point shape only has its end moved and
    // so follows the mouse.
    if (auto *stroke = dynamic_cast<CPointStroke *>(item))
        stroke->addPoint(raw);
    else if (auto *eraser = dynamic_cast<CEraser *>(item))
        eraser->addPoint(raw);
    else if (auto *shape = dynamic_cast<CTwoPointShape *>(item))
        shape->setEndPoint(raw);
}

void CDrawWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    if (m_tool == Move) {
        const QPoint global = event->globalPosition().toPoint();
        moveTo(pos() + global - m_lastGlobalPos);
        m_lastGlobalPos = global;
        return;
    }
    if (m_tool == ZoomIn || m_tool == ZoomOut)
        return;
    extendLastItem(event->position().toPoint());
    update();
}

void CDrawWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    m_pressed = false;
    if (m_tool == Move) {
        // Covers the last stretch since the previous move event. Panning changes the visible part,
        // so it needs a new push as well.
        moveTo(pos() + event->globalPosition().toPoint() - m_lastGlobalPos);
        CacheWidget();
        return;
    }
    if (m_tool == ZoomIn || m_tool == ZoomOut)
        return;
    extendLastItem(event->position().toPoint());
    // From now on a paint starts from this picture instead of replaying
    // every item; only the newest item keeps one.
    if (m_visibleCount > 0 && !m_items[m_visibleCount - 1]->snapshot()) {
        // grab() runs paintEvent, which can build on the previous item's snapshot. That one is
        // therefore released only afterwards; released first, it would force a replay of all
        // items.
        m_items[m_visibleCount - 1]->setSnapshot(new QPixmap(grab()));
        if (m_visibleCount >= 2)
            m_items[m_visibleCount - 2]->deleteSnapshot();
    }
    update();
    CacheWidget();
}

// --- undo, redo, clear ------------------------------------------------------------

void CDrawWidget::CacheWidget()
{
    qCDebug(veltoDebug) << "dovra log:"
                        << "myDraw CDrawWidget::CacheWidget()";
    // Restarting the timer merges a run of changes into one push: with the 800 ms delay, changes
    // at 0, 300 and 700 ms give a single push at 1500 ms.
    m_pushTimer.stop();
    m_pushTimer.start();
}

void CDrawWidget::undo()
{
    if (m_visibleCount <= 0)
        return;
    // The item stays in the list for redo. If it held the snapshot, the next paint finds none
    // among the visible items and replays them from the background.
    --m_visibleCount;
    if (m_visibleCount == 0 && m_undoButton)
        m_undoButton->setEnabled(false);
    if (m_redoButton)
        m_redoButton->setEnabled(true);
    CacheWidget();
    update();
}

void CDrawWidget::redo()
{
    if (m_visibleCount >= m_items.size())
        return;
    ++m_visibleCount;
    // The last hidden item is visible again, so nothing is left to redo.
    if (m_visibleCount == m_items.size() && m_redoButton)
        m_redoButton->setEnabled(false);
    if (m_undoButton)
        m_undoButton->setEnabled(true);
    CacheWidget();
    update();
}

void CDrawWidget::clear()
{
    // Tests the list and not the visible count, so a clear also discards items that are all
    // undone. It cannot be undone itself, which is why both buttons go off.
    if (m_items.isEmpty())
        return;
    qDeleteAll(m_items);
    m_items.clear();
    m_visibleCount = 0;
    if (m_undoButton)
        m_undoButton->setEnabled(false);
    if (m_redoButton)
        m_redoButton->setEnabled(false);
    CacheWidget();
    update();
}

// --- zoom and placement -------------------------------------------------------------

void CDrawWidget::zoomIn(QPoint pos)
{
    // The limit is checked before the step, not after it: a zoom of 2.9 still grows to about 3.19,
    // and only the next click is refused.
    if (m_zoom > kMaxZoom) {
        setCursor(Qt::ForbiddenCursor);
        return;
    }
    const QRect g = geometry();
    const QPoint p = g.topLeft() + pos;
    // Keeps the point under the mouse in place. With the left edge at 100 and a click 200 pixels
    // into the canvas, the point lies at 300; the new edge is 80, and 80 + 220 is 300 again.
    const int newTop = static_cast<int>(p.y() - (p.y() - g.top()) * kZoomStep + 0.5);
    const int newLeft = static_cast<int>(p.x() - (p.x() - g.left()) * kZoomStep + 0.5);
    const int newWidth = static_cast<int>(g.width() * kZoomStep + 0.5);
    // The zoom is taken from the rounded width and the height from that zoom, so the scale the
    // items use matches the widget's real size.
    m_zoom = static_cast<float>(static_cast<double>(newWidth) / m_fullPicture->width());
    const int newHeight = static_cast<int>(m_fullPicture->height() * static_cast<double>(m_zoom) + 0.5);
    // Scaled from the full picture at every step, so blur does not add up over repeated zooming.
    m_background =
        m_fullPicture->scaled(newWidth, newHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    setGeometryClamped(QPoint(newLeft, newTop), QSize(newWidth, newHeight));
    if (m_zoom > kMaxZoom)
        setCursor(Qt::ForbiddenCursor);
    CacheWidget();
    // Must follow the new m_zoom, which the handler passes to the items. sendEvent delivers before
    // it returns, so an event on the stack is enough.
    QEvent rescale(drawevent::type(drawevent::Rescale));
    QCoreApplication::sendEvent(this, &rescale);
}

void CDrawWidget::zoomOut(QPoint pos)
{
    // Zooming out is limited by the canvas size, not by the zoom factor as zooming in is.
    if (width() < kMinZoomOutSize && height() < kMinZoomOutSize) {
        setCursor(Qt::ForbiddenCursor);
        return;
    }
    const QRect g = geometry();
    const QPoint p = g.topLeft() + pos;
    const int newTop = static_cast<int>(p.y() - (p.y() - g.top()) / kZoomStep + 0.5);
    const int newLeft = static_cast<int>(p.x() - (p.x() - g.left()) / kZoomStep + 0.5);
    // The inverse of the zoomIn step, rounded to whole pixels: a width of 1000 becomes 909.
    // Repeated steps in and out may therefore end a pixel off.
    const int newWidth = static_cast<int>(g.width() / kZoomStep + 0.5);
    m_zoom = static_cast<float>(static_cast<double>(newWidth) / m_fullPicture->width());
    const int newHeight = static_cast<int>(m_fullPicture->height() * static_cast<double>(m_zoom) + 0.5);
    m_background =
        m_fullPicture->scaled(newWidth, newHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    setGeometryClamped(QPoint(newLeft, newTop), QSize(newWidth, newHeight));
    if (newWidth < kMinZoomOutSize && newHeight < kMinZoomOutSize)
        setCursor(Qt::ForbiddenCursor);
    CacheWidget();
    QEvent rescale(drawevent::type(drawevent::Rescale));
    QCoreApplication::sendEvent(this, &rescale);
}

bool CDrawWidget::clampPosition(QPoint &pos, QSize size) const
{
    // The tool bar covers the left 102 pixels: the canvas may hide behind it
    // and the other edges, but never leave the drawing area entirely.
    const QRect allowed = m_area->rect().adjusted(102, 20, -20, -20);
    const QPoint before = pos;
    // In an area 1000 wide the allowed range is 102 to 979. A canvas 500 wide at x = -450 would
    // end at 50, so it is moved to -398, where its right edge meets the 102.
    if (pos.x() + size.width() < allowed.left())
        pos.setX(allowed.left() - size.width());
    if (pos.x() > allowed.right())
        pos.setX(allowed.right());
    if (pos.y() + size.height() < allowed.top())
        pos.setY(allowed.top() - size.height());
    if (pos.y() > allowed.bottom())
        pos.setY(allowed.bottom());
    return pos != before;
}

void CDrawWidget::moveTo(QPoint pos)
{
    clampPosition(pos, size());
    move(pos);
}

void CDrawWidget::keepInside()
{
    QPoint pos = this->pos();
    // Moves only if the present position breaks the limits, and leaves a valid one untouched.
    if (clampPosition(pos, size()))
        move(pos);
}

void CDrawWidget::moveToCenter()
{
    // A canvas larger than the area gets a negative position, so it overhangs equally on both
    // sides: 1000 in 800 starts at -100.
    moveTo(QPoint((m_area->width() - width()) / 2, (m_area->height() - height()) / 2));
}

void CDrawWidget::setGeometryClamped(QPoint pos, QSize size)
{
    // Clamped with the new size, because size() still returns the old one at this point.
    clampPosition(pos, size);
    hide();
    setGeometry(QRect(pos, size));
    show();
}

QRect CDrawWidget::visiblePart() const
{
    // The result is in canvas coordinates, as grab() expects: a canvas at x = -50 has its visible
    // part starting at 50. If canvas and area do not overlap, width or height comes out negative,
    // and onRealPush then grabs the whole canvas.
    const QRect g = geometry();
    const int x = g.x(), y = g.y(), w = g.width(), h = g.height();
    const int W = m_area->width(), H = m_area->height();
    return QRect(x < 0 ? -x : 0, y < 0 ? -y : 0, std::min(x + w, W) - 1 - std::max(x, 0),
                 std::min(y + h, H) - 1 - std::max(y, 0));
}

// --- saving and pushing ----------------------------------------------------------------

void CDrawWidget::save()
{
    // Taken before the dialog opens, so the saved picture is the canvas as it was when saving was
    // chosen. It is the whole canvas at its current zoom, including parts outside the drawing
    // area.
    const QPixmap picture = grab();
    QString name = QFileDialog::getSaveFileName(this, QStringLiteral("select directory"), QString(),
                                                QStringLiteral("Images (*.png)"));
    // An empty name means the dialog was cancelled.
    if (name.isEmpty())
        return;
    // The save dialog may hand back the name as typed; without a suffix the
    // picture would have no format and the save would fail unseen.
    if (QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".png");
    if (!savePicture(picture.toImage(), name))
        qCDebug(veltoDebug) << "dovra log:"
                            << "myDraw CDrawWidget::save() failed" << name;
}

void CDrawWidget::onRealPush()
{
    const qint64 now = m_clock ? m_clock() : QDateTime::currentSecsSinceEpoch();
    // Two pushes within one second share a name, so the later one overwrites the file and the list
    // can hold the same path twice.
    const QString name = QString::asprintf("%d.png", static_cast<int>(now));
    const QString path = m_tempDir + name;
    qCDebug(veltoDebug) << "dovra log:"
                        << "myDraw CDrawWidget::onRealPush() 0";
    const QRect r = visiblePart();
    const QPixmap picture = r.width() > 0 && r.height() > 0 ? grab(r) : grab();
    // A file that was not written must not reach the projector: the newest
    // listed name would otherwise be an older drawing or no file at all. A
    // link in the folder's place is never written through.
    if (m_tempDir.isEmpty() || QFileInfo(m_tempDir.chopped(1)).isSymLink() ||
        !savePicture(picture.toImage(), path)) {
        qCDebug(veltoDebug) << "dovra log:"
                            << "myDraw CDrawWidget::onRealPush() not written" << path;
        return;
    }
    // Listed only once it is written, so the last entry always names a file that was saved.
    m_pushedFiles.append(path);
    if (m_pushedFiles.size() > kMaxPushedFiles) {
        const QString oldest = m_pushedFiles.takeFirst();
        // Names go by the second: the oldest entry may name the file just
        // written, which must not be deleted under the push that sends it.
        // Nor may the file the projector shows (it may fetch it again), while
        // no later push replaced it.
        if (!m_pushedFiles.contains(oldest) && oldest != lastPushedFile())
            QFile::remove(oldest);
    }
    // Files are written and trimmed even when nothing is shared; only the sending depends on
    // m_sharing.
    if (!m_sharing)
        return;
    qCDebug(veltoDebug) << "dovra log:"
                        << "myDraw CDrawWidget::onRealPush() 1";
    askToPush();
}

void CDrawWidget::askToPush()
{
    // With a moderator the answer comes back later through sigShareAllowed. Without one, the pair
    // (0, 0) makes onShareAllowed send at once.
    if (m_controller && m_controller->hasModerator())
        m_controller->requestPushAllowed(nullptr);
    else
        onShareAllowed(0, 0);
}

void CDrawWidget::onProjectorBack()
{
    // Restarted blank, or still showing what it had before the drop: the
    // projector shows the drawing as it is now.
    if (m_sharing && !m_pushedFiles.isEmpty())
        askToPush();
}

void CDrawWidget::onShareAllowed(int allowed, int screenIndex)
{
    // With 1, a screen index of -1 is a refusal and other indexes choose the screen. With 0, only
    // index 0 sends, and m_screen keeps its earlier value. Other values of allowed are ignored.
    if (allowed == 1) {
        m_allowedMode = 1;
        if (screenIndex == -1) {
            showMessage(3008);
        } else {
            m_screen = screenIndex;
            onShareScreenShot();
        }
    } else if (allowed == 0) {
        m_allowedMode = 0;
        if (screenIndex == 0)
            onShareScreenShot();
        else
            showMessage(3008);
    }
}

void CDrawWidget::onShareScreenShot()
{
    qCDebug(veltoDebug) << "dovra log:"
                        << "myDraw CDrawWidget::onShareScreenShot()";
    if (!m_controller || !m_pushItem || m_pushedFiles.isEmpty())
        return;
    // Must be read before the next line, because lastPushedFile() returns the very path that is
    // overwritten there.
    const QString previous = lastPushedFile();
    m_pushItem->m_path = m_pushedFiles.last();
    m_controller->open(m_pushItem, false, m_allowedMode, m_screen);
    // The file of the push before stayed only for the projector's sake.
    if (!previous.isEmpty() && previous != m_pushItem->m_path && !m_pushedFiles.contains(previous))
        QFile::remove(previous);
}

QString CDrawWidget::lastPushedFile() const
{
    return m_pushItem ? m_pushItem->m_path : QString();
}

// --- the projector's answers -------------------------------------------------------------

void CDrawWidget::showMessage(int textId)
{
    skinned::information(this, textId);
}

void CDrawWidget::onStopErr(int code)
{
    // The slots are public and may run before initSharing has set m_controller.
    DMRPlayerController *facade = m_controller ? m_controller : DMRPlayerController::instance();
    // The stop that follows a projector error was reported with that error.
    if (code != kStopErrorNotReady && !facade->m_reportStopErr) {
        facade->m_reportStopErr = true;
        return;
    }
    // Another error during the delay replaces the code and restarts the wait, so one message
    // appears, for the latest error.
    m_lastStopErr = code;
    m_stopErrTimer.start();
}

void CDrawWidget::onShowStopErrMsg()
{
    showMessage(m_lastStopErr == kStopErrorNotReady ? 3010 : 3008);
}

void CDrawWidget::onDmrErr(QString, int)
{
    DMRPlayerController *facade = m_controller ? m_controller : DMRPlayerController::instance();
    // Silences the stop that follows and cancels a stop message still waiting, so that the user
    // sees only the projector error. Restarting the timer merges several errors in quick
    // succession into one message.
    facade->m_reportStopErr = false;
    m_stopErrTimer.stop();
    m_playerErrTimer.stop();
    m_playerErrTimer.start();
}

void CDrawWidget::onShowDmrPlayerErr()
{
    showMessage(3026);
}

void CDrawWidget::onDMCOccupied(QString id)
{
    AppModule *hub = AppModule::instance();
    // Only a signal carrying this application's own id ends sharing. Drawing goes on, but later
    // pushes stop after writing their file.
    if (m_sharing && hub && id == hub->uuid()) {
        m_sharing = false;
        if (m_controller)
            m_controller->resetScreenInstance();
    }
}

void CDrawWidget::onDMRLost(bool)
{
    // Ends sharing without a message, unlike pushFailed.
    m_sharing = false;
}

void CDrawWidget::onSetUriErr()
{
    pushFailed();
}

void CDrawWidget::onDMRStartPlay(bool ok, bool showError)
{
    // A failed start with showError false changes nothing: sharing stays on.
    if (!ok && showError)
        pushFailed();
}

void CDrawWidget::pushFailed()
{
    // The projector stays dark: the presenter learns it here, as the other
    // pages tell it, instead of drawing on for nobody.
    if (m_sharing) {
        // Zero differs from kStopErrorNotReady, so the delayed message is the general one, 3008.
        // Since m_sharing is cleared below, a second failure report for the same push adds no
        // further message.
        m_lastStopErr = 0;
        m_stopErrTimer.start();
    }
    m_sharing = false;
}

void CDrawWidget::onNotifyRet(QString) {}
