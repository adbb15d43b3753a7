#pragma once
// What the thumbnail service is asked for: one wanted picture, named by its
// cache key and where its item comes from. Copied by value everywhere; the
// service and its sources never see the records behind it.

#include "baseinterface.h"

#include <QString>

class CThumbnailInfo : public BaseInterface
{
public:
    // Where an item comes from; 0 is the null descriptor (no thumbnail).
    enum SourceKind { NoSource = 0, LocalFileSource = 1 };
    // The picture's kind; 0 has no target size, so nothing is made for it.
    enum MediaKind { OtherKind = 0, PhotoKind = 1, VideoKind = 2, MusicKind = 3, DocumentKind = 4 };

    CThumbnailInfo() = default;
    CThumbnailInfo(const QString &key, int sourceKind, int mediaKind, const QString &path, int orientation);
    CThumbnailInfo(const CThumbnailInfo &) = default;
    CThumbnailInfo &operator=(const CThumbnailInfo &) = default;
    ~CThumbnailInfo() override = default;

    virtual QString key() const { return m_key; }
    virtual int sourceKind() const { return m_sourceKind; }
    virtual QString path() const { return m_path; }
    virtual int mediaKind() const { return m_mediaKind; }
    virtual int orientation() const { return m_orientation; }
    virtual bool isNull() const { return m_sourceKind == NoSource; }

    // One picture is one key from one source: the path, kind and orientation
    // only say how to make it.
    virtual bool operator==(const CThumbnailInfo &other) const;
    virtual bool operator!=(const CThumbnailInfo &other) const;
    virtual bool operator<(const CThumbnailInfo &other) const;
    virtual bool operator>(const CThumbnailInfo &other) const;

private:
    int m_sourceKind = NoSource;
    int m_mediaKind = OtherKind;
    QString m_key;
    QString m_path;
    int m_orientation = 0;
};

// An object that can describe its thumbnail; a null descriptor means it has
// none. userWord is the caller's own value, passed through unchanged.
class ThumbnailItem : public BaseInterface
{
public:
    virtual CThumbnailInfo thumbnailInfo(int userWord) = 0;
};
