#include "preview/officeprocess.h"

#include "preview/officeprofile.h"

#include "debugoutput/debugoutput.h"
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

namespace preview::officeprocess
{

namespace
{

constexpr int kPollMs = 50;
constexpr int kStartWaitMs = 30000;
// LibreOffice asks for one restart after making a profile; a third start
// that asks again is a fault, not a profile being made.
constexpr int kStarts = 3;

// Writes `text` to `path`; only calls that are safe between fork and exec.
bool writeInChild(const char *path, const QByteArray &text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == ssize_t(text.size());
    return ::close(fd) == 0 && written;
}

// Moves the calling child into a network namespace of its own: directly
// where it may (root), else inside a user namespace of its own that maps
// only its own user and group, so that files it makes still belong to the
// user. Where the system allows neither, the child stays where it is.
// Between fork and exec: no allocation, no locks.
void leaveNetwork(const QByteArray &uidMap, const QByteArray &gidMap)
{
    if (::unshare(CLONE_NEWNET) == 0 || ::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return;
    // In a user namespace without its map the process would be nobody, and
    // could no longer write its own profile.
    if (!writeInChild("/proc/self/setgroups", QByteArrayLiteral("deny")) ||
        !writeInChild("/proc/self/uid_map", uidMap) || !writeInChild("/proc/self/gid_map", gidMap))
        ::_exit(127);
}

} // namespace

QString binaryFor(const QString &program)
{
    if (program.isEmpty())
        return QString();
    const QFileInfo launcher(QFileInfo(program).canonicalFilePath());
    const QFileInfo office(launcher.dir().filePath(QStringLiteral("soffice.bin")));
    if (office.isFile() && office.isExecutable())
        return office.absoluteFilePath();
    return program;
}

bool isOfficeBinary(const QString &binary)
{
    return QFileInfo(binary).fileName() == QLatin1String("soffice.bin");
}

QStringList commonArguments()
{
    return {
        QStringLiteral("--headless"),  QStringLiteral("--norestore"),   QStringLiteral("--nologo"),
        QStringLiteral("--nodefault"), QStringLiteral("--nolockcheck"),
    };
}

void prepare(QProcess &process, const QString &binary, const QStringList &arguments,
             const QString &profileFolder, const QString &workingFolder)
{
    process.setProgram(binary);
    process.setArguments(arguments);
    // LibreOffice takes a bootstrap setting from the environment as from its
    // command line; the environment keeps the profile's name, and with it
    // the pipe's, from other users.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("UserInstallation"), officeprofile::url(profileFolder));
    process.setProcessEnvironment(environment);
    // What the office says is its own, not the program's: it stays off the
    // user's terminal.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setWorkingDirectory(workingFolder);
    const pid_t parent = ::getpid();
    const QByteArray uidMap = QByteArray::number(::getuid()) + ' ' + QByteArray::number(::getuid()) + " 1\n";
    const QByteArray gidMap = QByteArray::number(::getgid()) + ' ' + QByteArray::number(::getgid()) + " 1\n";
    process.setChildProcessModifier([parent, uidMap, gidMap] {
        // Its own group, so that ending it ends what it started; and killed
        // with the thread that started it, even when the program is killed.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The program may have gone before the signal was asked for.
        if (::getppid() != parent)
            ::_exit(127);
        leaveNetwork(uidMap, gidMap);
    });
}

void endGroup(QProcess &process)
{
    const qint64 pid = process.processId();
    if (pid > 0)
        ::kill(-pid_t(pid), SIGKILL);
    process.kill();
    process.waitForFinished(10000);
}

OfficeConverter::Result convert(const QString &binary, const QString &document, const QString &outputFolder,
                                const std::function<QString()> &profileForStart,
                                const QDeadlineTimer &deadline, const std::function<bool()> &cancelled,
                                QString *pdfPath)
{
    using Result = OfficeConverter::Result;
    // Absolute paths only: a document name that begins with "-" can never be
    // read as an option.
    const QString input = QFileInfo(document).absoluteFilePath();
    const QString outDir = QFileInfo(outputFolder).absoluteFilePath();
    const QStringList arguments =
        commonArguments() +
        QStringList{
            QStringLiteral("--convert-to"), QStringLiteral("pdf"), QStringLiteral("--outdir"), outDir, input,
        };
    for (int start = 1;; ++start) {
        const QString profile = profileForStart();
        if (profile.isEmpty())
            return Result::Failed;
        QProcess process;
        prepare(process, binary, arguments, profile, outDir);
        process.start();
        if (!process.waitForStarted(kStartWaitMs)) {
            qCDebug(veltoDebug) << "dovra log:"
                                << "OfficeConverter: cannot start" << binary << process.errorString();
            return process.error() == QProcess::FailedToStart ? Result::NoConverter : Result::Failed;
        }
        while (!process.waitForFinished(kPollMs)) {
            if (process.state() == QProcess::NotRunning)
                break;
            if (cancelled && cancelled()) {
                endGroup(process);
                return Result::Cancelled;
            }
            if (deadline.hasExpired()) {
                qCDebug(veltoDebug) << "dovra log:"
                                    << "OfficeConverter: past the time limit:" << input;
                endGroup(process);
                return Result::TimedOut;
            }
        }
        const bool restart =
            process.exitStatus() == QProcess::NormalExit && process.exitCode() == kRestartExit;
        if (restart && start < kStarts)
            continue;
        const QString pdf =
            QDir(outDir).filePath(QFileInfo(input).completeBaseName() + QStringLiteral(".pdf"));
        const QFileInfo result(pdf);
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 || !result.isFile() ||
            result.size() == 0) {
            qCDebug(veltoDebug) << "dovra log:"
                                << "OfficeConverter: no PDF made of" << input << "exit" << process.exitCode();
            return Result::Failed;
        }
        if (pdfPath)
            *pdfPath = pdf;
        return Result::Converted;
    }
}

} // namespace preview::officeprocess
