#include "filethumbnailcachefetcher.h"

#include "datafolder/datafolder.h"
#include "imaging/opaqueimage.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>

#include <mutex>

namespace
{

// One at a time over every cache folder of the process.
std::mutex thumbnailCacheMutex;

// Written under a temporary name and renamed into place: a program killed in
// the middle leaves no half file that would be served under the key for good.
bool saveWhole(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // A short write leaves the old file in place: the temporary one is
    // discarded when `file` goes.
    if (file.write(bytes) != bytes.size())
        return false;
    return file.commit();
}

} // namespace

FileThumbnailCacheFetcher::FileThumbnailCacheFetcher(const QString &folder) : m_cacheFolder(folder)
{
    // Each thumbnail shows a picture of the user's: the folder is theirs only.
    const QFileInfo info(folder);
    QDir().mkpath(info.absolutePath());
    datafolder::makePrivateFolders(info.absolutePath(), info.fileName());
}

QString FileThumbnailCacheFetcher::filePath(const CThumbnailInfo &info) const
{
    return m_cacheFolder + QLatin1Char('/') + info.key();
}

QByteArray FileThumbnailCacheFetcher::fetch(const CThumbnailInfo &info)
{
    if (info.isNull())
        return {};
    std::lock_guard<std::mutex> lock(thumbnailCacheMutex);
    QFile file(filePath(info));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool FileThumbnailCacheFetcher::storePixmap(const CThumbnailInfo &info, const QImage *picture)
{
    if (info.isNull() || !picture || picture->isNull())
        return false;
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    // A JPEG keeps no alpha: what is transparent is laid on white, not left
    // to the colour stored under it.
    if (!opaqueOnWhite(*picture).save(&buffer, "JPG"))
        return false;
    std::lock_guard<std::mutex> lock(thumbnailCacheMutex);
    return saveWhole(filePath(info), jpeg);
}

bool FileThumbnailCacheFetcher::storeBytes(const CThumbnailInfo &info, const QByteArray &bytes)
{
    if (info.isNull() || bytes.isEmpty())
        return false;
    std::lock_guard<std::mutex> lock(thumbnailCacheMutex);
    return saveWhole(filePath(info), bytes);
}
