// The media database on real files in a private data folder: connections per
// thread, the schema as the sqlite3 tool sees it, the import of records and
// what it stores, the listing, the start-up purge and the play-time update.
#include "appmodule.h"
#include "mediainfo.h"
#include "utilities.h"
#include "zepdb.h"

#include "librarytestenv.h"
#include "shelltestenv.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QSqlDatabase>

#include <atomic>
#include <memory>
#include <thread>

namespace
{

using librarytest::sqlite;

// Each test gets an empty data folder and one open connection on the main thread, with the tables
// already made. Tests that count opens and closes start from that one open.
class DatabaseTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { shelltest::app(); }
    void SetUp() override
    {
        // This has to come before open(), or rows left by an earlier test would be found in the
        // file.
        QDir(appDataFolder()).removeRecursively();
        db = std::make_unique<ZEPDB>();
        ASSERT_TRUE(db->open());
        ASSERT_TRUE(db->createTables());
    }
    void TearDown() override
    {
        // A test may have dropped the object itself, and it may have closed the connection
        // already; a close with nothing open does no harm.
        if (db)
            db->close();
        db.reset();
    }

    QString path() const { return db->databasePath(); }

    std::unique_ptr<ZEPDB> db;
};

// A record as the scan thread makes it.
std::unique_ptr<LocalMediaInfo> record(const QString &path, int type = PhotoMedia, int width = 640,
                                       int height = 480, qint64 modifiedSecs = 1700000000)
{
    auto info = std::make_unique<LocalMediaInfo>(type);
    info->m_path = path;
    info->m_width = width;
    info->m_height = height;
    // The extra 250 milliseconds make the time a fraction of a second, so a database that stored
    // whole seconds only would not read back an equal value. With the default this is
    // 1700000000250.
    info->m_lastModified = QDateTime::fromMSecsSinceEpoch(modifiedSecs * 1000 + 250, Qt::UTC);
    info->m_lastModifiedLocal = info->m_lastModified.toLocalTime();
    return info;
}

// A record of another source: no local file, never stored.
class RemoteMediaInfo : public LocalMediaInfo
{
public:
    RemoteMediaInfo() : LocalMediaInfo(PhotoMedia) {}
    // Local records are stored with source 1, so 2 makes this one foreign to the import.
    int source() const override { return 2; }
};

// The lists point to the records passed to the import and do not own them, so the records must
// live as long as the lists are used.
struct Lists {
    QList<MediaInfo *> added, modified, unchanged;
};

// Runs one import and returns its three lists, even when it fails, with the result going to ok if
// that is given. The stop flag is fixed before the call, so a true value stops the import before
// its first record.
Lists import(ZEPDB &db, const QList<MediaInfo *> &records, bool *ok = nullptr, bool stop = false)
{
    Lists lists;
    const std::atomic<bool> flag{stop};
    const bool result = db.importMedia(records, lists.added, lists.modified, lists.unchanged, &flag);
    if (ok)
        *ok = result;
    return lists;
}

TEST_F(DatabaseTest, ConnectionsAreCountedPerThread)
{
    const QString name = db->connectionName();
    // The name is made from the kernel's thread id, for example Velto4321 on thread 4321, so every
    // ZEPDB object used on one thread shares one name.
    EXPECT_EQ(name, QStringLiteral("Velto") + QString::number(::gettid()));
    EXPECT_EQ(db->databasePath(), appDataFolder() + QStringLiteral("/Velto.db"));

    ASSERT_TRUE(db->open()); // second use
    // SetUp opened once and the line above a second time, so this close takes the count from 2 to
    // 1 and the connection stays usable. The next close takes it to 0 and removes it.
    db->close();
    EXPECT_TRUE(QSqlDatabase::contains(name));
    EXPECT_TRUE(db->tableExists(QStringLiteral("MediaClip")));
    db->close();
    EXPECT_FALSE(QSqlDatabase::contains(name));
    db->close();                                                // nothing left to close: nothing happens
    EXPECT_FALSE(db->tableExists(QStringLiteral("MediaClip"))); // no connection on this thread now

    ZEPDB fresh;
    fresh.close(); // never opened
    // The fresh object has the same connection name as db on this thread, so this relies on db
    // being fully closed above.
    EXPECT_FALSE(QSqlDatabase::contains(fresh.connectionName()));
    // The surplus closes must not have pushed the count below zero: a single open is enough to
    // work again.
    ASSERT_TRUE(db->open());
}

TEST_F(DatabaseTest, TwoThreadsWorkOnOneFile)
{
    QString otherName;
    bool otherOk = false;
    std::thread worker([&] {
        // The name depends on the calling thread, so it has to be read inside the worker although
        // the object is shared.
        otherName = db->connectionName();
        if (!db->open())
            return;
        auto info = record(QStringLiteral("/pictures/from-worker.jpg"));
        Lists lists = import(*db, {info.get()}, &otherOk);
        otherOk = otherOk && lists.added.size() == 1;
        // Closed on the thread that opened it, since each thread has its own connection and count.
        // The row stays in the file, where the main thread finds it.
        db->close();
    });
    // The worker's results are plain variables, so they may be read only after the join.
    worker.join();
    EXPECT_TRUE(otherOk);
    EXPECT_NE(otherName, db->connectionName());
    EXPECT_TRUE(otherName.startsWith(QStringLiteral("Velto")));
    EXPECT_FALSE(QSqlDatabase::contains(otherName));

    QList<MediaInfo *> listed;
    ASSERT_TRUE(db->mediaList(LocalMediaSource, listed));
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0]->path(), QStringLiteral("/pictures/from-worker.jpg"));
    // mediaList() creates the records it returns, and the caller has to delete them.
    qDeleteAll(listed);

    // A thread that never opened has no connection: its statements fail and
    // nothing is reported as stored.
    bool ok = true;
    // One number covers both lists: a record left unchanged counts 1 and an added one 100, so
    // exactly 1 means that the record was unchanged and nothing was added. ok starts as true, so a
    // false afterwards must come from the import.
    qsizetype unchanged = 0;
    std::thread stranger([&] {
        auto info = record(QStringLiteral("/pictures/stranger.jpg"));
        Lists lists = import(*db, {info.get()}, &ok);
        unchanged = lists.unchanged.size() + lists.added.size() * 100;
    });
    stranger.join();
    EXPECT_FALSE(ok);
    EXPECT_EQ(unchanged, 1);
    EXPECT_EQ(sqlite(path(), QStringLiteral("SELECT count(*) FROM MediaClip")), QStringLiteral("1"));
}

TEST_F(DatabaseTest, SchemaIsExactlyTheFourTablesAndThreeIndexes)
{
    // sqlite_master also lists the indexes SQLite makes by itself for UNIQUE columns, and the
    // sequence table that AUTOINCREMENT brings. An exact match therefore rules those out too.
    const QString objects =
        sqlite(path(), QStringLiteral("SELECT type, name FROM sqlite_master ORDER BY type, name"));
    EXPECT_EQ(objects, QStringLiteral("index|index_FavoriteClip_url\n"
                                      "index|index_HistoryClip_url\n"
                                      "index|index_MediaClip_filePath\n"
                                      "table|DBVersion\n"
                                      "table|FavoriteClip\n"
                                      "table|HistoryClip\n"
                                      "table|MediaClip"));
    // One line of output means one row: the version must be stored once, not once per call of
    // createTables().
    EXPECT_EQ(sqlite(path(), QStringLiteral("SELECT * FROM DBVersion")), QStringLiteral("1"));
    const QString schema = sqlite(path(), QStringLiteral(".schema"));
    // File paths compare byte for byte; page addresses without letter case.
    EXPECT_TRUE(schema.contains(QStringLiteral("[filePath] TEXT NOT NULL COLLATE BINARY")))
        << schema.toStdString();
    EXPECT_TRUE(schema.contains(QStringLiteral("ON [MediaClip] ([filePath] COLLATE BINARY)")));
    EXPECT_TRUE(schema.contains(QStringLiteral("ON [FavoriteClip] ([url] COLLATE NOCASE)")));
    EXPECT_TRUE(schema.contains(QStringLiteral("[url] TEXT NOT NULL COLLATE NOCASE")));
    EXPECT_TRUE(schema.contains(QStringLiteral("[addTime] INT64")));

    // Table names compare with their letter case.
    EXPECT_TRUE(db->tableExists(QStringLiteral("MediaClip")));
    EXPECT_FALSE(db->tableExists(QStringLiteral("mediaclip")));
    EXPECT_TRUE(db->columnExists(QStringLiteral("MediaClip"), QStringLiteral("reserved1")));
    EXPECT_FALSE(db->columnExists(QStringLiteral("MediaClip"), QStringLiteral("Reserved1")));

    // Again on the same file, and again after reopening: nothing changes.
    const QString dump = sqlite(path(), QStringLiteral(".dump"));
    EXPECT_TRUE(db->createTables());
    db->close();
    db = std::make_unique<ZEPDB>();
    ASSERT_TRUE(db->open());
    EXPECT_TRUE(db->createTables());
    EXPECT_EQ(sqlite(path(), QStringLiteral(".dump")), dump);
}

TEST_F(DatabaseTest, ImportSortsEachRecordIntoOneList)
{
    auto photo = record(QStringLiteral("/pictures/holiday/beach.jpg"));
    photo->m_orientation = 6;
    bool ok = false;
    Lists first = import(*db, {photo.get()}, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(first.added, QList<MediaInfo *>{photo.get()});
    // Every later import of this path must find this same row, so the id is kept for comparison.
    const int id = photo->m_id;
    EXPECT_GT(id, 0);
    // The file name is the last part of the path, and the orientation 6 is stored in reserved1. A
    // new row starts as valid, with a play time of 0 because the record has none.
    EXPECT_EQ(
        sqlite(path(), QStringLiteral("SELECT id, filePath, fileName, mediaSource, mediaType, width, height, "
                                      "IsValid, vDuration, reserved1 FROM MediaClip")),
        QStringLiteral("%1|/pictures/holiday/beach.jpg|beach.jpg|1|4|640|480|1|0|6").arg(id));
    // The stored time reads back as the same UTC instant.
    const QString stored = sqlite(path(), QStringLiteral("SELECT lastModifiedTime FROM MediaClip"));
    EXPECT_EQ(variantToUtcDateTime(QVariant(stored)), photo->m_lastModified) << stored.toStdString();

    // The rows run in order against one stored row, and each starts from what the one before left.
    // The new size, for instance, comes with no orientation, so reserved1 falls from 6 to 0. The
    // next row differs from it only by one second, and the last only by its orientation.
    struct Row {
        const char *what;
        std::function<std::unique_ptr<LocalMediaInfo>()> make;
        int added, modified, unchanged;
        const char *stored; // width|height|IsValid|reserved1 of the row afterwards
    };
    const Row rows[] = {
        {"the same facts again",
         [] {
             auto r = record(QStringLiteral("/pictures/holiday/beach.jpg"));
             r->m_orientation = 6;
             r->m_duration = 99; // play time, size on disk and type take no part
             r->m_type = VideoMedia;
             return r;
         },
         0, 0, 1, "640|480|1|6"},
        {"a new size",
         [] { return record(QStringLiteral("/pictures/holiday/beach.jpg"), PhotoMedia, 800, 600); }, 0, 1, 0,
         "800|600|1|0"},
        {"a new time",
         [] {
             return record(QStringLiteral("/pictures/holiday/beach.jpg"), PhotoMedia, 800, 600, 1700000001);
         },
         0, 1, 0, "800|600|1|0"},
        {"a new orientation",
         [] {
             auto r = record(QStringLiteral("/pictures/holiday/beach.jpg"), PhotoMedia, 800, 600, 1700000001);
             r->m_orientation = 3;
             return r;
         },
         0, 1, 0, "800|600|1|3"},
    };
    for (const Row &row : rows) {
        auto again = row.make();
        Lists lists = import(*db, {again.get()}, &ok);
        EXPECT_TRUE(ok) << row.what;
        EXPECT_EQ(lists.added.size(), row.added) << row.what;
        EXPECT_EQ(lists.modified.size(), row.modified) << row.what;
        EXPECT_EQ(lists.unchanged.size(), row.unchanged) << row.what;
        // The record is given the id of the stored row in every case, also when nothing had to be
        // written.
        EXPECT_EQ(again->m_id, id) << row.what;
        // The query has no WHERE, so a second row would add a line to the output and fail the
        // comparison.
        EXPECT_EQ(sqlite(path(), QStringLiteral("SELECT width, height, IsValid, reserved1 FROM MediaClip")),
                  QLatin1String(row.stored))
            << row.what;
    }

    // An invalid row seen again unchanged is made valid.
    ASSERT_TRUE(db->setMediaValid(LocalMediaSource, false));
    EXPECT_EQ(sqlite(path(), QStringLiteral("SELECT IsValid FROM MediaClip")), QStringLiteral("0"));
    // These facts must equal what the last table row left, 800 by 600, the later second and
    // orientation 3, or the record would count as modified instead of unchanged.
    auto seen = record(QStringLiteral("/pictures/holiday/beach.jpg"), PhotoMedia, 800, 600, 1700000001);
    seen->m_orientation = 3;
    Lists revalidated = import(*db, {seen.get()}, &ok);
    EXPECT_EQ(revalidated.unchanged.size(), 1);
    EXPECT_EQ(sqlite(path(), QStringLiteral("SELECT IsValid FROM MediaClip")), QStringLiteral("1"));
}

TEST_F(DatabaseTest, BatchesOfSeveralRecords)
{
    // Two records of one new file: the second finds the first one's row.
    auto a = record(QStringLiteral("/media/clip.mp4"), VideoMedia);
    auto b = record(QStringLiteral("/media/clip.mp4"), VideoMedia);
    Lists lists = import(*db, {a.get(), b.get()});
    EXPECT_EQ(lists.added, QList<MediaInfo *>{a.get()});
    EXPECT_EQ(lists.unchanged, QList<MediaInfo *>{b.get()});
    EXPECT_EQ(a->m_id, b->m_id);

    // Files whose names differ only in letter case are two files.
    auto lower = record(QStringLiteral("/media/a.jpg"));
    auto upper = record(QStringLiteral("/media/A.jpg"), PhotoMedia, 10, 10);
    lists = import(*db, {lower.get(), upper.get()});
    EXPECT_EQ(lists.added.size(), 2);
    EXPECT_NE(lower->m_id, upper->m_id);
    // LIKE ignores the case of ASCII letters, so one pattern finds both files. Ordering by id
    // gives the order of import, with the lower-case name first.
    EXPECT_EQ(
        sqlite(path(), QStringLiteral("SELECT filePath, width FROM MediaClip WHERE fileName LIKE 'a.jpg' "
                                      "ORDER BY id")),
        QStringLiteral("/media/a.jpg|640\n/media/A.jpg|10"));

    // Another source lands in no list; a set stop flag leaves the rest
    // untouched and unchanged.
    RemoteMediaInfo remote;
    remote.m_path = QStringLiteral("/remote/x.jpg");
    auto c = record(QStringLiteral("/media/c.jpg"));
    auto changed = record(QStringLiteral("/media/a.jpg"), PhotoMedia, 1, 1);
    bool ok = false;
    // The flag is set from the start, so neither the new file nor the changed one is handled, yet
    // both land in the unchanged list. The remote record is dropped, and stopping is not a
    // failure, so ok is true.
    lists = import(*db, {&remote, c.get(), changed.get()}, &ok, true);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(lists.added.isEmpty());
    EXPECT_TRUE(lists.modified.isEmpty());
    EXPECT_EQ(lists.unchanged, (QList<MediaInfo *>{c.get(), changed.get()}));
    // A record that was not handled keeps the id -1, even though it stands in the unchanged list.
    EXPECT_EQ(c->m_id, -1);
    // The three rows are clip.mp4, a.jpg and A.jpg from the batches above.
    EXPECT_EQ(sqlite(path(), QStringLiteral("SELECT count(*) FROM MediaClip")), QStringLiteral("3"));
    EXPECT_EQ(sqlite(path(), QStringLiteral("SELECT width FROM MediaClip WHERE filePath = '/media/a.jpg'")),
              QStringLiteral("640"));

    // The stop flag is clear this time, so it is the source alone that keeps the record out of the
    // lists.
    lists = import(*db, {&remote});
    EXPECT_TRUE(lists.added.isEmpty() && lists.modified.isEmpty() && lists.unchanged.isEmpty());
}

// The import's statements are kept from batch to batch; a connection closed
// and opened again (under the same name) needs its own.
TEST_F(DatabaseTest, BatchesAfterTheConnectionWasOpenedAgain)
{
    auto first = record(QStringLiteral("/media/first.jpg"));
    ASSERT_EQ(import(*db, {first.get()}).added.size(), 1);
    db->close();
    ASSERT_TRUE(db->open());
    auto second = record(QStringLiteral("/media/second.jpg"));
    auto again = record(QStringLiteral("/media/first.jpg"));
    bool ok = false;
    // The batch holds a new file and a known one, so after the reopening both adding a row and
    // finding an existing one have to work.
    const Lists lists = import(*db, {second.get(), again.get()}, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(lists.added, QList<MediaInfo *>{second.get()});
    EXPECT_EQ(lists.unchanged, QList<MediaInfo *>{again.get()});
    EXPECT_EQ(again->m_id, first->m_id);
    EXPECT_EQ(sqlite(path(), QStringLiteral("SELECT fileName FROM MediaClip ORDER BY id")),
              QStringLiteral("first.jpg\nsecond.jpg"));
}

TEST_F(DatabaseTest, ListingOrderIconsAndUpdates)
{
    // Documents written into the folder so their sizes can be read back.
    const QString folder = appDataFolder() + QStringLiteral("/docs");
    QDir().mkpath(folder);
    // Only this document exists on disk. Its upper-case ending also checks that the icon is chosen
    // without regard to letter case.
    ASSERT_TRUE(librarytest::writeBytes(folder + QStringLiteral("/report.PDF"), 1234));
    struct Doc {
        const char *name;
        qint64 modified;
        const char *icon; // resource image of the icon, null for none
    };
    // The times are out of order on purpose: the list must come back newest first, from
    // letter.docx at 500 down to notes.txt at 100, which is not the order of import.
    const Doc docs[] = {
        {"report.PDF", 1700000300, ":/PC_Project/images/PC_Project/PDF.PNG"},
        {"notes.txt", 1700000100, nullptr},
        {"letter.docx", 1700000500, ":/PC_Project/images/PC_Project/WORD.PNG"},
        {"sheet.xls", 1700000200, ":/PC_Project/images/PC_Project/EXCEL.PNG"},
        {"slides.pptx", 1700000400, ":/PC_Project/images/PC_Project/PPT.PNG"},
    };
    // The vector owns the records and the batch only points to them. Growing the vector moves the
    // pointers, not the records, so the addresses in the batch stay valid.
    std::vector<std::unique_ptr<LocalMediaInfo>> records;
    QList<MediaInfo *> batch;
    for (const Doc &doc : docs) {
        records.push_back(
            record(folder + QLatin1Char('/') + QLatin1String(doc.name), DocumentMedia, 1, 1, doc.modified));
        batch.append(records.back().get());
    }
    auto video = record(QStringLiteral("/media/film.mp4"), VideoMedia, 1024, 576, 1700000000);
    video->m_duration = 61;
    batch.append(video.get());
    ASSERT_EQ(import(*db, batch).added.size(), 6);
    // Rows marked invalid are listed all the same.
    ASSERT_TRUE(db->setMediaValid(LocalMediaSource, false));

    QList<MediaInfo *> other;
    // Asking for a source without rows succeeds and gives an empty list.
    EXPECT_TRUE(db->mediaList(2, other));
    EXPECT_TRUE(other.isEmpty());

    QList<MediaInfo *> listed;
    ASSERT_TRUE(db->mediaList(LocalMediaSource, listed));
    QStringList names;
    for (MediaInfo *info : listed)
        names << QFileInfo(info->path()).fileName();
    EXPECT_EQ(names, (QStringList{"letter.docx", "slides.pptx", "report.PDF", "sheet.xls", "notes.txt",
                                  "film.mp4"}));
    for (MediaInfo *info : listed) {
        const auto *local = static_cast<LocalMediaInfo *>(info);
        const QString name = QFileInfo(info->path()).fileName();
        const auto doc = std::find_if(std::begin(docs), std::end(docs),
                                      [&](const Doc &d) { return name == QLatin1String(d.name); });
        // The film is not among the documents, so the search ends without a match and no icon is
        // expected, as for notes.txt.
        const char *icon = doc != std::end(docs) ? doc->icon : nullptr;
        if (icon)
            EXPECT_EQ(info->icon().pixmap(64).toImage(), QPixmap(QLatin1String(icon)).toImage())
                << name.toStdString();
        else
            EXPECT_TRUE(info->icon().isNull()) << name.toStdString();
        EXPECT_EQ(info->lastModified().timeSpec(), Qt::UTC);
        // The two values may be in different time zones; QDateTime compares the instant they stand
        // for.
        EXPECT_EQ(local->m_lastModifiedLocal, info->lastModified());
    }
    // The film has the earliest time of the batch, so it comes last.
    const auto *film = static_cast<LocalMediaInfo *>(listed.back());
    EXPECT_EQ(film->m_id, video->m_id);
    EXPECT_EQ(film->m_duration, 61);
    EXPECT_EQ(film->width(), 1024);
    EXPECT_EQ(film->lastModified(), video->m_lastModified);
    // The size comes from the file on disk, not from the database, so a missing file gives 0 and
    // report.PDF, third in the list, gives the 1234 bytes written above.
    EXPECT_EQ(film->size(), 0); // no such file
    EXPECT_EQ(listed[2]->size(), 1234);
    EXPECT_FALSE(listed[2]->typeName().isEmpty());
    // This deletes the listed copies, film among them; video is the test's own record and stays
    // usable below.
    qDeleteAll(listed);

    // The arguments after the id are play time, width and height. An id that matches no row, as in
    // the call further down, still counts as success.
    ASSERT_TRUE(db->updateMediaInfo(video->m_id, 75, 1280, 720));
    EXPECT_EQ(sqlite(path(), QStringLiteral("SELECT vDuration, width, height FROM MediaClip WHERE id = %1")
                                 .arg(video->m_id)),
              QStringLiteral("75|1280|720"));
    EXPECT_TRUE(db->updateMediaInfo(99999, 1, 2, 3));

    // The purge deletes the invalid rows and names them.
    QList<int> deleted;
    // All six rows were marked invalid after the import, and updating the film's play time did not
    // make it valid again, so six ids come back.
    ASSERT_TRUE(db->purgeInvalidMedia(LocalMediaSource, deleted));
    EXPECT_EQ(deleted.size(), 6);
    EXPECT_EQ(sqlite(path(), QStringLiteral("SELECT count(*) FROM MediaClip")), QStringLiteral("0"));
    // Emptied first, so that the check below speaks only for the second purge, which finds nothing
    // to delete.
    deleted.clear();
    EXPECT_TRUE(db->purgeInvalidMedia(LocalMediaSource, deleted));
    EXPECT_TRUE(deleted.isEmpty());
}

TEST_F(DatabaseTest, EveryStartBeginsWithAnEmptyMediaTable)
{
    // The fixture's connection has to go first: AppModule works on the same file from the same
    // thread and would otherwise share the connection and its count.
    db->close();
    db.reset();
    {
        // The inner block ends the first run. Its row is still in the file afterwards, so closing
        // does not empty the table.
        AppModule hub;
        ASSERT_NE(hub.database(), nullptr);
        ASSERT_TRUE(hub.init());
        auto info = record(QStringLiteral("/pictures/kept-until-restart.jpg"));
        ASSERT_EQ(import(*hub.database(), {info.get()}).added.size(), 1);
    }
    const QString file = appDataFolder() + QStringLiteral("/Velto.db");
    EXPECT_EQ(sqlite(file, QStringLiteral("SELECT count(*) FROM MediaClip")), QStringLiteral("1"));
    // The row was imported as valid and is gone after init() all the same, so starting empties the
    // table whatever the flag of its rows.
    AppModule hub;
    ASSERT_TRUE(hub.init());
    EXPECT_EQ(sqlite(file, QStringLiteral("SELECT count(*) FROM MediaClip")), QStringLiteral("0"));
    QList<MediaInfo *> listed;
    EXPECT_TRUE(hub.database()->mediaList(LocalMediaSource, listed));
    EXPECT_TRUE(listed.isEmpty());
}

} // namespace
