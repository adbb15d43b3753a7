// The selector popups: the palette's hit test, what each popup writes into
// the tool settings and posts to the canvas, and how a popup closes.

#include "annotationtestenv.h"
#include "ccolorsel.h"
#include "cexample.h"
#include "cshapesel.h"
#include "cwidthsel.h"
#include "czoomsel.h"
#include "drawevents.h"
#include "drawing.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QPointer>
#include <QTest>

#include <memory>

namespace
{

// Stands in for the annotation window: records what its popups post to it.
class RecordingWindow : public QWidget
{
public:
    // Event types in order of arrival; the test clears the list for each row, so a row can compare
    // it with a single expected entry.
    std::vector<int> types;

protected:
    // Qt passes only events of type QEvent::User and above here, so ordinary show, paint or focus
    // events never get into the list.
    void customEvent(QEvent *event) override { types.push_back(static_cast<int>(event->type())); }
};

// Popups in these tests are mostly locals with window as parent. They are destroyed when the test
// body ends, before the fixture's window, so the parent never tries to delete an object on the
// stack.
class PopupsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        annotationtest::setUp();
        window = std::make_unique<QWidget>();
        window->resize(300, 300);
    }

    std::unique_ptr<QWidget> window;
    annotationtest::EventRecorder canvas;
};

// Sends a release with no press before it, which is all the palette needs to pick a cell.
// sendEvent returns after the widget has handled the event, so the result can be checked at once
// without draining the queue.
void release(QWidget *widget, QPoint pos)
{
    QMouseEvent event(QEvent::MouseButtonRelease, QPointF(pos), QPointF(widget->mapToGlobal(pos)),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

TEST_F(PopupsTest, PaletteHitTest)
{
    // The popup keeps the pointer and writes the picked colour through it, so colour is declared
    // first and outlives the popup.
    uint32_t colour = 0x00FE0000;
    CColorSel popup(window.get(), QPoint(100, 100), &colour);
    EXPECT_EQ(popup.size(), QSize(210, 106));
    EXPECT_EQ(popup.selectedRow(), 0); // the initial red is the first cell
    EXPECT_EQ(popup.selectedColumn(), 0);
    // The rows run in order on one popup, so each builds on the one before. A miss leaves the
    // colour as it was: the gap row still expects 0xFFFFFF from the white row. A click at (5, 50)
    // also keeps the highlight, while a gap or a cell edge resets it to -1, -1.
    struct Row {
        const char *name;
        QPoint at;
        uint32_t colour;
        int row, column;
    } rows[] = {
        {"another cell", popup.cell(1, 2).center(), 0x8FC41F, 1, 2},
        {"the selected cell again", popup.cell(1, 2).center() + QPoint(3, 3), 0x8FC41F, 1, 2},
        {"outside the palette", QPoint(5, 50), 0x8FC41F, 1, 2},
        {"white", popup.cell(2, 0).center(), 0xFFFFFF, 2, 0},
        // Cell 0 spans x 14 to 44 and cell 1 starts at 46: 45 is a gap.
        {"a gap clears the highlight", QPoint(45, 20), 0xFFFFFF, -1, -1},
        {"black", popup.cell(2, 5).center(), 0x000000, 2, 5},
        {"a cell's own edge is not inside it", QPoint(46, 20), 0x000000, -1, -1},
    };
    for (const Row &row : rows) {
        release(&popup, row.at);
        EXPECT_EQ(colour, row.colour) << row.name;
        EXPECT_EQ(popup.selectedRow(), row.row) << row.name;
        EXPECT_EQ(popup.selectedColumn(), row.column) << row.name;
    }
    // A colour outside the palette selects nothing.
    uint32_t odd = 0x123456;
    CColorSel other(window.get(), QPoint(100, 100), &odd);
    EXPECT_EQ(other.selectedRow(), -1);
    // The selected cell is outlined in cyan, the others are plain.
    CColorSel shown(window.get(), QPoint(100, 100), &colour);
    // The last row cleared the highlight but left colour at 0x000000. A new popup works out its
    // selection from the colour, so cell (2, 5) is outlined again. grab() renders the widget
    // without showing it.
    const QImage image = shown.grab().toImage();
    const QRect black = shown.cell(2, 5);
    // One pixel in from the left edge, at mid-height, lies on the outline of a selected cell and
    // on the plain fill of the others; the centre shows the fill in both cases.
    EXPECT_EQ(image.pixel(black.left() + 1, black.center().y()), qRgb(18, 224, 255));
    EXPECT_EQ(image.pixel(black.center()), qRgb(0, 0, 0));
    const QRect red = shown.cell(0, 0);
    EXPECT_EQ(image.pixel(red.left() + 1, red.center().y()), qRgb(0xFE, 0, 0));
}

TEST_F(PopupsTest, FirstShapePopupChoosesTheEllipseAndTheSliderSetsAllWidths)
{
    uint32_t colour = 0x00B8EE;
    CShapeSel popup(window.get(), QPoint(50, 200), &canvas, &colour, &rectWidth, &ellipseWidth, &lineWidth,
                    &curveWidth);
    // The constructor posts the tool event rather than sending it, so the canvas has recorded
    // nothing until the queue is drained.
    annotationtest::drainPosted();
    EXPECT_EQ(canvas.types, std::vector<int>{drawevent::ToolEllipse});
    EXPECT_TRUE(popup.Btn_Ellipse->isChecked());
    EXPECT_FALSE(popup.Btn_Rect->isChecked());
    EXPECT_EQ(popup.Label_Example->color(), 0x00B8EEu);
    // Opening moved the slider to the ellipse's 7, which every shape takes.
    EXPECT_EQ(popup.Slider->value(), 7);
    EXPECT_EQ(curveWidth, 7);

    // setValue emits valueChanged just as dragging does, so this follows the same path as the
    // user's hand.
    popup.Slider->setValue(20);
    for (int width : {rectWidth, ellipseWidth, lineWidth, curveWidth})
        EXPECT_EQ(width, 20);
    EXPECT_EQ(popup.Label_Example->penWidth(), 20);

    popup.Btn_Line->click();
    annotationtest::drainPosted();
    EXPECT_EQ(canvas.types.back(), drawevent::ToolLine);
    // The click stores the shape's index outside the popup, which is how a popup opened later
    // knows to start with the line.
    EXPECT_EQ(lastShape, 2);
    EXPECT_TRUE(popup.Btn_Line->isChecked());
    EXPECT_FALSE(popup.Btn_Ellipse->isChecked());

    // Reopened, the popup re-sends the last shape.
    CShapeSel again(window.get(), QPoint(50, 200), &canvas, &colour, &rectWidth, &ellipseWidth, &lineWidth,
                    &curveWidth);
    annotationtest::drainPosted();
    EXPECT_EQ(canvas.types.back(), drawevent::ToolLine);
    EXPECT_TRUE(again.Btn_Line->isChecked());
    EXPECT_EQ(again.Btn_Rect->toolTip(), uiString(5011));
    EXPECT_FALSE(again.Btn_Rect->accessibleName().isEmpty());
}

TEST_F(PopupsTest, PenPopupSetsTheEraserWidthWithThePen)
{
    // Opening sets the slider to the pen width, and the slider's change writes the eraser width.
    // With pen 9 and eraser 3 the slider moves to 9 and the eraser becomes 9. With pen 1 the
    // slider already stands at 1, emits nothing, and the eraser keeps its 5.
    struct Row {
        int pen, eraserBefore, eraserAfter;
    } rows[] = {{9, 3, 9}, {30, 7, 30}, {1, 5, 5}}; // at 1 the slider does not move
    for (const Row &row : rows) {
        // The widths must be set before the popup is built, because its constructor reads them and
        // may write the eraser's.
        penWidth = row.pen;
        eraserWidth = row.eraserBefore;
        canvas.types.clear();
        CWidthSel popup(window.get(), QPoint(50, 200), &canvas, &drawColor, &penWidth, &eraserWidth);
        annotationtest::drainPosted();
        EXPECT_EQ(eraserWidth, row.eraserAfter) << row.pen;
        EXPECT_EQ(penWidth, row.pen);
        EXPECT_EQ(canvas.types, std::vector<int>{drawevent::ToolPen});
        EXPECT_EQ(popup.size(), QSize(210, 125)); // no opacity row
    }
    // Both start at 4, so a 12 in either can only come from the slider.
    penWidth = 4;
    eraserWidth = 4;
    CWidthSel popup(window.get(), QPoint(50, 200), &canvas, &drawColor, &penWidth, &eraserWidth);
    popup.Slider_Width->setValue(12);
    EXPECT_EQ(penWidth, 12);
    EXPECT_EQ(eraserWidth, 12);
    EXPECT_EQ(popup.Label_Example->penWidth(), 12);
}

TEST_F(PopupsTest, BrushPopupRequantisesTheOpacity)
{
    CWidthSel popup(window.get(), QPoint(50, 200), &canvas, &drawColor, &brushWidth, &brushOpacity);
    annotationtest::drainPosted();
    EXPECT_EQ(canvas.types, std::vector<int>{drawevent::ToolBrush});
    // 30 pixels taller than the pen popup's 125, which makes room for the opacity slider.
    EXPECT_EQ(popup.size(), QSize(210, 155));
    // The slider holds opacity in whole steps of 1/255 and opening the popup writes the step back,
    // so brushOpacity ends up as 130 / 255, about 0.5098.
    EXPECT_EQ(popup.Slider_Alpha->value(), 130);
    EXPECT_FLOAT_EQ(brushOpacity, static_cast<float>(130 / 255.0));
    EXPECT_EQ(popup.Slider_Width->value(), 15);
    EXPECT_FLOAT_EQ(popup.Label_Example->opacity(), brushOpacity);
    // Taken after opening, so the check below covers the slider move alone.
    const int eraser = eraserWidth;
    popup.Slider_Width->setValue(25);
    EXPECT_EQ(brushWidth, 25);
    EXPECT_EQ(eraserWidth, eraser); // the brush has no second width
    popup.Slider_Alpha->setValue(255);
    EXPECT_FLOAT_EQ(brushOpacity, 1.0f);
}

TEST_F(PopupsTest, ZoomPopupPostsTheLastMode)
{
    {
        // The inner scope destroys this popup before the next one opens; the second can learn the
        // mode only from lastZoomMode.
        CZoomSel popup(window.get(), QPoint(50, 200), &canvas);
        annotationtest::drainPosted();
        EXPECT_EQ(canvas.types, std::vector<int>{drawevent::ToolZoomIn});
        EXPECT_TRUE(popup.Btn_Zoom_Large->isChecked());
        popup.Btn_Zoom_Small->click();
        annotationtest::drainPosted();
        EXPECT_EQ(canvas.types.back(), drawevent::ToolZoomOut);
        EXPECT_EQ(lastZoomMode, 1);
        EXPECT_FALSE(popup.Btn_Zoom_Large->isChecked());
    }
    // Emptied so that the comparison below also proves that reopening posts zoom out alone, with
    // no zoom in before it.
    canvas.types.clear();
    CZoomSel popup(window.get(), QPoint(50, 200), &canvas);
    annotationtest::drainPosted();
    EXPECT_EQ(canvas.types, std::vector<int>{drawevent::ToolZoomOut});
    EXPECT_TRUE(popup.Btn_Zoom_Small->isChecked());
}

TEST_F(PopupsTest, EscapeDoesNotClose)
{
    CZoomSel popup(window.get(), QPoint(50, 200), &canvas);
    popup.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup));
    // A plain QDialog hides itself on Escape through reject(); the popup has to stay visible.
    QTest::keyClick(&popup, Qt::Key_Escape);
    EXPECT_TRUE(popup.isVisible());
}

TEST_F(PopupsTest, ArrowShapeAndAnchor)
{
    CZoomSel popup(window.get(), QPoint(300, 400), &canvas);
    // The arrow points left and widens towards the body: its tip is at (1, 25), and six columns
    // further on, at x 7, it reaches at least six rows up to y 19. The body is full height from x
    // 8.
    const QRegion mask = popup.mask();
    EXPECT_TRUE(mask.contains(QPoint(0, 25)) == false);
    EXPECT_TRUE(mask.contains(QPoint(1, 25))); // the tip, at mid-height
    EXPECT_FALSE(mask.contains(QPoint(1, 10)));
    EXPECT_TRUE(mask.contains(QPoint(7, 19)));
    EXPECT_TRUE(mask.contains(QPoint(8, 0)));
    EXPECT_FALSE(mask.contains(QPoint(3, 0)));
    // The anchor marks the arrow's tip, not the top left corner, so the popup sits 25 pixels
    // higher: 400 - 25 = 375.
    EXPECT_EQ(popup.pos(), QPoint(300, 400 - 25));
}

TEST_F(PopupsTest, DeactivationPostsTheCloseEventAndTheWindowDeletesThePopup)
{
    RecordingWindow parent;
    // Factories rather than ready objects, so each popup is created in its own row and the
    // differing constructors share one base pointer.
    struct Row {
        std::function<CDialogST *(QWidget *)> make;
        int expected;
    } rows[] = {
        {[&](QWidget *w) {
             return new CShapeSel(w, {}, &canvas, &drawColor, &rectWidth, &ellipseWidth, &lineWidth,
                                  &curveWidth);
         },
         drawevent::ShapePopupClosed},
        {[&](QWidget *w) { return new CColorSel(w, {}, &drawColor); }, drawevent::ColorPopupClosed},
        {[&](QWidget *w) { return new CWidthSel(w, {}, &canvas, &drawColor, &penWidth, &eraserWidth); },
         drawevent::WidthPopupClosed},
        {[&](QWidget *w) { return new CZoomSel(w, {}, &canvas); }, drawevent::ZoomPopupClosed},
    };
    for (const Row &row : rows) {
        // RecordingWindow only records the close event and does not delete the popup, so the test
        // owns it here.
        std::unique_ptr<CDialogST> popup(row.make(&parent));
        EXPECT_EQ(popup->closeEventType(), row.expected);
        // Drops whatever arrived during construction, so that only the deactivation counts.
        parent.types.clear();
        QEvent deactivate(QEvent::WindowDeactivate);
        QCoreApplication::sendEvent(popup.get(), &deactivate);
        annotationtest::drainPosted();
        EXPECT_EQ(parent.types, std::vector<int>{row.expected});
    }

    // In the window: the popup is closed, deleted and forgotten.
    Drawing drawing(nullptr, nullptr, false);
    drawing.show();
    drawing.onShapes();
    // A QPointer turns null when its object is destroyed, which lets the test see the deletion
    // without touching a dead popup.
    QPointer<CShapeSel> shape = drawing.shapePopup();
    ASSERT_FALSE(shape.isNull());
    QEvent deactivate(QEvent::WindowDeactivate);
    // The popup is still inside its own event handler during this call; deleting it there would
    // pull the object from under running code, hence the posted event.
    QCoreApplication::sendEvent(shape.data(), &deactivate);
    EXPECT_FALSE(shape.isNull()); // posted, not yet handled
    annotationtest::drainPosted();
    EXPECT_TRUE(shape.isNull());
    EXPECT_EQ(drawing.shapePopup(), nullptr);
}

TEST_F(PopupsTest, WhiteSampleIsShownOnGrey)
{
    CExample sample(window.get());
    // With this size the middle is at (186 / 2, 73 / 2) = (93, 36) in whole pixels, the point
    // sampled below.
    sample.resize(186, 73);
    // White would vanish on the usual white background, so it alone gets the grey one.
    struct Row {
        uint32_t colour;
        QRgb background;
    } rows[] = {
        {0xFFFFFF, qRgb(0xC8, 0xC8, 0xC8)}, {0xFE0000, qRgb(255, 255, 255)}, {0x000000, qRgb(255, 255, 255)}};
    for (const Row &row : rows) {
        sample.setColor(row.colour);
        const QImage image = sample.grab().toImage();
        // Near the corner, clear of the curve, so this pixel shows the background.
        EXPECT_EQ(image.pixel(3, 3), row.background) << std::hex << row.colour;
        // The curve passes through the middle of the sample.
        EXPECT_EQ(image.pixel(93, 36) | 0xFF000000u,
                  qRgb((row.colour >> 16) & 0xFF, (row.colour >> 8) & 0xFF, row.colour & 0xFF))
            << std::hex << row.colour;
    }
}

} // namespace
