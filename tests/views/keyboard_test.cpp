// The item views of the real window on a real X server (Xvfb), driven by
// real pointer and key events (xdotool) as a keyboard user drives them: the
// library's grid and list and the player page's play list take the arrows,
// Home, End, Page Up and Page Down, which move the focus item (framed, and
// scrolled into sight); Space toggles its selection and Enter opens it as a
// double click does.

#include "appmodule.h"
#include "basemediaitem.h"
#include "mainpageview.h"
#include "mainplayerview.h"
#include "mainwindowview.h"
#include "mediagridview.h"
#include "mediainfo.h"
#include "medialistview.h"
#include "ui_mainpageview.h"

#include "netns.h"
#include "shelltestenv.h"
#include "windowlan.h"
#include "xdopointer.h"

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace
{

using namespace windowlan;

// The window starts the stack: its ports and traffic stay in a network of
// this program's own. The X server is reached through its socket file.
const bool kPrivateNetwork = velto::test::EnterPrivateNetwork();
constexpr int kWaitMs = 30000;
constexpr int kPhotos = 14;

bool xdo(const QStringList &args)
{
    return run(QStringLiteral("xdotool"), args);
}

// A real click at the middle of the view's item.
bool clickItem(QAdvancedView *view, int index)
{
    const QPoint g = view->mapToGlobal(view->item(index)->rect().center());
    return xdo(velto::test::ClickAt(g));
}

bool key(const char *name)
{
    return xdo({QStringLiteral("key"), QLatin1String(name)});
}

int columnsOf(QAdvancedView *view)
{
    int columns = 0;
    while (columns < view->count() && view->item(columns)->rect().top() == view->item(0)->rect().top())
        ++columns;
    return columns;
}

QString pathOf(PlayListItem *item)
{
    return item && item->mediaInfo() ? item->mediaInfo()->path() : QString();
}

// One key and the focus item it must lead to. A key that must not move the
// focus is followed by one that does, so that a wrong move shows.
struct Step {
    const char *key;
    int focus;
};

void press(QAdvancedView *view, const std::vector<Step> &steps)
{
    for (const Step &step : steps) {
        SCOPED_TRACE(step.key);
        ASSERT_TRUE(key(step.key));
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->focusIndex() == step.focus; }, kWaitMs))
            << "focus at " << view->focusIndex() << ", expected " << step.focus;
        // The focus item is wholly in sight and framed in the highlight colour.
        QAdvancedItem *focused = view->item(step.focus);
        EXPECT_TRUE(focused->isInView());
        EXPECT_TRUE(view->rect().contains(focused->geometry())) << step.focus;
        // Its left side lies on the item's edge, or in a grid in the gap
        // before the tile, clear of the tile's name.
        const QImage shot = view->grab().toImage();
        const QRect r = focused->geometry();
        const int gap = view->layoutParams().hSpacing;
        bool framed = false;
        for (int x = std::max(0, r.left() - gap); x <= r.left() + 1; ++x)
            framed =
                framed || shot.pixelColor(x, r.center().y()) == view->palette().color(QPalette::Highlight);
        EXPECT_TRUE(framed) << step.focus;
    }
}

TEST(ItemViewKeys, LibraryGridListAndPlayListMoveSelectAndOpenByKeys)
{
    ASSERT_TRUE(kPrivateNetwork);
    ASSERT_TRUE(run(QStringLiteral("xdotool"), {QStringLiteral("version")})) << "xdotool is not installed";
    shelltest::enterProgram();

    QTemporaryDir dir;
    QStringList photos;
    for (int i = 0; i < kPhotos; ++i) {
        photos.append(dir.filePath(QStringLiteral("Shore%1.jpg").arg(i, 2, 10, QLatin1Char('0'))));
        QImage photo(320, 240, QImage::Format_RGB32);
        photo.fill(QColor(40 + i * 10, 120, 200 - i * 10));
        ASSERT_TRUE(photo.save(photos.last()));
    }

    AppModule module;
    ASSERT_TRUE(module.init());
    MainWindowView window;
    window.move(0, 0);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto *library = qobject_cast<MainPageView *>(window.libraryPage());
    MainPlayerView *player = window.playerView();
    ASSERT_TRUE(library && player);

    shelltest::onceModal<QFileDialog>([&](QFileDialog *dialog) {
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        edit->setText(QLatin1Char('"') + photos.join(QStringLiteral("\" \"")) + QLatin1Char('"'));
        static_cast<QDialog *>(dialog)->accept();
    });
    library->form()->importBtn->click();
    MediaGridView *grid = library->gridView(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->count() == kPhotos; }, kWaitMs)) << grid->count();
    QCoreApplication::processEvents();

    // --- the library's grid ---------------------------------------------------
    const int columns = columnsOf(grid);
    ASSERT_GE(columns, 3);
    ASSERT_LT(columns, kPhotos);
    ASSERT_TRUE(clickItem(grid, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->focusIndex() == 0 && grid->hasFocus(); }, kWaitMs));
    EXPECT_EQ(grid->selectedIndexes(), QList<int>{0});
    press(grid, {{"Right", 1},
                 {"Down", 1 + columns},
                 {"Left", columns},
                 {"Up", 0},
                 {"Up", 0},
                 {"Right", 1},
                 {"End", kPhotos - 1},
                 {"Home", 0},
                 {"Page_Down", kPhotos - 1},
                 {"Page_Up", (kPhotos - 1) % columns}});
    if (HasFatalFailure())
        return;
    // The keys moved the focus, not the selection; Space toggles it.
    EXPECT_EQ(grid->selectedIndexes(), QList<int>{0});
    press(grid, {{"Home", 0}});
    ASSERT_TRUE(key("space"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->selectedIndexes().isEmpty(); }, kWaitMs));
    press(grid, {{"Right", 1}, {"Right", 2}});
    ASSERT_TRUE(key("space"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->selectedIndexes() == QList<int>{2}; }, kWaitMs));
    // Enter opens the focus item on the player page, as a double click does.
    const QString third = pathOf(grid->mediaItem(2));
    ASSERT_TRUE(key("Return"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.stackedWidget()->currentWidget() == player; }, kWaitMs));
    EXPECT_EQ(pathOf(player->currentItem()), third);

    // --- the player page's play list -----------------------------------------
    auto *playList = qobject_cast<BaseMediaView *>(player->playListStack()->currentWidget());
    ASSERT_NE(playList, nullptr);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return playList->isVisible() && playList->count() == kPhotos; }, kWaitMs));
    QSignalSpy opened(playList, &BaseMediaView::itemDoubleClicked);
    // The play list shows the opened item: start from an item wholly in sight.
    int s0 = -1;
    for (int index : playList->visibleIndexes())
        if (s0 < 0 && playList->rect().contains(playList->item(index)->geometry()))
            s0 = index;
    ASSERT_GE(s0, 0);
    ASSERT_LT(s0, kPhotos - 2);
    ASSERT_TRUE(clickItem(playList, s0));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return playList->focusIndex() == s0 && playList->hasFocus(); }, kWaitMs));
    const bool oneColumn = columnsOf(playList) == 1;
    press(playList, oneColumn ? std::vector<Step>{{"Down", s0 + 1}, {"Down", s0 + 2}, {"Up", s0 + 1}}
                              : std::vector<Step>{{"Right", s0 + 1}, {"Right", s0 + 2}, {"Left", s0 + 1}});
    if (HasFatalFailure())
        return;
    press(playList, {{"End", kPhotos - 1}});
    const QString last = pathOf(playList->mediaItem(kPhotos - 1));
    ASSERT_TRUE(key("Return"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pathOf(player->currentItem()) == last; }, kWaitMs));
    EXPECT_EQ(opened.count(), 1);
    EXPECT_EQ(playList->selectedIndexes(), QList<int>{kPhotos - 1});

    // --- the library's list ---------------------------------------------------
    window.stackedWidget()->setCurrentWidget(library);
    library->form()->listBtn->click();
    MediaListView *list = library->listView(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible() && list->count() == kPhotos; }, kWaitMs));
    QCoreApplication::processEvents();
    QSignalSpy listOpened(list, &BaseMediaView::itemDoubleClicked);
    ASSERT_TRUE(clickItem(list, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->focusIndex() == 0 && list->hasFocus(); }, kWaitMs));
    // Right and Left do not move along a column.
    press(list, {{"Right", 0}, {"Down", 1}, {"Left", 1}, {"Down", 2}, {"End", kPhotos - 1}});
    if (HasFatalFailure())
        return;
    const bool scrolls = list->scrollBar() && list->scrollBar()->maximum() > 0;
    if (scrolls) {
        EXPECT_EQ(list->scrollBar()->value(), list->scrollBar()->maximum());
    }
    ASSERT_TRUE(key("Page_Up"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->focusIndex() < kPhotos - 1; }, kWaitMs));
    press(list, {{"Home", 0}});
    EXPECT_EQ(list->scrollBar()->value(), 0);
    ASSERT_TRUE(key("Return"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return listOpened.count() == 1; }, kWaitMs));
    EXPECT_EQ(listOpened.at(0).at(0).value<PlayListItem *>(),
              static_cast<PlayListItem *>(list->mediaItem(0)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.stackedWidget()->currentWidget() == player; }, kWaitMs));
    EXPECT_EQ(pathOf(player->currentItem()), photos.first());
}

} // namespace
