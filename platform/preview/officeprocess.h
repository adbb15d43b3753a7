#pragma once
// Starting LibreOffice so that none of its processes outlives the program
// and none reaches the network. Each process runs in a process group of its
// own (ending the group ends whatever it started), the kernel kills it when
// the thread that started it ends, which also covers the program being
// killed, and it runs in a network namespace of its own, where there is no
// interface but an unconfigured loopback: a document that names a host
// makes no request there. Where the system refuses such a namespace the
// office runs in the program's, and only its profile refuses remote content
// (officeprofile.h). LibreOffice's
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

// The options every start shares: headless, no restore, no start screen.
QStringList commonArguments();

// Sets `process` up to start `binary` without a shell, on the user profile
// `profileFolder` (named in its environment), in a group and a network
// namespace of its own, dying with the calling thread, output discarded.
void prepare(QProcess &process, const QString &binary, const QStringList &arguments,
             const QString &profileFolder, const QString &workingFolder);

// Kills the process group of `process` and waits for it.
void endGroup(QProcess &process);

// Converts `document` into a PDF in `outputFolder` with `binary`, within
// `deadline`; a start that asks for a restart is repeated. Each start asks
// `profileForStart` for the profile to start on (empty: the conversion
// fails). The process is ended on cancellation and past the deadline.
OfficeConverter::Result convert(const QString &binary, const QString &document, const QString &outputFolder,
                                const std::function<QString()> &profileForStart,
                                const QDeadlineTimer &deadline, const std::function<bool()> &cancelled,
                                QString *pdfPath);

} // namespace preview::officeprocess
