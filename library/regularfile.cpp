#include "regularfile.h"

#include "utilities.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <atomic>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

RegularFile::RegularFile(const QString &path) : m_path(path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat seen = {};
    if (name.isEmpty() || ::stat(name.constData(), &seen) != 0 || !S_ISREG(seen.st_mode))
        return;
    // Not waiting: should a FIFO have taken the name since it was looked at,
    // this open does not block, and the check below refuses it.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat opened = {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != seen.st_dev ||
        opened.st_ino != seen.st_ino) {
        ::close(fd);
        return;
    }
    m_fd = fd;
    m_size = int64_t(opened.st_size);
}

RegularFile::~RegularFile()
{
    if (!m_link.isEmpty())
        ::unlink(m_link.constData());
    if (m_fd >= 0)
        ::close(m_fd);
}

size_t RegularFile::read(int64_t offset, uint8_t *buffer, size_t max) const
{
    if (m_fd < 0 || offset < 0)
        return 0;
    size_t got = 0;
    while (got < max) {
        const ssize_t n = ::pread(m_fd, buffer + got, max - got, off_t(offset) + off_t(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    return got;
}

std::string RegularFile::descriptorName() const
{
    // The descriptor's own name in /proc opens the inode held here.
    return m_fd < 0 ? std::string() : "/proc/self/fd/" + std::to_string(m_fd);
}

std::string RegularFile::handOverName()
{
    if (m_fd < 0)
        return {};
    if (!m_link.isEmpty())
        return m_link.toStdString();
    // The MediaInfo library tries every parser on a name without a suffix,
    // which takes many times longer than the one its suffix names.
    const QString folder = tempFolderPath();
    const QString suffix = QFileInfo(m_path).suffix();
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]{1,16}$"));
    if (folder.isEmpty() || !plain.match(suffix).hasMatch())
        return descriptorName();
    static std::atomic<unsigned> serial{0};
    const QByteArray link = QFile::encodeName(
        folder + QStringLiteral("open-%1-%2.%3").arg(::getpid()).arg(serial.fetch_add(1)).arg(suffix));
    const std::string target = descriptorName();
    // A link left by an earlier run of the same process id is stale.
    if (::symlink(target.c_str(), link.constData()) != 0 &&
        (errno != EEXIST || ::unlink(link.constData()) != 0 ||
         ::symlink(target.c_str(), link.constData()) != 0))
        return target;
    m_link = link;
    return m_link.toStdString();
}

bool RegularFile::isRegular(const QString &path)
{
    return RegularFile(path).isOpen();
}
