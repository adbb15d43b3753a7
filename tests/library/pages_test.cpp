// Favourites and history in the media database: the limit, one row per
// address in any letter case, removal, and rows that outlive the program.
#include "htmliteminfo.h"
#include "utilities.h"
#include "zepdb.h"

#include "librarytestenv.h"
#include "shelltestenv.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

using librarytest::sqlite;

// The two stores are one set of operations on two tables.
struct Store {
    // Spliced unquoted into the raw SQL of the tests, and also used as the test name suffix.
    const char *table;
    bool (ZEPDB::*add)(const QList<HtmlItemInfo *> &, int, qint64);
    bool (ZEPDB::*remove)(const QList<HtmlItemInfo *> &);
    bool (ZEPDB::*list)(QList<HtmlItemInfo *> &);
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Store.
// Without it a failing parameter would be shown as raw bytes.
void PrintTo(const Store &store, std::ostream *out)
{
    *out << store.table;
}

const Store kStores[] = {
    {"FavoriteClip", &ZEPDB::addFavorite, &ZEPDB::removeFavorites, &ZEPDB::favorites},
    {"HistoryClip", &ZEPDB::addHistory, &ZEPDB::removeHistories, &ZEPDB::histories},
};

// Runs every test once per entry of kStores. The helpers reach the store under test through
// GetParam(), so a test body names no particular one.
class PagesTest : public ::testing::TestWithParam<Store>
{
protected:
    static void SetUpTestSuite() { shelltest::app(); }
    void SetUp() override
    {
        // Must come before reopen(): the tests count rows from an empty store, and rows of an
        // earlier test would break that.
        QDir(appDataFolder()).removeRecursively();
        reopen();
    }
    void TearDown() override { close(); }

    void close()
    {
        // db is still null when SetUp() calls reopen() for the first time.
        if (db)
            db->close();
        db.reset();
    }
    void reopen()
    {
        // The old connection goes before the new one opens, so what a test reads afterwards can't
        // come from the old object's memory.
        close();
        db = std::make_unique<ZEPDB>();
        // A failed ASSERT here leaves only reopen(); the calling test carries on.
        ASSERT_TRUE(db->open());
        ASSERT_TRUE(db->createTables());
    }

    bool add(const QString &url, const QString &title, qint64 time, int limit = 10)
    {
        // The item lives on the stack and is passed by address, so it is gone once add() returns.
        HtmlItemInfo item(url, title);
        // unique_ptr has no ->* operator, hence the dereference before the member pointer is
        // applied.
        return ((*db).*GetParam().add)({&item}, limit, time);
    }
    bool addAll(const QList<HtmlItemInfo *> &items, qint64 time, int limit = 10)
    {
        return ((*db).*GetParam().add)(items, limit, time);
    }
    // "url|title" per page, newest first.
    QStringList pages()
    {
        QList<HtmlItemInfo *> items;
        EXPECT_TRUE(((*db).*GetParam().list)(items));
        QStringList out;
        for (HtmlItemInfo *item : items)
            out << item->url() + QLatin1Char('|') + item->title();
        // The listing hands over heap items that the caller must delete.
        qDeleteAll(items);
        return out;
    }
    QString rows(const QString &columns)
    {
        // Reads the table by SQL, past the listing call. Ordering by id shows the order of
        // insertion, whereas pages() goes by time.
        return sqlite(
            db->databasePath(),
            QStringLiteral("SELECT %1 FROM %2 ORDER BY id").arg(columns, QLatin1String(GetParam().table)));
    }

    std::unique_ptr<ZEPDB> db;
};

QString page(int n)
{
    return QStringLiteral("http://example.com/%1").arg(n);
}

TEST_P(PagesTest, TheLimitPushesOutTheOldestPage)
{
    EXPECT_TRUE(pages().isEmpty());
    // Times run from 1001 to 1011. The eleventh add exceeds the default limit of 10, so page 1
    // goes and pages 11 to 2 remain.
    for (int n = 1; n <= 11; ++n)
        ASSERT_TRUE(add(page(n), QStringLiteral("Page %1").arg(n), 1000 + n));
    const QStringList listed = pages();
    ASSERT_EQ(listed.size(), 10);
    EXPECT_EQ(listed.first(), page(11) + QStringLiteral("|Page 11"));
    EXPECT_EQ(listed.last(), page(2) + QStringLiteral("|Page 2"));

    // Over the limit already: one page goes for each that comes.
    for (int n = 12; n <= 13; ++n)
        ASSERT_TRUE(add(page(n), QString(), 2000 + n, 20));
    // The limit of 20 let both pages in without a removal: 10 + 2 = 12.
    ASSERT_EQ(pages().size(), 12);
    // A page without a title is stored all the same.
    EXPECT_EQ(sqlite(db->databasePath(), QStringLiteral("SELECT typeof(title), typeof(reserved1) FROM %1 "
                                                        "WHERE url = '%2'")
                                             .arg(QLatin1String(GetParam().table), page(12))),
              QStringLiteral("text|text"));
    // Back to a limit of 10 with 12 rows stored: page 2, the oldest at 1002, makes room for page
    // 14 and the count stays at 12.
    ASSERT_TRUE(add(page(14), QString(), 3000));
    EXPECT_EQ(pages().size(), 12);
    // The bar ends the address, so a longer number starting with 2 could not match.
    EXPECT_FALSE(pages().join(QLatin1Char(' ')).contains(page(2) + QLatin1Char('|')));
}

TEST_P(PagesTest, OneRowPerAddressInAnyLetterCase)
{
    ASSERT_TRUE(add(QStringLiteral("http://Example.com/Path"), QStringLiteral("old"), 100));
    ASSERT_TRUE(add(page(1), QStringLiteral("other"), 200));
    ASSERT_TRUE(add(QStringLiteral("HTTP://EXAMPLE.COM/PATH"), QStringLiteral("new"), 300));
    EXPECT_EQ(pages(), (QStringList{"HTTP://EXAMPLE.COM/PATH|new", page(1) + "|other"}));
    // The re-added page now comes after the other one by id, so its row was replaced by a new one,
    // not updated in place. The trailing bar is the empty reserved1.
    EXPECT_EQ(rows(QStringLiteral("url, title, addTime, reserved1")),
              QStringLiteral("http://example.com/1|other|200|\nHTTP://EXAMPLE.COM/PATH|new|300|"));

    // The same new address twice in one list: the second one stays.
    HtmlItemInfo first(page(7), QStringLiteral("first")), second(page(7), QStringLiteral("second"));
    ASSERT_TRUE(addAll({&first, &second}, 400));
    EXPECT_EQ(pages().first(), page(7) + QStringLiteral("|second"));
    EXPECT_EQ(pages().size(), 3);

    // Removal ignores letter case; an address that is not stored changes nothing.
    HtmlItemInfo gone(QStringLiteral("http://example.com/path"), QString());
    HtmlItemInfo absent(QStringLiteral("http://nowhere.example/"), QString());
    ASSERT_TRUE(((*db).*GetParam().remove)({&gone, &absent}));
    EXPECT_EQ(pages(), (QStringList{page(7) + "|second", page(1) + "|other"}));
}

TEST_P(PagesTest, PagesOutliveTheProgramAndTimesPast2038)
{
    // Above 2147483647, the largest signed 32-bit value, so a time cut to 32 bits would come back
    // wrong.
    const qint64 after2038 = 4102444800; // 2100-01-01
    ASSERT_TRUE(add(page(1), QStringLiteral("later"), after2038));
    // Added second but with the smaller time, so the listing order below must come from the time
    // and not from the insertion.
    ASSERT_TRUE(add(page(2), QStringLiteral("earlier"), 2000000000));
    // Also runs createTables() over existing tables, which must keep their rows.
    reopen();
    EXPECT_EQ(pages(), (QStringList{page(1) + "|later", page(2) + "|earlier"}));
    EXPECT_EQ(rows(QStringLiteral("addTime")), QStringLiteral("4102444800\n2000000000"));
}

TEST_P(PagesTest, APageThatCannotBeStoredPushesNothingOut)
{
    for (int n = 1; n <= 10; ++n)
        ASSERT_TRUE(add(page(n), QStringLiteral("Page %1").arg(n), 1000 + n));
    // The store is exactly at its limit, so an add that trimmed before failing would show as a
    // missing page 1.
    const QStringList full = pages();
    // Any insert the database refuses: a trigger stands in for a full disk.
    ASSERT_FALSE(sqlite(db->databasePath(),
                        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON %1 WHEN NEW.title = 'refused' "
                                       "BEGIN SELECT RAISE(ABORT, 'refused'); END;")
                            .arg(QLatin1String(GetParam().table)))
                     .isNull());
    // Acceptable by itself, and first in its batches: it must vanish again when the item after it
    // fails.
    HtmlItemInfo fine(page(11), QStringLiteral("fine"));
    HtmlItemInfo refused(page(12), QStringLiteral("refused"));
    struct Row {
        const char *name;
        QList<HtmlItemInfo *> items;
    };
    // The browser's address of an empty page is a null string.
    HtmlItemInfo nullUrl(QString(), QStringLiteral("empty page"));
    // Empty but not null, which Qt tells apart from the QString() above.
    HtmlItemInfo emptyUrl(QStringLiteral(""), QStringLiteral("empty page"));
    // Page 5 is already stored under another title. If its old row is removed before the insert is
    // refused, that removal has to be undone.
    HtmlItemInfo storedRefused(page(5), QStringLiteral("refused"));
    const Row rows[] = {
        {"a null address", {&nullUrl}},
        {"an empty address", {&emptyUrl}},
        {"a new page the database refuses", {&refused}},
        {"a stored page the database refuses", {&storedRefused}},
        {"a batch with one refused page", {&fine, &refused}},
        {"a batch with one empty address", {&fine, &emptyUrl}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(addAll(row.items, 2000));
        EXPECT_EQ(pages(), full);
    }
    // The refusals left no transaction open behind them.
    ASSERT_TRUE(add(page(13), QStringLiteral("after"), 3000));
    reopen();
    const QStringList after = pages();
    ASSERT_EQ(after.size(), 10);
    EXPECT_EQ(after.first(), page(13) + QStringLiteral("|after"));
    // full runs from page 10 down to page 1. The successful add pushed out page 1 alone, leaving
    // the first nine, pages 10 to 2, behind page 13.
    EXPECT_EQ(after.mid(1), full.mid(0, 9));
}

// The suffix may hold only letters, digits and underscores, which both table names satisfy.
INSTANTIATE_TEST_SUITE_P(Stores, PagesTest, ::testing::ValuesIn(kStores),
                         [](const auto &info) { return std::string(info.param.table); });

} // namespace
