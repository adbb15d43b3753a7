// The media views: their play-list answers, building items from records,
// finding the item of a record, double clicks, the thumbnails they ask for
// and give back, and the layout each kind sets.
#include "mediaviewtestsupport.h"

#include "mediagridview.h"
#include "mediagridviewitem.h"
#include "medialistview.h"
#include "medialistviewitem.h"
#include "medialistviewitemex.h"
#include "qadvancedviewaccessible.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <QScrollBar>
#include <QSignalSpy>

#include <algorithm>
#include <functional>

namespace
{

using namespace mediatest;

class MediaViewTest : public HubFixture
{
protected:
    // A grid of n photo tiles, not shown.
    void fill(BaseMediaView &view, int n, const QString &stem = QStringLiteral("photo"))
    {
        QList<MediaInfo *> records;
        for (int i = 0; i < n; ++i)
            records.append(make(PhotoMedia, freshPath(QStringLiteral("%1%2.jpg").arg(stem).arg(i))));
        view.setMediaList(records);
    }
    // True while the service's memory cache holds the item's picture. Asking
    // queues the picture again when it does not, which the view declines
    // for items that cannot be seen.
    static bool cached(BaseMediaView &view, BaseMediaItem *item)
    {
        return service().request(view.listenerId(), item, 0) != nullptr;
    }
};

// The grid or the list: most behaviours of the library's views hold for both.
std::unique_ptr<BaseMediaView> newView(bool asGrid)
{
    if (asGrid)
        return std::make_unique<MediaGridView>();
    return std::make_unique<MediaListView>();
}

TEST_F(MediaViewTest, PlayListAnswers)
{
    const int kNone = -1;
    const int kForeign = -2; // an item of another view
    const struct {
        const char *name;
        int count;
        int current;
        int next, previous; // positions, or -1 for null
        bool hasNext, hasPrevious;
    } rows[] = {
        {"middle of three", 3, 1, 2, 0, true, true},
        {"last of three", 3, 2, kNone, 1, false, true},
        {"first of three", 3, 0, 1, kNone, true, false},
        {"single item, current", 1, 0, kNone, kNone, false, false},
        {"three, none current", 3, kNone, kNone, kNone, false, false},
        {"three, another view's item current", 3, kForeign, kNone, kNone, false, false},
        {"empty", 0, kNone, kNone, kNone, false, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        MediaGridView view;
        MediaGridView other;
        fill(view, row.count);
        fill(other, 2);
        PlayListItem *current = row.current == kForeign ? other.mediaItem(1) : view.mediaItem(row.current);
        view.setCurrent(current);
        const auto at = [&](int position) -> PlayListItem * { return view.mediaItem(position); };

        EXPECT_EQ(view.count(), row.count);
        EXPECT_EQ(view.first(), row.count ? at(0) : nullptr);
        EXPECT_EQ(view.last(), row.count ? at(row.count - 1) : nullptr);
        EXPECT_EQ(view.next(), row.next == kNone ? nullptr : at(row.next));
        EXPECT_EQ(view.previous(), row.previous == kNone ? nullptr : at(row.previous));
        EXPECT_EQ(view.hasNext(), row.hasNext);
        EXPECT_EQ(view.hasPrevious(), row.hasPrevious);
        // Asking never moves the current item, foreign or not.
        EXPECT_EQ(view.current(), current);
        for (int i = 0; i < row.count; ++i)
            EXPECT_EQ(view.mediaItem(i)->isCurrent(), i == row.current) << i;
    }

    MediaListView list;
    fill(list, 2);
    list.setCurrent(list.mediaItem(0));
    list.setCurrent(nullptr);
    EXPECT_EQ(list.current(), nullptr);
    EXPECT_FALSE(list.hasNext());
    EXPECT_FALSE(list.mediaItem(0)->isCurrent());
}

TEST_F(MediaViewTest, SetMediaListMakesOneItemPerMediaRecordAndFindsThemByIdentity)
{
    LocalMediaInfo *photo = make(PhotoMedia, freshPath(QStringLiteral("a.jpg")));
    LocalMediaInfo *all = make(AllMedia, freshPath(QStringLiteral("b.jpg")));
    LocalMediaInfo *document = make(DocumentMedia, freshPath(QStringLiteral("c.pdf")));
    const QList<MediaInfo *> records{photo, all, document};

    MediaGridView grid;
    MediaListView list;
    fill(grid, 5); // replaced by the next list
    for (BaseMediaView *view : {static_cast<BaseMediaView *>(&grid), static_cast<BaseMediaView *>(&list)}) {
        view->setMediaList(records);
        ASSERT_EQ(view->count(), 2);
        EXPECT_EQ(view->mediaItem(0)->mediaInfo(), photo);
        EXPECT_EQ(view->mediaItem(1)->mediaInfo(), document);
        EXPECT_EQ(view->mediaItem(0)->text(), QLatin1String("a"));
    }
    EXPECT_NE(dynamic_cast<MediaGridViewItem *>(grid.mediaItem(0)), nullptr);
    EXPECT_NE(dynamic_cast<MediaListViewItem *>(list.mediaItem(1)), nullptr);

    EXPECT_EQ(grid.itemForMedia(document), grid.mediaItem(1));
    EXPECT_EQ(grid.itemForMedia(all), nullptr);
    EXPECT_EQ(grid.itemForMedia(nullptr), nullptr);
    // Another record of the same file is another record.
    LocalMediaInfo copy(*photo);
    EXPECT_EQ(copy.path(), photo->path());
    EXPECT_EQ(grid.itemForMedia(&copy), nullptr);

    // Inserting lays out at once; appending waits for the next show.
    grid.resize(400, 400);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    auto *front = new MediaGridViewItem(&grid, make(VideoMedia, freshPath(QStringLiteral("d.mp4"))));
    grid.insertItem(front, 0);
    EXPECT_EQ(grid.mediaItem(0), front);
    EXPECT_EQ(front->rect().topLeft(), QPoint(0, 0));
    EXPECT_EQ(grid.mediaItem(1)->rect().topLeft(), QPoint(139, 0));
}

TEST_F(MediaViewTest, DoubleClickOnAnItemSelectsAndReportsIt)
{
    for (const bool asGrid : {true, false}) {
        SCOPED_TRACE(asGrid ? "grid" : "list");
        std::unique_ptr<BaseMediaView> view = newView(asGrid);
        fill(*view, 3);
        view->resize(500, 400);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->setCurrent(view->mediaItem(0));
        QList<PlayListItem *> reported;
        QObject::connect(view.get(), &BaseMediaView::itemDoubleClicked,
                         [&](PlayListItem *item) { reported.append(item); });

        QTest::mouseDClick(view.get(), Qt::LeftButton, Qt::NoModifier, view->mediaItem(2)->rect().center());
        ASSERT_EQ(reported.size(), 1);
        EXPECT_EQ(reported[0], view->mediaItem(2));
        EXPECT_EQ(view->selectedIndexes(), QList<int>{2});
        EXPECT_EQ(view->current(), view->mediaItem(0));

        QTest::mouseDClick(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(480, 380));
        EXPECT_EQ(reported.size(), 1);
    }
}

TEST_F(MediaViewTest, AFailedThumbnailIsNotAskedForAgain)
{
    MediaGridView view;
    auto *broken = new MediaGridViewItem(&view, make(PhotoMedia, freshPath(QStringLiteral("broken.jpg"))));
    view.insertItem(broken, -1);
    view.resize(400, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QString brokenPath = broken->mediaInfo()->path();
    ASSERT_TRUE(QTest::qWaitFor([&] { return broken->thumbnailFailed(); }, kWaitMs));
    EXPECT_EQ(fetcher().fetches(brokenPath), 1);
    EXPECT_EQ(view.requestThumbnail(broken), nullptr);

    // Repaint it a few times, then add a tile whose request queues behind
    // anything those paints could have asked: once it is served, the
    // service has seen every request of the failed tile.
    for (int i = 0; i < 3; ++i)
        view.repaint();
    auto *sentinel = new MediaGridViewItem(&view, make(MusicMedia, freshPath(QStringLiteral("after.mp3"))));
    view.insertItem(sentinel, -1);
    view.repaint();
    ASSERT_TRUE(QTest::qWaitFor([&] { return cached(view, sentinel); }, kWaitMs));
    EXPECT_EQ(fetcher().fetches(brokenPath), 1);
    EXPECT_FALSE(sentinel->thumbnailFailed());
}

TEST_F(MediaViewTest, PicturesAreReleasedWhenTheirItemsLeaveTheVisibleAreaOrTheViewHides)
{
    MediaGridView view;
    fill(view, 40);
    view.resize(400, 330); // two columns by two rows visible
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    BaseMediaItem *top = view.mediaItem(0);
    BaseMediaItem *lower = view.mediaItem(2);
    ASSERT_TRUE(top->isInView());
    ASSERT_TRUE(QTest::qWaitFor([&] { return cached(view, top) && cached(view, lower); }, kWaitMs));

    // Scrolling one row down puts the first row out of view: its pictures go.
    view.scrollBar()->setValue(view.scrollBar()->value() + 180);
    ASSERT_FALSE(top->isInView());
    ASSERT_TRUE(lower->isInView());
    EXPECT_FALSE(cached(view, top));
    EXPECT_TRUE(cached(view, lower));

    // Hiding releases every item's picture, visible or not: each item that
    // still held one, and none of the others asks the service successfully.
    QList<BaseMediaItem *> holding;
    for (int i = 0; i < view.count(); ++i)
        if (view.mediaItem(i)->isInView())
            holding.append(view.mediaItem(i));
    ASSERT_GE(holding.size(), 2);
    for (BaseMediaItem *item : std::as_const(holding))
        ASSERT_TRUE(QTest::qWaitFor([&] { return cached(view, item); }, kWaitMs));
    view.hide();
    for (int i = 0; i < view.count(); ++i)
        EXPECT_FALSE(cached(view, view.mediaItem(i))) << i;
}

class OpenGrid : public MediaGridView
{
public:
    using BaseMediaView::onThumbnailReady;
};

TEST_F(MediaViewTest, AnswersToTheServicesDeliveries)
{
    OpenGrid view;
    fill(view, 30);
    view.resize(400, 330);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    OpenGrid other;
    fill(other, 1);
    QPixmap picture(10, 10);
    BaseMediaItem *visible = view.mediaItem(0);
    BaseMediaItem *hidden = view.mediaItem(29);
    BaseMediaItem *failing = view.mediaItem(1);
    ASSERT_TRUE(visible->isInView());
    ASSERT_FALSE(hidden->isInView());

    EXPECT_FALSE(view.onThumbnailReady(nullptr, 0, &picture));
    EXPECT_FALSE(view.onThumbnailReady(other.mediaItem(0), 0, &picture)); // not one of its items
    EXPECT_TRUE(view.onThumbnailReady(visible, 0, &picture));
    EXPECT_FALSE(view.onThumbnailReady(hidden, 0, &picture));
    EXPECT_FALSE(visible->thumbnailFailed() || hidden->thumbnailFailed());
    EXPECT_FALSE(view.onThumbnailReady(failing, 0, nullptr));
    EXPECT_TRUE(failing->thumbnailFailed());
    EXPECT_EQ(view.requestThumbnail(failing), nullptr);
}

TEST_F(MediaViewTest, LayoutOfEachKind)
{
    MediaGridView grid;
    const LayoutParams &g = grid.layoutParams();
    EXPECT_EQ(g.mode, LayoutParams::GridLayout);
    EXPECT_FALSE(g.wheelZoom || g.rubberBandEnabled || g.toolTipsEnabled);
    EXPECT_EQ(g.zoomMin, 1.0);
    EXPECT_EQ(g.zoomMax, 1.0);
    EXPECT_EQ(g.spacing, 10);
    EXPECT_EQ(g.minHSpacing, 8);
    EXPECT_EQ(g.maxHSpacing, 8);
    EXPECT_TRUE(g.flag);
    EXPECT_EQ(g.cellWidth, 131);
    EXPECT_EQ(g.cellHeight, 152);
    EXPECT_EQ(grid.selectionMode(), QAdvancedView::SingleSelection);
    EXPECT_EQ(grid.zoom(), 1.0);

    MediaListView list;
    const LayoutParams &l = list.layoutParams();
    EXPECT_EQ(l.mode, LayoutParams::ListLayout);
    EXPECT_FALSE(l.wheelZoom || l.rubberBandEnabled || l.toolTipsEnabled || l.flag);
    EXPECT_EQ(l.orientation, 1);
    EXPECT_EQ(l.singleStep, 44);
    EXPECT_EQ(l.spacing, 0);
    EXPECT_EQ(l.cellWidth, 0);
    EXPECT_EQ(list.selectionMode(), QAdvancedView::SingleSelection);

    // Laid out: tiles in 131 x 152 cells 8 apart and 10 below each other;
    // rows right under each other at the pages' margins, the full-width rows
    // as wide as the view less 40.
    fill(grid, 6);
    grid.setViewMargins(10, 20, 10, 20);
    grid.resize(600, 500);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    EXPECT_EQ(grid.mediaItem(0)->rect(), QRect(10, 20, 131, 152));
    EXPECT_EQ(grid.mediaItem(1)->rect(), QRect(149, 20, 131, 152));
    EXPECT_EQ(grid.mediaItem(4)->rect(), QRect(10, 182, 131, 152));

    for (int i = 0; i < 3; ++i)
        list.insertItem(new MediaListViewItemEx(&list, make(MusicMedia, freshPath(QStringLiteral("s.mp3")))),
                        -1);
    list.setViewMargins(1, 1, 1, 1);
    list.resize(525, 300);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    EXPECT_EQ(list.mediaItem(0)->rect(), QRect(1, 1, 485, 50));
    EXPECT_EQ(list.mediaItem(2)->rect(), QRect(1, 101, 485, 50));
    list.resize(625, 300);
    EXPECT_EQ(list.mediaItem(2)->rect(), QRect(1, 101, 585, 50));
}

// What a screen reader is told, recorded while the platform's accessibility
// is switched on as a screen reader's bridge switches it on.
struct AccessibleEvents {
    static QList<QPair<QAccessible::Event, int>> &events()
    {
        static QList<QPair<QAccessible::Event, int>> recorded;
        return recorded;
    }
    // The name of the node each event named, found when it was sent, as the
    // bridge finds it: child indexes are only good until the view moves.
    static QList<QPair<QAccessible::Event, QString>> &named()
    {
        static QList<QPair<QAccessible::Event, QString>> recorded;
        return recorded;
    }
    static void record(QAccessibleEvent *event)
    {
        events().append({event->type(), event->child()});
        if (event->child() >= 0) {
            QAccessibleInterface *node = event->accessibleInterface();
            named().append({event->type(), node ? node->text(QAccessible::Name) : QStringLiteral("(none)")});
        }
    }
    static void clear()
    {
        events().clear();
        named().clear();
    }
    AccessibleEvents()
    {
        clear();
        m_previous = QAccessible::installUpdateHandler(&AccessibleEvents::record);
        platform()->setActive(true);
    }
    ~AccessibleEvents()
    {
        platform()->setActive(false);
        QAccessible::installUpdateHandler(m_previous);
    }
    static QPlatformAccessibility *platform()
    {
        QPlatformAccessibility *accessibility =
            QGuiApplicationPrivate::platformIntegration()->accessibility();
        EXPECT_NE(accessibility, nullptr);
        return accessibility;
    }
    bool saw(QAccessible::Event type, int child) const { return events().contains({type, child}); }
    QAccessible::UpdateHandler m_previous = nullptr;
};

TEST_F(MediaViewTest, ScreenReadersSeeEachItemAsANamedListItemInStepWithTheView)
{
    for (const bool asGrid : {true, false}) {
        SCOPED_TRACE(asGrid ? "grid" : "list");
        std::unique_ptr<BaseMediaView> view = newView(asGrid);
        fill(*view, 3, QStringLiteral("holiday"));
        view->resize(500, 400);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        AccessibleEvents recorder;

        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(view.get());
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->role(), QAccessible::List);
        ASSERT_GE(list->childCount(), 3);
        for (int i = 0; i < 3; ++i) {
            QAccessibleInterface *row = list->child(i);
            ASSERT_NE(row, nullptr) << i;
            EXPECT_EQ(row->role(), QAccessible::ListItem);
            EXPECT_EQ(row->text(QAccessible::Name), QStringLiteral("holiday%1").arg(i));
            EXPECT_EQ(row->parent(), list);
            EXPECT_EQ(list->indexOfChild(row), i);
            EXPECT_FALSE(row->state().selected);
            EXPECT_EQ(row->rect(), QRect(view->mapToGlobal(view->mediaItem(i)->rect().topLeft()),
                                         view->mediaItem(i)->rect().size()));
        }
        const QRect second = view->mediaItem(1)->rect();
        EXPECT_EQ(
            list->childAt(view->mapToGlobal(second.center()).x(), view->mapToGlobal(second.center()).y()),
            list->child(1));

        // A click selects and focuses the item, and the reader hears of it.
        QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, second.center());
        ASSERT_EQ(view->selectedIndexes(), QList<int>{1});
        EXPECT_TRUE(list->child(1)->state().selected);
        EXPECT_TRUE(list->child(1)->state().focused);
        EXPECT_FALSE(list->child(0)->state().selected);
        EXPECT_EQ(list->focusChild(), list->child(1));
        EXPECT_TRUE(recorder.saw(QAccessible::SelectionAdd, 1));
        EXPECT_TRUE(recorder.saw(QAccessible::Focus, 1));

        // An insert in front shifts the rows; each keeps its identity.
        QAccessibleInterface *wasFirst = list->child(0);
        BaseMediaItem *front =
            asGrid
                ? static_cast<BaseMediaItem *>(new MediaGridViewItem(
                      view.get(), make(PhotoMedia, freshPath(QStringLiteral("new.jpg")))))
                : new MediaListViewItem(view.get(), make(PhotoMedia, freshPath(QStringLiteral("new.jpg"))));
        view->insertItem(front, 0);
        EXPECT_TRUE(recorder.saw(QAccessible::ObjectCreated, 0));
        EXPECT_EQ(list->child(0)->text(QAccessible::Name), QLatin1String("new"));
        EXPECT_EQ(list->indexOfChild(wasFirst), 1);
        EXPECT_EQ(list->child(1), wasFirst);
        EXPECT_TRUE(list->child(2)->state().selected);

        // A removed item leaves the tree, and the rows close up.
        const int children = list->childCount();
        view->removeItem(view->mediaItem(1));
        EXPECT_TRUE(recorder.saw(QAccessible::ObjectDestroyed, 1));
        EXPECT_EQ(list->childCount(), children - 1);
        EXPECT_EQ(list->child(1)->text(QAccessible::Name), QLatin1String("holiday1"));
    }
}

TEST_F(MediaViewTest, ScreenReadersPressFocusAndToggleItemsThroughTheirActions)
{
    for (const bool asGrid : {true, false}) {
        SCOPED_TRACE(asGrid ? "grid" : "list");
        std::unique_ptr<BaseMediaView> view = newView(asGrid);
        fill(*view, 6, QStringLiteral("harbour"));
        view->resize(500, 400);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        AccessibleEvents recorder;
        QSignalSpy opened(view.get(), &BaseMediaView::itemDoubleClicked);

        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(view.get());
        ASSERT_NE(list, nullptr);
        QAccessibleInterface *row = list->child(2);
        ASSERT_NE(row, nullptr);
        QAccessibleActionInterface *actions = row->actionInterface();
        ASSERT_NE(actions, nullptr);
        const QStringList names = actions->actionNames();
        for (const QString &name :
             {QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::setFocusAction(),
              QAccessibleActionInterface::toggleAction()})
            EXPECT_TRUE(names.contains(name)) << name.toStdString();

        // Toggle selects the item alone, and again deselects it.
        view->setItemSelected(4, true);
        actions->doAction(QAccessibleActionInterface::toggleAction());
        EXPECT_EQ(view->selectedIndexes(), QList<int>{2});
        EXPECT_TRUE(row->state().selected);
        EXPECT_FALSE(list->child(4)->state().selected);
        EXPECT_TRUE(recorder.saw(QAccessible::SelectionAdd, 2));
        actions->doAction(QAccessibleActionInterface::toggleAction());
        EXPECT_TRUE(view->selectedIndexes().isEmpty());
        EXPECT_FALSE(row->state().selected);
        EXPECT_EQ(opened.count(), 0);

        // Focus makes it the item that keys act on.
        actions->doAction(QAccessibleActionInterface::setFocusAction());
        EXPECT_EQ(view->focusIndex(), 2);
        EXPECT_TRUE(view->mediaItem(2)->state() & QAdvancedItem::StateFocus);

        // Press opens it as a double click does: selected, and reported once.
        QAccessibleActionInterface *fifth = list->child(5)->actionInterface();
        ASSERT_NE(fifth, nullptr);
        fifth->doAction(QAccessibleActionInterface::pressAction());
        ASSERT_EQ(opened.count(), 1);
        EXPECT_EQ(opened.at(0).at(0).value<PlayListItem *>(),
                  static_cast<PlayListItem *>(view->mediaItem(5)));
        EXPECT_EQ(view->selectedIndexes(), QList<int>{5});
        EXPECT_EQ(view->current(), nullptr); // opening does not make it current
    }
}

// The children a reader must be given: the items laid out in sight, in
// their order, with the focus item in its place wherever it is.
QList<int> childrenInSight(const QAdvancedView &view)
{
    QList<int> items;
    for (int i = 0; i < view.count(); ++i)
        if (view.item(i)->isInView() || i == view.focusIndex())
            items.append(i);
    return items;
}

// The list's tree against the items it must give: every question a reader
// asks agrees on which item a child is.
void expectChildren(QAccessibleInterface *list, BaseMediaView &view)
{
    const QList<int> items = childrenInSight(view);
    ASSERT_FALSE(items.isEmpty());
    ASSERT_GE(list->childCount(), items.size());
    for (int i = 0; i < items.size(); ++i) {
        QAccessibleInterface *row = list->child(i);
        ASSERT_NE(row, nullptr) << i;
        EXPECT_EQ(row->role(), QAccessible::ListItem) << i;
        EXPECT_EQ(row->text(QAccessible::Name), view.mediaItem(items.at(i))->text()) << i;
        EXPECT_EQ(list->indexOfChild(row), i);
        EXPECT_EQ(row->parent(), list);
    }
    // After the items come the view's own widgets only.
    for (int i = int(items.size()); i < list->childCount(); ++i) {
        ASSERT_NE(list->child(i), nullptr) << i;
        EXPECT_NE(list->child(i)->object(), nullptr) << i;
        EXPECT_EQ(list->indexOfChild(list->child(i)), i);
    }
    EXPECT_LE(list->childCount(), items.size() + 2);
    // The pointer finds the same child as the index.
    const int middle = items.at(items.size() / 2);
    if (view.item(middle)->isInView()) {
        const QPoint centre = view.mapToGlobal(view.mediaItem(middle)->rect().center());
        EXPECT_EQ(list->childAt(centre.x(), centre.y()), list->child(int(items.size() / 2)));
    }
    if (view.hasFocus() && view.focusIndex() >= 0) {
        EXPECT_EQ(list->focusChild(), list->child(int(items.indexOf(view.focusIndex()))));
    }
}

TEST_F(MediaViewTest, ALongListGivesReadersTheItemsInSightAndTheFocusItem)
{
    constexpr int kItems = 2000;
    for (const bool asGrid : {true, false}) {
        SCOPED_TRACE(asGrid ? "grid" : "list");
        std::unique_ptr<BaseMediaView> view = newView(asGrid);
        fill(*view, kItems, QStringLiteral("dune"));
        view->resize(500, 400);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        view->setFocus();
        const int nodesBefore = AdvancedViewAccessibility::itemNodeCount();
        AccessibleEvents recorder;
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(view.get());
        ASSERT_NE(list, nullptr);
        QScrollBar *bar = view->scrollBar();
        ASSERT_NE(bar, nullptr);
        ASSERT_GT(bar->maximum(), 0);

        // Each step, whether it changes the children, and what a reader is
        // then told of an item it names (-1: none).
        const struct {
            const char *name;
            std::function<void()> act;
            bool childrenChange;
            QAccessible::Event told;
            int item;
        } steps[] = {
            {"at the top", [] {}, false, QAccessible::InvalidEvent, -1},
            {"scroll bar to the middle", [&] { bar->setValue(bar->maximum() / 2); }, true,
             QAccessible::InvalidEvent, -1},
            {"focus on an item above the view", [&] { view->setFocusItem(3, Qt::OtherFocusReason); }, true,
             QAccessible::Focus, 3},
            // Selecting makes it the focus item: the one above leaves.
            {"an item in sight selected", [&] { view->setItemSelected(view->visibleIndexes().at(2), true); },
             true, QAccessible::SelectionAdd, -2},
            {"an item out of sight toggled", [&] { view->toggleItemSelection(kItems - 5); }, false,
             QAccessible::InvalidEvent, -1},
            {"End", [&] { QTest::keyClick(view.get(), Qt::Key_End); }, true, QAccessible::Focus, kItems - 1},
            {"Home", [&] { QTest::keyClick(view.get(), Qt::Key_Home); }, true, QAccessible::Focus, 0},
        };
        for (const auto &step : steps) {
            SCOPED_TRACE(step.name);
            const int selectedItem = view->visibleIndexes().value(2, -1);
            AccessibleEvents::clear();
            step.act();
            expectChildren(list, *view);
            const int reorders = int(
                std::count_if(AccessibleEvents::events().cbegin(), AccessibleEvents::events().cend(),
                              [](const auto &event) { return event.first == QAccessible::ObjectReorder; }));
            if (step.childrenChange) {
                EXPECT_GE(reorders, 1);
            } else {
                EXPECT_EQ(reorders, 0);
            }
            // Every event that names a child named an exposed item then.
            for (const auto &event : std::as_const(AccessibleEvents::named()))
                EXPECT_NE(event.second, QLatin1String("(none)")) << event.first;
            if (step.told != QAccessible::InvalidEvent) {
                const int item = step.item == -2 ? selectedItem : step.item;
                EXPECT_TRUE(AccessibleEvents::named().contains({step.told, view->mediaItem(item)->text()}))
                    << item;
            }
        }
        // An item out of sight was selected without a word naming it.
        EXPECT_TRUE(view->item(kItems - 5)->state() & QAdvancedItem::StateSelected);
        AccessibleEvents::clear();
        view->toggleItemSelection(kItems - 5);
        EXPECT_FALSE(view->item(kItems - 5)->state() & QAdvancedItem::StateSelected);
        EXPECT_TRUE(AccessibleEvents::events().isEmpty());

        // A removed focus item out of sight is told of while it is a child;
        // the item before it takes its place, which changes the children
        // even where the view is not laid out again.
        bar->setValue(bar->maximum() / 2);
        view->setFocusItem(3, Qt::OtherFocusReason);
        const QString removed = view->mediaItem(3)->text();
        AccessibleEvents::clear();
        static_cast<QAdvancedView *>(view.get())->removeItem(3, false, true);
        EXPECT_EQ(view->focusIndex(), 2);
        expectChildren(list, *view);
        EXPECT_TRUE(AccessibleEvents::named().contains({QAccessible::ObjectDestroyed, removed}));
        EXPECT_TRUE(AccessibleEvents::events().contains({QAccessible::ObjectReorder, -1}));
        view->updateScrollRange(true, false);
        QTest::keyClick(view.get(), Qt::Key_Home);

        // A scroll through the whole list a page at a time, with a reader
        // reading the children after each, makes nodes for the items it
        // sees only, and the children stay a page long.
        for (int value = 0; value <= bar->maximum(); value += std::max(1, bar->maximum() / 25)) {
            bar->setValue(value);
            ASSERT_LE(list->childCount(), int(view->visibleIndexes().size()) + 3) << value;
        }
        EXPECT_LT(AdvancedViewAccessibility::itemNodeCount() - nodesBefore, kItems / 2);
    }
}

TEST_F(MediaViewTest, ItemNodesAreMadeOnlyForTheItemsAReaderAsksForOrIsToldOf)
{
    constexpr int kItems = 10000;
    const int before = AdvancedViewAccessibility::itemNodeCount();
    MediaGridView view;
    view.resize(500, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    AccessibleEvents recorder;
    const auto made = [&] { return AdvancedViewAccessibility::itemNodeCount() - before; };

    // A page filled at once, and items added out of sight, make no node.
    fill(view, kItems);
    EXPECT_EQ(made(), 0);
    view.insertItem(new MediaGridViewItem(&view, make(PhotoMedia, freshPath(QStringLiteral("late.jpg")))),
                    -1);
    EXPECT_EQ(made(), 0);
    // An item added in sight is announced, with the one node that takes.
    view.insertItem(new MediaGridViewItem(&view, make(PhotoMedia, freshPath(QStringLiteral("front.jpg")))),
                    0);
    EXPECT_TRUE(recorder.saw(QAccessible::ObjectCreated, 0));
    EXPECT_EQ(made(), 1);

    // A walk as a reader's search makes one node per item it visits, and a
    // second walk none; the items it visits are those in sight.
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(list, nullptr);
    const int exposed = int(view.visibleIndexes().size());
    ASSERT_GT(exposed, 0);
    ASSERT_LT(exposed, 100);
    ASSERT_GE(list->childCount(), exposed);
    ASSERT_LE(list->childCount(), exposed + 2); // and the scroll bar's frame
    EXPECT_EQ(made(), 1);
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < exposed; ++i) {
            QAccessibleInterface *row = list->child(i);
            ASSERT_NE(row, nullptr) << i;
            ASSERT_EQ(list->indexOfChild(row), i);
            ASSERT_EQ(row->parent(), list);
            ASSERT_EQ(row->role(), QAccessible::ListItem);
            ASSERT_FALSE(row->text(QAccessible::Name).isEmpty());
            ASSERT_NE(row->actionInterface(), nullptr);
        }
        EXPECT_EQ(made(), exposed) << pass;
    }

    // Clearing drops every node, and makes none for the items that go.
    view.clear();
    EXPECT_EQ(made(), 0);
    fill(view, 3, QStringLiteral("after"));
    // The children are the items laid out, as the view lays them out shown.
    view.updateScrollRange(true, false);
    EXPECT_EQ(list->child(0)->text(QAccessible::Name), QLatin1String("after0"));
    EXPECT_EQ(made(), 1);
}

TEST_F(MediaViewTest, TypeInformationAnswersForTheViewsInterfaces)
{
    MediaListView view;
    QObject *object = &view;
    EXPECT_NE(object->qt_metacast("BaseMediaView"), nullptr);
    EXPECT_EQ(object->qt_metacast("PlayList"), static_cast<void *>(static_cast<PlayList *>(&view)));
    EXPECT_NE(object->qt_metacast("ThumbnailListener"), nullptr);
}

} // namespace
