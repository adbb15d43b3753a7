// Mouse and key input of the item view: click, range and toggle selection,
// focus, hover, the rubber band with its auto-scrolling and painting, drag
// start, the keys that move the focus item, select and open it, and a screen
// reader's actions, which move the focus item as the keys do.
#include "viewtestsupport.h"

#include "qadvancedrubberband.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QPaintEvent>
#include <QSignalSpy>

#include <functional>

namespace
{

// Items 100 x 40 in a list 300 x 400: item i is centred at (50, 40 i + 20).
QPoint centre(int index)
{
    // View coordinates, so this holds while the list is scrolled to 0. Item 3 covers y 120 to 159
    // and is hit at 140; items 0 to 9 are in sight.
    return QPoint(50, 40 * index + 20);
}
// Beside item 2 (y 80 to 119) but right of its 100 pixels, so a press here hits no item though
// there is a row at this height.
const QPoint EmptySpace(250, 100);

// Thirty items of 40 make 1200 pixels in a view of 400, so there are 800 to scroll. GoogleTest
// builds a new fixture for each test, so no selection, focus or log carries over between tests.
class SelectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        view.setLayoutParams(listParams());
        QList<QAdvancedItem *> items;
        // Each item gets the shared log and its own number, which is how an entry such as
        // "2:focusOut" tells the item from the event.
        for (int i = 0; i < 30; ++i)
            items.append(new TestItem(&view, QSize(100, 40), Qt::red, &log, i));
        view.insertItems(items, -1, false);
        showAt(view, QSize(300, 400));
    }

    // Keeps the order of the view's own list, so a test can check in which order indexes were
    // added as well as which ones are there.
    std::vector<int> selected() const
    {
        return std::vector<int>(view.selectedIndexes().cbegin(), view.selectedIndexes().cend());
    }
    // Collects the selection a second way, from the state bits of the items, in ascending order.
    // Tests compare it with selected(), since the list and the bits have to agree after every
    // change.
    std::vector<int> selectedBits() const
    {
        std::vector<int> out;
        for (int i = 0; i < view.count(); ++i)
            if (view.item(i)->state() & QAdvancedItem::StateSelected)
                out.push_back(i);
        return out;
    }
    // A full press and release at one point. The index must be in sight, 0 to 9 without scrolling.
    // Tests that look at what happens between press and release send the two apart.
    void click(int index, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(&view, Qt::LeftButton, modifiers, centre(index));
    }

    // The order of these members matters: the application has to exist before the view, which is a
    // widget, is constructed, and the log has to outlive the view, as the items hold its address.
    // Members are destroyed in reverse order.
    QApplication &app = testApp();
    std::vector<std::string> log;
    TestView view;
};

// Selection happens on the press; the release leaves the same selection and adds no second
// selectionChanged, but does send singleClicked.
TEST_F(SelectionTest, SingleModePressSelectsAndReleaseSelectsAgainSilently)
{
    view.setSelectionMode(QAdvancedView::SingleSelection);
    // Puts the focus on item 5 first, so that the press on item 2 has a focus bit to take away.
    // The spies come after it and count the second click alone.
    click(5);
    QSignalSpy changed(&view, &QAdvancedView::selectionChanged);
    QSignalSpy clicked(&view, &QAdvancedView::singleClicked);
    QTest::mousePress(&view, Qt::LeftButton, {}, centre(2));
    EXPECT_EQ(selected(), std::vector<int>{2});
    EXPECT_EQ(selectedBits(), std::vector<int>{2});
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(view.focusIndex(), 2);
    EXPECT_TRUE(view.item(2)->state() & QAdvancedItem::StateFocus);
    EXPECT_FALSE(view.item(5)->state() & QAdvancedItem::StateFocus);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, centre(2));
    EXPECT_EQ(selected(), std::vector<int>{2});
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0).at(0).value<QAdvancedView *>(), &view);
    // The item argument is null even though the release was on item 2; the view is what the signal
    // identifies.
    EXPECT_EQ(clicked.at(0).at(1).value<QAdvancedItem *>(), nullptr);
}

TEST_F(SelectionTest, ClickSelection)
{
    // The clicks of a row are made in turn, each with its own modifiers. The expected indexes are
    // in the order the view lists them: a range from 7 back to 3 is listed upwards, not from where
    // it began.
    struct Row {
        const char *name;
        int mode;
        std::vector<std::pair<int, Qt::KeyboardModifiers>> clicks;
        std::vector<int> expected;
    } rows[] = {
        {"extended: Shift from 7 to 3 selects the range in order",
         QAdvancedView::ExtendedSelection,
         {{7, {}}, {3, Qt::ShiftModifier}},
         {3, 4, 5, 6, 7}},
        {"extended: Shift from 3 to 7",
         QAdvancedView::ExtendedSelection,
         {{3, {}}, {7, Qt::ShiftModifier}},
         {3, 4, 5, 6, 7}},
        {"single: Shift selects the clicked item alone",
         QAdvancedView::SingleSelection,
         {{7, {}}, {3, Qt::ShiftModifier}},
         {3}},
        {"multi: Control twice on one item leaves it unselected",
         QAdvancedView::MultiSelection,
         {{4, Qt::ControlModifier}, {4, Qt::ControlModifier}},
         {}},
        {"multi: Control adds to the selection",
         QAdvancedView::MultiSelection,
         {{4, Qt::ControlModifier}, {6, Qt::ControlModifier}},
         {4, 6}},
        {"single: Control selects the clicked item alone",
         QAdvancedView::SingleSelection,
         {{4, {}}, {6, Qt::ControlModifier}},
         {6}},
        {"extended: a plain click replaces the selection",
         QAdvancedView::ExtendedSelection,
         {{4, {}}, {6, Qt::ControlModifier}, {9, {}}},
         {9}},
        {"multi: a plain click keeps a selection for a drag",
         QAdvancedView::MultiSelection,
         {{4, Qt::ControlModifier}, {6, Qt::ControlModifier}, {6, {}}},
         {4, 6}},
        {"none: nothing is selected", QAdvancedView::NoSelection, {{4, {}}, {6, Qt::ShiftModifier}}, {}},
    };
    // One view serves all rows, so selection, mode and focus item are set anew for each.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        view.clearSelection();
        view.setSelectionMode(row.mode);
        // Without this a row would start with the focus item of the row before: the first row ends
        // with item 3 focused, and a Shift click takes its range from an earlier focus item.
        view.setFocusItem(-1, Qt::OtherFocusReason);
        for (const auto &[index, modifiers] : row.clicks)
            click(index, modifiers);
        EXPECT_EQ(selected(), row.expected);
        // The bits are read in index order, so they are compared with a sorted copy, while the
        // list is compared in its own order.
        std::vector<int> sorted = row.expected;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(selectedBits(), sorted);
    }
}

TEST_F(SelectionTest, ShiftClickOnThePreviouslyFocusedItemChangesNothing)
{
    // Makes item 3 the start of the range, so the Shift click that follows spans from 3 to 3, a
    // single item that is selected already.
    click(3);
    QSignalSpy changed(&view, &QAdvancedView::selectionChanged);
    QTest::mousePress(&view, Qt::LeftButton, Qt::ShiftModifier, centre(3));
    EXPECT_EQ(changed.count(), 1); // every press on an item announces
    // The range start must survive the press, or a later Shift click would extend from somewhere
    // else.
    EXPECT_EQ(view.m_previousFocusIndex, 3);
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::ShiftModifier, centre(3));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(selected(), std::vector<int>{3});
}

TEST_F(SelectionTest, PressOnEmptySpaceDropsFocusButKeepsTheSelection)
{
    view.m_layoutParams.rubberBandEnabled = true;
    click(2);
    // Drops what the click logged, so that the comparison below sees the entries of the press
    // alone: one focusOut and nothing for an item pressed.
    log.clear();
    QSignalSpy focus(&view, &QAdvancedView::focusItemChanged);
    QTest::mousePress(&view, Qt::LeftButton, {}, EmptySpace);
    EXPECT_EQ(view.focusIndex(), -1);
    EXPECT_FALSE(view.item(2)->state() & QAdvancedItem::StateFocus);
    EXPECT_EQ(log, std::vector<std::string>{"2:focusOut"});
    EXPECT_EQ(focus.count(), 1);
    // The press by itself does not decide yet: the selection stays until a move shows that a band
    // is being drawn.
    EXPECT_EQ(selected(), std::vector<int>{2});
    // Dragging from there starts a band, which clears the selection.
    QTest::mouseMove(&view, EmptySpace + QPoint(5, 30));
    // The first move of the band also starts the auto-scrolling; the release ends both together.
    EXPECT_TRUE(view.m_rubberBand->isActive());
    EXPECT_TRUE(view.autoScrolling());
    // The band spans x 250 to 255, right of all items, so it selects nothing in place of item 2.
    EXPECT_EQ(selected(), std::vector<int>{});
    QTest::mouseRelease(&view, Qt::LeftButton, {}, EmptySpace + QPoint(5, 30));
    EXPECT_FALSE(view.m_rubberBand->isActive());
    EXPECT_FALSE(view.autoScrolling());
}

TEST_F(SelectionTest, DragStartsAtTheStartDragDistance)
{
    // Asked from the application, as the distance is a setting and may differ between platforms.
    const int distance = QApplication::startDragDistance();
    click(2);
    QTest::mousePress(&view, Qt::LeftButton, {}, centre(2));
    // One pixel short of the distance, which must not start a drag.
    QTest::mouseMove(&view, centre(2) + QPoint(distance - 1, 0));
    EXPECT_TRUE(view.dragStarts.empty());
    // Splits the distance over both axes: with 10 the offset is (5, 5). Neither axis reaches 10
    // alone, so the drag starts only if the two are added up.
    QTest::mouseMove(&view, centre(2) + QPoint(distance / 2, distance - distance / 2));
    ASSERT_EQ(view.dragStarts.size(), 1u);
    // The drag is reported from the point of the press, not from where the pointer had got to when
    // the distance was reached.
    EXPECT_EQ(view.dragStarts[0], centre(2));
    // The view marks the item while the drag runs and takes the mark off afterwards. The first is
    // recorded during the drag, the second is read from the item once the move has returned.
    EXPECT_EQ(view.dragMarkedDuringDrag, std::vector<bool>{true});
    EXPECT_FALSE(view.item(2)->state() & QAdvancedItem::StateDragMarked);
    // The press is used up by the drag, so the larger move below, with the button still down, must
    // not start another.
    EXPECT_FALSE(view.m_bIsPressing);
    // One press starts one drag.
    QTest::mouseMove(&view, centre(2) + QPoint(40, 0));
    EXPECT_EQ(view.dragStarts.size(), 1u);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, centre(2) + QPoint(40, 0));
}

TEST_F(SelectionTest, HoverLeavesTheOldItemBeforeEnteringTheNext)
{
    // Moves without a button: the pointer passing over the items.
    for (QPoint at : {centre(1), centre(2)}) {
        // Sent straight to the view with no button held, so it counts as hovering and not as part
        // of a press. sendEvent returns after delivery, so the states can be read at once.
        QMouseEvent move(QEvent::MouseMove, at, view.mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&view, &move);
    }
    EXPECT_EQ(view.m_hoverIndex, 2);
    // Two items make at least three entries: enter 1, leave 1, enter 2. The check also keeps the
    // iterators below within the log. Only the last two are compared, so earlier hover entries do
    // not matter.
    ASSERT_GE(log.size(), 3u);
    const std::vector<std::string> tail(log.end() - 2, log.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"1:hoverLeave", "2:hoverEnter"}));
    EXPECT_FALSE(view.item(1)->state() & QAdvancedItem::StateHover);
    EXPECT_TRUE(view.item(2)->state() & QAdvancedItem::StateHover);
    log.clear();
    // The pointer leaving the widget sends no further move, so the view has to end the hover on
    // this event; otherwise item 2 would stay highlighted.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&view, &leave);
    EXPECT_EQ(log, std::vector<std::string>{"2:hoverLeave"});
    EXPECT_EQ(view.m_hoverIndex, -1);
    EXPECT_FALSE(view.item(2)->state() & QAdvancedItem::StateHover);
}

TEST_F(SelectionTest, SubAreaClickActsWithoutSelecting)
{
    // The area is in the item's own coordinates: x 80 to 99 over the full height. The press at
    // (90, 180) falls into it, as item 4 starts at (0, 160).
    testItem(view, 4)->m_subArea = QRect(80, 0, 20, 40);
    log.clear();
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(90, 4 * 40 + 20));
    // All three bits of the mask are set while the button is down. The release below clears 0x80
    // and keeps 0x40.
    EXPECT_EQ(view.item(4)->state() & 0xC4, 0xC4);
    // The button is down, yet the view does not hold this as a press of its own, and the selection
    // stays empty after the release too.
    EXPECT_FALSE(view.m_bIsPressing);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(90, 4 * 40 + 20));
    EXPECT_EQ(view.item(4)->state() & 0xC0, 0x40);
    EXPECT_EQ(selected(), std::vector<int>{});
    // One log covers both halves of the click, so the order is checked as well: the item gets the
    // focus before it is pressed, and the area acts before the release is reported.
    EXPECT_EQ(log, (std::vector<std::string>{"4:focusIn", "4:press", "4:subAreaClick", "4:release"}));
}

TEST_F(SelectionTest, AutoScrollSpeedsUpAndRestartsOnATurn)
{
    view.m_layoutParams.rubberBandEnabled = true;
    // Leaves room on both sides, in a range of 0 to 800, so no step below is cut short by an end
    // of the list.
    view.scrollBar()->setValue(300);
    QTest::mousePress(&view, Qt::LeftButton, {}, EmptySpace);
    // Auto-scrolling belongs to the band, so a band has to be started before there is anything to
    // tick.
    QTest::mouseMove(&view, EmptySpace + QPoint(0, 10));
    ASSERT_TRUE(view.autoScrolling());
    // The cursor's height in the view before a tick, then the scroll value and the speed after it.
    // The speed grows by 5 before it is applied: from 300 the ticks give 305 at speed 5 and 315 at
    // speed 10. A tick that turns round sets the speed to 0 and moves nothing, so 330 stays 330
    // before it falls to 325 and 315.
    struct Step {
        int cursorY;
        int value;
        int speed;
    } steps[] = {
        {390, 300, 0}, // bottom zone: turning from no direction restarts at 0
        {390, 305, 5}, {390, 315, 10},
        {200, 315, 0}, // outside both zones the speed drops, the direction stays
        {395, 320, 5}, {395, 330, 10},
        {80, 330, 0}, // the top zone is 90 pixels deep; a turn restarts at 0
        {80, 325, 5},  {80, 315, 10},
    };
    for (const Step &step : steps) {
        // The tick asks for the pointer's position itself instead of using the last move event, so
        // the real cursor has to be moved. The steps depend on one another and must stay in this
        // order.
        QCursor::setPos(view.mapToGlobal(QPoint(EmptySpace.x(), step.cursorY)));
        view.autoScrollTick();
        EXPECT_EQ(view.scrollBar()->value(), step.value) << "cursor at " << step.cursorY;
        EXPECT_EQ(view.m_autoScrollSpeed, step.speed);
    }
    QTest::mouseRelease(&view, Qt::LeftButton, {}, EmptySpace);
    // Back to no direction, so the next band begins with a turn and speed 0 again, as the first
    // step above did.
    EXPECT_EQ(view.m_autoScrollDirection, -1);
}

TEST(RubberBandTest, PaintsWithItsPenAndBrush)
{
    testApp();
    TestView view;
    showAt(view, QSize(200, 200));
    // Covers x 10 to 59 and y 10 to 39, as QRect's last pixel is at start plus size minus 1. The
    // points checked below are taken from these edges.
    view.m_rubberBand->setBandRect(QRect(10, 10, 50, 30));
    view.m_rubberBand->activate();
    QImage image(view.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // Draws the children alone, without the window's background. What the band does not cover
    // stays transparent, which makes the check outside it possible.
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // Allows one step per channel, since blending a half transparent colour may round.
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) <= 1 && std::abs(a.green() - b.green()) <= 1 &&
               std::abs(a.blue() - b.blue()) <= 1 && std::abs(a.alpha() - b.alpha()) <= 1;
    };
    const QColor pen(0, 155, 255, 255);
    // The same colour as the pen but half transparent, so alpha is what tells the filling from the
    // frame.
    const QColor brush(0, 155, 255, 120);
    // The four corners and a point on the top edge. The frame is one pixel wide and lies inside
    // the rectangle: (10, 10) is frame, while (11, 11) below is filling.
    for (QPoint p : {QPoint(10, 10), QPoint(59, 10), QPoint(10, 39), QPoint(59, 39), QPoint(30, 10)})
        EXPECT_TRUE(near(image.pixelColor(p), pen)) << p.x() << "," << p.y();
    for (QPoint p : {QPoint(11, 11), QPoint(30, 25), QPoint(58, 38)})
        EXPECT_TRUE(near(image.pixelColor(p), brush)) << p.x() << "," << p.y();
    // One pixel beyond the band on the left, right and bottom; nothing may be painted there.
    for (QPoint p : {QPoint(9, 9), QPoint(60, 25), QPoint(30, 40)})
        EXPECT_EQ(image.pixelColor(p).alpha(), 0) << p.x() << "," << p.y();
    view.m_rubberBand->deactivate();
    // The image still holds the first rendering, so it has to be emptied before a band that is
    // gone can be told from one that is not.
    image.fill(Qt::transparent);
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(image.pixelColor(30, 25).alpha(), 0);
}

TEST(GridBandTest, BandSelectsTheCellsItTouches)
{
    testApp();
    // 780 wide: five columns of 131 with gaps of 8; rows of 152 with gaps of 10.
    struct Row {
        const char *name;
        // In view coordinates. Columns start every 139 pixels (0, 139, 278) and rows every 162 (0,
        // 162, 324). A rectangle given by two points includes both: (10, 10) to (150, 170) reaches
        // into column 1 and row 1, hence items 0, 1, 5 and 6.
        QRect band;
        std::vector<int> preselected;
        // In list order. With 0 and 3 selected, a band over 0 and 1 takes 0 out and appends 1,
        // which gives {3, 1}. A band from (132, 153) to (300, 400) covers columns 1 and 2 of rows
        // 1 and 2, items 6, 7, 11 and 12, but with twelve items the last index is 11.
        std::vector<int> expected;
    } rows[] = {
        {"two by two cells", QRect(QPoint(10, 10), QPoint(150, 170)), {}, {0, 1, 5, 6}},
        {"inside the gap between two rows", QRect(10, 153, 300, 5), {}, {}},
        {"inside the gap between two columns", QRect(132, 10, 4, 300), {}, {}},
        {"starting in gaps begins at the next row and column",
         QRect(QPoint(132, 153), QPoint(300, 400)),
         {},
         {6, 7, 11}},
        {"toggles what it covers", QRect(QPoint(10, 10), QPoint(150, 100)), {0, 3}, {3, 1}},
        {"past the last cell stops at the item count",
         QRect(QPoint(10, 330), QPoint(770, 399)),
         {},
         {10, 11}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new view for each row, because the band toggles: anything still selected from the row
        // before would be switched off instead of on.
        TestView view;
        view.setLayoutParams(gridParams());
        view.setSelectionMode(QAdvancedView::ExtendedSelection);
        populate(view, 12);
        showAt(view, QSize(780, 800));
        for (int index : row.preselected)
            view.setItemSelected(index, true);
        // Called directly, without a mouse, so the result depends on the rectangle and the
        // preselection alone.
        view.selectItemsInRect(row.band);
        EXPECT_EQ(std::vector<int>(view.selectedIndexes().cbegin(), view.selectedIndexes().cend()),
                  row.expected);
    }
}

} // namespace

namespace
{

// Where each navigation key takes the focus item, at the edges of a grid of
// three columns with a short last row and of vertical and horizontal lists.
TEST(KeyNavigationTest, KeysMoveTheFocusItemAsTheLayoutPlacesTheItems)
{
    testApp();
    enum Layout { Grid, Column, Row };
    // The grid holds eight items in rows 0-2, 3-5 and 6-7, so there is nothing below item 5. In
    // the lists a page is 100 pixels, two and a half items: from item 5, whose top is at 200, a
    // page up is at 100, within item 2 (80 to 119).
    const struct {
        const char *name;
        Layout layout;
        int from; // -1: no focus item
        Qt::Key key;
        int to;
    } rows[] = {
        {"grid: Right at the end stays", Grid, 7, Qt::Key_Right, 7},
        {"grid: Left at the start stays", Grid, 0, Qt::Key_Left, 0},
        {"grid: Right wraps to the next row", Grid, 2, Qt::Key_Right, 3},
        {"grid: Down keeps the column", Grid, 4, Qt::Key_Down, 7},
        {"grid: Down above the short row's gap goes to the last item", Grid, 5, Qt::Key_Down, 7},
        {"grid: Down in the last row stays", Grid, 6, Qt::Key_Down, 6},
        {"grid: Up in the first row stays", Grid, 1, Qt::Key_Up, 1},
        {"grid: Up keeps the column", Grid, 7, Qt::Key_Up, 4},
        {"grid: Home", Grid, 5, Qt::Key_Home, 0},
        {"grid: End", Grid, 1, Qt::Key_End, 7},
        {"grid: without a focus item, the first item", Grid, -1, Qt::Key_Down, 0},
        {"column: Down at the end stays", Column, 9, Qt::Key_Down, 9},
        {"column: Up at the start stays", Column, 0, Qt::Key_Up, 0},
        {"column: Right does not move", Column, 3, Qt::Key_Right, 3},
        {"column: Page Down to the last row in sight", Column, 0, Qt::Key_PageDown, 2},
        {"column: Page Up by a page", Column, 5, Qt::Key_PageUp, 2},
        {"column: Page Down clamps at the end", Column, 8, Qt::Key_PageDown, 9},
        {"row: Right moves along", Row, 0, Qt::Key_Right, 1},
        {"row: Down does not move", Row, 0, Qt::Key_Down, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        TestView view;
        // The sizes are chosen with the views below: cells 100 wide fit three times into 360, not
        // four times, and a height of 100 leaves most of a list of ten out of sight.
        LayoutParams p = row.layout == Grid ? gridParams(100, 40) : listParams();
        if (row.layout == Row)
            p.orientation = 0;
        view.setLayoutParams(p);
        populate(view, row.layout == Grid ? 8 : 10);
        showAt(view, row.layout == Grid ? QSize(360, 100) : QSize(300, 100));
        if (row.layout == Grid) {
            // The grid rows of the table are worked out for three columns and mean nothing with
            // another number.
            ASSERT_EQ(view.m_columns, 3);
        }
        // With -1 the new view is left as it is, without a focus item, and the first key has to
        // choose one.
        if (row.from >= 0)
            view.setFocusItem(row.from, Qt::OtherFocusReason);
        QTest::keyClick(&view, row.key);
        EXPECT_EQ(view.focusIndex(), row.to);
        // A focus item that moved is wholly in sight.
        if (row.layout == Column && row.to != row.from) {
            // Being partly in sight is not enough: item 2 covers y 80 to 119 in a view of 100, so
            // the list has to scroll by at least 20 to pass.
            EXPECT_TRUE(view.rect().contains(view.item(row.to)->geometry()));
        }
    }
}

// Space toggles the focus item's selection (alone in single mode), Enter
// asks the view to open it; neither acts without a focus item.
TEST(KeyNavigationTest, SpaceTogglesAndEnterOpensTheFocusItem)
{
    testApp();
    // Records what the view asks to open instead of opening it. It selects nothing, so the
    // selection checks below see the effect of Space alone.
    struct OpeningView : TestView {
        void activateItem(int index) override { opened.push_back(index); }
        std::vector<int> opened;
    } view;
    view.setLayoutParams(listParams());
    populate(view, 5);
    showAt(view, QSize(300, 400));
    view.setSelectionMode(QAdvancedView::SingleSelection);
    QSignalSpy changed(&view, &QAdvancedView::selectionChanged);

    // No item has the focus yet, so both keys must do nothing.
    QTest::keyClick(&view, Qt::Key_Space);
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_TRUE(view.selectedIndexes().isEmpty());
    EXPECT_TRUE(view.opened.empty());

    view.setItemSelected(1, true);
    // Has to follow the selection, because selecting item 1 makes it the focus item too. This
    // leaves the selection on 1 and the focus on 3, so Space has something to replace.
    view.setFocusItem(3, Qt::OtherFocusReason);
    changed.clear();
    QTest::keyClick(&view, Qt::Key_Space);
    EXPECT_EQ(view.selectedIndexes(), QList<int>{3});
    EXPECT_FALSE(view.item(1)->state() & QAdvancedItem::StateSelected);
    // Taking item 1 out and putting item 3 in is announced once, not once for each item.
    EXPECT_EQ(changed.count(), 1);
    // Single mode also allows an empty selection: a second Space takes the focus item out again.
    QTest::keyClick(&view, Qt::Key_Space);
    EXPECT_TRUE(view.selectedIndexes().isEmpty());
    EXPECT_FALSE(view.item(3)->state() & QAdvancedItem::StateSelected);
    // The keypad's Enter arrives with a modifier set, which must not make the view ignore it as it
    // ignores Control below.
    QTest::keyClick(&view, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(view.opened, (std::vector<int>{3, 3}));
    // Keys with Control are the window's.
    QTest::keyClick(&view, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(view.focusIndex(), 3);
}

// Every road that makes an item the focus item moves the focus bit with it
// (what a reader is told) and paints the frame there and no longer on the
// item before (what the screen shows): the mouse, the keys, the selection
// that a double click makes, and a reader's actions.
TEST(FocusRoadsTest, EveryRoadToTheFocusItemMovesItsBitAndItsFrame)
{
    testApp();
    // Opening also selects the item here. A reader's press is therefore expected to end with the
    // item both opened and selected.
    struct OpeningView : TestView {
        void activateItem(int index) override
        {
            opened.push_back(index);
            setItemSelected(index, true);
        }
        std::vector<int> opened;
    };
    // Paint events, and the rectangles they cover.
    struct Paints : QObject {
        // Adds up the regions of all paint events, as the two items may be painted in separate
        // ones. Returning false lets each event go on to the view.
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                region += static_cast<QPaintEvent *>(event)->region();
            return false;
        }
        QRegion region;
    };
    // Works as a screen reader does, through the accessible child at the item's index. A failed
    // ASSERT leaves this lambda only; the test goes on and then fails at the focus index.
    const auto doAction = [](QAdvancedView &view, int index, const QString &action) {
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(&view)->child(index);
        ASSERT_NE(node, nullptr);
        ASSERT_NE(node->actionInterface(), nullptr);
        node->actionInterface()->doAction(action);
    };
    constexpr int kFrom = 1;
    // Also the last item, since the view is filled with kTo + 1 items. This lets End share the
    // target with the other rows.
    constexpr int kTo = 4;
    const struct {
        const char *name;
        int mode;
        std::function<void(OpeningView &)> act;
        std::vector<int> selected; // afterwards
        std::vector<int> opened;
    } rows[] = {
        {"a click",
         QAdvancedView::SingleSelection,
         [](OpeningView &view) { QTest::mouseClick(&view, Qt::LeftButton, {}, centre(kTo)); },
         {kTo},
         {}},
        {"End",
         QAdvancedView::SingleSelection,
         [](OpeningView &view) { QTest::keyClick(&view, Qt::Key_End); },
         {},
         {}},
        {"the selection a double click makes",
         QAdvancedView::SingleSelection,
         [](OpeningView &view) { view.setItemSelected(kTo, true); },
         {kTo},
         {}},
        {"a selection in multi mode",
         QAdvancedView::MultiSelection,
         [](OpeningView &view) { view.setItemSelected(kTo, true); },
         {kTo},
         {}},
        {"a reader's focus",
         QAdvancedView::SingleSelection,
         [&](OpeningView &view) { doAction(view, kTo, QAccessibleActionInterface::setFocusAction()); },
         {},
         {}},
        {"a reader's toggle",
         QAdvancedView::SingleSelection,
         [&](OpeningView &view) { doAction(view, kTo, QAccessibleActionInterface::toggleAction()); },
         {kTo},
         {}},
        {"a reader's press",
         QAdvancedView::SingleSelection,
         [&](OpeningView &view) { doAction(view, kTo, QAccessibleActionInterface::pressAction()); },
         {kTo},
         {kTo}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        OpeningView view;
        view.setLayoutParams(listParams());
        populate(view, kTo + 1);
        showAt(view, QSize(300, 400));
        // A widget has keyboard focus only in an active window, so the test waits for that and
        // checks hasFocus() before it relies on a frame being drawn.
        view.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        view.setSelectionMode(row.mode);
        view.setFocusItem(kFrom, Qt::OtherFocusReason);
        ASSERT_TRUE(view.hasFocus());
        // Lets paints left over from the set-up happen before the filter is installed. Otherwise
        // they could cover both items and hide a missing repaint.
        QCoreApplication::processEvents();
        Paints paints;
        view.installEventFilter(&paints);

        row.act(view);
        EXPECT_EQ(view.focusIndex(), kTo);
        // Looks at all items, not just kTo, so a bit left behind on kFrom is found too.
        std::vector<int> focusBits;
        for (int i = 0; i < view.count(); ++i)
            if (view.item(i)->state() & QAdvancedItem::StateFocus)
                focusBits.push_back(i);
        EXPECT_EQ(focusBits, std::vector<int>{kTo});
        EXPECT_EQ(std::vector<int>(view.selectedIndexes().cbegin(), view.selectedIndexes().cend()),
                  row.selected);
        EXPECT_EQ(view.opened, row.opened);

        // Both items are painted again, and the frame is on the new one only.
        const QRegion both = QRegion(view.item(kFrom)->geometry()) + view.item(kTo)->geometry();
        // Updates are painted later from the event loop, hence the wait. It ends as soon as the
        // collected region covers both items, or fails after five seconds.
        EXPECT_TRUE(QTest::qWaitFor([&] { return paints.region.intersected(both) == both; }, 5000));
        // grab() renders the view afresh and would show the right frame even if no repaint had
        // been asked for. That is why the paint events are checked separately above.
        const QImage shot = view.grab().toImage();
        // One pixel in from the left edge at half height, a point the focus frame crosses when it
        // is drawn.
        const auto edge = [&](int index) {
            const QRect r = view.item(index)->geometry();
            return shot.pixelColor(r.left() + 1, r.center().y());
        };
        const QColor highlight = view.palette().color(QPalette::Highlight);
        EXPECT_EQ(edge(kTo), highlight);
        EXPECT_NE(edge(kFrom), highlight);
    }
}

} // namespace
