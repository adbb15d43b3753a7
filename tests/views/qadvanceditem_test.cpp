// The item model: state bits and their repaints, event routing, defaults.
#include "viewtestsupport.h"

#include <gtest/gtest.h>

#include <QFocusEvent>
#include <QHoverEvent>
#include <QMouseEvent>

namespace
{

// Puts one item through state changes, events and a read of its defaults. The state table gives
// the bits before, the flag to set or clear, the bits after, and whether a repaint is due. The
// item's own in-view flag matters for that last point, while the paint events are counted on the
// view that holds the item. Event handling is read from a log the item writes, and the defaults
// from an item that has no view.
struct StateRow {
    const char *name;
    int before;
    int flag;
    bool on;
    int after;
    bool inView;
    bool repaint;
};

TEST(QAdvancedItemTest, SetStateChangesBitsAndRepaintsOnlyVisibleChanges)
{
    testApp();
    // Clearing 0x04 takes 0x40 and 0x80 with it: 0xCC without hover ends as 0x08, not 0xC8.
    // Clearing 0x08 from 0xC8 leaves 0xC0.
    const StateRow rows[] = {
        {"clearing hover drops the sub-area bits", 0x04 | 0x40 | 0x80 | 0x08, 0x04, false, 0x08, true, true},
        {"setting hover keeps the sub-area bits", 0x40 | 0x80, 0x04, true, 0x04 | 0x40 | 0x80, true, true},
        {"clearing another bit keeps the sub-area bits", 0x08 | 0x40 | 0x80, 0x08, false, 0x40 | 0x80, true,
         true},
        {"clearing an absent hover still drops the sub-area bits", 0x40, 0x04, false, 0, true, true},
        {"a bit already set asks no repaint", 0x08, 0x08, true, 0x08, true, false},
        {"a bit already clear asks no repaint", 0, 0x02, false, 0, true, false},
        {"an item out of view changes silently", 0, 0x08, true, 0x08, false, false},
    };
    for (const StateRow &row : rows) {
        SCOPED_TRACE(row.name);
        TestView view;
        showAt(view, QSize(300, 300));
        auto *item = new TestItem(&view);
        item->setRect(QRect(10, 20, 100, 40));
        item->setInView(true);
        // Reach the starting bits without counting their repaints.
        for (int bit : {0x02, 0x04, 0x08, 0x20, 0x40, 0x80})
            if (row.before & bit)
                item->setState(bit, true);
        item->setInView(row.inView);
        view.insertItem(item, -1, false);
        // Repaints arrive as queued events, so those of the setup are run before the counter
        // exists, and those of the change before the count is read.
        QApplication::processEvents();
        PaintCounter counter(&view);
        item->setState(row.flag, row.on);
        QApplication::processEvents();
        EXPECT_EQ(item->state(), row.after);
        EXPECT_EQ(counter.count > 0, row.repaint);
        if (row.repaint) {
            EXPECT_TRUE(counter.region.contains(item->geometry()));
        }
    }
}

TEST(QAdvancedItemTest, EventRoutesOnlyFocusChanges)
{
    testApp();
    std::vector<std::string> log;
    TestView view;
    TestItem item(&view, QSize(10, 10), Qt::red, &log, 1);
    QFocusEvent in(QEvent::FocusIn);
    QFocusEvent out(QEvent::FocusOut);
    QHoverEvent hover(QEvent::HoverEnter, QPointF(1, 1), QPointF(1, 1), QPointF(-1, -1));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    for (QEvent *event : std::initializer_list<QEvent *>{&in, &out, &hover, &press})
        EXPECT_TRUE(item.event(event));
    EXPECT_EQ(log, (std::vector<std::string>{"1:focusIn", "1:focusOut"}));
}

TEST(QAdvancedItemTest, FreshItemsHaveTheDefaults)
{
    testApp();
    struct Bare : QAdvancedTightedItem {
        using QAdvancedTightedItem::QAdvancedTightedItem;
        bool contains(int, int, bool *) const override { return false; }
    };
    Bare item(nullptr);
    EXPECT_EQ(item.sizeForLayout(0), QSize(-1, -1));
    EXPECT_EQ(item.sizeForLayout(17), QSize(-1, -1));
    EXPECT_EQ(item.size(), QSize(-1, -1));
    EXPECT_EQ(item.state(), 0);
    EXPECT_FALSE(item.isInView());
    EXPECT_TRUE(item.rect().isNull());
    // The addresses are compared: both calls hand out the same rectangle, not two equal ones.
    EXPECT_EQ(&item.boundingRect(), &item.rect());
    EXPECT_EQ(item.layoutHint(), 0);
    // Without a view a change of state is kept and nothing is repainted.
    item.enterView();
    item.setPressFeedback();
    EXPECT_EQ(item.state(), 0x40);
    // Press feedback has set 0x40; 0x80 is added by hand so that the final 0 shows
    // clearPressFeedback() dropping both bits.
    item.setState(0x80, true);
    item.clearPressFeedback();
    EXPECT_EQ(item.state(), 0);
}

} // namespace
