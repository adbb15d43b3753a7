#include "preview/officeprofile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace preview::officeprofile
{

namespace
{

// A name that another user finds by guessing once in 2^64.
constexpr int kNameTries = 8;

// What every profile refuses. A document may link pictures, objects and
// sheets outside itself, local or remote: LibreOffice loads them while it
// converts and puts them into the PDF that the page shows and projects. A
// link from a document is untrusted and not followed, no link is updated,
// and no macro runs, whatever the document says.
const char kSettings[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="BlockUntrustedRefererLinks" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="MacroSecurityLevel" oor:op="fuse"><value>3</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="DisableMacrosExecution" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Office.Writer/Content/Update"><prop oor:name="Link" oor:op="fuse"><value>0</value></prop></item>
<item oor:path="/org.openoffice.Office.Calc/Content/Update"><prop oor:name="Link" oor:op="fuse"><value>1</value></prop></item>
</oor:items>
)";

QString randomName()
{
    quint64 bits = QRandomGenerator::system()->generate64();
    return QStringLiteral("office-") + QString::number(bits, 16).rightJustified(16, QLatin1Char('0'));
}

bool writeNew(const QString &path, const QByteArray &bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return ::close(fd) == 0 && done == bytes.size();
}

} // namespace

QString url(const QString &profile)
{
    return QUrl::fromLocalFile(QFileInfo(profile).absoluteFilePath()).toString(QUrl::FullyEncoded);
}

QString pipePath(const QString &profile)
{
    // LibreOffice's own digest of the URL: MD5 over its UTF-16 code units
    // (little-endian), each byte written in hexadecimal without a leading 0.
    const QString text = url(profile);
    QByteArray units;
    units.reserve(text.size() * 2);
    for (const QChar c : text) {
        units.append(char(c.unicode() & 0xff));
        units.append(char(c.unicode() >> 8));
    }
    const QByteArray digest = QCryptographicHash::hash(units, QCryptographicHash::Md5);
    QString hex;
    for (const char byte : digest)
        hex += QString::number(uchar(byte), 16);
    // It takes /tmp where it may write there, else /var/tmp.
    const QString folder = ::access("/tmp", W_OK) == 0 ? QStringLiteral("/tmp") : QStringLiteral("/var/tmp");
    return folder + QStringLiteral("/OSL_PIPE_") + QString::number(::getuid()) +
           QStringLiteral("_SingleOfficeIPC_") + hex;
}

bool pipeIsFree(const QString &profile)
{
    const QByteArray native = QFile::encodeName(pipePath(profile));
    struct stat st {
    };
    if (::lstat(native.constData(), &st) != 0)
        return errno == ENOENT;
    // Nobody else can make a file of ours: a socket of ours there is one a
    // killed office of ours left.
    return S_ISSOCK(st.st_mode) && st.st_uid == ::getuid() && ::unlink(native.constData()) == 0;
}

void removeOwnSocket(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {
    };
    if (!native.isEmpty() && ::lstat(native.constData(), &st) == 0 && S_ISSOCK(st.st_mode) &&
        st.st_uid == ::getuid())
        ::unlink(native.constData());
}

QString create(const QString &folder)
{
    const QDir parent(QDir(folder).absolutePath());
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        const QString profile = parent.filePath(randomName());
        if (!pipeIsFree(profile))
            continue;
        if (::mkdir(QFile::encodeName(profile).constData(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            return QString();
        }
        // The settings are there before LibreOffice first starts on it.
        const QString user = profile + QStringLiteral("/user");
        if (::mkdir(QFile::encodeName(user).constData(), 0700) != 0 ||
            !writeNew(user + QStringLiteral("/registrymodifications.xcu"), QByteArray(kSettings))) {
            QDir(profile).removeRecursively();
            return QString();
        }
        return profile;
    }
    return QString();
}

QString renamed(const QString &profile)
{
    const QFileInfo info(profile);
    const QByteArray from = QFile::encodeName(info.absoluteFilePath());
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        const QString next = info.absoluteDir().filePath(randomName());
        if (!pipeIsFree(next))
            continue;
        // Never onto a name that exists.
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, QFile::encodeName(next).constData(),
                        RENAME_NOREPLACE) == 0)
            return next;
        if (errno != EEXIST)
            return QString();
    }
    return QString();
}

} // namespace preview::officeprofile
