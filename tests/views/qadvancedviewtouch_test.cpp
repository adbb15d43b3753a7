// Touch and wheel input of the item view: flicks, taps, the bounce at the
// ends, overscroll, swipes that start a drag, wheel steps and wheel zoom.
#include "viewtestsupport.h"

#include <gtest/gtest.h>

#include <QPointingDevice>
#include <QSignalSpy>
#include <QTimeLine>
#include <QTimer>
#include <QWheelEvent>

namespace
{

// Created on the first call and shared from then on, so that press, moves and release come from
// the same device and form one touch.
QPointingDevice *touchScreen()
{
    static QPointingDevice *device = QTest::createTouchDevice();
    return device;
}

// A list of thirty items 100 x 40 in a view 300 x 480 (the height flick
// speeds are tuned for), scrolled to 200 of 720.
class TouchTest : public ::testing::Test
{
protected:
    // Scrolling to 200 leaves 200 pixels one way and 520 the other, so drags can go both ways
    // without reaching an end.
    void SetUp() override
    {
        view.setLayoutParams(listParams());
        view.setSelectionMode(QAdvancedView::SingleSelection);
        QList<QAdvancedItem *> items;
        for (int i = 0; i < 30; ++i)
            items.append(new TestItem(&view, QSize(100, 40), Qt::red, &log, i));
        view.insertItems(items, -1, false);
        showAt(view, QSize(300, 480));
        view.scrollBar()->setValue(200);
    }

    // The sequence is a temporary that sends its event when it is destroyed at the end of the
    // statement. Press, move and release therefore arrive one by one, all for touch point 0.
    void press(QPoint at) { QTest::touchEvent(&view, touchScreen()).press(0, at, &view); }
    // Advances the view's clock before sending, so flick speeds come from the times given here and
    // not from how fast the test runs.
    void move(QPoint at, int ms = 10)
    {
        view.now += ms;
        QTest::touchEvent(&view, touchScreen()).move(0, at, &view);
    }
    // A delay of 0 puts the release into the same millisecond as the last move.
    void release(QPoint at, int ms = 10)
    {
        view.now += ms;
        QTest::touchEvent(&view, touchScreen()).release(0, at, &view);
    }
    // Press at (50, 300), three sampling moves upwards, then drag steps.
    void drag(const std::vector<int> &steps)
    {
        // The first three moves are samples that decide whether this is a vertical drag and scroll
        // nothing. The first step after them scrolls by the whole way from the press, so no
        // distance is lost.
        press(QPoint(50, 300));
        for (int y : {290, 280, 270})
            move(QPoint(50, y));
        for (int y : steps)
            move(QPoint(50, y));
    }

    // As in any fixture with a widget, the application comes before the view, and the log before
    // the view whose items write to it.
    QApplication &app = testApp();
    std::vector<std::string> log;
    TestView view;
};

TEST_F(TouchTest, DragScrollsAndReleaseFlicks)
{
    // The value follows the whole way from the press at 300: ending at 210 gives 200 + 90 = 290.
    // Speed and direction follow the last step alone: {280, 290} ends above 200, at 210, yet
    // flicks downwards at 10.
    struct Row {
        const char *name;
        std::vector<int> steps;
        int releaseDelayMs;
        int flickSpeed;
        int direction;
        int value; // after the drag
    } rows[] = {
        {"a last step of 50 is capped at 20", {260, 210}, 10, 20, QAdvancedView::FlickUp, 290},
        {"a last step of 12 flicks at 12", {260, 248}, 10, 12, QAdvancedView::FlickUp, 252},
        {"a release in the same millisecond flicks at 30", {260, 248}, 0, 30, QAdvancedView::FlickUp, 252},
        {"downwards", {280, 290}, 10, 10, QAdvancedView::FlickDown, 210},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The flick of the row before is still running and would go on moving the scroll bar
        // during this one.
        view.m_decelerateTimer->stop();
        view.scrollBar()->setValue(200);
        drag(row.steps);
        EXPECT_TRUE(view.m_verticalDrag);
        EXPECT_EQ(view.scrollBar()->value(), row.value);
        release(QPoint(50, row.steps.back()), row.releaseDelayMs);
        EXPECT_EQ(view.m_flickSpeed, row.flickSpeed);
        EXPECT_EQ(view.m_flickDirection, row.direction);
        // The samples must go with the release, or the next touch would be judged by the moves of
        // this one.
        EXPECT_TRUE(view.m_touchSamples.isEmpty());
        EXPECT_FALSE(view.m_verticalDrag);
    }
}

TEST_F(TouchTest, TapDuringAFlickOnlyStopsIt)
{
    drag({260, 210});
    release(QPoint(50, 210));
    ASSERT_TRUE(view.m_decelerateTimer->isActive());
    QSignalSpy changed(&view, &QAdvancedView::selectionChanged);
    QSignalSpy clicked(&view, &QAdvancedView::singleClicked);
    const QPoint on(50, 100);
    // Touching a list that is flicking stops it, and the tap is used up by that: no selection, no
    // signal.
    press(on);
    release(on);
    EXPECT_FALSE(view.m_decelerateTimer->isActive());
    EXPECT_EQ(view.m_velocity, 0);
    EXPECT_TRUE(view.selectedIndexes().isEmpty());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(clicked.count(), 0);
    // The next tap selects.
    press(on);
    release(on);
    // Only the number is checked, as how far the flick got before the tap, and so which item lies
    // under the finger, depends on timing.
    EXPECT_EQ(view.selectedIndexes().size(), 1);
    EXPECT_EQ(clicked.count(), 1);
}

TEST_F(TouchTest, FingerPutDownOnAMovingListStopsItShortlyAfter)
{
    drag({260, 210});
    release(QPoint(50, 210));
    ASSERT_TRUE(view.m_decelerateTimer->isActive());
    // Putting the finger down does not stop the list at once but starts a timer of 10 ms; its
    // handler does the stopping and is called directly below instead of being waited for.
    view.onTouchDown(view.mapToGlobal(QPoint(50, 50)), 0);
    EXPECT_TRUE(view.m_scrollStopTimer->isActive());
    EXPECT_EQ(view.m_scrollStopTimer->interval(), 10);
    view.onScrollStopTimeout();
    EXPECT_FALSE(view.m_decelerateTimer->isActive());
    EXPECT_EQ(view.m_velocity, 0);
}

TEST_F(TouchTest, ThreeSamplesTellAVerticalDrag)
{
    // The samples are compared with each other, not with the press. In the first row they go 10
    // across and 10 down, exactly half, though from the press it is 10 across and 20 down. In the
    // second they go 8 across and 10 down, which is more than half.
    struct Row {
        const char *name;
        std::vector<QPoint> samples;
        bool vertical;
    } rows[] = {
        {"exactly half vertical is no drag", {{100, 110}, {105, 115}, {110, 120}}, false},
        {"more than half vertical is a drag", {{100, 110}, {104, 115}, {108, 120}}, true},
        {"three samples on one spot", {{100, 100}, {100, 100}, {100, 100}}, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        press(QPoint(100, 100));
        for (QPoint p : row.samples)
            move(p);
        EXPECT_EQ(view.m_verticalDrag, row.vertical);
        // A further step scrolls only a vertical drag, by its distance from
        // the last drag position (still the press).
        const int before = view.scrollBar()->value();
        move(row.samples.back() + QPoint(0, 10));
        // Row two ends at y 130, so dy is 30 and the value falls by 30: a finger moving down takes
        // the content with it, towards the start of the list.
        const int dy = row.samples.back().y() + 10 - 100;
        EXPECT_EQ(view.scrollBar()->value(), row.vertical ? before - dy : before);
        release(row.samples.back() + QPoint(0, 10));
        view.m_decelerateTimer->stop();
    }
}

TEST_F(TouchTest, SidewaysMovementOverAnItemStartsADrag)
{
    // The limit is 30 pixels to either side, and the movement has to exceed it.
    struct Row {
        int dx;
        bool drag;
    } rows[] = {{30, false}, {31, true}, {-31, true}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.dx);
        view.clearSelection();
        view.dragStarts.clear();
        // Item 7 covers 280 to 319 of the content, which is y 80 to 119 in the view at scroll
        // value 200. With its usual width of 100 it would not reach x 150.
        const QPoint at(150, 100); // on item 7, made wide enough
        testItem(view, 7)->setSize(QSize(300, 40));
        view.updateScrollRange(true, false);
        press(at);
        move(at + QPoint(row.dx, 0));
        EXPECT_EQ(view.dragStarts.size(), row.drag ? 1u : 0u);
        if (row.drag) {
            // The drag selects the item under the finger first, so there is something to drag even
            // though nothing was selected before.
            EXPECT_EQ(view.selectedIndexes(), QList<int>{7});
            EXPECT_TRUE(view.item(7)->state() & QAdvancedItem::StateSelected);
            EXPECT_EQ(view.dragMarkedDuringDrag.back(), true);
            EXPECT_FALSE(view.item(7)->state() & QAdvancedItem::StateDragMarked);
        }
        release(at + QPoint(row.dx, 0));
    }
}

TEST_F(TouchTest, SwipesThatAreNoDragScrollByThemselves)
{
    // The samples move 10 across and 10 up or down among themselves, so they do not count as a
    // vertical drag; the release is then judged by the way from the press. (100, 100) to (110,
    // 170) is 10 across and 70 down and scrolls at 40, (120, 110) is mostly sideways and does not
    // scroll.
    struct Row {
        const char *name;
        std::vector<QPoint> samples; // after a press at (100, 100)
        QPoint release;
        int velocity;
    } rows[] = {
        {"mostly downwards from the press", {{100, 160}, {105, 165}, {110, 170}}, {110, 170}, 40},
        {"mostly upwards from the press", {{100, 40}, {105, 35}, {110, 30}}, {110, 30}, -40},
        {"mostly sideways", {{110, 100}, {115, 105}, {120, 110}}, {120, 110}, 0},
        {"back to where it started", {{110, 110}, {105, 105}, {100, 100}}, {104, 100}, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        view.m_decelerateTimer->stop();
        view.m_velocity = 0;
        press(QPoint(100, 100));
        for (QPoint p : row.samples)
            move(p);
        // The table is about releases without a vertical drag, so a row whose samples make one
        // would test something else.
        ASSERT_FALSE(view.m_verticalDrag);
        release(row.release);
        // The 1 ms deceleration may have ticked once or twice since.
        if (row.velocity == 0) {
            EXPECT_EQ(view.m_velocity, 0);
        } else {
            EXPECT_EQ(view.m_flickDirection,
                      row.velocity > 0 ? QAdvancedView::FlickDown : QAdvancedView::FlickUp);
            // The product is positive only if both have the same sign, and above 1200 only if the
            // speed is over 30: -38 * -40 = 1520 passes, 38 * -40 does not.
            EXPECT_GT(view.m_velocity * row.velocity, 30 * 40);
            EXPECT_LE(std::abs(view.m_velocity), 40);
        }
        EXPECT_EQ(view.m_decelerateTimer->isActive(), row.velocity != 0);
    }
}

TEST_F(TouchTest, FlickIntoTheTopBouncesOutAndBack)
{
    view.scrollBar()->setValue(0);
    view.m_velocity = 12;
    view.m_flickDirection = QAdvancedView::FlickDown;
    view.m_decelerateTimer->start(60000); // running, but the test ticks it
    // At value 0 there is nothing left to scroll, so the tick turns the remaining speed into a
    // bounce: 12 gives a distance of 60, five times the speed.
    view.onDecelerateAnimation();
    EXPECT_FALSE(view.m_decelerateTimer->isActive());
    EXPECT_EQ(view.m_velocity, 0);
    ASSERT_NE(view.m_bounce.timeline, nullptr);
    EXPECT_EQ(view.m_bounce.distance, 60);
    EXPECT_EQ(view.m_bounce.offset, 60);
    EXPECT_TRUE(view.m_bounce.atTop);
    EXPECT_EQ(view.m_bounce.timeline->duration(), 200);
    EXPECT_FALSE(view.m_bounce.snapshot.isNull());

    // The snapshot is drawn at the displacement the timeline gives.
    view.m_bounce.timeline->stop();
    // The timeline is stopped and set to half of its 200 ms, so the displacement stays put while
    // the view is rendered. It is computed from the timeline's own value because its curve need
    // not be linear.
    view.m_bounce.timeline->setCurrentTime(100);
    const int d = int(60 * view.m_bounce.timeline->currentValue());
    ASSERT_GT(d, 0);
    QImage image(view.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // Without a background the strip above the shifted snapshot stays transparent; row d is the
    // first of the red item 0.
    EXPECT_EQ(image.pixelColor(50, d - 1).alpha(), 0);
    EXPECT_EQ(image.pixelColor(50, d), QColor(Qt::red));

    // Called by hand in place of the timeline's end. The first call starts the way back, in half
    // the time; the second ends the bounce and drops the snapshot.
    view.animateFinished();
    ASSERT_NE(view.m_bounce.timeline, nullptr);
    EXPECT_EQ(view.m_bounce.timeline->duration(), 100);
    EXPECT_FALSE(view.m_bounce.firstPhase);
    view.animateFinished();
    EXPECT_EQ(view.m_bounce.timeline, nullptr);
    EXPECT_TRUE(view.m_bounce.snapshot.isNull());
}

TEST_F(TouchTest, DecelerationLosesOnePixelPerTick)
{
    view.m_velocity = -5;
    view.m_flickDirection = QAdvancedView::FlickUp;
    view.m_decelerateTimer->start(60000);
    std::vector<int> values;
    // Ends when the view stops the timer itself. The speed is applied and then reduced: 200 + 5, +
    // 4, + 3, + 2, + 1 gives 215, and the fifth tick ends it. The long interval above keeps the
    // timer from adding ticks of its own.
    while (view.m_decelerateTimer->isActive()) {
        view.onDecelerateAnimation();
        values.push_back(view.scrollBar()->value());
    }
    EXPECT_EQ(values, (std::vector<int>{205, 209, 212, 214, 215}));
    EXPECT_EQ(view.m_bounce.timeline, nullptr);
}

TEST_F(TouchTest, OverscrollFollowsHalfTheFingerAndSpringsBack)
{
    view.scrollBar()->setValue(0);
    press(QPoint(50, 100));
    for (int y : {110, 120, 130})
        move(QPoint(50, y));
    move(QPoint(50, 140)); // past the top: the overscroll starts here
    EXPECT_FALSE(view.m_bounce.snapshot.isNull());
    EXPECT_EQ(view.scrollBar()->value(), 0);
    // 40 pixels beyond the point where the overscroll began, so the content is shown 20 lower: row
    // 19 is empty and row 20 is the top of item 0.
    move(QPoint(50, 180));
    QImage image(view.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(image.pixelColor(50, 19).alpha(), 0);
    EXPECT_EQ(image.pixelColor(50, 20), QColor(Qt::red));
    release(QPoint(50, 180));
    ASSERT_NE(view.m_bounce.timeline, nullptr);
    EXPECT_EQ(view.m_bounce.timeline->duration(), 200);
    // One call is enough here, while a flick's bounce needs two: the content is already displaced
    // and has only the way back to go.
    view.animateFinished();
    EXPECT_TRUE(view.m_bounce.snapshot.isNull());
}

// 120 is one notch of a common wheel, negative towards the end of the list. The pixel delta is
// left empty, so the view has the angle alone to go by.
void wheel(QWidget &widget, int delta, Qt::KeyboardModifiers modifiers = {})
{
    const QPoint at(50, 50);
    QWheelEvent event(at, widget.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&widget, &event);
}

TEST(WheelTest, WheelStepsScroll)
{
    testApp();
    // A notch moves three single steps: -120 at 44 gives 132, and -30, a quarter, gives 33. With a
    // step of 1000 the result would be 3000 and is held at the view's height, 480.
    struct Row {
        const char *name;
        int delta;
        int singleStep;
        int moved;
    } rows[] = {
        {"a notch down", -120, 44, 3 * 44},
        {"a notch up", 120, 44, -3 * 44},
        {"a quarter notch", -30, 44, 33},
        {"a step that rounds to 0 still moves a pixel down", -120, 0, 1},
        {"and up", 120, 0, -1},
        {"no more than a page", -120, 1000, 480},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TestView view;
        view.setLayoutParams(listParams(0, row.singleStep));
        populate(view, 100);
        showAt(view, QSize(300, 480));
        view.scrollBar()->setValue(1000);
        wheel(view, row.delta);
        EXPECT_EQ(view.scrollBar()->value(), 1000 + row.moved);
    }
}

TEST(WheelTest, ControlWheelZoomsByAThirtiethOfTheRange)
{
    testApp();
    TestView view;
    LayoutParams p = gridParams();
    p.wheelZoom = true;
    p.zoomMin = 1.0;
    p.zoomMax = 2.0;
    view.setLayoutParams(p);
    populate(view, 20);
    showAt(view, QSize(780, 480));
    wheel(view, 120, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(view.zoom(), 1.0 + 1.0 / 30.0);
    // The cell size is cut to whole pixels: at 1.0333 the width 131 gives 135 and the height 152
    // gives 157.
    EXPECT_EQ(view.m_cellSize, QSize(int(131 * view.zoom()), int(152 * view.zoom())));
    // Two notches back would give about 0.967, below zoomMin.
    wheel(view, -240, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(view.zoom(), 1.0); // limited to the range
    // Without zooming allowed, Control + wheel changes nothing.
    view.m_layoutParams.wheelZoom = false;
    wheel(view, 120, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(view.zoom(), 1.0);
}

TEST(PinchTest, ZoomFollowsTheFingerDistanceWithinTheRange)
{
    testApp();
    TestView view;
    LayoutParams p = gridParams();
    p.zoomMin = 1.0;
    p.zoomMax = 2.0;
    view.setLayoutParams(p);
    populate(view, 20);
    showAt(view, QSize(780, 480));
    const QPoint at = view.mapToGlobal(QPoint(100, 100));
    // The first step of a pinch only remembers the distance (the first pinch of
    // the process; later ones start from the last distance of the one before).
    view.onZoom(at, 100);
    EXPECT_DOUBLE_EQ(view.zoom(), 1.0);
    view.onZoom(at, 110);
    // 1.1 to the power of 1.25 is about 1.1265; rounding through float brings the expected value
    // close to the view's.
    const double expected = double(float(std::pow(1.1, 1.25)));
    EXPECT_NEAR(view.zoom(), expected, 1e-6);
    // The pinch keeps a zoom of its own, held within the range, while the view's stays at 1.1265
    // for a step that leaves it. From the held 2.0, halving the distance gives about 0.84, which
    // is held at 1.0; 550 / 500 is 1.1 once more and leads from there to 1.1265 again.
    view.onZoom(at, 1000); // beyond the largest zoom: held there, not applied
    EXPECT_NEAR(view.zoom(), expected, 1e-6);
    view.onZoom(at, 500); // halved from the largest: below the smallest
    EXPECT_NEAR(view.zoom(), expected, 1e-6);
    view.onZoom(at, 550); // from the smallest
    EXPECT_NEAR(view.zoom(), expected, 1e-6);
}

} // namespace
