// The item view's layouts and item list: grid and list metrics, placing,
// scroll range, enter/leave calls, and how the kept indexes follow inserts,
// removals and moves.
#include "viewtestsupport.h"

#include "openwatch.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolTip>

#include <functional>

namespace
{

// Builds a fresh item view for each case, gives it grid or list parameters, fills it with test
// items, shows it at a fixed size and reads back its numbers. These form a chain: cell size and
// width give the columns, the content's height gives the scroll range, and the scroll value
// decides where items are placed and which are visible. Later cases change the item list and check
// that the focus, hover, press, selection and visible indexes shift with it, and that items are
// deleted and signals sent as expected.
class ViewTest : public ::testing::Test
{
protected:
    // Qt needs its application object before the first widget is built, and each test body builds
    // a view.
    void SetUp() override { testApp(); }
};

// Input is the view's size, the number of items and the range allowed for the gap between columns;
// hSpacing is the gap the view settles on within that range.
struct GridRow {
    const char *name;
    int width;
    int height;
    int items;
    int minGap;
    int maxGap;
    int columns;
    int hSpacing;
    bool scrollBar;
};

TEST_F(ViewTest, GridMetrics)
{
    // Columns of 131 with gaps of 8 need n * 139 - 8 pixels: five take 687, six take 826, so 780
    // gives five and 826 exactly six. With gaps up to 40, the 125 pixels left over by five cells
    // are shared by four gaps, giving 31. In the last row the scroll bar takes width from 826, so
    // the sixth column no longer fits.
    const GridRow rows[] = {
        {"780 wide, cells 131, gaps 8 to 8: five columns", 780, 1000, 10, 8, 8, 5, 8, false},
        {"gaps widen up to the largest gap", 780, 1000, 10, 8, 40, 5, 31, false},
        {"room for exactly one cell", 131, 1000, 3, 8, 8, 1, 8, false},
        {"narrower than one cell still has a column", 90, 1000, 3, 8, 8, 1, 8, false},
        {"a last cell that fits without its gap counts", 826, 1000, 6, 8, 8, 6, 8, false},
        {"overflow takes the scroll bar's room off the columns", 826, 400, 30, 8, 8, 5, 8, true},
    };
    for (const GridRow &row : rows) {
        SCOPED_TRACE(row.name);
        TestView view;
        view.setLayoutParams(gridParams(131, 152, row.minGap, row.maxGap));
        populate(view, row.items);
        showAt(view, QSize(row.width, row.height));
        EXPECT_EQ(view.m_columns, row.columns);
        EXPECT_EQ(view.layoutParams().hSpacing, row.hSpacing);
        EXPECT_EQ(view.isScrollBarVisible(), row.scrollBar);
        // Rounds up, so a partly filled row counts: 3 items in 1 column make 3 rows, 6 items in 6
        // columns make 1.
        EXPECT_EQ(view.m_rows, (row.items + row.columns - 1) / row.columns);
        if (row.scrollBar) {
            // The scroll bar sits in a container widget, and it is the container that the view
            // places along its right edge over the full height.
            const int sb = view.scrollBar()->parentWidget()->sizeHint().width();
            EXPECT_EQ(view.scrollBar()->parentWidget()->geometry(), QRect(row.width - sb, 0, sb, row.height));
            // Rows are 162 apart, a cell of 152 and a gap of 10, and no gap follows the last row.
            // Thirty items in five columns make 6 rows: 152 + 5 * 162 = 962, so the maximum is 962
            // - 400 = 562.
            const int contentH = 152 + (view.m_rows - 1) * 162;
            EXPECT_EQ(view.scrollBar()->maximum(), contentH - row.height);
            EXPECT_EQ(view.scrollBar()->pageStep(), row.height);
            EXPECT_EQ(view.scrollBar()->singleStep(), 162);
        } else {
            EXPECT_EQ(view.scrollBar()->maximum(), 0);
        }
        // Each row holds exactly the measured number of cells.
        const int second = row.columns;
        // The item whose index equals the column count must open the second row, and the one
        // before it must still be in the first. A single row has no such item and skips the check.
        if (second < row.items) {
            EXPECT_EQ(testItem(view, second)->rect().topLeft(), QPoint(0, 162));
            EXPECT_EQ(testItem(view, second - 1)->rect().top(), 0);
        }
    }
}

// With the bar shown the sixth cell of a row used to land under the scroll
// bar, and rows further down started at the wrong item.
TEST_F(ViewTest, GridRowsWrapAtTheMeasuredColumnsWhenTheScrollBarShows)
{
    TestView view;
    view.setLayoutParams(gridParams());
    populate(view, 60);
    showAt(view, QSize(826, 400));
    ASSERT_EQ(view.m_columns, 5);
    // Four whole rows are scrolled away, so the first visible item is 4 * 5 = 20. Counting six to
    // a row would start at 24 and put item 25 beside item 24 instead of below item 20.
    view.scrollBar()->setValue(162 * 4);
    EXPECT_EQ(view.visibleIndexes().first(), 20);
    EXPECT_EQ(testItem(view, 20)->rect().topLeft(), QPoint(0, 0));
    EXPECT_EQ(testItem(view, 24)->rect().topLeft(), QPoint(4 * 139, 0));
    EXPECT_EQ(testItem(view, 25)->rect().topLeft(), QPoint(0, 162));
}

TEST_F(ViewTest, GridKeepsTheRelativeScrollPositionAcrossAResize)
{
    // The scroll values cover the top, the middle, the very end and a view that grows a lot; the
    // old range is 2830 in each case.
    struct Row {
        int value;
        int newHeight;
    } rows[] = {{0, 500}, {1415, 500}, {2830, 300}, {700, 2000}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.value);
        TestView view;
        view.setLayoutParams(gridParams());
        populate(view, 100); // 5 columns, 20 rows: 3230 pixels
        showAt(view, QSize(780, 400));
        ASSERT_EQ(view.scrollBar()->maximum(), 2830);
        view.scrollBar()->setValue(row.value);
        view.resize(780, row.newHeight);
        const int over = 3230 - row.newHeight;
        // The old value is scaled by the old maximum plus one, then cut to a whole number. For
        // 1415 and a height of 500 this is 2730 * 1415 / 2831 = 1364. The old end does not land on
        // the new end: 2830 at a height of 300 gives 2928 of 2930.
        const int expected = over < 0 ? 0 : int(over * (double(row.value) / 2831.0));
        EXPECT_EQ(view.scrollBar()->maximum(), std::max(0, over));
        EXPECT_EQ(view.scrollBar()->value(), expected);
        // Dividing by the row distance gives the first visible row only because none of these
        // values falls into a gap: 1364 / 162 is row 8, so item 40. The limit of 19 is the last of
        // the 20 rows.
        EXPECT_EQ(view.visibleIndexes().first(), std::min(expected / 162, 19) * 5);
    }
}

TEST_F(ViewTest, GridScrollValueInsideARowGap)
{
    TestView view;
    view.setLayoutParams(gridParams());
    populate(view, 100);
    showAt(view, QSize(780, 400));
    view.scrollBar()->setValue(162 + 152 + 3); // three pixels into the gap below row 1
    // The pass starts at row 1, above the top, whose items are not visible.
    EXPECT_EQ(testItem(view, 5)->rect(), QRect(0, -155, 131, 152));
    // Item 5 runs from -155 to -3, so it has been given a place without counting as visible. Row 2
    // starts at 324 in the content, which is 7 below the top at scroll value 317.
    EXPECT_FALSE(view.visibleIndexes().contains(5));
    EXPECT_EQ(view.visibleIndexes().first(), 10);
    EXPECT_EQ(testItem(view, 10)->rect().top(), 7);
}

TEST_F(ViewTest, EmptyViewHidesTheScrollBar)
{
    TestView view;
    view.setLayoutParams(gridParams());
    // The spy is set before the view is shown, so a layout pass caused by showing would be
    // counted; with no items there must be none.
    QSignalSpy begin(&view, &QAdvancedView::layoutChangeBegin);
    showAt(view, QSize(300, 300));
    EXPECT_EQ(view.scrollBar()->maximum(), 0);
    EXPECT_EQ(view.scrollBar()->value(), 0);
    EXPECT_FALSE(view.isScrollBarVisible());
    EXPECT_EQ(begin.count(), 0);
}

TEST_F(ViewTest, ZoomingToTheSameValueRecomputesNothing)
{
    TestView view;
    view.setLayoutParams(gridParams());
    populate(view, 30);
    showAt(view, QSize(780, 400));
    view.scrollBar()->setValue(100);
    // Created after the scroll, whose own placing pass would otherwise be added to the count.
    QSignalSpy begin(&view, &QAdvancedView::layoutChangeBegin);
    // A scroll-range update would set the single step back to a row.
    view.scrollBar()->setSingleStep(1);
    view.setZoom(1.0);
    EXPECT_EQ(view.scrollBar()->singleStep(), 1);
    EXPECT_EQ(view.scrollBar()->value(), 100);
    EXPECT_EQ(begin.count(), 1); // the placing pass still runs
    view.setZoom(1.5);
    // 131 * 1.5 is 196.5 and is cut to 196; 152 * 1.5 is 228. The row gap does not grow with the
    // zoom, so the single step is 228 + 10 = 238.
    EXPECT_EQ(view.m_cellSize, QSize(196, 228));
    EXPECT_EQ(view.m_columns, 3);
    EXPECT_EQ(view.scrollBar()->singleStep(), 238);
}

// An import appends hundreds of items a second to the library's views, far
// below what they show: each of those repainted every visible item before.
TEST_F(ViewTest, OnlyChangesOfWhatIsShownRepaintTheItems)
{
    // The change runs on a view that is already shown and painted; repaint says whether the area
    // of the items visible before it must be painted again. At 780 by 400 the grid shows three
    // rows of five, items 0 to 14, so index 20 lies below and index 7 among them.
    const struct Row {
        const char *name;
        bool grid;
        int items;
        std::function<void(TestView &)> change;
        bool repaint;
    } rows[] = {
        {"an item appended below the shown rows", true, 30,
         [](TestView &v) { v.insertItem(new TestItem(&v), -1, true); }, false},
        {"items appended below in one go", true, 30,
         [](TestView &v) {
             v.insertItems({new TestItem(&v), new TestItem(&v), new TestItem(&v)}, -1, true);
         },
         false},
        {"an item inserted below the shown rows", true, 30,
         [](TestView &v) { v.insertItem(new TestItem(&v), 20, true); }, false},
        {"an item inserted before the shown ones", true, 30,
         [](TestView &v) { v.insertItem(new TestItem(&v), 0, true); }, true},
        {"an item inserted among the shown ones", true, 30,
         [](TestView &v) { v.insertItem(new TestItem(&v), 7, true); }, true},
        {"an item appended where there is room", true, 3,
         [](TestView &v) { v.insertItem(new TestItem(&v), -1, true); }, true},
        {"a shown item removed", true, 30, [](TestView &v) { v.removeItem(2, true, true); }, true},
        {"the rows scrolled", true, 30, [](TestView &v) { v.scrollBar()->setValue(162); }, true},
        {"a list: an item appended below", false, 30,
         [](TestView &v) { v.insertItem(new TestItem(&v), -1, true); }, false},
        {"a list: an item inserted on top", false, 30,
         [](TestView &v) { v.insertItem(new TestItem(&v), 0, true); }, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TestView view;
        view.setLayoutParams(row.grid ? gridParams() : listParams());
        populate(view, row.items);
        showAt(view, QSize(780, 400));
        // Lets the first painting finish, so that the counter sees the change alone.
        QApplication::processEvents();
        QRegion shown;
        for (int index : view.visibleIndexes())
            shown += view.item(index)->geometry();
        // With an empty region the rows that expect no repaint would pass without testing
        // anything.
        ASSERT_FALSE(shown.isEmpty());
        PaintCounter counter(&view);
        row.change(view);
        QApplication::processEvents();
        if (row.repaint) {
            EXPECT_GT(counter.count, 0);
            EXPECT_TRUE(counter.region.intersects(shown));
        } else {
            // The scroll bar's new range may repaint the bar, never an item.
            EXPECT_FALSE(counter.region.intersects(shown));
        }
    }
}

// One height per item; visible and tops run in parallel, and tops are measured from the view's
// upper edge after scrolling.
struct ListRow {
    const char *name;
    std::vector<int> heights;
    int spacing;
    int viewHeight;
    int scroll;
    std::vector<int> visible;
    std::vector<int> tops; // of the visible items
    int maximum;
    bool scrollBar;
};

TEST_F(ViewTest, ListMeasuresAndPlaces)
{
    // An item's top is the sum of what precedes it, less the scroll value: at 50, item 1 is at 40
    // - 50 = -10 and item 6 at 240 - 50 = 190. With spacing 5 the second item starts at 30 + 5 =
    // 35, and having no height it adds nothing, so the third starts at 35 too. A height of -1 is
    // summed as it is: 40 - 1 = 39. An item that ends exactly at the upper edge is not visible, as
    // item 2 at scroll value 120 shows.
    const ListRow rows[] = {
        {"exact fit shows no scroll bar",
         {40, 40, 40, 40, 40},
         0,
         200,
         0,
         {0, 1, 2, 3, 4},
         {0, 40, 80, 120, 160},
         0,
         false},
        {"overflow", {40, 40, 40, 40, 40, 40}, 0, 200, 0, {0, 1, 2, 3, 4}, {0, 40, 80, 120, 160}, 40, true},
        {"scrolled into an item",
         {40, 40, 40, 40, 40, 40, 40, 40},
         0,
         200,
         50,
         {1, 2, 3, 4, 5, 6},
         {-10, 30, 70, 110, 150, 190},
         120,
         true},
        {"spacing follows only items with height",
         {30, 0, 30, 30},
         5,
         50,
         0,
         {0, 1, 2},
         {0, 35, 35},
         60,
         true},
        {"scrolled to the end",
         {40, 40, 40, 40, 40, 40, 40, 40},
         0,
         200,
         120,
         {3, 4, 5, 6, 7},
         {0, 40, 80, 120, 160},
         120,
         true},
        {"an unsized item steps back a pixel",
         {40, -1, 40, 40},
         0,
         200,
         0,
         {0, 1, 2, 3},
         {0, 40, 39, 79},
         0,
         false},
    };
    for (const ListRow &row : rows) {
        SCOPED_TRACE(row.name);
        TestView view;
        view.setLayoutParams(listParams(row.spacing));
        QList<QAdvancedItem *> items;
        for (int h : row.heights)
            items.append(new TestItem(&view, QSize(100, h)));
        view.insertItems(items, -1, true);
        showAt(view, QSize(300, row.viewHeight));
        EXPECT_EQ(view.isScrollBarVisible(), row.scrollBar);
        EXPECT_EQ(view.scrollBar()->maximum(), row.maximum);
        // The step is the same for every row, whatever the heights and the spacing.
        EXPECT_EQ(view.scrollBar()->singleStep(), 44);
        view.scrollBar()->setValue(row.scroll);
        EXPECT_EQ(std::vector<int>(view.visibleIndexes().cbegin(), view.visibleIndexes().cend()),
                  row.visible);
        for (size_t i = 0; i < row.visible.size() && i < row.tops.size(); ++i)
            EXPECT_EQ(testItem(view, row.visible[i])->rect().top(), row.tops[i]) << "item " << row.visible[i];
    }
}

// The placing pass keeps the items' offsets between changes; every change
// of the list or of a size that the measuring pass sees must renew them.
TEST_F(ViewTest, ListPositionsFollowSizeAndListChanges)
{
    TestView view;
    view.setLayoutParams(listParams());
    populate(view, 10);
    showAt(view, QSize(300, 200));
    // A scroll value other than 0 makes sure that offsets in the content are not confused with
    // positions in the view.
    view.scrollBar()->setValue(10);
    // Where an item sits in the content, whatever the scroll value became.
    const auto contentTop = [&](int index) {
        return testItem(view, index)->rect().top() + view.scrollBar()->value();
    };
    EXPECT_EQ(contentTop(1), 40);
    // The new size reaches the offsets through the measuring pass, which is asked for explicitly
    // here; the list changes below do without that call.
    testItem(view, 0)->setSize(QSize(100, 80));
    view.updateScrollRange(true, false);
    EXPECT_EQ(contentTop(1), 80);
    // The steps build on each other. The new item of 15 pushes the one of 80 to index 1, so index
    // 2 starts at 15 + 80 = 95; once the one of 80 is removed, index 1 starts at 15.
    view.insertItem(new TestItem(&view, QSize(100, 15)), 0, true);
    EXPECT_EQ(contentTop(2), 95);
    view.removeItem(1, true, true);
    EXPECT_EQ(contentTop(1), 15);
    view.moveItem(view.item(0), -1);
    EXPECT_EQ(contentTop(0), 0);
    view.setViewMargins(0, 20, 0, 0);
    view.updateScrollRange(true, false);
    EXPECT_EQ(contentTop(0), 20);
}

TEST_F(ViewTest, ListAsksSizesWithTheScrollBarExtentWhenItOverflows)
{
    // Keeps each extent the view passes when it asks for a size, in order, and answers as the
    // plain test item does.
    struct Measured : TestItem {
        using TestItem::TestItem;
        QSize sizeForLayout(int extent) override
        {
            extents.push_back(extent);
            return TestItem::sizeForLayout(extent);
        }
        std::vector<int> extents;
    };
    TestView view;
    view.setLayoutParams(listParams());
    auto *first = new Measured(&view, QSize(100, 150));
    view.insertItems({first, new TestItem(&view, QSize(100, 150))}, -1, false);
    showAt(view, QSize(300, 200));
    const int sb = view.scrollBar()->parentWidget()->sizeHint().width();
    ASSERT_FALSE(first->extents.empty());
    // The first question assumes no scroll bar. Two items of 150 overflow the height of 200, so
    // sizes are asked again with the bar's width, and that answer must be the last one used.
    EXPECT_EQ(first->extents.front(), 0);
    EXPECT_EQ(first->extents.back(), sb);
}

TEST_F(ViewTest, EnsureIndexVisible)
{
    // The item is brought to the upper edge: item 10 starts at 7 + 10 * 40 = 407, the 7 being the
    // top margin. Item 19 would need 767, but the content of 807 in a view of 200 allows no more
    // than 607.
    struct Row {
        const char *name;
        int mode;
        int index;
        int expected;
    } rows[] = {
        {"scrolls to an item below", LayoutParams::ListLayout, 10, 407},
        {"clamps at the end", LayoutParams::ListLayout, 19, 607},
        {"ignores a visible index", LayoutParams::ListLayout, 2, 0},
        {"ignores an invalid index", LayoutParams::ListLayout, 20, 0},
        {"ignores a negative index", LayoutParams::ListLayout, -1, 0},
        {"does nothing in a grid", LayoutParams::GridLayout, 19, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        TestView view;
        LayoutParams p = row.mode == LayoutParams::ListLayout ? listParams() : gridParams(100, 40);
        view.setLayoutParams(p);
        view.setViewMargins(0, 7, 0, 0);
        populate(view, 20);
        showAt(view, QSize(100, 200));
        view.ensureIndexVisible(row.index);
        EXPECT_EQ(view.scrollBar()->value(), row.expected);
    }
}

TEST_F(ViewTest, ItemsEnterAndLeaveTheViewAsItScrolls)
{
    TestView view;
    view.setLayoutParams(listParams());
    populate(view, 20);
    showAt(view, QSize(100, 200));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(testItem(view, i)->isInView(), i < 5) << i;
    // Showing the view may already have made calls, so the counts are noted here and the
    // differences compared.
    std::vector<int> leaves(20), enters(20);
    for (int i = 0; i < 20; ++i) {
        leaves[i] = testItem(view, i)->leaveCount;
        enters[i] = testItem(view, i)->enterCount;
    }
    // 200 pixels are five items of 40: items 0 to 4 leave, 5 to 9 enter, and the rest must get no
    // call at all.
    view.scrollBar()->setValue(200);
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(testItem(view, i)->leaveCount - leaves[i], i < 5 ? 1 : 0);
        EXPECT_EQ(testItem(view, i)->enterCount - enters[i], i >= 5 && i < 10 ? 1 : 0);
        EXPECT_EQ(testItem(view, i)->isInView(), i >= 5 && i < 10);
    }
}

TEST_F(ViewTest, ToolTipsShowTheTextOfTheItemUnderThePointer)
{
    TestView view;
    LayoutParams p = listParams();
    p.toolTipsEnabled = true;
    view.setLayoutParams(p);
    populate(view, 3);
    view.item(1)->setText(QStringLiteral("Second clip"));
    showAt(view, QSize(300, 200));
    const auto ask = [&](QPoint at) {
        QHelpEvent help(QEvent::ToolTip, at, view.mapToGlobal(at));
        // Starting from accepted, a false at the end can only mean that the event was ignored
        // while it was handled.
        help.setAccepted(true);
        const bool handled = QApplication::sendEvent(&view, &help);
        return std::make_pair(handled, help.isAccepted());
    };
    // Height 60 falls into the second item, which covers 40 to 80.
    EXPECT_EQ(ask(QPoint(50, 60)), std::make_pair(true, true));
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Second clip"));
    // Over empty space the tip goes and the event is left to others.
    EXPECT_EQ(ask(QPoint(250, 60)), std::make_pair(true, false));
    // QToolTip hides with a short delay, so the test waits instead of checking at once.
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000));
}

// An item's text is a file name or a tag: its tip shows the characters, and
// loads none of the pictures that the text names as markup.
TEST_F(ViewTest, ToolTipOfAnItemInMarkupShowsItsCharacters)
{
    // The picture must really exist, so that a tip that reads the text as markup has something to
    // open.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString picture = dir.filePath(QStringLiteral("p.png"));
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(picture));
    // Set up after the picture is saved, since writing the file opens it as well, and before the
    // text is given to an item.
    velto::test::OpenTripwire tripwire(
        QFile::encodeName(picture).toStdString(),
        "A picture named in an item's text was opened: the tip read it as markup.");
    ASSERT_TRUE(tripwire.armed);
    const QString text = QStringLiteral("<img src=\"%1\"><img src=\"/dev/zero\"> & <b>b</b>").arg(picture);
    TestView view;
    LayoutParams p = listParams();
    p.toolTipsEnabled = true;
    view.setLayoutParams(p);
    populate(view, 3);
    view.item(1)->setText(text);
    showAt(view, QSize(300, 200));
    const QPoint at(50, 60);
    QHelpEvent help(QEvent::ToolTip, at, view.mapToGlobal(at));
    QApplication::sendEvent(&view, &help);
    QLabel *tip = nullptr;
    // QToolTip does not hand out its label, so it is looked for among the top-level widgets by the
    // object name Qt gives it. Grabbing it then forces a real painting, in which a picture named
    // by markup would be loaded.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->objectName() == QLatin1String("qtooltip_label") && w->isVisible())
                    tip = qobject_cast<QLabel *>(w);
            return tip != nullptr;
        },
        5000));
    (void)tip->grab();
    // The label's text is read as HTML, as a tip would show it. Only text whose special characters
    // are escaped comes back unchanged; raw tags would vanish from the plain text.
    QTextDocument shown;
    shown.setHtml(tip->text());
    EXPECT_EQ(shown.toPlainText(), text);
    // The tip is shared by the whole application and would otherwise stay up for the next test.
    QToolTip::hideText();
}

// --- the kept indexes through inserts, removals and moves --------------------

struct Indexes {
    // -1 stands for no item. The vectors are compared in order, so a selection of 5, 4, 8 differs
    // from 4, 5, 8.
    int focus, previous, hover, press;
    std::vector<int> visible, selected;
    bool operator==(const Indexes &) const = default;
};

// Lets a failed comparison print the indexes; GoogleTest finds it because it is in the same
// namespace as the type.
std::ostream &operator<<(std::ostream &out, const Indexes &i)
{
    out << "focus " << i.focus << " previous " << i.previous << " hover " << i.hover << " press " << i.press
        << " visible [";
    for (int v : i.visible)
        out << v << ' ';
    out << "] selected [";
    for (int s : i.selected)
        out << s << ' ';
    return out << ']';
}

// The values fill the struct by position, so their order must match its fields; a swap among the
// four integers would still compile.
Indexes indexesOf(TestView &view)
{
    return {view.m_focusIndex,
            view.m_previousFocusIndex,
            view.m_hoverIndex,
            view.m_pressIndex,
            std::vector<int>(view.m_visibleIndexes.cbegin(), view.m_visibleIndexes.cend()),
            std::vector<int>(view.m_selectedIndexes.cbegin(), view.m_selectedIndexes.cend())};
}

// The false leaves out the placing pass, so the visible list shows pure index shifting: after
// three items go in at 3, old items 3 and 4 are listed as 6 and 7, and the new ones are missing.
void populateAt(TestView &view, int n, int index)
{
    QList<QAdvancedItem *> items;
    for (int i = 0; i < n; ++i)
        items.append(new TestItem(&view));
    view.insertItems(items, index, false);
}

// Twenty items in a list 200 high: 0 to 4 visible; focus 5 (previous 3),
// hover 4, press 0, selection 2, 5, 8.
void prepare(TestView &view, std::vector<std::string> &log)
{
    view.setLayoutParams(listParams());
    QList<QAdvancedItem *> items;
    for (int i = 0; i < 20; ++i)
        items.append(new TestItem(&view, QSize(100, 40), Qt::red, &log, i));
    view.insertItems(items, -1, false);
    showAt(view, QSize(100, 200));
    // Written straight into the members, after inserting and showing, so that neither step can
    // change them and no selection or focus call is involved.
    view.m_focusIndex = 5;
    view.m_previousFocusIndex = 3;
    view.m_hoverIndex = 4;
    view.m_pressIndex = 0;
    view.m_selectedIndexes = {2, 5, 8};
}

TEST_F(ViewTest, KeptIndexesFollowTheItemList)
{
    // Clearing is expected to delete from the first item to the last.
    std::vector<std::string> allDeleted;
    for (int i = 0; i < 20; ++i)
        allDeleted.push_back(std::to_string(i) + ":deleted");
    // Expected values follow from focus 5, previous 3, hover 4, press 0 and selection 2, 5, 8. An
    // insert at 3 shifts everything from 3 on, so previous becomes 6 and focus 8. A removal at 5
    // drops 5 from the selection, turns 8 into 7 and moves the focus to 4; an index without such a
    // fallback becomes -1, as press does when item 0 goes. A successful removal sends one focus
    // signal even if the focus index stays 5, while inserts and moves send none although it
    // shifts. Moved entries keep their slot, hence 5, 4, 8.
    struct Row {
        const char *name;
        std::function<void(TestView &)> change;
        Indexes expected;
        std::vector<std::string> deleted;
        int focusSignals;
    } rows[] = {
        {"insert three at 3",
         [](TestView &v) { populateAt(v, 3, 3); },
         {8, 6, 7, 0, {0, 1, 2, 6, 7}, {2, 8, 11}},
         {},
         0},
        {"insert at 0",
         [](TestView &v) { populateAt(v, 1, 0); },
         {6, 4, 5, 1, {1, 2, 3, 4, 5}, {3, 6, 9}},
         {},
         0},
        {"append",
         [](TestView &v) { populateAt(v, 2, -1); },
         {5, 3, 4, 0, {0, 1, 2, 3, 4}, {2, 5, 8}},
         {},
         0},
        {"remove the focused item at 5",
         [](TestView &v) { v.removeItem(5, false, true); },
         {4, 3, 4, 0, {0, 1, 2, 3, 4}, {2, 7}},
         {"5:deleted"},
         1},
        {"remove index 0",
         [](TestView &v) { v.removeItem(0, false, true); },
         {4, 2, 3, -1, {0, 1, 2, 3}, {1, 4, 7}},
         {"0:deleted"},
         1},
        {"remove without deleting",
         [](TestView &v) {
             // The pointer is taken first, because after the removal the view no longer knows the
             // item and the caller must delete it. The logged deletion comes from the delete
             // below.
             QAdvancedItem *kept = v.item(8);
             v.removeItem(8, false, false);
             EXPECT_EQ(v.count(), 19);
             delete kept;
         },
         {5, 3, 4, 0, {0, 1, 2, 3, 4}, {2, 5}},
         {"8:deleted"},
         1},
        {"remove out of range",
         [](TestView &v) { v.removeItem(20, false, true); },
         {5, 3, 4, 0, {0, 1, 2, 3, 4}, {2, 5, 8}},
         {},
         0},
        {"removeItems 2 and 5",
         [](TestView &v) {
             // The higher index goes first, so the lower one stays valid: focus 5 becomes 4, then
             // 3, and selected 8 becomes 7, then 6. Both removals together send a single focus
             // signal.
             v.removeItems({2, 5}, false);
         },
         {3, 2, 3, 0, {0, 1, 2, 3}, {6}},
         {"5:deleted", "2:deleted"},
         1},
        {"clearItems", [](TestView &v) { v.clearItems(); }, {-1, -1, -1, -1, {}, {}}, allDeleted, 1},
        {"move 2 to a later index",
         [](TestView &v) { v.moveItem(v.item(2), 6); },
         {4, 2, 3, 0, {0, 1, 2, 3, 4}, {5, 4, 8}},
         {},
         0},
        {"move 8 to the front",
         [](TestView &v) { v.moveItem(v.item(8), 0); },
         {6, 4, 5, 1, {0, 1, 2, 3, 4}, {3, 6, 0}},
         {},
         0},
        {"move 0 to the end",
         [](TestView &v) { v.moveItem(v.item(0), -1); },
         {4, 2, 3, 19, {0, 1, 2, 3, 4}, {1, 4, 7}},
         {},
         0},
    };
    for (auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Declared before the view and so destroyed after it, because the items keep a pointer to
        // this log and write to it when they are deleted.
        std::vector<std::string> log;
        TestView view;
        prepare(view, log);
        QSignalSpy focus(&view, &QAdvancedView::focusItemChanged);
        row.change(view);
        EXPECT_EQ(indexesOf(view), row.expected);
        EXPECT_EQ(log, row.deleted);
        EXPECT_EQ(focus.count(), row.focusSignals);
        log.clear();
    }
}

TEST_F(ViewTest, MovedAndRemovedItemsLandWhereExpected)
{
    std::vector<std::string> log;
    TestView view;
    prepare(view, log);
    QAdvancedItem *moving = view.item(2);
    QAdvancedItem *atSix = view.item(6);
    // The target counts positions before the item is taken out, so it lands in front of the item
    // at 6, which keeps its index, and ends up at 5.
    view.moveItem(moving, 6);
    EXPECT_EQ(view.item(5), moving);
    EXPECT_EQ(view.item(6), atSix);

    QSignalSpy removed(&view, &QAdvancedView::itemsRemoved);
    QAdvancedItem *third = view.item(3);
    view.removeItems({0, 1, 2}, true);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(0).value<QList<int>>(), (QList<int>{0, 1, 2}));
    EXPECT_EQ(view.item(0), third);
    EXPECT_EQ(view.count(), 17);
    // Here the removal includes a placing pass, so five items are visible again; without one the
    // list would have shrunk to the two that were left.
    EXPECT_EQ(view.visibleIndexes(), (QList<int>{0, 1, 2, 3, 4}));

    QSignalSpy inserted(&view, &QAdvancedView::itemsInserted);
    auto *a = new TestItem(&view);
    auto *b = new TestItem(&view);
    // Both items arrive in the order given and are announced by one signal.
    view.insertItems({a, b}, 1, true);
    EXPECT_EQ(view.item(1), a);
    EXPECT_EQ(view.item(2), b);
    EXPECT_EQ(inserted.count(), 1);

    view.scrollBar()->setValue(100);
    // Drops the entries of the three items removed above, leaving the deletions made by
    // clearItems() to be counted.
    log.clear();
    view.clearItems();
    EXPECT_EQ(view.count(), 0);
    EXPECT_EQ(view.scrollBar()->value(), 0);
    EXPECT_FALSE(view.isScrollBarVisible());
    EXPECT_EQ(log.size(), 17u); // the two unlogged test items go too
}

} // namespace
