#pragma once
// The thumbnail file cache: one file per thumbnail key, no extension, in one
// folder ("cache" under the per-user data folder). No index, no limit, no
// eviction: the key carries the media file's modification time, so an edited
// file simply gets a second entry.

#include "thumbnailfetcher.h"

#include <QString>

class FileThumbnailCacheFetcher : public ThumbnailCacheFetcher
{
public:
    // Creates the folder with every missing parent.
    explicit FileThumbnailCacheFetcher(const QString &folder);

    QString cacheFolder() const { return m_cacheFolder; }

    // The whole stored file of the key; empty for a null descriptor or no file.
    QByteArray fetch(const CThumbnailInfo &info) override;
    // Saves the picture as JPEG at the encoder's default quality.
    bool storePixmap(const CThumbnailInfo &info, const QImage *picture) override;
    bool storeBytes(const CThumbnailInfo &info, const QByteArray &bytes) override;

private:
    QString filePath(const CThumbnailInfo &info) const;

    QString m_cacheFolder;
};
