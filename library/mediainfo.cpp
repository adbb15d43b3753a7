#include "mediainfo.h"

#include "utilities.h"

#include <QFileInfo>

LocalMediaInfo::LocalMediaInfo(int type) : m_type(type) {}

int LocalMediaInfo::thumbnailMediaKind(int type)
{
    switch (type) {
    case PhotoMedia:
        return CThumbnailInfo::PhotoKind;
    case VideoMedia:
        return CThumbnailInfo::VideoKind;
    case MusicMedia:
        return CThumbnailInfo::MusicKind;
    case DocumentMedia:
        return CThumbnailInfo::DocumentKind;
    default:
        return CThumbnailInfo::OtherKind;
    }
}

CThumbnailInfo LocalMediaInfo::thumbnailInfo(int /*userWord*/)
{
    return CThumbnailInfo(cacheKey(), CThumbnailInfo::LocalFileSource, thumbnailMediaKind(m_type), m_path,
                          m_orientation);
}

QString LocalMediaInfo::cacheKey() const
{
    // The key changes with the file's time, so an edited file is never shown
    // with the picture of its old content. The cache key format holds the
    // seconds as an unsigned 32-bit number; a file dated before 1970 keys as 0.
    const qint64 secs = m_lastModifiedLocal.isValid() ? m_lastModifiedLocal.toSecsSinceEpoch() : 0;
    return thumbnailCacheKey(m_path, uint32_t(secs < 0 ? 0 : secs));
}

QString LocalMediaInfo::displayName() const
{
    // completeBaseName drops only the last suffix: "clip.final.mp4" shows as
    // "clip.final".
    return QFileInfo(m_path).completeBaseName();
}
