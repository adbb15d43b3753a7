#include "preview/officeconverter.h"

#include "preview/officeprocess.h"
#include "preview/officeprofile.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

namespace preview
{

namespace
{

QMutex g_settingsMutex;
QString g_program;
// A 100-slide presentation takes LibreOffice well under a minute on a busy
// machine; past this the document counts as one it cannot show.
int g_timeLimitMs = 120000;

bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isAbsolute() && info.isFile() && info.isExecutable();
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
    QString profile = officeprofile::create(profileFolder);
    if (profile.isEmpty())
        return Result::Failed;
    // A start after the first (LibreOffice asks for one after making the
    // profile) takes a new name too: the earlier one was seen in /tmp.
    bool first = true;
    const auto profileForStart = [&profile, &first] {
        if (!first)
            profile = officeprofile::renamed(profile);
        first = false;
        return profile;
    };
    const Result result =
        officeprocess::convert(officeprocess::binaryFor(exe), document, outputFolder, profileForStart,
                               QDeadlineTimer(timeLimit()), cancelled, pdfPath);
    if (!profile.isEmpty()) {
        // One ended past its limit leaves its pipe behind.
        officeprofile::removeOwnSocket(officeprofile::pipePath(profile));
        QDir(profile).removeRecursively();
    }
    return result;
}

} // namespace preview
