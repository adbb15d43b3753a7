/*
 * Checks how a photo is sized, decoded, shown, zoomed and panned. The sizing rules are static
 * functions and are tested with plain numbers; the other tests run a live host in an 800 x 600
 * container. There, create puts the host's label into the container, open decodes a file and fits
 * it, and zooming and panning change only the label's geometry, so most results are read from the
 * label's pixmap and rectangle. Each test has its own host, folder and container, but they share
 * one QApplication, which has to exist before the first widget.
 */
#include "imageviewerhost.h"
#include "capturewriter.h"

#include "fifowatch.h"
#include "mediafixtures.h"
#include "peakrss.h"
#include "streamedimages.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>

namespace
{

// Makes the application on the first call and returns the same one afterwards. QApplication keeps
// referring to argc and argv, so they are static too. It is never deleted, which keeps it out of
// the destruction of statics at exit.
QApplication *app()
{
    static int argc = 1;
    static char arg0[] = "player-test";
    static char *argv[] = {arg0, nullptr};
    static QApplication *instance = new QApplication(argc, argv);
    return instance;
}

TEST(ImageViewerHostRules, FitInArea)
{
    struct Row {
        const char *name;
        QRect area;
        QSize image;
        QRect expected;
    };
    // Worked through: 1000 x 500 is limited by the width, scale 0.8, giving 800 x 400 with (600 -
    // 400) / 2 = 100 above. 500 x 1000 is limited by the height, scale 0.6, giving 300 x 600 with
    // 250 at the left. In the last row, half of 801 - 400 is 200.5 and becomes 200.
    const Row rows[] = {
        {"wide photo: the width limits", {0, 0, 800, 600}, {1000, 500}, {0, 100, 800, 400}},
        {"small photo is centred, not enlarged", {0, 0, 800, 600}, {400, 300}, {200, 150, 400, 300}},
        {"tall photo: the height limits", {0, 0, 800, 600}, {500, 1000}, {250, 0, 300, 600}},
        {"exact fit", {0, 0, 800, 600}, {800, 600}, {0, 0, 800, 600}},
        {"area offset is kept", {10, 20, 800, 600}, {1600, 600}, {10, 170, 800, 300}},
        {"odd halves round down", {0, 0, 801, 601}, {400, 300}, {200, 150, 400, 300}},
    };
    for (const Row &row : rows)
        EXPECT_EQ(ImageViewerHost::fitInArea(row.area, QRect(QPoint(0, 0), row.image)), row.expected)
            << row.name;
}

TEST(ImageViewerHostRules, DecodeDivisor)
{
    const QRect area(0, 0, 800, 600);
    struct Row {
        uint32_t w, h;
        int divisor;
    };
    // The divisor is a power of two that grows with the photo. The pairs 3839 and 3840, 15359 and
    // 15360 pin two of the steps from both sides. Rows only 100 high are still divided, so a large
    // width is enough by itself. A zero width or height gives 1.
    const Row rows[] = {
        {1920, 1080, 1},    {3839, 2159, 1}, {3840, 1000, 2}, {6000, 4000, 2},   {7679, 100, 2},
        {8000, 4500, 4},    {15359, 100, 4}, {15360, 100, 8}, {20000, 10000, 8}, {30000, 100, 8},
        {40000, 20000, 16}, {0, 4000, 1},    {6000, 0, 1},
    };
    for (const Row &row : rows)
        EXPECT_EQ(ImageViewerHost::decodeDivisor(row.w, row.h, area), row.divisor) << row.w << "x" << row.h;
    // An empty area gives no size to aim at, so the photo keeps its full size.
    EXPECT_EQ(ImageViewerHost::decodeDivisor(6000, 4000, QRect()), 1) << "no area";
}

TEST(ImageViewerHostRules, ZoomedSizes)
{
    // Each level adds a tenth of the fitted size, so level 10 doubles it and level 3 makes 800 x
    // 400 into 1040 x 520. Fractions are dropped: 801 * 1.1 = 881.1 becomes 881.
    EXPECT_EQ(ImageViewerHost::zoomedSize({800, 400}, 10), QSize(1600, 800));
    EXPECT_EQ(ImageViewerHost::zoomedSize({800, 400}, 3), QSize(1040, 520));
    EXPECT_EQ(ImageViewerHost::zoomedSize({801, 401}, 1), QSize(881, 441));
    EXPECT_EQ(ImageViewerHost::zoomedSize({800, 400}, 0), QSize(800, 400));
}

// A host with a fitted photo in an 800 x 600 container.
class ImageViewerHostTest : public ::testing::Test
{
protected:
    // The fixture has a QWidget member, which is constructed before SetUp runs. The application
    // must therefore be made here, ahead of the first fixture object.
    static void SetUpTestSuite() { app(); }
    void SetUp() override
    {
        container.resize(800, 600);
        container.show();
        ASSERT_TRUE(dir.isValid());
        // A host of the test's own rather than the shared instance(), so no zoom level or photo
        // carries over from one test to the next.
        host = std::make_unique<ImageViewerHost>();
        ASSERT_TRUE(host->create(&container));
    }

    // The format is passed explicitly, so the content follows it and not the file name. The path
    // is returned even if writing failed; the EXPECT has then already failed the test.
    QString writeImage(const QString &name, const QSize &size, const char *format)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(40, 120, 200));
        const QString path = dir.filePath(name);
        QImageWriter writer(path, format);
        EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
        return path;
    }

    // The position within the label is fixed at (1,1) in this and the next two helpers, and only
    // the global one varies. The label moves under the cursor during a pan, so a drag has to be
    // measured in global positions.
    void press(const QPoint &global)
    {
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(global), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(host->label(), &e);
    }
    void move(const QPoint &global)
    {
        QMouseEvent e(QEvent::MouseMove, QPointF(1, 1), QPointF(global), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
        QApplication::sendEvent(host->label(), &e);
    }
    void release(const QPoint &global)
    {
        QMouseEvent e(QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(global), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(host->label(), &e);
    }

    // Members are destroyed in reverse order: the host goes first, while the container that shows
    // its label still exists.
    QWidget container;
    QTemporaryDir dir;
    std::unique_ptr<ImageViewerHost> host;
};

TEST_F(ImageViewerHostTest, PhotosDecodeAtTheDivisorsSize)
{
    struct Row {
        const char *name;
        QSize size;
        const char *format;
        QSize decoded;
        QRect fitted;
    };
    // Three sizes are kept apart: the stored one, the decoded one in the pixmap and the fitted one
    // of the label. 8000 x 4500 has divisor 4 and decodes to 2000 x 1125, which fits as 800 x 450
    // with (600 - 450) / 2 = 75 above.
    const Row rows[] = {
        {"small.jpg", {400, 300}, "jpeg", {400, 300}, {200, 150, 400, 300}},
        {"wide.png", {1000, 500}, "png", {1000, 500}, {0, 100, 800, 400}},
        {"large.jpg", {6000, 4000}, "jpeg", {3000, 2000}, {0, 34, 800, 532}},
        {"large.png", {8000, 4500}, "png", {2000, 1125}, {0, 75, 800, 450}},
    };
    for (const Row &row : rows) {
        const QString path = writeImage(QLatin1String(row.name), row.size, row.format);
        ASSERT_TRUE(host->open(path)) << row.name;
        EXPECT_EQ(host->imageSize(), row.size) << row.name;
        EXPECT_EQ(host->decodedSize(), row.decoded) << row.name;
        EXPECT_EQ(host->label()->pixmap().size(), row.decoded) << row.name;
        EXPECT_EQ(host->label()->geometry(), row.fitted) << row.name;
        // isVisibleTo asks whether the label would show along with its container, so the answer
        // does not depend on the window being mapped yet.
        EXPECT_TRUE(host->label()->isVisibleTo(&container)) << row.name;
        EXPECT_EQ(host->zoomLevel(), 0) << row.name;
    }
}

// The photo shows as it would on a page and as its thumbnail has it: upright
// by its EXIF orientation, stored as SHORT or as LONG (as some photo tools
// store it), and laid on white where it is transparent, both in the label
// and in the capture that goes to the projector.
TEST_F(ImageViewerHostTest, PhotosShowUprightAndOnWhiteAndAreProjectedSo)
{
    const QRgb red = qRgb(255, 0, 0), blue = qRgb(0, 0, 255), lime = qRgb(0, 255, 0),
               white = qRgb(255, 255, 255);
    const QRgb black = qRgb(0, 0, 0), bulletRed = qRgb(0xc0, 0x20, 0x20);
    struct Point {
        QPoint at;
        QRgb colour;
    };
    const struct {
        const char *file;
        QSize size;
        std::vector<Point> points;
    } rows[] = {
        // A black outline of (20,20)-(100,70) on a transparent 120 x 90 page.
        {"drawing.png",
         {120, 90},
         {{{60, 45}, white}, {{5, 5}, white}, {{20, 45}, black}, {{60, 70}, black}}},
        // A red disc of radius 6 about (8,8) on transparency.
        {"bullet.gif", {16, 16}, {{{0, 0}, white}, {{14, 14}, white}, {{8, 8}, bulletRed}}},
        // Stored 80 x 40, red with a blue right half and a lime top-left
        // corner: turned a quarter clockwise, blue below, lime top right.
        {"photo6.jpg", {40, 80}, {{{20, 10}, red}, {{20, 70}, blue}, {{35, 4}, lime}}},
        {"photo6long.jpg", {40, 80}, {{{20, 10}, red}, {{20, 70}, blue}, {{35, 4}, lime}}},
    };
    // Compares single points and not whole pictures. A tolerance of 40 per channel absorbs JPEG
    // loss and still tells the colours used here apart. The alpha of 255 shows that no
    // transparency was left over.
    const auto expectColours = [](const QImage &image, const std::vector<Point> &points) {
        for (const Point &p : points) {
            const QColor c = image.pixelColor(p.at);
            EXPECT_EQ(c.alpha(), 255);
            EXPECT_NEAR(c.red(), qRed(p.colour), 40)
                << p.at.x() << "," << p.at.y() << " " << c.name().toStdString();
            EXPECT_NEAR(c.green(), qGreen(p.colour), 40)
                << p.at.x() << "," << p.at.y() << " " << c.name().toStdString();
            EXPECT_NEAR(c.blue(), qBlue(p.colour), 40)
                << p.at.x() << "," << p.at.y() << " " << c.name().toStdString();
        }
    };
    CaptureWriter writer(dir.filePath(QStringLiteral("captures/")));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("captures"))));
    for (const auto &row : rows) {
        SCOPED_TRACE(row.file);
        const QString path = QString::fromStdString(mediafixtures::path(row.file));
        ASSERT_FALSE(path.isEmpty());
        ASSERT_TRUE(host->open(path));
        EXPECT_EQ(host->imageSize(), row.size);
        EXPECT_EQ(host->label()->geometry().size(), row.size) << "small photos show at their own size";
        const QImage shown = host->label()->pixmap().toImage();
        // Fatal, because the points below are read by coordinates and would miss a picture of
        // another size, for example one that was not turned upright.
        ASSERT_EQ(shown.size(), row.size);
        {
            SCOPED_TRACE("shown");
            expectColours(shown, row.points);
        }
        const CaptureWriter::Capture shot = writer.capture(host->contentWidget(), host->visibleRect());
        ASSERT_FALSE(shot.path.isEmpty());
        const QImage projected(shot.path);
        // visibleRect is one pixel short in each direction, so a 40 x 80 photo may be captured at
        // 39 x 79. Only a lower bound is checked.
        ASSERT_GE(projected.width(), row.size.width() - 1);
        ASSERT_GE(projected.height(), row.size.height() - 1);
        {
            SCOPED_TRACE("projected");
            expectColours(projected, row.points);
        }
    }
}

TEST_F(ImageViewerHostTest, HugePhotosOpenAtAnEighthWithTheirPixels)
{
    // 200 megapixels, 800 MB at full size: decoded at 2500 x 1250 (divisor 8)
    // a band of rows at a time. Squares of 8 pixels in two colours make every
    // decoded pixel one colour, so a box that slipped shows.
    const QRgb a = qRgb(200, 30, 60), b = qRgb(20, 160, 240);
    const QSize size(20000, 10000);
    struct Row {
        const char *name;
        bool written;
        int tolerance;
    };
    const QString jpeg = dir.filePath(QStringLiteral("huge.jpg"));
    const QString png = dir.filePath(QStringLiteral("huge.png"));
    // Both files are written while this table is built. JPEG is lossy and gets a tolerance of 6;
    // the palette PNG keeps its colours and gets 1 for the scaling.
    const Row rows[] = {
        {"huge.jpg", velto::test::WriteCheckerJpeg(jpeg, {size, 8, a, b, 90, false, false}), 6},
        {"huge.png",
         velto::test::WriteCheckerPng(png, {size, 8, a, b, velto::test::PngKind::Palette1, false}), 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(row.written);
        QImage decoded;
        QSize stored;
        // Calls the static decoder directly, so neither a label nor a pixmap of this size is
        // involved.
        ASSERT_TRUE(ImageViewerHost::decodeScaled(dir.filePath(QLatin1String(row.name)),
                                                  QRect(0, 0, 800, 600), &decoded, &stored));
        EXPECT_EQ(stored, size);
        ASSERT_EQ(decoded.size(), QSize(2500, 1250));
        EXPECT_EQ(decoded.format(), QImage::Format_RGB32);
        // Keeps only the largest error over some three million pixels, so a bad decode gives one
        // failure and not one for each pixel.
        int worst = 0;
        for (int y = 0; y < decoded.height(); ++y) {
            // RGB32 holds one 32-bit QRgb per pixel, which is why a row can be read through this
            // cast.
            const auto *line = reinterpret_cast<const QRgb *>(decoded.constScanLine(y));
            for (int x = 0; x < decoded.width(); ++x) {
                // With divisor 8, decoded pixel (x, y) covers exactly the square in column x and
                // row y. Squares alternate, so an even sum is the first colour and an odd one the
                // second.
                const QRgb want = (x + y) % 2 != 0 ? b : a;
                worst = std::max({worst, std::abs(qRed(line[x]) - qRed(want)),
                                  std::abs(qGreen(line[x]) - qGreen(want)),
                                  std::abs(qBlue(line[x]) - qBlue(want))});
            }
        }
        EXPECT_LE(worst, row.tolerance);
    }
}

TEST_F(ImageViewerHostTest, APhotoBeyondTheBoundIsRefusedAndOtherReadersKeepTheirLimit)
{
    // The limit is one static value for the whole process, so it is noted before the host opens
    // anything.
    const int limit = QImageReader::allocationLimit();
    // One grey, 625 megapixels in well under a megabyte; scaling it down
    // whole would take gigabytes.
    const QString huge = dir.filePath(QStringLiteral("huge.png"));
    // A square of 1 << 30 pixels is larger than the picture, so the second colour never appears
    // and the file compresses to almost nothing.
    ASSERT_TRUE(velto::test::WriteCheckerPng(
        huge, {{25000, 25000}, 1 << 30, qRgb(90, 90, 90), 0, velto::test::PngKind::Grey8, false}));
    // A small file shows that its length gives no hint of the memory it needs; the refusal has to
    // come from the dimensions.
    ASSERT_LT(QFileInfo(huge).size(), 1 << 20);
    // A large photo first, opened reduced as usual.
    const QString large = dir.filePath(QStringLiteral("large.jpg"));
    ASSERT_TRUE(
        velto::test::WriteCheckerJpeg(large, {{6000, 4000}, 8, qRgb(0, 0, 0), qRgb(255, 255, 255), 80}));
    ASSERT_TRUE(host->open(large));
    EXPECT_EQ(host->decodedSize(), QSize(3000, 2000));

    // Made after the large photo is open, so that the memory for decoding that one is not counted
    // against the refusal.
    velto::test::PeakRssWatch peak;
    ASSERT_TRUE(peak.valid());
    EXPECT_FALSE(host->open(huge));
    EXPECT_LT(peak.growthMb(), 64) << "the refusal decoded the photo";
    // The label held the large photo until now; a refused file must clear and hide it, not leave
    // the previous picture up.
    EXPECT_TRUE(host->label()->pixmap().isNull());
    EXPECT_FALSE(host->label()->isVisibleTo(&container));

    // Nothing the host did lifted the bound of the process's other readers
    // (the thumbnail worker, the media-information library).
    EXPECT_EQ(QImageReader::allocationLimit(), limit);
    velto::test::PeakRssWatch other;
    // 625 million grey pixels take about 596 MB even at one byte each. A plain reader gives a null
    // image here only while the limit is in force.
    EXPECT_TRUE(QImageReader(huge).read().isNull());
    EXPECT_LT(other.growthMb(), 64);
}

TEST_F(ImageViewerHostTest, UnreadableFilesGiveFalseAndAnEmptyHiddenLabel)
{
    const QString good = writeImage(QStringLiteral("good.png"), {400, 300}, "png");
    QFile garbage(dir.filePath(QStringLiteral("garbage.jpg")));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("not a picture at all");
    // Closed so that the bytes are on disk before the host reads the file by its path.
    garbage.close();
    QFile truncated(dir.filePath(QStringLiteral("cut.png")));
    QFile source(good);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly) && truncated.open(QIODevice::WriteOnly));
    // 40 bytes hold the PNG signature and header chunk, 8 + 25 bytes, but no complete chunk of
    // pixels. The size can be read while the decoding must fail.
    truncated.write(source.read(40));
    truncated.close();
    // Split over a folder and a file of 200 characters each, because common file systems limit a
    // single name to 255 bytes.
    const QString longName = dir.filePath(QString(200, QLatin1Char('a')) + QLatin1Char('/') +
                                          QString(200, QLatin1Char('b')) + QStringLiteral(".png"));
    for (const QString &path :
         {dir.filePath(QStringLiteral("missing.png")), garbage.fileName(), truncated.fileName(), QString()}) {
        // Every bad path follows a good photo, so the checks show that the failed open emptied the
        // label and not that it was empty before.
        ASSERT_TRUE(host->open(good));
        EXPECT_FALSE(host->open(path)) << path.toStdString();
        EXPECT_TRUE(host->label()->pixmap().isNull()) << path.toStdString();
        EXPECT_FALSE(host->label()->isVisibleTo(&container)) << path.toStdString();
    }
    // A path longer than the old 260-character limit opens like any other.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(longName).path()));
    ASSERT_TRUE(QFile::copy(good, longName));
    EXPECT_TRUE(host->open(longName));
}

// The host opens photos on the GUI thread: only a regular file is read (a
// link to one counts), without waiting, and only as the raster picture its
// first bytes name. An SVG under a photo's name would load the files that it
// names and show one of them, or wait on a FIFO for good.
TEST_F(ImageViewerHostTest, OnlyRegularRasterPhotosAreRead)
{
    const QString good = writeImage(QStringLiteral("target.png"), {400, 300}, "png");
    const QString fifo = dir.filePath(QStringLiteral("pipe.jpg"));
    // Opening a FIFO for reading normally blocks until someone opens it for writing, and nothing
    // here does so.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const auto link = [&](const QString &target, const char *name) {
        const QString path = dir.filePath(QLatin1String(name));
        EXPECT_TRUE(QFile::link(target, path));
        return path;
    };
    // Writes a well-formed SVG under a photo's suffix. A reader that picked the format from the
    // content without restriction would follow the href to the target.
    const auto svgNaming = [&](const QString &target, const char *name) {
        const QString path = dir.filePath(QLatin1String(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" "
                           "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"400\" height=\"300\">"
                           "<image x=\"0\" y=\"0\" width=\"400\" height=\"300\" xlink:href=\"%1\"/></svg>")
                .arg(target)
                .toUtf8());
        return path;
    };
    // The links and SVG files are made while this table is built. The last row is the counterpart:
    // a PNG reached through a link named .jpg still opens, so neither the link nor the wrong
    // suffix is a reason to refuse.
    const struct {
        const char *name;
        QString path;
        bool opens;
    } rows[] = {
        {"a FIFO", fifo, false},
        {"a link to a FIFO", link(fifo, "pipe-link.png"), false},
        {"a link to a folder", link(dir.path(), "folder-link.jpg"), false},
        {"an SVG naming a picture", svgNaming(good, "drawing.png"), false},
        {"an SVG naming a FIFO", svgNaming(fifo, "drawing.jpg"), false},
        {"a link to a photo", link(good, "photo-link.jpg"), true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(host->open(good));
        {
            // The block limits the watch to this one open, so each row is judged by itself.
            const velto::test::FifoWatch watch({fifo}, std::chrono::seconds(20));
            EXPECT_EQ(host->open(row.path), row.opens);
            EXPECT_FALSE(watch.fired()) << "the open waited on the FIFO";
        }
        // The good photo opened above must be gone after a refusal.
        EXPECT_EQ(host->label()->pixmap().isNull(), !row.opens);
    }
}

TEST_F(ImageViewerHostTest, ZoomWithoutPanningStaysCentred)
{
    ASSERT_TRUE(host->open(writeImage(QStringLiteral("p.png"), {1600, 800}, "png")));
    // 1600 x 800 is halved to fit the width, which leaves 100 pixels above and below.
    ASSERT_EQ(host->fitRect(), QRect(0, 100, 800, 400));
    // QRect::center works on whole pixels: (0 + 799) / 2 = 399 and (0 + 599) / 2 = 299.
    const QPoint centre = QRect(0, 0, 800, 600).center();
    for (int level = 1; level <= 10; ++level) {
        // onZoomOut enlarges and raises the level; onZoomIn does the reverse.
        host->onZoomOut();
        EXPECT_EQ(host->zoomLevel(), level);
        EXPECT_EQ(host->label()->geometry().size(), ImageViewerHost::zoomedSize({800, 400}, level));
        EXPECT_EQ(host->label()->geometry().center(), centre) << level;
    }
    // Level 10 is twice the fitted size: left (800 - 1600) / 2 = -400, top (600 - 800) / 2 = -100.
    EXPECT_EQ(host->label()->geometry(), QRect(-400, -100, 1600, 800));
    for (int level = 9; level >= 0; --level) {
        host->onZoomIn();
        EXPECT_EQ(host->label()->geometry().center(), centre) << level;
    }
    // After ten steps up and ten down the rectangle is exactly the first one, so rounding does not
    // add up from step to step.
    EXPECT_EQ(host->label()->geometry(), QRect(0, 100, 800, 400));
    host->onZoomIn();
    EXPECT_EQ(host->zoomLevel(), 0) << "no level below 0";
    // Opening another photo and fitting reset the level.
    host->onZoomOut();
    host->fitToHost();
    EXPECT_EQ(host->zoomLevel(), 0);
    EXPECT_EQ(host->label()->geometry(), host->fitRect());
}

TEST_F(ImageViewerHostTest, PanningIsClampedAndHasADeadZone)
{
    ASSERT_TRUE(host->open(writeImage(QStringLiteral("p.png"), {1600, 800}, "png")));
    // Counts the host's announcements that the view has changed, so that a move inside the dead
    // zone can be shown to announce nothing.
    QSignalSpy changes(host.get(), &ImageViewerHost::sigPhotoViewChange);

    // At level 0 the photo fits: nothing moves.
    press({500, 500});
    move({560, 560});
    release({560, 560});
    EXPECT_EQ(host->label()->geometry(), QRect(0, 100, 800, 400));

    for (int i = 0; i < 5; ++i)
        host->onZoomOut();
    const QRect level5 = host->label()->geometry();
    // Level 5 is 1.5 times 800 x 400. That leaves 200 pixels hidden on each side, and the height
    // equals the area's.
    ASSERT_EQ(level5, QRect(-200, 0, 1200, 600));
    // Drops whatever the zooming announced, so the counts below belong to the drag alone.
    changes.clear();
    press({500, 500});
    move({503, 497});
    EXPECT_EQ(host->label()->geometry(), level5) << "3 pixels stay inside the dead zone";
    EXPECT_EQ(changes.count(), 0);
    move({494, 500});
    // The pan is measured from the press at 500, not from the ignored move to 503: 494 - 500 = -6,
    // where the latter would give -9.
    EXPECT_EQ(host->label()->geometry(), level5.translated(-6, 0)) << "6 pixels pan";
    EXPECT_EQ(changes.count(), 1);
    // Vertically the photo fills the area exactly: it cannot move.
    move({494, 530});
    EXPECT_EQ(host->label()->geometry().top(), 0);
    // A long drag right stops with the left edge on the area's edge.
    move({900, 530});
    // From -206 the drag of 406 pixels would put the left edge at 200, inside the area; it stops
    // at 0.
    EXPECT_EQ(host->label()->geometry().left(), 0);
    move({300, 530});
    move({-900, 530});
    // QRect::right() is left + width - 1. With the photo as far left as it may go, -400 + 1200 - 1
    // = 799, the last column of the area.
    EXPECT_EQ(host->label()->geometry().right(), 799);
    release({-900, 530});
    // After the release, moves pan nothing.
    const QRect after = host->label()->geometry();
    // The helper still reports the left button as held, so the host has to remember the release
    // itself and cannot go by the event's buttons.
    move({0, 0});
    EXPECT_EQ(host->label()->geometry(), after);
}

TEST_F(ImageViewerHostTest, MovePhotoClampsAtEachEdge)
{
    ASSERT_TRUE(host->open(writeImage(QStringLiteral("p.png"), {1600, 1200}, "png")));
    // Set by hand to get an edge just 4 pixels outside. The zoom level is still 0, so onMovePhoto
    // has to judge by the label's geometry and not by the level.
    host->label()->setGeometry(-4, -50, 1600, 800);
    host->onMovePhoto(10, 0);
    EXPECT_EQ(host->label()->geometry().topLeft(), QPoint(0, -50))
        << "left edge 4 pixels out stops on the edge";
    host->onMovePhoto(10, 0);
    EXPECT_EQ(host->label()->geometry().topLeft(), QPoint(0, -50)) << "refused at the edge";
    host->onMovePhoto(0, 100);
    EXPECT_EQ(host->label()->geometry().top(), 0);
    host->onMovePhoto(0, -1000);
    // The photo is 800 high in an area of 600, so its top can go no further up than -200, where
    // the bottom is at 599.
    EXPECT_EQ(host->label()->geometry().bottom(), 599);
    host->onMovePhoto(-5000, 0);
    EXPECT_EQ(host->label()->geometry().right(), 799);
}

TEST_F(ImageViewerHostTest, SteppingDownAfterAPanClosesTheGaps)
{
    ASSERT_TRUE(host->open(writeImage(QStringLiteral("p.png"), {1600, 800}, "png")));
    host->onZoomOut(); // level 1: 880 x 440, wider than the area only
    // Pan to the top-left corner as far as it goes.
    host->onMovePhoto(1000, 1000);
    const QRect panned = host->label()->geometry();
    EXPECT_EQ(panned.left(), 0);
    host->onZoomIn(); // back to level 0: 800 x 400
    const QRect r = host->label()->geometry();
    // Exactly as wide as the area, so the two checks below leave 0 as the only possible left edge.
    EXPECT_EQ(r.size(), QSize(800, 400));
    EXPECT_GE(r.left(), 0);
    EXPECT_LE(r.right(), 799);
    EXPECT_EQ(r.center().y(), 599 / 2) << "centred where it is not larger than the area";
    EXPECT_EQ(r.center().x(), 799 / 2);

    // Stepping down from a corner at level 3 leaves no gap at the edges where
    // the photo is still larger than the area.
    for (int i = 0; i < 3; ++i)
        host->onZoomOut();
    // Level 3 is 1040 x 520, so the pan ends with the left edge at 800 - 1040 = -240 and the right
    // edge at 799.
    host->onMovePhoto(-5000, -5000);
    host->onZoomIn();
    const QRect two = host->label()->geometry();
    EXPECT_EQ(two.size(), ImageViewerHost::zoomedSize({800, 400}, 2));
    // Level 2 is 960 wide. Shrunk about its own centre it would end near 759 and leave some 40
    // pixels bare at the right, so it has to be shifted until it covers the area again.
    EXPECT_LE(two.left(), 0);
    EXPECT_GE(two.right(), 799);
    EXPECT_EQ(two.center().y(), 599 / 2);
}

TEST_F(ImageViewerHostTest, VisibleRect)
{
    ASSERT_TRUE(host->open(writeImage(QStringLiteral("p.png"), {1600, 800}, "png")));
    host->label()->setGeometry(-100, -50, 1600, 800);
    // Given in the label's own coordinates: a label at (-100, -50) first shows its pixel (100,
    // 50). The size is one less than the visible 800 x 600 in each direction, and likewise 799 x
    // 399 for the whole fitted photo below.
    EXPECT_EQ(host->visibleRect(), QRect(100, 50, 799, 599));
    host->fitToHost();
    EXPECT_EQ(host->visibleRect(), QRect(0, 0, 799, 399));
    EXPECT_EQ(host->contentWidget(), host->label());
}

TEST_F(ImageViewerHostTest, SingletonAndRelease)
{
    ImageViewerHost *first = ImageViewerHost::instance();
    // instance() makes the shared host on demand and then keeps returning it. existingInstance()
    // only looks, so after destroyInstance() it gives null and makes no new one.
    EXPECT_EQ(ImageViewerHost::instance(), first);
    EXPECT_EQ(ImageViewerHost::existingInstance(), first);
    ImageViewerHost::destroyInstance();
    EXPECT_EQ(ImageViewerHost::existingInstance(), nullptr);

    ASSERT_TRUE(host->open(writeImage(QStringLiteral("p.png"), {400, 300}, "png")));
    // release empties and hides the label but keeps the host usable: label() can still be called,
    // and a second create shows the label again.
    host->release();
    EXPECT_TRUE(host->label()->pixmap().isNull());
    EXPECT_FALSE(host->label()->isVisibleTo(&container));
    EXPECT_TRUE(host->create(&container));
    EXPECT_TRUE(host->label()->isVisibleTo(&container));
}

} // namespace
