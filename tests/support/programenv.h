#pragma once
// The environment of the program started as a process of its own by a test:
// private home, data, configuration, runtime and temporary folders under
// `root`, so that nothing it writes reaches the user's real ones.

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>

namespace velto::test
{

inline QProcessEnvironment PrivateProgramEnvironment(const QString &root)
{
    for (const char *sub : {"home", "data", "config", "run", "tmp"})
        QDir(root).mkpath(QLatin1String(sub));
    QFile::setPermissions(root + QStringLiteral("/run"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/run"));
    env.insert(QStringLiteral("TMPDIR"), root + QStringLiteral("/tmp"));
    return env;
}

} // namespace velto::test
