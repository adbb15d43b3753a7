#include "preview/officeconverter.h"
#include "debugoutput/debugoutput.h"

#include <QDebug>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace preview {

namespace {

QMutex g_settingsMutex;
QString g_program;
// A 100-slide presentation takes LibreOffice well under a minute on a busy
// machine; past this the document counts as one it cannot show.
int g_timeLimitMs = 120000;
constexpr int kPollMs = 50;

bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isAbsolute() && info.isFile() && info.isExecutable();
}

// LibreOffice's launcher starts the office process as a child of its own; the
// whole group goes when a conversion is ended.
void endGroup(QProcess &process, qint64 pid)
{
    if (pid > 0)
        ::kill(-pid_t(pid), SIGKILL);
    process.kill();
    process.waitForFinished(10000);
}

} // namespace

void OfficeConverter::setProgram(const QString &absolutePath)
{
    QMutexLocker lock(&g_settingsMutex);
    g_program = absolutePath;
}

void OfficeConverter::setTimeLimit(int milliseconds)
{
    QMutexLocker lock(&g_settingsMutex);
    g_timeLimitMs = milliseconds;
}

int OfficeConverter::timeLimit()
{
    QMutexLocker lock(&g_settingsMutex);
    return g_timeLimitMs;
}

QString OfficeConverter::program()
{
    QString configured;
    {
        QMutexLocker lock(&g_settingsMutex);
        configured = g_program;
    }
    if (!configured.isEmpty())
        return isExecutableFile(configured) ? configured : QString();
    for (const char *name : {"soffice", "libreoffice"}) {
        const QString found = QStandardPaths::findExecutable(QLatin1String(name));
        if (!found.isEmpty() && isExecutableFile(found))
            return found;
    }
    const QString debian = QStringLiteral("/usr/lib/libreoffice/program/soffice");
    return isExecutableFile(debian) ? debian : QString();
}

OfficeConverter::Result OfficeConverter::convert(const QString &document, const QString &outputFolder,
                                                 const QString &profileFolder,
                                                 const std::function<bool()> &cancelled, QString *pdfPath)
{
    const QString exe = program();
    if (exe.isEmpty())
        return Result::NoConverter;
    // Absolute paths only: a document name that begins with "-" can never be
    // read as an option.
    const QString input = QFileInfo(document).absoluteFilePath();
    const QString outDir = QFileInfo(outputFolder).absoluteFilePath();
    const QString profileUrl =
        QUrl::fromLocalFile(QFileInfo(profileFolder).absoluteFilePath()).toString(QUrl::FullyEncoded);
    const QStringList arguments = {
        QStringLiteral("--headless"),
        QStringLiteral("--norestore"),
        QStringLiteral("--nologo"),
        QStringLiteral("--nodefault"),
        QStringLiteral("--nolockcheck"),
        QStringLiteral("-env:UserInstallation=") + profileUrl,
        QStringLiteral("--convert-to"),
        QStringLiteral("pdf"),
        QStringLiteral("--outdir"),
        outDir,
        input,
    };

    QProcess process;
    process.setProgram(exe);
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setWorkingDirectory(outDir);
    // Its own process group, so that ending it ends the office process too.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start();
    if (!process.waitForStarted(30000)) {
        qCDebug(veltoDebug) << "dovra log:" << "OfficeConverter::convert: cannot start" << exe << process.errorString();
        return process.error() == QProcess::FailedToStart ? Result::NoConverter : Result::Failed;
    }
    const qint64 pid = process.processId();

    QDeadlineTimer deadline(timeLimit());
    while (!process.waitForFinished(kPollMs)) {
        if (process.state() == QProcess::NotRunning)
            break;
        if (cancelled && cancelled()) {
            endGroup(process, pid);
            return Result::Cancelled;
        }
        if (deadline.hasExpired()) {
            qCDebug(veltoDebug) << "dovra log:" << "OfficeConverter::convert: past the time limit:" << input;
            endGroup(process, pid);
            return Result::TimedOut;
        }
    }
    const QString pdf = QDir(outDir).filePath(QFileInfo(input).completeBaseName() + QStringLiteral(".pdf"));
    const QFileInfo result(pdf);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 || !result.isFile() ||
        result.size() == 0) {
        qCDebug(veltoDebug) << "dovra log:" << "OfficeConverter::convert: no PDF made of" << input << "exit"
                 << process.exitCode();
        return Result::Failed;
    }
    if (pdfPath)
        *pdfPath = pdf;
    return Result::Converted;
}

} // namespace preview
