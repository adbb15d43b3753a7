/*
 * Turns a photo file into a pixmap in one label and from then on works on the label's geometry
 * alone. open() decodes the photo, works out the rectangle that fits the container and shows the
 * label there; zooming and panning move and stretch that label without decoding again. Zoom sizes
 * are derived from m_fitRect, and m_viewRect follows where the label is now. create() has to come
 * before open(), because without a label open() decodes but shows nothing.
 */
#include "imageviewerhost.h"

#include "imaging/boundedimagereader.h"
#include "imaging/exifscan.h"
#include "imaging/opaqueimage.h"
#include "regularfile.h"
#include "utilities.h"
#include "debugoutput/debugoutput.h"

#include <QDebug>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>

#include <cmath>
#include <limits>
#include <vector>

namespace
{

// Set by instance() and cleared by the destructor, so it does not dangle when the host is deleted
// by other means than destroyInstance().
ImageViewerHost *g_imageViewerHost = nullptr;

// Pixels the cursor must travel before a drag pans the photo.
constexpr int kDeadZone = 6;

} // namespace

ImageViewerHost::ImageViewerHost(QWidget *parent)
{
    // The flags are passed along because setParent with a parent alone resets the window type.
    if (parent)
        setParent(parent, windowFlags());
}

ImageViewerHost::~ImageViewerHost()
{
    if (g_imageViewerHost == this)
        g_imageViewerHost = nullptr;
}

ImageViewerHost *ImageViewerHost::instance(QWidget *parent)
{
    if (!g_imageViewerHost) {
        qCDebug(veltoDebug) << "dovra log:"
                            << "create new ImageViewerHost";
        g_imageViewerHost = new ImageViewerHost(parent);
    } else {
        qCDebug(veltoDebug) << "dovra log:"
                            << "ImageViewerHost has exist";
    }
    return g_imageViewerHost;
}

ImageViewerHost *ImageViewerHost::existingInstance()
{
    return g_imageViewerHost;
}

void ImageViewerHost::destroyInstance()
{
    delete g_imageViewerHost;
    g_imageViewerHost = nullptr;
}

bool ImageViewerHost::create(QWidget *container)
{
    // The label is made once and later only moved to the container given; a null container leaves
    // it under its present parent.
    m_container = container;
    if (!m_label) {
        m_label = new QLabel(container);
        m_label->setObjectName(QStringLiteral("photoLabel"));
        m_label->setAccessibleName(QStringLiteral("photo"));
        m_label->setAlignment(Qt::AlignCenter);
        // The pixmap is stretched to the label's rectangle, which is what lets a zoom step be a
        // plain setGeometry. The ignored size policy keeps the pixmap's own size from asking for
        // room.
        m_label->setScaledContents(true);
        m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        m_label->installEventFilter(this);
    } else if (m_label->parentWidget() != container && container) {
        m_label->setParent(container);
    }
    m_label->show();
    return true;
}

void ImageViewerHost::release()
{
    if (m_label) {
        m_label->clear();
        m_label->hide();
    }
}

QRect ImageViewerHost::containerArea() const
{
    if (!m_container)
        return QRect();
    // Starts at 0,0 rather than at the container's own position, because the label's geometry is
    // relative to the container.
    return QRect(0, 0, m_container->geometry().width(), m_container->geometry().height());
}

int ImageViewerHost::decodeDivisor(uint32_t width, uint32_t height, const QRect &area)
{
    if (width == 0 || height == 0 || area.width() == 0 || area.height() == 0)
        return 1;
    // The area counts only when it is empty; the target is a fixed 1920 x 1080. The result is 1,
    // 2, 4 or a multiple of 8, rounded down, so a reduced photo keeps at least 1920 columns or
    // 1080 rows. 6000 x 4000 gives s = 3 and divisor 2; 20000 x 10000 gives s = 10 and divisor 8.
    const uint32_t s = std::max(width / 1920, height / 1080);
    if (s >= 8)
        return int(s - s % 8);
    if (s >= 4)
        return 4;
    if (s >= 2)
        return 2;
    return 1;
}

bool ImageViewerHost::decodeScaled(const QString &path, const QRect &area, QImage *image, QSize *imageSize)
{
    if (image)
        *image = QImage();
    // The photo is decoded at its reduced size within the reader's own
    // bounds; pictures beyond them are refused like undecodable ones. It is
    // read from a regular file only, opened without waiting: this runs on
    // the GUI thread, and a FIFO under a photo's name would hold it for good.
    const RegularFile file(path);
    if (!file.isOpen())
        return false;
    BoundedImageReader reader(file.descriptor());
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty())
        return false;
    // The photo shows upright, as its thumbnail and the library's record
    // have it: turned by its EXIF orientation (stored as SHORT or LONG),
    // which the reader leaves alone.
    std::vector<uint8_t> head(KEL_EXIF_HEAD_BYTES);
    head.resize(file.read(0, head.data(), head.size()));
    const int orientation = kelScanJpegExif(head.data(), head.size()).orientation;
    // Orientations 5 to 8 include a quarter turn, so width and height change places: 4000 x 3000
    // stored with orientation 6 counts as 3000 x 4000 from here on.
    const QSize size = orientation >= 5 ? stored.transposed() : stored;
    // Reported before the pixels are decoded, so a caller can learn the size of a photo that then
    // fails; open() relies on this.
    if (imageSize)
        *imageSize = size;
    const int d = decodeDivisor(uint32_t(size.width()), uint32_t(size.height()), area);
    const QSize decoded(size.width() / d, size.height() / d);
    // A side shorter than the divisor comes out as zero: 20000 x 5 has divisor 8, and 5 / 8 is 0,
    // so the photo is refused.
    if (decoded.isEmpty())
        return false;
    // The bitmap's stride times its height must fit 32 bits.
    const uint64_t bytes = uint64_t(decoded.width()) * 4u * uint64_t(decoded.height());
    // The product above is taken in 64 bits so that it cannot wrap before this comparison.
    if (bytes > std::numeric_limits<uint32_t>::max())
        return false;
    QImage frame = reader.read(d);
    if (frame.isNull())
        return false;
    // The label shows no alpha, and the projector gets what the label shows:
    // a photo with transparency is laid on white, as on a page.
    frame = applyExifOrientation(opaqueOnWhite(frame), orientation);
    if (frame.isNull())
        return false;
    if (image)
        *image = frame;
    return true;
}

bool ImageViewerHost::open(const QString &path)
{
    m_area = containerArea();
    QImage decoded;
    QSize size;
    const bool ok = decodeScaled(path, m_area, &decoded, &size);
    // A size that was never read is still -1 x -1; without this test it would be cast to a huge
    // unsigned width and height.
    if (ok || size.isValid()) {
        m_imageWidth = uint32_t(size.width());
        m_imageHeight = uint32_t(size.height());
        const int d = decodeDivisor(m_imageWidth, m_imageHeight, m_area);
        m_decodeWidth = m_imageWidth / uint32_t(d);
        m_decodeHeight = m_imageHeight / uint32_t(d);
    }
    // Zoom and drag belong to the photo before: a drag still in progress must not pan the new one.
    m_buttonDown = false;
    m_dragging = false;
    m_zoomLevel = 0;
    if (m_label) {
        // Emptied and hidden before the outcome is looked at, so a failed open does not leave the
        // previous photo on show.
        m_label->clear();
        m_label->hide();
    }
    layoutImage();
    if (ok && m_label) {
        m_label->setPixmap(QPixmap::fromImage(decoded));
        m_label->setGeometry(m_fitRect);
        m_label->unsetCursor();
        m_label->show();
    }
    return ok;
}

// Nothing to close: decodeScaled holds the file in local objects, and release() empties the label.
void ImageViewerHost::close() {}

void ImageViewerHost::layoutImage()
{
    if (m_imageWidth == 0 || m_imageHeight == 0)
        return;
    // Fits the full upright size, not the decoded one, so the divisor does not change how large a
    // photo appears.
    m_fitRect = fitInArea(m_area, QRect(0, 0, int(m_imageWidth), int(m_imageHeight)));
    m_viewRect = m_fitRect;
}

QRect ImageViewerHost::fitInArea(const QRect &area, const QRect &image)
{
    const qint64 aW = area.width(), aH = area.height();
    const qint64 iW = image.width(), iH = image.height();
    if (iW <= 0 || iH <= 0)
        return QRect(area.x(), area.y(), 0, 0);
    // A photo that fits both ways is centred at its own size and not enlarged.
    if (iW <= aW && iH <= aH)
        return QRect(int(area.x() + (aW - iW) / 2), int(area.y() + (aH - iH) / 2), int(iW), int(iH));
    // Ratios in thousandths; the smaller one decides. A 4000 x 3000 photo in a 1000 x 600 area has
    // rx 250 and ry 200, so it takes the full height and a width of 4000 * 200 / 1000 = 800,
    // placed at x = 100.
    const qint64 rx = aW * 1000 / iW;
    const qint64 ry = aH * 1000 / iH;
    if (rx <= ry) {
        const qint64 h = iH * rx / 1000;
        return QRect(area.x(), int(area.y() + (aH - h) / 2), int(aW), int(h));
    }
    const qint64 w = iW * ry / 1000;
    return QRect(int(area.x() + (aW - w) / 2), area.y(), int(w), int(aH));
}

QSize ImageViewerHost::zoomedSize(const QSize &fitted, int level)
{
    // Each level adds a tenth of the fitted size, not of the current size, so steps do not
    // compound and rounding does not pile up: a width of 805 at level 3 is 805 + 241 = 1046, and
    // level 10 doubles it.
    return QSize(fitted.width() + (fitted.width() * level) / 10,
                 fitted.height() + (fitted.height() * level) / 10);
}

void ImageViewerHost::fitToHost()
{
    if (!m_label)
        return;
    // Zoom and pan are given up here, since both were measured against the old container size.
    m_zoomLevel = 0;
    m_area = containerArea();
    layoutImage();
    m_label->hide();
    m_label->setGeometry(m_fitRect);
    m_label->show();
    m_label->unsetCursor();
}

bool ImageViewerHost::isPanned() const
{
    const QPoint v = m_viewRect.center();
    const QPoint a = m_area.center();
    // One pixel of difference is tolerated, because centring odd and even sizes on each other
    // rounds by that much.
    return std::abs(v.x() - a.x()) > 1 || std::abs(v.y() - a.y()) > 1;
}

// Goes one level down, towards the fitted size, and stops at level 0; onZoomOut is the method that
// enlarges.
void ImageViewerHost::onZoomIn()
{
    qCDebug(veltoDebug) << "dovra log:"
                        << "======onZoomIn";
    if (m_zoomLevel <= 0 || !m_label)
        return;
    --m_zoomLevel;
    m_label->hide();
    const QSize size = zoomedSize(m_fitRect.size(), m_zoomLevel);
    if (isPanned()) {
        m_area = containerArea();
        m_viewRect = m_label->geometry();
        const QPoint a = m_area.center();
        const QPoint c = m_viewRect.center();
        const int oldW = m_viewRect.width();
        m_viewRect = QRect(c.x() - size.width() / 2, c.y() - size.height() / 2, size.width(), size.height());
        // Scales the distance between the two centres like the photo, so what lies in the middle
        // of the area stays there. Going from 1000 to 900 wide with the photo centred at 300 and
        // the area at 500, the centre moves by 200 * 0.1 to 320.
        const float r = oldW ? float(size.width()) / float(oldW) : 1.0f;
        const QPoint p(c.x() + int(std::trunc(double(a.x() - c.x()) * (1.0 - double(r)))),
                       c.y() + int(std::trunc(double(a.y() - c.y()) * (1.0 - double(r)))));
        m_viewRect.moveCenter(p);
        // Close the gaps that stepping down opened, vertically first.
        if (m_viewRect.height() <= m_area.height()) {
            // The area starts at 0, so half its bottom edge is its middle.
            m_viewRect.moveCenter(QPoint(m_viewRect.center().x(), m_area.bottom() / 2));
        } else {
            if (m_viewRect.top() > m_area.top())
                m_viewRect.moveTop(m_area.top());
            if (m_viewRect.bottom() < m_area.bottom())
                m_viewRect.moveBottom(m_area.bottom());
        }
        if (m_viewRect.width() <= m_area.width()) {
            m_viewRect.moveCenter(QPoint(m_area.right() / 2, m_viewRect.center().y()));
        } else {
            if (m_viewRect.left() > m_area.left())
                m_viewRect.moveLeft(m_area.left());
            if (m_viewRect.right() < m_area.right())
                m_viewRect.moveRight(m_area.right());
        }
    } else {
        const QPoint a = m_area.center();
        m_viewRect = QRect(a.x() - size.width() / 2, a.y() - size.height() / 2, size.width(), size.height());
        m_viewRect.moveCenter(a);
    }
    m_label->setGeometry(m_viewRect);
    m_label->show();
    if (m_zoomLevel == 0)
        m_label->unsetCursor();
}

// Goes one level up, which enlarges the photo. No upper limit is applied here: the page disables
// its button at level 10.
void ImageViewerHost::onZoomOut()
{
    qCDebug(veltoDebug) << "dovra log:"
                        << "======onZoomOut";
    if (!m_label)
        return;
    ++m_zoomLevel;
    m_label->hide();
    const QSize size = zoomedSize(m_fitRect.size(), m_zoomLevel);
    if (isPanned()) {
        m_area = containerArea();
        m_viewRect = m_label->geometry();
        const QPoint a = m_area.center();
        const QPoint c = m_viewRect.center();
        const int oldW = m_viewRect.width();
        m_viewRect = QRect(c.x() - size.width() / 2, c.y() - size.height() / 2, size.width(), size.height());
        // The reverse of the step down: from 1000 to 1100 wide, a centre at 300 against an area
        // centre of 500 moves to 280, so the distance grows from 200 to 220.
        const float f = oldW ? float(size.width()) / float(oldW) - 1.0f : 0.0f;
        const QPoint p(c.x() + int(std::trunc(double(c.x() - a.x()) * double(f))),
                       c.y() + int(std::trunc(double(c.y() - a.y()) * double(f))));
        m_viewRect.moveCenter(p);
    } else {
        const QPoint a = m_area.center();
        m_viewRect = QRect(a.x() - size.width() / 2, a.y() - size.height() / 2, size.width(), size.height());
        m_viewRect.moveCenter(a);
    }
    m_label->setGeometry(m_viewRect);
    m_label->show();
    m_label->setCursor(Qt::OpenHandCursor);
}

void ImageViewerHost::onMovePhoto(int dx, int dy)
{
    if (!m_label)
        return;
    m_area = containerArea();
    m_viewRect = m_label->geometry();
    // A photo moves only while it is larger than the area in that direction.
    if (dx < 0 ? m_viewRect.right() <= m_area.right() : m_viewRect.left() >= m_area.left())
        dx = 0;
    if (dy < 0 ? m_viewRect.bottom() <= m_area.bottom() : m_viewRect.top() >= m_area.top())
        dy = 0;
    m_viewRect.translate(dx, dy);
    // Never open a gap at an edge.
    if (dx < 0 && m_viewRect.right() <= m_area.right())
        m_viewRect.moveRight(m_area.right());
    // A step can overshoot: with the left edge at -5, a move of 20 lands at 15 and is pulled back
    // to 0.
    if (dx > 0 && m_viewRect.left() >= m_area.left())
        m_viewRect.moveLeft(m_area.left());
    if (dy < 0 && m_viewRect.bottom() <= m_area.bottom())
        m_viewRect.moveBottom(m_area.bottom());
    if (dy > 0 && m_viewRect.top() >= m_area.top())
        m_viewRect.moveTop(m_area.top());
    m_label->setGeometry(m_viewRect);
    // Sent also when both directions were cut to zero.
    emit sigPhotoViewChange();
}

void ImageViewerHost::nativeMessage(const nativemsg::NativeMessage *, qintptr *)
{
    // Panning follows the label's own mouse events (eventFilter), so the
    // messages the main window hands on carry nothing for this host.
}

QWidget *ImageViewerHost::contentWidget()
{
    return m_label;
}

QRect ImageViewerHost::visibleRect()
{
    m_area = containerArea();
    if (m_label)
        m_viewRect = m_label->geometry();
    // The result is in the label's own coordinates: a label at x = -120 has its first visible
    // column at 120.
    const int left = std::max(-m_viewRect.left(), 0);
    const int top = std::max(-m_viewRect.top(), 0);
    const int width = std::min(m_viewRect.right(), m_area.right()) - std::max(m_viewRect.left(), 0);
    const int height = std::min(m_viewRect.bottom(), m_area.bottom()) - std::max(m_viewRect.top(), 0);
    return QRect(left, top, width, height);
}

bool ImageViewerHost::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_label)
        return PlayerHost::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        qCDebug(veltoDebug) << "dovra log:"
                            << "======MouseButtonPress";
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            m_buttonDown = true;
            m_dragging = true;
            m_lastCursor = mouse->globalPosition().toPoint();
            if (m_zoomLevel > 0)
                m_label->setCursor(Qt::ClosedHandCursor);
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        qCDebug(veltoDebug) << "dovra log:"
                            << "======MouseButtonRelease";
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            m_buttonDown = false;
            m_dragging = false;
        }
        if (m_zoomLevel > 0)
            m_label->setCursor(Qt::OpenHandCursor);
        break;
    }
    case QEvent::MouseMove: {
        if (!m_dragging)
            break;
        // Global coordinates are needed because the label moves under the cursor, which would
        // shift positions relative to it.
        const QPoint p = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
        if (std::abs(p.x() - m_lastCursor.x()) < kDeadZone && std::abs(p.y() - m_lastCursor.y()) < kDeadZone)
            break;
        onMovePhoto(p.x() - m_lastCursor.x(), p.y() - m_lastCursor.y());
        // Taken over only after a pan, so moves below the dead zone add up until they reach it,
        // and the next step is measured from here.
        m_lastCursor = p;
        break;
    }
    default:
        break;
    }
    return PlayerHost::eventFilter(watched, event);
}
