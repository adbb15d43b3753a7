#pragma once
// The thumbnail source of files in the local library: photos and videos from
// the media-information library (libVroMediaInfo.so, bound once and reused),
// photos from the image reader when the library gives nothing, cover art
// embedded in music files, and the platform's icon for documents.

#include "thumbnailfetcher.h"

#include <QString>

struct IVroMediaInfo;

class FileThumbnailFetcher : public ThumbnailFetcher
{
public:
    // Binds the media-information library from `libraryFolder` (by absolute
    // path, never through the search path). Without it the fetcher works on:
    // photos then come from the image reader alone.
    explicit FileThumbnailFetcher(const QString &libraryFolder);
    FileThumbnailFetcher(); // the program's folder
    ~FileThumbnailFetcher() override;

    FileThumbnailFetcher(const FileThumbnailFetcher &) = delete;
    FileThumbnailFetcher &operator=(const FileThumbnailFetcher &) = delete;

    // True when the library is bound.
    bool hasMediaInfo() const { return m_mediaInfo != nullptr; }

    QByteArray fetch(const CThumbnailInfo &info) override;
    // A JPEG from the media-information library, or empty.
    QByteArray fetchthumb(const QString &path, int width, int height);
    // A JPEG (quality 100) of a picture file whose largest side is `width`
    // (a smaller picture enlarged), laid on white where it is transparent and
    // turned upright by `orientation`; empty for anything the image reader
    // cannot read (videos among them).
    QByteArray fetchShellThumbnail(const QString &path, int orientation, int width, int height);

private:
    void *m_library = nullptr;
    void *m_createFunction = nullptr;
    IVroMediaInfo *m_mediaInfo = nullptr;
};
