// The simulated projector's answers read as JSON, for the suites and
// benchmarks that link Qt: the reply to a command, the actions the simulator
// received and the files it fetched. Kept apart from projectorsim.h so that
// the stack's own suites stay free of Qt.
#ifndef VELTO_TESTS_SUPPORT_PROJECTORSIMREPLIES_H
#define VELTO_TESTS_SUPPORT_PROJECTORSIMREPLIES_H

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <string>

#include "projectorsim.h"

namespace velto::test
{

// A reply line as a JSON object; an empty object when the line is empty or
// not an object.
inline QJsonObject ReplyObject(const std::string &line)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
}

// The simulator's reply to one command.
inline QJsonObject ReplyObject(ProjectorSim &sim, const std::string &command)
{
    return ReplyObject(sim.Command(command));
}

// Every action the simulator received, oldest first: objects with "action"
// and "args" (pairs of name and value).
inline QJsonArray ReceivedRequests(ProjectorSim &sim)
{
    return ReplyObject(sim, R"({"op": "requests"})").value(QStringLiteral("requests")).toArray();
}

// The files the simulator fetched to their end, oldest first: objects with
// "md5" of the bytes, "t" when the fetch began and "done" when it ended.
inline QJsonArray FinishedFetches(ProjectorSim &sim)
{
    QJsonArray done;
    for (const auto &f : ReplyObject(sim, R"({"op": "fetches"})").value(QStringLiteral("fetches")).toArray())
        if (!f.toObject().value(QStringLiteral("done")).isNull())
            done.append(f);
    return done;
}

// The MD5 digest of the newest file fetched to its end; empty when none.
inline QString NewestFetchDigest(ProjectorSim &sim)
{
    const QJsonArray all = FinishedFetches(sim);
    return all.isEmpty() ? QString() : all.last().toObject().value(QStringLiteral("md5")).toString();
}

} // namespace velto::test

#endif
