/*
 * Collects independent helpers for windows, private folders, file listing, network addresses, text
 * conversion, digests and images. Most work only on their arguments and what the system reports. A
 * few build on each other: localIPv4Addresses() reduces localIPv4Networks() to its addresses,
 * thumbnailCacheKey() uses bytesMd5Hex(), and qstringToAnsi() and elideTextForFont() adapt their
 * arguments for a sibling.
 */
#include "utilities.h"

#include "md5.h"

#include "datafolder/datafolder.h"
#include "sysinfo/sysinfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QStyle>
#include <QTransform>
#include <QWidget>

#include <algorithm>
#include <bit>
#include <arpa/inet.h>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#ifndef VELTO_VERSION_TEXT
// Used when the build defines no version of its own; fileVersionText() reports this text.
#define VELTO_VERSION_TEXT "1.0.0.0"
#endif

bool isWindows7OrLaterClient()
{
    return sysinfo::isSupportedClient();
}

bool isVistaOrWindows8()
{
    return sysinfo::isVistaOr8();
}

bool isWow64Process()
{
    return sysinfo::isWow64();
}

void bringWindowToFront(QWidget *window)
{
    if (!window)
        return;
    // Clearing just the minimised bit keeps the others, so a window that was maximised before
    // comes back maximised.
    if (window->isMinimized())
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}

QString appDataFolder()
{
    const QString home = datafolder::dataHome();
    // The shared parent is created with ordinary permissions; only the program's own folders below
    // it go through makePrivateFolders().
    QDir().mkpath(home);
    datafolder::makePrivateFolders(home, QStringLiteral("Nerith/Nerith Projector Velto"));
    return home + QStringLiteral("/Nerith/Nerith Projector Velto");
}

void makeAppDataPrivate()
{
    const QString folder = appDataFolder();
    datafolder::makePrivateFolders(folder, QStringLiteral("cache"));
    // The -wal, -shm and -journal names are SQLite's side files; they can hold the same rows as
    // the database and need the same protection.
    for (const char *name : {"Velto.db", "Velto.db-wal", "Velto.db-shm", "Velto.db-journal", "Velto.ini",
                             "Velto.key", "keystore.ini"})
        datafolder::makeFilePrivate(folder + QLatin1Char('/') + QLatin1String(name));
}

QString tempFolderPath()
{
    const QString folder = datafolder::privateTempFolder();
    // Adding the slash to an empty result would name the root folder, hence the test.
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/');
}

// The kinds are 0 for doc, 1 for xls, 2 for ppt, 3 for pdf, 4 for txt and 5 for anything else.
// Only the last suffix counts, in any case: "plan.v2.DOCX" gives 0.
int documentKind(const QString &filePath)
{
    const QString suffix = QLatin1Char('.') + QFileInfo(filePath).suffix().toLower();
    if (suffix == QLatin1String(".pdf"))
        return 3;
    if (suffix == QLatin1String(".doc") || suffix == QLatin1String(".docx"))
        return 0;
    if (suffix == QLatin1String(".xls") || suffix == QLatin1String(".xlsx"))
        return 1;
    if (suffix == QLatin1String(".ppt") || suffix == QLatin1String(".pptx"))
        return 2;
    if (suffix == QLatin1String(".txt"))
        return 4;
    return 5;
}

bool listFilesRecursive(const QString &folder, QStringList &files)
{
    // The folder is taken as named, never through a link in its place: that
    // would hand out the files of wherever the link points (with a trailing
    // "/" the system follows the link, so the name is looked at without it).
    QString path = folder;
    // "/a/b//" becomes "/a/b", while "/" alone is kept.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const QFileInfo top(path);
    if (path.isEmpty() || top.isSymLink() || !top.isDir())
        return false;
    QDir dir(path);
    // Folders sort first, so files of subfolders are appended before the folder's own. Hidden
    // entries are not requested and therefore not listed.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::DirsFirst | QDir::Name);
    for (const QFileInfo &entry : entries) {
        // A linked folder could lead back up the tree; list links as files only.
        if (entry.isDir() && !entry.isSymLink())
            listFilesRecursive(entry.filePath(), files);
        else if (entry.isFile())
            files.append(entry.filePath());
    }
    return true;
}

int fileVersionText(const char16_t *filePath, char16_t *buffer, size_t capacity)
{
    if (!filePath || !*filePath || !buffer || capacity == 0)
        return 0;
    const QString path = QString::fromUtf16(filePath);
    // Canonical paths are compared, so a relative path or a link to the running program matches as
    // well. The empty test keeps a nonexistent file, whose canonical path is empty, from matching.
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (self.isEmpty() || QFileInfo(path).canonicalFilePath() != self)
        return 0;
    const QString version = QStringLiteral(VELTO_VERSION_TEXT);
    if (size_t(version.size()) + 1 > capacity)
        return 0;
    std::memcpy(buffer, version.utf16(), size_t(version.size()) * sizeof(char16_t));
    buffer[version.size()] = 0;
    return 1;
}

// For second 90 the key is "90_" and the digest of the path. The path is hashed, not the content,
// so a file replaced in place keeps its key.
QString thumbnailCacheKey(const QString &filePath, uint32_t seconds)
{
    const QByteArray utf8 = filePath.toUtf8();
    return QStringLiteral("%1_%2").arg(seconds).arg(bytesMd5Hex(utf8.constData(), size_t(utf8.size())));
}

QStringList localIPv4Addresses()
{
    QStringList list;
    for (const LocalIPv4Network &n : localIPv4Networks())
        list.append(n.address);
    return list;
}

QList<LocalIPv4Network> localIPv4Networks()
{
    // The interface list, not the resolver: the host name resolves to a
    // loopback alias on many systems, and a DNS look-up can block the GUI.
    QList<LocalIPv4Network> list;
    struct ifaddrs *addrs = nullptr;
    if (::getifaddrs(&addrs) != 0)
        return list;
    for (const struct ifaddrs *it = addrs; it; it = it->ifa_next) {
        // An interface without an address has a null ifa_addr.
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET)
            continue;
        if (!(it->ifa_flags & IFF_UP) || (it->ifa_flags & IFF_LOOPBACK))
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto *sin = reinterpret_cast<const struct sockaddr_in *>(it->ifa_addr);
        if (!::inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text))
            continue;
        LocalIPv4Network n;
        n.address = QString::fromLatin1(text);
        if (it->ifa_netmask && it->ifa_netmask->sa_family == AF_INET) {
            const auto *mask = reinterpret_cast<const struct sockaddr_in *>(it->ifa_netmask);
            n.prefixLength = std::popcount(ntohl(mask->sin_addr.s_addr));
        }
        list.append(n);
    }
    ::freeifaddrs(addrs);
    return list;
}

size_t wideToAnsi(const char16_t *text, char *buffer, size_t size)
{
    if (!text)
        return 0;
    const QByteArray utf8 = QString::fromUtf16(text).toUtf8();
    const size_t needed = size_t(utf8.size()) + 1;
    if (!buffer)
        return needed;
    if (size == 0)
        return 0;
    // One byte is reserved for the terminator. With "é" (two bytes) and size 2, n starts at 1,
    // points at a continuation byte and drops to 0, so only the terminator is written and 1
    // returned.
    size_t n = std::min(needed - 1, size - 1);
    // Never end inside a multi-byte sequence.
    while (n > 0 && n < size_t(utf8.size()) && (uchar(utf8[qsizetype(n)]) & 0xC0) == 0x80)
        --n;
    std::memcpy(buffer, utf8.constData(), n);
    buffer[n] = '\0';
    return n + 1;
}

size_t qstringToAnsi(const QString &text, char *buffer, size_t size)
{
    // The conversion stops at the first zero unit, so text after an embedded null is not copied.
    return wideToAnsi(reinterpret_cast<const char16_t *>(text.utf16()), buffer, size);
}

QDateTime variantToUtcDateTime(const QVariant &value)
{
    QDateTime dt = value.toDateTime();
    dt.setTimeSpec(Qt::UTC); // same clock reading, now labelled UTC
    return dt;
}

QString formatSizeKB(qint64 bytes)
{
    // A KB is 1000 bytes here and the division drops the rest: 1999 gives "1KB", 999 gives "0KB".
    return QStringLiteral("%1KB").arg(bytes / 1000);
}

QString formatDuration(uint32_t seconds, const char *prefix)
{
    const uint32_t hours = seconds / 3600;
    const uint32_t minutes = (seconds % 3600) / 60;
    const uint32_t secs = seconds % 60;
    const QString head = QString::fromUtf8(prefix ? prefix : "");
    // Hours appear only when needed: 65 gives "01:05", 3725 gives "01:02:05".
    if (hours > 0)
        return head + QString::asprintf("%02u:%02u:%02u", hours, minutes, secs);
    return head + QString::asprintf("%02u:%02u", minutes, secs);
}

QString fileMd5Hex(const QString &filePath)
{
    // Opened by its Unicode name, so paths in any script work.
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // Fed in blocks, so memory use does not grow with the file.
    MD5 md5;
    char block[1024];
    for (;;) {
        const qint64 got = file.read(block, sizeof block);
        if (got < 0)
            return QString(); // a read error is no digest of the file
        if (got == 0)
            break;
        md5.update(block, size_t(got));
    }
    return md5.toString();
}

QString bytesMd5Hex(const void *data, size_t length)
{
    if (!data || length == 0)
        return QString();
    MD5 md5(data, length);
    return md5.toString();
}

QImage applyExifOrientation(const QImage &image, int orientation)
{
    QTransform turn;
    // These are the EXIF orientation values; each case undoes the stored turn or flip. 5 and 7
    // combine a clockwise quarter turn with a flip, and 5 to 8 swap width and height. Right-angle
    // turns need no smoothing.
    switch (orientation) {
    case 2:
        return image.mirrored(true, false);
    case 3:
        return image.transformed(turn.rotate(180), Qt::FastTransformation);
    case 4:
        return image.mirrored(false, true);
    case 5:
        return image.transformed(turn.rotate(90), Qt::FastTransformation).mirrored(true, false);
    case 6:
        return image.transformed(turn.rotate(90), Qt::FastTransformation);
    case 7:
        return image.transformed(turn.rotate(90), Qt::FastTransformation).mirrored(false, true);
    case 8:
        return image.transformed(turn.rotate(270), Qt::FastTransformation);
    default:
        return image.copy();
    }
}

void restyleWidget(QWidget *widget, const char *property, const QString &value)
{
    if (!widget || !property)
        return;
    widget->setProperty(property, value);
    // Style sheet rules that select on a property are not re-evaluated when it changes;
    // unpolishing and polishing makes the style match them again.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    if (widget->isVisible())
        widget->repaint();
}

QFont uiFont(int pointSize, bool bold)
{
    QFont font(QStringLiteral("Segoe UI"));
    font.setPointSize(pointSize);
    if (bold) {
        font.setBold(true);
        font.setWeight(QFont::Bold);
    }
    return font;
}

void showWindowTitle(QLabel *title, const QString &text)
{
    // Plain text keeps markup characters in the text from being rendered as formatting.
    title->setTextFormat(Qt::PlainText);
    title->setText(text);
    title->window()->setAccessibleName(text.trimmed());
}

QString elideText(const QFontMetrics &metrics, int width, const QString &text, bool *elided)
{
    // Text exactly as wide as the limit is returned whole.
    const bool tooWide = metrics.horizontalAdvance(text) > width;
    if (elided)
        *elided = tooWide;
    return tooWide ? metrics.elidedText(text, Qt::ElideRight, width) : text;
}

QString elideTextForFont(const QFont &font, int width, const QString &text, bool *elided)
{
    return elideText(QFontMetrics(font), width, text, elided);
}
