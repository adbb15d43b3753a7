// The bookmark, history and home-page popups on a private Velto.db and
// settings file, with the stored rows read back by the sqlite3 tool.

#include "appmodule.h"
#include "favoritedialog.h"
#include "historydialog.h"
#include "htmliteminfo.h"
#include "chtmlpageitem.h"
#include "utilities.h"
#include "websettingdialog.h"

#include "librarytestenv.h"
#include "netns.h"
#include "shelltestenv.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{

// Drives the three dialogs directly, without a browser page around them: the tests call the slots
// and click the real buttons that a user's actions would reach, then compare what the widgets show
// with what the module or the database holds. The fixture gives every test a new module on an
// emptied data folder, so no test sees another's pages or settings. Calls that open a modal dialog
// block until it closes, so the reaction is armed first through whenModal and runs inside the
// dialog's own loop. The network is entered while statics are initialised, before main runs.
const bool kPrivateNetwork = velto::test::EnterPrivateNetwork();

using librarytest::sqlite;

// Acts on the modal dialog that the next call opens, from inside its loop.
void whenModal(std::function<void(QWidget *)> act)
{
    // Must be armed before the blocking call. If no dialog appears, the timer keeps polling and
    // takes the next modal one instead, so pair each use with exactly one dialog.
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            // Stopped before act runs, because act may spin the event loop and a further tick
            // would act twice. The timer is inside its own signal here, hence deleteLater rather
            // than delete.
            timer->stop();
            timer->deleteLater();
            act(modal);
        }
    });
    timer->start(10);
}

class PopupsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { shelltest::app(); }

    void SetUp() override
    {
        // Emptied before the module exists, so that the database is not removed from under an open
        // connection.
        QDir(appDataFolder()).removeRecursively();
        hub = std::make_unique<AppModule>();
        ASSERT_NE(hub->database(), nullptr);
        ASSERT_TRUE(hub->init());
        dbPath = appDataFolder() + QStringLiteral("/Velto.db");
    }

    // Dialogs are locals of the test bodies and are gone by now, so the module outlives them.
    void TearDown() override { hub.reset(); }

    // Top row first. The cast is unchecked: the list may hold nothing but CHtmlPageItem rows.
    static QStringList urls(QListWidget *list)
    {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << static_cast<CHtmlPageItem *>(list->item(i))->url;
        return out;
    }

    // Goes straight to the slot, so a page can be added even while the add button is disabled.
    static void add(HtmlPageListDialog &dialog, const QString &url,
                    const QString &title = QStringLiteral("t"))
    {
        dialog.onHtmlPageAdded(new HtmlItemInfo(url, title));
    }

    static QString page(int n) { return QStringLiteral("http://192.0.2.1/%1").arg(n); }

    // Newest first, as the lists show them; id decides between rows stored with the same addTime.
    // Spaces replace the line breaks so that the result compares with a joined list of URLs.
    QString stored(const char *table) const
    {
        return sqlite(dbPath, QStringLiteral("SELECT url FROM %1 ORDER BY addTime DESC, id DESC").arg(table))
            .replace(QLatin1Char('\n'), QLatin1Char(' '));
    }

    std::unique_ptr<AppModule> hub;
    QString dbPath;
};

TEST_F(PopupsTest, BookmarksStopAtTheLimitAndDeleteAsksFirst)
{
    FavoriteDialog favorites(nullptr);
    for (int i = 1; i <= 10; ++i) {
        // Checked before each add: the button is enabled with 0 to 9 pages stored and goes off
        // with the tenth.
        EXPECT_TRUE(favorites.addToFavoriteBtn->isEnabled()) << i;
        add(favorites, page(i));
    }
    EXPECT_FALSE(favorites.addToFavoriteBtn->isEnabled());
    EXPECT_EQ(sqlite(dbPath, QStringLiteral("SELECT count(*) FROM FavoriteClip")), QStringLiteral("10"));
    EXPECT_EQ(urls(favorites.favoriteListWidget).first(), page(10));

    // A stored page moves to the top instead of taking a second row.
    add(favorites, page(3), QStringLiteral("again"));
    EXPECT_EQ(urls(favorites.favoriteListWidget).first(), page(3));
    EXPECT_EQ(favorites.favoriteListWidget->count(), 10);
    EXPECT_EQ(sqlite(dbPath, QStringLiteral("SELECT count(*) FROM FavoriteClip WHERE url='%1'").arg(page(3))),
              QStringLiteral("1"));

    // The button's object name is its row number. Look it up anew for each click, since a delete
    // rebuilds the rows and leaves older pointers dangling.
    auto deleteButton = [&](int row) {
        return favorites.favoriteListWidget->itemWidget(favorites.favoriteListWidget->item(row))
            ->findChild<QPushButton *>(QString::number(row));
    };
    const QString before = stored("FavoriteClip");
    // Refusing the question must leave the table, the list and the full state as they were.
    whenModal([](QWidget *ask) { static_cast<QDialog *>(ask)->reject(); });
    deleteButton(1)->click();
    EXPECT_EQ(stored("FavoriteClip"), before);
    EXPECT_EQ(favorites.favoriteListWidget->count(), 10);
    EXPECT_FALSE(favorites.addToFavoriteBtn->isEnabled());

    // After page 3 moved up the order is 3, 10, 9, 8 and so on, so row 1 is page 10.
    const QString second = urls(favorites.favoriteListWidget).at(1);
    whenModal([](QWidget *ask) { static_cast<QDialog *>(ask)->accept(); });
    deleteButton(1)->click();
    EXPECT_EQ(favorites.favoriteListWidget->count(), 9);
    EXPECT_FALSE(urls(favorites.favoriteListWidget).contains(second));
    // The trailing space ends the match at a whole URL. It would be there if the row had survived,
    // because that row was not the last.
    EXPECT_FALSE(stored("FavoriteClip").contains(second + QLatin1Char(' ')));
    EXPECT_TRUE(favorites.addToFavoriteBtn->isEnabled());
    // Rebuilt whole: each delete button still names its row.
    for (int row = 0; row < favorites.favoriteListWidget->count(); ++row)
        EXPECT_NE(deleteButton(row), nullptr) << row;
}

TEST_F(PopupsTest, FullHistoryDropsItsOldestAndDeletesAtOnce)
{
    HistoryDialog history(nullptr);
    // Eleven pages against a limit of ten: page 1 falls out and 11 down to 2 remain.
    for (int i = 1; i <= 11; ++i)
        add(history, page(i));
    const QStringList shown = urls(history.historyListWidget);
    ASSERT_EQ(shown.size(), 10);
    EXPECT_EQ(shown.first(), page(11));
    // A string list compares whole entries, so page 1 is not mistaken for the start of page 10.
    EXPECT_FALSE(shown.contains(page(1)));
    EXPECT_EQ(stored("HistoryClip"), shown.join(QLatin1Char(' ')));

    // No question: the row goes at once.
    auto *remove = history.historyListWidget->itemWidget(history.historyListWidget->item(0))
                       ->findChild<QPushButton *>(QStringLiteral("0"));
    ASSERT_NE(remove, nullptr);
    remove->click();
    EXPECT_EQ(history.historyListWidget->count(), 9);
    EXPECT_FALSE(stored("HistoryClip").contains(page(11)));
}

TEST_F(PopupsTest, LongTitlesAreCutOnlyOnScreen)
{
    HistoryDialog history(nullptr);
    const QString title = QString(200, QLatin1Char('W'));
    add(history, page(1), title);
    auto *item = static_cast<CHtmlPageItem *>(history.historyListWidget->item(0));
    ASSERT_NE(item, nullptr);
    const QString shown = item->titleLabel->text();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
    // Measured in the label's own font, as the number of letters that fit depends on it.
    EXPECT_LE(QFontMetrics(item->titleLabel->font()).horizontalAdvance(shown),
              HtmlPageListDialog::kTitleWidth);
    // The ellipsis belongs to the label alone; the item and the table keep all 200 letters.
    EXPECT_EQ(item->title, title);
    EXPECT_EQ(sqlite(dbPath, QStringLiteral("SELECT title FROM HistoryClip")), title);
}

TEST_F(PopupsTest, ClickingARowHidesThePopupBeforeNavigating)
{
    FavoriteDialog favorites(nullptr);
    add(favorites, page(1));
    add(favorites, page(2));
    QStringList order;
    QObject::connect(&favorites, &HtmlPageListDialog::sigDialogHide, &favorites,
                     [&] { order << QStringLiteral("hide"); });
    // Records the popup's state at the moment of the signal: navigating too early would add an
    // entry starting with "visible ".
    QObject::connect(&favorites, &HtmlPageListDialog::sigNavigate, &favorites, [&](const QString &url) {
        order << (favorites.isVisible() ? QStringLiteral("visible ") : QString()) + url;
    });
    // The newest page is on top, so row 1 is page 1.
    whenModal(
        [&](QWidget *) { favorites.onClickListWidget(favorites.favoriteListWidget->model()->index(1, 0)); });
    favorites.onShow();
    EXPECT_EQ(order, (QStringList{QStringLiteral("hide"), page(1)}));
}

TEST_F(PopupsTest, HomePageSetting)
{
    struct Row {
        const char *name;
        QString stored; // before the popup opens; null: never set
        QString typed;  // null: left as shown
        bool ok;
        QString shown;
        QString after;
    };
    const QString longText = QString(3000, QLatin1Char('a'));
    const Row rows[] = {
        {"never set shows and stores the blank page", QString(), QString(), true,
         QStringLiteral("about:blank"), QStringLiteral("about:blank")},
        {"OK stores what was typed", QStringLiteral("http://a"), QStringLiteral("http://b"), true,
         QStringLiteral("http://a"), QStringLiteral("http://b")},
        {"Cancel leaves the setting", QStringLiteral("http://a"), QStringLiteral("http://b"), false,
         QStringLiteral("http://a"), QStringLiteral("http://a")},
        {"an empty setting shows the blank page", QStringLiteral(""), QStringLiteral(""), true,
         QStringLiteral("about:blank"), QStringLiteral("")},
        {"at most 2047 characters", QStringLiteral("x"), longText, true, QStringLiteral("x"),
         longText.left(2047)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one module and a null value does not clear the setting, so the never-set
        // row has to stay first.
        if (!row.stored.isNull())
            hub->setHomePage(row.stored);
        WebSettingDialog setting(nullptr);
        QString shown;
        QSignalSpy hidden(&setting, &WebSettingDialog::sigDialogHide);
        // The line is read before typing changes it, and the checks wait until onShow returns,
        // when OK or Cancel has taken effect.
        whenModal([&](QWidget *) {
            shown = setting.homePageLineEdit->text();
            if (!row.typed.isNull()) {
                setting.homePageLineEdit->clear();
                QTest::keyClicks(setting.homePageLineEdit, row.typed);
            }
            (row.ok ? setting.okBtn : setting.cancelBtn)->click();
        });
        setting.onShow();
        EXPECT_EQ(shown, row.shown);
        EXPECT_EQ(hub->homePage(), row.after);
        // OK and Cancel must both announce the closing, and just once.
        EXPECT_EQ(hidden.count(), 1);
    }
}

TEST_F(PopupsTest, UseCurrentPageFillsTheLineButStoresNothing)
{
    hub->setHomePage(QStringLiteral("http://kept"));
    WebSettingDialog setting(nullptr);
    // Plays the browser page, which answers the popup's request with its address. The connection
    // is direct, so the line is filled by the time click() returns.
    QObject::connect(&setting, &WebSettingDialog::sigUseCurBtnClick, &setting,
                     [&] { setting.onGetCurUrlRet(QStringLiteral("http://current")); });
    QString line;
    whenModal([&](QWidget *) {
        setting.useCurPageBtn->click();
        line = setting.homePageLineEdit->text();
        setting.cancelBtn->click();
    });
    setting.onShow();
    EXPECT_EQ(line, QStringLiteral("http://current"));
    EXPECT_EQ(hub->homePage(), QStringLiteral("http://kept"));
}

} // namespace
