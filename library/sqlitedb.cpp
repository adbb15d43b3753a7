#include "sqlitedb.h"

#include "utilities.h"

#include "datafolder/datafolder.h"

#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

#include <unistd.h>

namespace
{

uint32_t currentThreadId()
{
    return static_cast<uint32_t>(::gettid());
}

} // namespace

QString SQLiteDB::connectionName() const
{
    return connectionPrefix() + QString::number(currentThreadId());
}

QString SQLiteDB::databasePath() const
{
    return appDataFolder() + QLatin1Char('/') + databaseFileName();
}

bool SQLiteDB::open()
{
    QMutexLocker guard(&m_connectionMutex);
    const QString path = databasePath();
    const uint32_t thread = currentThreadId();
    auto entry = std::find_if(m_connections.begin(), m_connections.end(),
                              [thread](const ThreadEntry &e) { return e.threadId == thread; });
    if (entry != m_connections.end())
        ++entry->count;
    else
        m_connections.push_back({thread, 1});

    const QString name = connectionName();
    if (QSqlDatabase::connectionNames().contains(name))
        return true;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    if (!db.open())
        return false;
    // SQLite makes the file by the umask; its logs take the file's mode.
    datafolder::makeFilePrivate(path);
    // The media table is emptied at every start and rebuilt by the imports, so
    // the write-ahead log with fewer syncs costs nothing worth keeping; the log
    // also lets the other threads read while the scan thread writes.
    QSqlQuery pragma(db);
    pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    pragma.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    return true;
}

void SQLiteDB::close()
{
    QMutexLocker guard(&m_connectionMutex);
    const uint32_t thread = currentThreadId();
    auto entry = std::find_if(m_connections.begin(), m_connections.end(),
                              [thread](const ThreadEntry &e) { return e.threadId == thread; });
    if (entry == m_connections.end())
        return;
    if (--entry->count >= 1)
        return;
    const QString name = connectionName();
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    m_connections.erase(entry);
}

QSqlDatabase SQLiteDB::database()
{
    QMutexLocker guard(&m_connectionMutex);
    return QSqlDatabase::database(connectionName(), true);
}

bool SQLiteDB::tableExists(const QString &table)
{
    QSqlQuery query(database());
    query.prepare(QStringLiteral("select count(*) from sqlite_master where type='table' and name=?"));
    query.addBindValue(table);
    if (!query.exec() || !query.next())
        return false;
    return query.value(0).toInt() > 0;
}

bool SQLiteDB::columnExists(const QString &table, const QString &column)
{
    // The table-valued form of the pragma takes the name as a bound value,
    // so no name can change what the statement does.
    QSqlQuery query(database());
    query.prepare(QStringLiteral("SELECT name FROM pragma_table_info(?)"));
    query.addBindValue(table);
    if (!query.exec())
        return false;
    while (query.next()) {
        if (query.value(0).toString() == column)
            return true;
    }
    return false;
}

void SQLiteDB::lock()
{
    m_queryMutex.lock();
}

void SQLiteDB::unlock()
{
    m_queryMutex.unlock();
}
