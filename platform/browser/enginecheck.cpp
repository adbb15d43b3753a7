/*
 * Predicts from the user ids, the environment and the command line whether the web engine would
 * refuse to start. thisProcess gathers these facts and engineRefuses judges them without touching
 * the process, so the rule can be tried on made-up values.
 */
#include "enginecheck.h"

#include <QCoreApplication>

#include <algorithm>

#include <unistd.h>

namespace browser
{

namespace
{

bool isNoSandbox(const QString &word)
{
    QStringView name(word);
    if (name.startsWith(QLatin1String("--")))
        name = name.mid(2);
    else if (name.startsWith(QLatin1Char('-')))
        name = name.mid(1);
    else
        return false;
    // Without "=" indexOf gives -1, and left(-1) keeps the whole word, so "--no-sandbox" and
    // "-no-sandbox=1" both match.
    return name.left(name.indexOf(QLatin1Char('='))) == QLatin1String("no-sandbox");
}

} // namespace

bool engineRefuses(const EngineStart &start)
{
    if (!start.root || start.sandboxDisabled)
        return false;
    QStringList switches;
    if (start.flags) {
        switches = start.flags->split(QLatin1Char(' '), Qt::SkipEmptyParts);
    } else {
        const qsizetype marker = start.arguments.indexOf(QStringLiteral("--webEngineArgs"));
        if (marker >= 0)
            switches = start.arguments.mid(marker + 1);
    }
    // With no switches at all none_of is true, so plain root is refused.
    return std::none_of(switches.cbegin(), switches.cend(), isNoSandbox);
}

EngineStart thisProcess()
{
    EngineStart start;
    start.root = geteuid() == 0 || getuid() == 0;
    start.sandboxDisabled = qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX");
    if (qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        start.flags = qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS");
    start.arguments = QCoreApplication::arguments();
    return start;
}

} // namespace browser
