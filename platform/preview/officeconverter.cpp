#include "preview/officeconverter.h"

#include "preview/officeprocess.h"

#include <QDeadlineTimer>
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
    return officeprocess::convert(officeprocess::binaryFor(exe), document, outputFolder, profileFolder,
                                  QDeadlineTimer(timeLimit()), cancelled, pdfPath);
}

} // namespace preview
