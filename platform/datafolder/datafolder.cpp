#include "datafolder/datafolder.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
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

bool makePrivateFolders(const QString &root, const QString &relative)
{
    QString path = QDir::cleanPath(root);
    for (const QString &part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(path);
        if (::mkdir(native.constData(), 0700) == 0)
            continue;
        if (errno != EEXIST)
            return false;
        struct stat st {
        };
        // The folders sit in the user's own home, where a link is the user's
        // own choice: followed, as the folder it names.
        if (::stat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            return false;
        if (st.st_uid == ::getuid() && (st.st_mode & 077) != 0 &&
            ::chmod(native.constData(), st.st_mode & 0700) != 0)
            return false;
    }
    return true;
}

bool makeFilePrivate(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    // Non-blocking: a FIFO under the name must not stop the start.
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    struct stat st {
    };
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid();
    if (ok && (st.st_mode & 077) != 0)
        ok = ::fchmod(fd, st.st_mode & 0700) == 0;
    ::close(fd);
    return ok;
}

} // namespace datafolder
