#pragma once
// The steps every statement of the media database takes: failures are
// logged and answered with false, never thrown.

#include "debugoutput/debugoutput.h"

#include <QDebug>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <initializer_list>

inline void logSqlFailure(const QSqlQuery &query)
{
    qCDebug(veltoDebug) << "dovra log:" << query.lastError().text();
}

// Binds the values of a prepared statement in order and runs it, so that a
// statement run for many rows is prepared once.
inline bool execPrepared(QSqlQuery &query, std::initializer_list<QVariant> values)
{
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (query.exec())
        return true;
    logSqlFailure(query);
    return false;
}

// Prepares a statement, binds its values in order and runs it.
inline bool execBound(QSqlQuery &query, const QString &sql, std::initializer_list<QVariant> values)
{
    query.prepare(sql);
    return execPrepared(query, values);
}

// Commits the open transaction; when that fails nothing of it stays.
inline bool commitOrRollBack(QSqlDatabase &db)
{
    if (db.commit())
        return true;
    qCDebug(veltoDebug) << "dovra log:" << db.lastError().text();
    db.rollback();
    return false;
}
