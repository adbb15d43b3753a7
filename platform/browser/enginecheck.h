#pragma once
// Whether the web engine can start in this process. As root the engine will
// not run inside its sandbox and, unless the sandbox is switched off, ends
// the whole process when the first page is made. The program never switches
// it off; it asks first and leaves the browser out when the answer is no.

#include <QString>
#include <QStringList>

#include <optional>

namespace browser
{

// What the engine looks at when it starts.
struct EngineStart {
    // Effective or real user id 0.
    bool root = false;
    // QTWEBENGINE_DISABLE_SANDBOX is set, to whatever value.
    bool sandboxDisabled = false;
    // QTWEBENGINE_CHROMIUM_FLAGS, when it is set.
    std::optional<QString> flags;
    // The program's command line.
    QStringList arguments;
};

// The engine's own rule: it refuses root unless its sandbox is disabled or
// "no-sandbox" is among its switches. Its switches are those of
// QTWEBENGINE_CHROMIUM_FLAGS (separated by single spaces) when that is set,
// even empty, and otherwise those of the command line after
// "--webEngineArgs"; a switch is written with one or two dashes and may carry
// "=value".
bool engineRefuses(const EngineStart &start);

// What this process would start the engine with.
EngineStart thisProcess();

inline bool engineCanRun()
{
    return !engineRefuses(thisProcess());
}

} // namespace browser
