#pragma once
// One media file as the program passes it around: the import pipeline, the
// media database, the views, the thumbnail service and the player pages each
// hold records of their own. Records have no Qt parent: whoever creates one
// deletes it.

#include "thumbnailinfo.h"

#include <QDateTime>
#include <QIcon>
#include <QString>

#include <cstdint>

// Media type codes of records, of the media table's mediaType column and of
// list requests (where AllMedia asks for every kind).
enum MediaType { AllMedia = 1, MusicMedia = 2, VideoMedia = 3, PhotoMedia = 4, DocumentMedia = 5 };

// The only media source there is: a file on a local disk.
enum MediaSource { LocalMediaSource = 1 };

class MediaInfo : public ThumbnailItem
{
public:
    virtual QString cacheKey() const = 0;
    virtual QString displayName() const = 0;
    virtual int source() const = 0;
    virtual int type() const = 0;
    virtual QString path() const = 0;
    virtual QIcon icon() const = 0;
    virtual int64_t size() const = 0;
    virtual QString typeName() const = 0;
    virtual QDateTime lastModified() const = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual int orientation() const = 0;
};

// A file on a local disk. The producers (import pipeline, media database,
// media-information thread) write the fields directly; there are no setters.
class LocalMediaInfo : public MediaInfo
{
public:
    explicit LocalMediaInfo(int type);
    LocalMediaInfo(const LocalMediaInfo &) = default;
    LocalMediaInfo &operator=(const LocalMediaInfo &) = default;
    ~LocalMediaInfo() override = default;

    CThumbnailInfo thumbnailInfo(int userWord) override;
    QString cacheKey() const override;
    QString displayName() const override;
    int source() const override { return LocalMediaSource; }
    int type() const override { return m_type; }
    QString path() const override { return m_path; }
    QIcon icon() const override { return m_icon; }
    int64_t size() const override { return m_size; }
    QString typeName() const override { return m_typeName; }
    QDateTime lastModified() const override { return m_lastModified; }
    int width() const override { return m_width; }
    int height() const override { return m_height; }
    int orientation() const override { return m_orientation; }

    // The thumbnail media kind of a media type code.
    static int thumbnailMediaKind(int type);

    QString m_path;
    int32_t m_id = -1;      // row in the media table; -1 while it has none
    int32_t m_duration = 0; // whole seconds, 0 until known
    int32_t m_width = 1;    // 1 until known
    int32_t m_height = 1;
    QDateTime m_lastModified;
    QDateTime m_lastModifiedLocal; // the cache key is made from this one
    QDateTime m_created;           // filled by the import pipeline, never stored
    int32_t m_type;
    QIcon m_icon; // document-kind picture, null otherwise
    int64_t m_size = 0;
    QString m_typeName;
    int32_t m_orientation = 0; // EXIF code, 0 when none (column reserved1)
};
