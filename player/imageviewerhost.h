#pragma once
// The photo host: decodes the first frame of a photo at a reduced size when it
// is large, shows it in a label fitted into the container, zooms in ten steps
// up to double size and pans the enlarged photo while the user drags it.

#include "playerhost.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <cstdint>

class QLabel;

class ImageViewerHost : public PlayerHost
{
    Q_OBJECT
public:
    explicit ImageViewerHost(QWidget *parent = nullptr);
    ~ImageViewerHost() override;

    // The process-wide host, made on first use; the player page deletes it.
    static ImageViewerHost *instance(QWidget *parent = nullptr);
    static ImageViewerHost *existingInstance();
    static void destroyInstance();

    bool create(QWidget *container) override;
    void release() override;
    bool open(const QString &path) override;
    void close() override;
    void fitToHost() override;
    void nativeMessage(const nativemsg::NativeMessage *message, qintptr *result) override;
    QWidget *contentWidget() override;
    QRect visibleRect() override;

    void onZoomIn();
    void onZoomOut();
    int zoomLevel() const { return m_zoomLevel; }

    // The decoding and layout rules, open to the tests.
    static int decodeDivisor(uint32_t width, uint32_t height, const QRect &area);
    static QRect fitInArea(const QRect &area, const QRect &image);
    // Size at a zoom level of a photo fitted at fitted.
    static QSize zoomedSize(const QSize &fitted, int level);
    // Decodes frame 0 of the file at a size reduced by decodeDivisor against
    // area, as 32-bit RGB laid on white where it is transparent, turned
    // upright by its EXIF orientation; imageSize is the upright size. False
    // (and a null image) when it cannot.
    static bool decodeScaled(const QString &path, const QRect &area, QImage *image, QSize *imageSize);

    QSize imageSize() const { return QSize(int(m_imageWidth), int(m_imageHeight)); }
    QSize decodedSize() const { return QSize(int(m_decodeWidth), int(m_decodeHeight)); }
    QRect fitRect() const { return m_fitRect; }
    QLabel *label() const { return m_label; }

signals:
    void sigPhotoViewChange();

public slots:
    void onMovePhoto(int dx, int dy);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutImage();
    bool isPanned() const;
    QRect containerArea() const;

    QWidget *m_container = nullptr;
    QLabel *m_label = nullptr;
    int m_zoomLevel = 0;
    QRect m_fitRect;
    QRect m_area;
    QRect m_viewRect;
    uint32_t m_imageWidth = 0;
    uint32_t m_imageHeight = 0;
    uint32_t m_decodeWidth = 0;
    uint32_t m_decodeHeight = 0;
    bool m_buttonDown = false;
    bool m_dragging = false;
    QPoint m_lastCursor;
};
