#pragma once
// The program's SQLite database object. Qt lets a connection be used only by
// the thread that made it, so every thread that works on the database opens
// its own named connection to the same file, and the object counts per thread
// how often that thread has opened it. A subclass names the file and the
// connections; the object itself is made once and shared by all threads.

#include <QMutex>
#include <QSqlDatabase>
#include <QString>

#include <cstdint>
#include <vector>

class SQLiteDB
{
public:
    SQLiteDB() = default;
    SQLiteDB(const SQLiteDB &) = delete;
    SQLiteDB &operator=(const SQLiteDB &) = delete;
    // Closes no connection: every thread closes its own.
    virtual ~SQLiteDB() = default;

    virtual QString connectionPrefix() const = 0;
    virtual QString databaseFileName() const = 0;

    // Opens the calling thread's connection, or counts one more use of it.
    // False when the file cannot be opened; the thread still closes once.
    virtual bool open();
    // One use less; the last one closes and removes the thread's connection.
    virtual void close();
    // The calling thread's connection; invalid on a thread that never opened.
    virtual QSqlDatabase database();
    // The file in the per-user data folder (created when missing).
    virtual QString databasePath() const;
    virtual bool tableExists(const QString &table);
    virtual bool columnExists(const QString &table, const QString &column);
    virtual void lock();
    virtual void unlock();

    // The prefix followed by the calling thread's id in decimal.
    QString connectionName() const;

protected:
    // Taken for a whole operation of the subclass, always before the
    // connection mutex.
    QMutex m_queryMutex;

private:
    struct ThreadEntry {
        uint32_t threadId;
        int32_t count;
    };
    std::vector<ThreadEntry> m_connections;
    QMutex m_connectionMutex;
};
