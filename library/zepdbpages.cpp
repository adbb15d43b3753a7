// The web page's favourites and history in the media database: two tables
// with the same columns and the same statements.
#include "zepdb.h"

#include "htmliteminfo.h"
#include "sqlsteps.h"

namespace
{

const QString kFavorites = QStringLiteral("FavoriteClip");
const QString kHistory = QStringLiteral("HistoryClip");

} // namespace

bool ZEPDB::addFavorite(const QList<HtmlItemInfo *> &items, int limit, qint64 addTime)
{
    return addPages(kFavorites, items, limit, addTime);
}

bool ZEPDB::addHistory(const QList<HtmlItemInfo *> &items, int limit, qint64 addTime)
{
    return addPages(kHistory, items, limit, addTime);
}

bool ZEPDB::removeFavorites(const QList<HtmlItemInfo *> &items)
{
    return removePages(kFavorites, items);
}

bool ZEPDB::removeHistories(const QList<HtmlItemInfo *> &items)
{
    return removePages(kHistory, items);
}

bool ZEPDB::favorites(QList<HtmlItemInfo *> &list)
{
    return listPages(kFavorites, list);
}

bool ZEPDB::histories(QList<HtmlItemInfo *> &list)
{
    return listPages(kHistory, list);
}

bool ZEPDB::addPages(const QString &table, const QList<HtmlItemInfo *> &items, int limit, qint64 addTime)
{
    // A page without an address can never be found or opened again, and the
    // table takes none: refused before any row makes room for it.
    for (const HtmlItemInfo *item : items) {
        if (item && item->url().isEmpty())
            return false;
    }
    QMutexLocker guard(&m_queryMutex);
    QSqlDatabase db = database();
    if (!db.transaction()) {
        qCDebug(veltoDebug) << "dovra log:" << db.lastError().text();
        return false;
    }
    // Making room and storing are one step: when a page cannot be stored,
    // the rows it would have pushed out stay.
    QSqlQuery query(db);
    bool stored = true;
    for (const HtmlItemInfo *item : items) {
        if (item && !addPageRecord(query, table, *item, limit, addTime)) {
            stored = false;
            break;
        }
    }
    query.finish();
    if (!stored) {
        db.rollback();
        return false;
    }
    return commitOrRollBack(db);
}

bool ZEPDB::addPageRecord(QSqlQuery &query, const QString &table, const HtmlItemInfo &item, int limit,
                          qint64 addTime)
{
    // A page stored already, in any letter case, moves to the newest place
    // with its new title and time: its old row goes first, and then the page
    // is added as a new one.
    query.prepare(
        QStringLiteral("SELECT id ,url,title, addTime, reserved1 FROM %1 WHERE url = ?").arg(table));
    query.addBindValue(item.url());
    const bool stored = query.exec() && query.next();
    query.finish();
    if (stored) {
        if (!execBound(query, QStringLiteral("DELETE FROM %1 WHERE url = ?").arg(table), {item.url()}))
            return false;
    }

    if (!query.exec(QStringLiteral("SELECT * FROM %1 order by addTime ASC, id ASC").arg(table))) {
        logSqlFailure(query);
        return false;
    }
    int rows = 0;
    QString oldest;
    while (query.next()) {
        if (rows == 0)
            oldest = query.value(1).toString();
        ++rows;
    }
    query.finish();
    // One page makes room, however far the table is over the limit.
    if (rows >= limit) {
        if (!execBound(query, QStringLiteral("DELETE FROM %1 WHERE url = ?").arg(table), {oldest}))
            return false;
    }

    // A page without a title is still stored (the column takes no null).
    const QString title = item.title();
    return execBound(
        query,
        QStringLiteral("INSERT INTO %1 (url, title, addTime, reserved1) VALUES(?, ?, ?, ?)").arg(table),
        {item.url(), title.isNull() ? QStringLiteral("") : title, addTime, QStringLiteral("")});
}

bool ZEPDB::removePages(const QString &table, const QList<HtmlItemInfo *> &items)
{
    QMutexLocker guard(&m_queryMutex);
    QSqlDatabase db = database();
    QSqlQuery query(db);
    db.transaction();
    query.prepare(QStringLiteral("DELETE FROM %1 WHERE url = ? ").arg(table));
    for (const HtmlItemInfo *item : items) {
        if (!item)
            continue;
        query.addBindValue(item->url());
        query.exec(); // a page that is not stored is simply not there
    }
    query.finish();
    return commitOrRollBack(db);
}

bool ZEPDB::listPages(const QString &table, QList<HtmlItemInfo *> &list)
{
    QMutexLocker guard(&m_queryMutex);
    QSqlQuery query(database());
    if (!query.exec(
            QStringLiteral("SELECT id, url, title, addTime, reserved1 FROM %1 order by addTime DESC, id DESC")
                .arg(table))) {
        logSqlFailure(query);
        return false;
    }
    while (query.next())
        list.append(new HtmlItemInfo(query.value(1).toString(), query.value(2).toString()));
    return true;
}
