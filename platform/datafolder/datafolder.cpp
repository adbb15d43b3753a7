#include "datafolder/datafolder.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace datafolder
{

QString dataHome()
{
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    // The XDG rules ignore relative values.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return QDir::cleanPath(xdg);
    return QDir::cleanPath(QDir::homePath() + QStringLiteral("/.local/share"));
}

QString programFolder()
{
    const QFileInfo exe(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")));
    return exe.absolutePath();
}

QString privateTempFolder()
{
    const QString path =
        QDir::cleanPath(QDir::tempPath() + QStringLiteral("/velto-") + QString::number(::getuid()));
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    struct stat st {
    };
    // lstat: a link planted under the shared temp folder must not redirect us.
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return QString();
    if ((st.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        return QString();
    return path;
}

} // namespace datafolder
