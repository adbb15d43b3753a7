// Shape items: the scaling rule, point recording, shape geometry and what
// each item paints, checked on pictures and on the painter calls it makes.

#include "citem.h"
#include "toolsettings.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>

#include <memory>
#include <vector>

namespace
{

// Creates the QGuiApplication on the first call and returns that same object afterwards; the
// fixture calls it before each test, because QPixmap may not be made without one. The tests then
// build items directly, feed them raw points and look at the result in three ways: through
// getters, through pixels of a QImage, and through the ellipses a recording paint device collects.
// Tool settings are globals that an item reads while it is constructed, so a test sets them first
// and builds the item after.
QGuiApplication &guiApp()
{
    // argc and argv are static because QGuiApplication keeps referring to them for as long as it
    // lives.
    static int argc = 1;
    static char arg0[] = "annotation-items-test";
    static char *argv[] = {arg0, nullptr};
    static QGuiApplication *app = new QGuiApplication(argc, argv);
    return *app;
}

class ItemsTest : public ::testing::Test
{
protected:
    // Tests change the global widths, colour and opacity, so each one starts from the reset values
    // instead of what the last one left.
    void SetUp() override
    {
        guiApp();
        resetToolSettings();
    }
};

// A paint device that keeps the circles an eraser asks for, so the spacing
// of the circles can be checked exactly.
class EllipseRecorder : public QPaintDevice
{
public:
    std::vector<QRectF> ellipses;

    // paintEngine() is const yet has to hand out a non-const engine, which is why m_engine is
    // mutable.
    QPaintEngine *paintEngine() const override { return &m_engine; }

protected:
    // QPainter asks for these while it sets itself up. The device poses as 200 by 200 pixels at 96
    // dpi with a pixel ratio of 1.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
        case PdmHeight:
            return 200;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            // The scaled ratio is the real ratio times this factor, so returning the factor itself
            // means 1.0.
            return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
        default:
            return 0;
        }
    }

private:
    class Engine : public QPaintEngine
    {
    public:
        // Claiming all features gives QPainter no reason to emulate a pen or brush by breaking an
        // ellipse into other calls. The owner pointer is just stored here, since the owner is
        // still being constructed.
        explicit Engine(EllipseRecorder *owner) : QPaintEngine(AllFeatures), m_owner(owner) {}
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &) override {}
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        // Both overloads feed the same list, the integer one converted, so the checks don't depend
        // on which form the eraser calls.
        void drawEllipse(const QRectF &r) override { m_owner->ellipses.push_back(r); }
        void drawEllipse(const QRect &r) override { m_owner->ellipses.push_back(QRectF(r)); }
        Type type() const override { return User; }

    private:
        EllipseRecorder *m_owner;
    };
    mutable Engine m_engine{this};
};

QImage whiteImage(int w = 100, int h = 100)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::white);
    return image;
}

// Antialiasing is off by default, which leaves edge pixels in the full colour and lets tests
// compare exact values. The painter ends on return, before the caller reads the image.
void drawItem(CItem &item, QImage &image, bool antialias = false)
{
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, antialias);
    item.draw(&painter);
}

// Rows of opaque-red pixels in column x.
int redRun(const QImage &image, int x)
{
    // Counts matching pixels over the whole column, not one unbroken run; the two agree as long as
    // a single stroke crosses the column.
    int run = 0;
    for (int y = 0; y < image.height(); ++y)
        if (image.pixel(x, y) == qRgb(0xFE, 0, 0))
            ++run;
    return run;
}

TEST_F(ItemsTest, ScalingTruncatesTowardZero)
{
    // The rule is v * z + 0.5, cut toward zero. For positive values this rounds to nearest, but
    // negative ones drift up: -10 at zoom 2 gives -19, not -20.
    struct Row {
        int v;
        float z;
        int expected;
    } rows[] = {
        {7, 1.1f, 8},                     // 7.7 + 0.5
        {7, 2.0f, 14},  {3, 0.5f, 2},     // 1.5 + 0.5
        {-3, 0.5f, -1},                   // -1.5 + 0.5 = -1.0
        {-2, 0.7f, 0},                    // -1.4 + 0.5 = -0.9 truncates to 0, not -1
        {-5, 1.1f, -5}, {-10, 2.0f, -19}, // -20 + 0.5 = -19.5 truncates to -19
        {0, 3.3f, 0},
    };
    for (const Row &row : rows)
        EXPECT_EQ(scaleCoordinate(row.v, row.z), row.expected) << row.v << " x " << row.z;
    // Each axis goes through the same rule on its own: -19.5 becomes -19 and 14.5 becomes 14.
    EXPECT_EQ(scalePoint(QPoint(-10, 7), 2.0f), QPoint(-19, 14));
}

TEST_F(ItemsTest, StyleIsCopiedAtConstructionAndWidthFollowsZoom)
{
    // Width 7 at zoom 1.1 is 7.7, plus 0.5 is 8.2, cut to 8. The raw width stays 7.
    CPen pen(1.1f);
    EXPECT_EQ(pen.width(), 7);
    EXPECT_EQ(pen.scaledWidth(), 8);
    EXPECT_EQ(pen.colour(), 0x00FE0000u);
    EXPECT_EQ(pen.type(), CItem::PenOrBrush);
    // Changing the settings after construction must not reach an item that already exists, or
    // earlier strokes would change with the next tool choice.
    penWidth = 20;
    drawColor = 0x0000FF;
    EXPECT_EQ(pen.width(), 7);
    EXPECT_EQ(pen.colour(), 0x00FE0000u);
    pen.setZoom(2.0f);
    EXPECT_EQ(pen.scaledWidth(), 14);

    struct Row {
        std::unique_ptr<CItem> item;
        int type;
        int width;
    };
    // The rows below expect the default widths, so the 20 and the blue set above have to go first.
    resetToolSettings();
    QPixmap background(10, 10);
    Row rows[] = {
        {std::make_unique<CEraser>(&background, 1.0f), CItem::Eraser, 7},
        {std::make_unique<CBrush>(1.0f), CItem::PenOrBrush, 15},
        {std::make_unique<CRectangle>(1.0f), CItem::Rectangle, 7},
        {std::make_unique<CEllipse>(1.0f), CItem::Ellipse, 7},
        {std::make_unique<CLine>(1.0f), CItem::Line, 7},
        {std::make_unique<CCurve>(1.0f), CItem::Curve, 15},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(row.item->type(), row.type);
        EXPECT_EQ(row.item->width(), row.width) << row.type;
    }
    // The eraser doesn't take the drawing colour; its colour stays 0.
    EXPECT_EQ(rows[0].item->colour(), 0u);
}

TEST_F(ItemsTest, PenOfWidthSevenDrawsFourteenPixelsAtZoomTwo)
{
    CPen pen(1.0f);
    pen.addPoint(QPoint(5, 20));
    pen.addPoint(QPoint(40, 20));
    // The points were added at zoom 1, so this shows that setZoom() also rescales points already
    // recorded: (40, 20) becomes (80, 40).
    pen.setZoom(2.0f);
    EXPECT_EQ(pen.scaledPoint(1), QPoint(80, 40));
    QImage image = whiteImage();
    drawItem(pen, image);
    // Column 50 lies between the scaled ends at x = 10 and x = 80, so the count is the stroke's
    // thickness, clear of its caps.
    EXPECT_EQ(redRun(image, 50), 14);
    EXPECT_EQ(image.pixel(50, 40), qRgb(0xFE, 0, 0));
}

TEST_F(ItemsTest, DuplicatePointsAreDroppedExceptByTheEraser)
{
    // A point is compared with the one just before it, not with the whole stroke. The six points
    // reduce to (1,1), (2,1), (1,1): the return to the first place is kept.
    const QPoint points[] = {{1, 1}, {1, 1}, {2, 1}, {2, 1}, {1, 1}, {1, 1}};
    CPen pen(1.0f);
    CBrush brush(1.0f);
    CCurve curve(1.0f);
    QPixmap background(4, 4);
    CEraser eraser(&background, 1.0f);
    for (QPoint p : points) {
        pen.addPoint(p);
        brush.addPoint(p);
        curve.addPoint(p);
        eraser.addPoint(p);
    }
    // The casts give the three different classes one pointer type, which the braced list needs.
    for (CPointStroke *stroke : {static_cast<CPointStroke *>(&pen), static_cast<CPointStroke *>(&brush),
                                 static_cast<CPointStroke *>(&curve)}) {
        ASSERT_EQ(stroke->count(), 3);
        EXPECT_EQ(stroke->rawPoint(0), QPoint(1, 1));
        EXPECT_EQ(stroke->rawPoint(1), QPoint(2, 1));
        EXPECT_EQ(stroke->rawPoint(2), QPoint(1, 1));
    }
    EXPECT_EQ(eraser.count(), 6);

    // A press and a release at one place keep one point.
    CPen dot(1.0f);
    dot.addPoint(QPoint(9, 9));
    dot.addPoint(QPoint(9, 9));
    EXPECT_EQ(dot.count(), 1);
}

TEST_F(ItemsTest, StrokeArraysGrowByTwentyPointsAtTheTwentyFirst)
{
    CPen pen(1.5f);
    EXPECT_EQ(pen.capacity(), 0);
    // Room is added in steps of 20, when a point no longer fits: the 20th still fits in 20, the
    // 21st raises the capacity to 40 and the 41st to 60.
    struct Row {
        int points;
        int capacity;
    } rows[] = {{1, 20}, {20, 20}, {21, 40}, {40, 40}, {41, 60}};
    int added = 0;
    for (const Row &row : rows) {
        // The same pen runs through all the rows, so each row adds just the points missing up to
        // its count.
        while (added < row.points) {
            pen.addPoint(QPoint(added, -added));
            ++added;
        }
        EXPECT_EQ(pen.count(), row.points);
        EXPECT_EQ(pen.capacity(), row.capacity) << row.points;
    }
    // Nothing is lost across the growth steps.
    for (int i = 0; i < added; ++i) {
        ASSERT_EQ(pen.rawPoint(i), QPoint(i, -i));
        // The scaled points must survive growth along with the raw ones. Zoom 1.5 makes the two
        // differ: (1, -1) scales to (2, -1).
        ASSERT_EQ(pen.scaledPoint(i), scalePoint(QPoint(i, -i), 1.5f));
    }
}

TEST_F(ItemsTest, RectangleOutlineIgnoresDragDirection)
{
    // The size is the plain difference of the corners, so 10 to 30 is 20 wide. A side of zero
    // length is raised to 1, as in the rows starting at (5, 5) and (5, 9).
    struct Row {
        QPoint start, end;
        QRect outline;
    } rows[] = {
        {{10, 10}, {30, 20}, QRect(10, 10, 20, 10)}, {{30, 20}, {10, 10}, QRect(10, 10, 20, 10)},
        {{30, 10}, {10, 20}, QRect(10, 10, 20, 10)}, {{5, 5}, {5, 5}, QRect(5, 5, 1, 1)},
        {{5, 9}, {5, 5}, QRect(5, 5, 1, 4)},
    };
    for (const Row &row : rows) {
        CRectangle rect(1.0f);
        rect.setStartPoint(row.start);
        // Setting the start also sets the end, so a shape that has been pressed but not yet
        // dragged has a defined outline.
        EXPECT_EQ(rect.rawEnd(), row.start);
        rect.setEndPoint(row.end);
        EXPECT_EQ(rect.outline(), row.outline) << row.start.x() << "," << row.start.y();
    }
    // Drawn: the outline lies on the edges and the inside stays empty.
    rectWidth = 1;
    // Dragged from bottom right to top left, the outline still has its left edge at x = 20 and its
    // top at y = 10.
    CRectangle thin(1.0f);
    thin.setStartPoint(QPoint(60, 50));
    thin.setEndPoint(QPoint(20, 10));
    QImage image = whiteImage();
    drawItem(thin, image);
    EXPECT_EQ(image.pixel(20, 30), qRgb(0xFE, 0, 0));
    EXPECT_EQ(image.pixel(40, 10), qRgb(0xFE, 0, 0));
    EXPECT_EQ(image.pixel(40, 30), qRgb(0xFF, 0xFF, 0xFF));
}

TEST_F(ItemsTest, EllipseRadiiDependOnDragDirectionForOddDifferences)
{
    // The radii come from half of start minus end, rounded and then made positive. From (0,0) to
    // (5,3) that is -2.5 and -1.5, giving 2 and 1; the reverse drag gives 3 and 2. Even
    // differences don't depend on direction.
    struct Row {
        QPoint start, end;
        QPoint centre;
        int rx, ry;
    } rows[] = {
        // qRound(-2.5) is -2, qRound(2.5) is 3: a pixel apart by direction.
        {{0, 0}, {5, 3}, {3, 2}, 2, 1},
        {{5, 3}, {0, 0}, {3, 2}, 3, 2},
        {{10, 10}, {30, 20}, {20, 15}, 10, 5},
        {{30, 20}, {10, 10}, {20, 15}, 10, 5},
    };
    for (const Row &row : rows) {
        CEllipse ellipse(1.0f);
        ellipse.setStartPoint(row.start);
        ellipse.setEndPoint(row.end);
        EXPECT_EQ(ellipse.centre(), row.centre);
        EXPECT_EQ(ellipse.radiusX(), row.rx) << row.start.x() << "->" << row.end.x();
        EXPECT_EQ(ellipse.radiusY(), row.ry) << row.start.y() << "->" << row.end.y();
    }
    ellipseWidth = 2;
    // The zoom is given before the points here. The box scales to (10,20)-(90,60), so the centre
    // is (50,40) with radii 40 and 20, which places the top at y = 20 and the left end at x = 10.
    CEllipse ellipse(2.0f);
    ellipse.setStartPoint(QPoint(5, 10));
    ellipse.setEndPoint(QPoint(45, 30));
    EXPECT_EQ(ellipse.scaledEnd(), QPoint(90, 60));
    QImage image = whiteImage();
    drawItem(ellipse, image);
    EXPECT_EQ(image.pixel(50, 20), qRgb(0xFE, 0, 0)); // top of the ellipse
    EXPECT_EQ(image.pixel(10, 40), qRgb(0xFE, 0, 0)); // left end
    EXPECT_EQ(image.pixel(50, 40), qRgb(0xFF, 0xFF, 0xFF));
}

TEST_F(ItemsTest, EraserPlacesCirclesByOneFifthOfItsWidth)
{
    // The step is the width divided by 5 in whole numbers, but at least 1: width 4 would give 0,
    // and the circles would not advance.
    struct Row {
        int width;
        int step;
    } rows[] = {{4, 1}, {7, 1}, {10, 2}, {30, 6}};
    QPixmap background(200, 200);
    for (const Row &row : rows) {
        eraserWidth = row.width;
        CEraser eraser(&background, 1.0f);
        eraser.addPoint(QPoint(10, 50));
        eraser.addPoint(QPoint(40, 50)); // 30 pixels from the first
        eraser.addPoint(QPoint(40, 50)); // coincident pair: nothing
        EllipseRecorder recorder;
        {
            // The inner scope ends the painter before the recorder's list is read and before the
            // recorder is destroyed.
            QPainter painter(&recorder);
            eraser.draw(&painter);
        }
        // Both ends of the 30-pixel stretch get a circle, hence the + 1: width 10 makes 16
        // circles, width 30 makes 6. The coincident pair adds none.
        ASSERT_EQ(static_cast<int>(recorder.ellipses.size()), 30 / row.step + 1) << row.width;
        // Whole-number half, so an odd width sits off centre by half a pixel: width 7 starts 3
        // pixels left of the point.
        const int half = row.width / 2;
        for (size_t i = 0; i < recorder.ellipses.size(); ++i) {
            // From the newer point back toward the older one.
            const QRectF expected(40 - static_cast<int>(i) * row.step - half, 50 - half, row.width,
                                  row.width);
            EXPECT_EQ(recorder.ellipses[i], expected) << row.width << " circle " << i;
        }
    }
    // A stroke of one point paints nothing.
    CEraser single(&background, 1.0f);
    single.addPoint(QPoint(3, 3));
    EllipseRecorder recorder;
    {
        QPainter painter(&recorder);
        single.draw(&painter);
    }
    EXPECT_TRUE(recorder.ellipses.empty());
}

TEST_F(ItemsTest, EraserShowsTheBackgroundInPlace)
{
    // Left half blue, right half green: an erased pixel shows the colour
    // of its own place, not the picture's corner.
    QImage picture(100, 100, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    for (int y = 0; y < 100; ++y)
        for (int x = 50; x < 100; ++x)
            picture.setPixel(x, y, qRgb(0, 0xFF, 0));
    const QPixmap background = QPixmap::fromImage(picture);
    // The pen draws on a copy, so the background handed to the eraser holds no red.
    QImage image = picture.copy();
    {
        CPen pen(1.0f);
        pen.addPoint(QPoint(10, 50));
        pen.addPoint(QPoint(90, 50));
        drawItem(pen, image);
    }
    // Without red here first, finding the background colours later would prove nothing.
    ASSERT_EQ(image.pixel(30, 50), qRgb(0xFE, 0, 0));
    ASSERT_EQ(image.pixel(70, 50), qRgb(0xFE, 0, 0));
    eraserWidth = 12;
    CEraser eraser(&background, 1.0f);
    eraser.addPoint(QPoint(5, 50));
    // Half of 12 beyond x = 78 reaches about x = 84, so the pen's stroke at x = 88 has to remain.
    eraser.addPoint(QPoint(78, 50));
    drawItem(eraser, image);
    EXPECT_EQ(image.pixel(30, 50), qRgb(0, 0, 0xFF));
    EXPECT_EQ(image.pixel(70, 50), qRgb(0, 0xFF, 0));
    EXPECT_EQ(image.pixel(88, 50), qRgb(0xFE, 0, 0)); // beyond the eraser's reach
}

TEST_F(ItemsTest, BrushKeepsTheOpacityItWasMadeWith)
{
    brushWidth = 6;
    CBrush brush(1.0f);
    brushOpacity = 1.0f; // the slider moved afterwards
    // The opacity is copied at construction like the other settings, so the later 1.0 has no
    // effect on this brush.
    EXPECT_FLOAT_EQ(brush.opacity(), 0.51f);
    brush.addPoint(QPoint(10, 30));
    brush.addPoint(QPoint(90, 30));
    QImage image = whiteImage();
    drawItem(brush, image);
    const QColor mixed = QColor::fromRgb(image.pixel(50, 30));
    // 0.51 red over white: green and blue keep about 49 % of white.
    EXPECT_GE(mixed.red(), 254);
    // 0.49 * 255 is about 125; the margin of 2 allows for rounding in the blend.
    EXPECT_NEAR(mixed.green(), 125, 2);
    EXPECT_NEAR(mixed.blue(), 125, 2);
}

TEST_F(ItemsTest, SnapshotIsOwnedByTheItem)
{
    CLine line(1.0f);
    // The item takes ownership of the raw pointer, so the caller must not delete it.
    line.setSnapshot(new QPixmap(4, 4));
    EXPECT_NE(line.snapshot(), nullptr);
    line.setSnapshot(new QPixmap(2, 2)); // the first one is freed (LeakSanitizer watches)
    EXPECT_EQ(line.snapshot()->width(), 2);
    // Clears the pointer as well as freeing the picture, so the item can take a new snapshot
    // afterwards.
    line.deleteSnapshot();
    EXPECT_EQ(line.snapshot(), nullptr);
    line.setSnapshot(new QPixmap(1, 1)); // freed with the item
}

} // namespace
