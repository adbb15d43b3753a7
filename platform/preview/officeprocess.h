#pragma once
// Starting LibreOffice so that none of its processes outlives the program.
// Each process runs in a process group of its own (ending the group ends
// whatever it started) and the kernel kills it when the thread that started
// it ends, which also covers the program being killed. LibreOffice's
// launcher script starts a splash process that starts the office process;
// that one would not get the signal, so when the configured program is
// LibreOffice's launcher, its office binary is started directly.

#include "preview/officeconverter.h"

#include <QDeadlineTimer>
#include <QString>
#include <QStringList>

#include <functional>

class QProcess;

namespace preview::officeprocess
{

// The exit status by which LibreOffice asks its launcher to start it again
// (it does so once after making a fresh profile).
constexpr int kRestartExit = 81;

// The binary to start for `program`: soffice.bin beside LibreOffice's
// launcher, else the program itself.
QString binaryFor(const QString &program);
// True when `binary` is LibreOffice's office binary, which can hand a
// conversion to an office already running on the same profile.
bool isOfficeBinary(const QString &binary);

// The options every start shares: headless, no restore, no start screen,
// and `profileFolder` as the user profile.
QStringList commonArguments(const QString &profileFolder);

// Sets `process` up to start `binary` without a shell, in a group of its own
// that dies with the calling thread, output discarded, errors forwarded.
void prepare(QProcess &process, const QString &binary, const QStringList &arguments,
             const QString &workingFolder);

// Kills the process group of `process` and waits for it.
void endGroup(QProcess &process);

// Converts `document` into a PDF in `outputFolder` with `binary`, within
// `deadline`; a start that asks for a restart is repeated. The process is
// ended on cancellation and past the deadline.
OfficeConverter::Result convert(const QString &binary, const QString &document, const QString &outputFolder,
                                const QString &profileFolder, const QDeadlineTimer &deadline,
                                const std::function<bool()> &cancelled, QString *pdfPath);

} // namespace preview::officeprocess
