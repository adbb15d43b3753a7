#pragma once
// The program's one database, "Velto.db" in the per-user data folder: the
// media imported during this run (MediaClip), the web page's favourites and
// history (FavoriteClip, HistoryClip) and the schema version (DBVersion).
// Every operation works on the calling thread's connection, holds the query
// mutex from its first statement to its last, and reports success as a bool;
// a failed statement is logged once and nothing is retried.

#include "sqlitedb.h"

#include <QIcon>
#include <QList>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class HtmlItemInfo;
class MediaInfo;
class QSqlQuery;

class ZEPDB : public SQLiteDB
{
public:
    ZEPDB();
    ~ZEPDB() override;

    QString connectionPrefix() const override;
    QString databaseFileName() const override;
    // Also lets go of the import statements kept for the thread's connection.
    void close() override;

    // Makes each missing table with its index (and the version row). A table
    // that exists is left as it is. Runs once on the GUI thread, unlocked.
    bool createTables();

    // Every row, of every type, valid or not, newest modification first, as
    // new records the caller owns. A source other than 1 gives nothing.
    bool mediaList(int source, QList<MediaInfo *> &list);

    // Stores the batch in one transaction. Each local record lands in exactly
    // one of the three lists and carries its row id afterwards; records of
    // another source land in none. With *stop set, the rest of the batch is
    // left untouched and counted as unchanged. The statements are prepared
    // once for the calling thread's connection and kept until it closes: an
    // import stores thousands of small batches.
    bool importMedia(const QList<MediaInfo *> &records, QList<MediaInfo *> &added,
                     QList<MediaInfo *> &modified, QList<MediaInfo *> &unchanged,
                     const std::atomic<bool> *stop);

    bool setMediaValid(int source, bool valid);
    bool purgeInvalidMedia(int source, QList<int> &deletedIds);
    bool updateMediaInfo(int id, int duration, int width, int height);

    // Favourites and history: at most `limit` pages each, newest first, one
    // row per address whatever the letter case. `addTime` is seconds since
    // 1970 (64-bit, so the order holds after 2038).
    bool addFavorite(const QList<HtmlItemInfo *> &items, int limit, qint64 addTime);
    bool addHistory(const QList<HtmlItemInfo *> &items, int limit, qint64 addTime);
    bool removeFavorites(const QList<HtmlItemInfo *> &items);
    bool removeHistories(const QList<HtmlItemInfo *> &items);
    // Appends new records, newest first; the caller deletes them.
    bool favorites(QList<HtmlItemInfo *> &list);
    bool histories(QList<HtmlItemInfo *> &list);

private:
    enum class State { Added, Modified, Unchanged, Failed };
    struct MediaStatements;
    State insertOrUpdateMedia(MediaStatements &statements, MediaInfo *record);

    // The import statements of each connection that imported, by its name;
    // under the query mutex, each used and dropped by its own thread only.
    struct KeptStatements {
        QString connection;
        std::unique_ptr<MediaStatements> statements;
    };
    std::vector<KeptStatements> m_importStatements;

    // The favourites and history share their statements but for the table.
    bool addPages(const QString &table, const QList<HtmlItemInfo *> &items, int limit, qint64 addTime);
    bool addPageRecord(QSqlQuery &query, const QString &table, const HtmlItemInfo &item, int limit,
                       qint64 addTime);
    bool removePages(const QString &table, const QList<HtmlItemInfo *> &items);
    bool listPages(const QString &table, QList<HtmlItemInfo *> &list);

    QIcon m_wordIcon;
    QIcon m_powerPointIcon;
    QIcon m_excelIcon;
    QIcon m_pdfIcon;
};
