#pragma once
// Where thumbnail pictures come from (one fetcher per source kind) and where
// finished ones persist. Both are called on the thumbnail worker thread and
// serialise their own work.

#include "baseinterface.h"
#include "thumbnailinfo.h"

#include <QByteArray>

class QImage;

class ThumbnailFetcher : public BaseInterface
{
public:
    // Encoded picture bytes in any format the image decoder reads; empty when
    // there is none.
    virtual QByteArray fetch(const CThumbnailInfo &info) = 0;
};

// The persistent cache: fetch() returns the stored bytes of the key.
class ThumbnailCacheFetcher : public ThumbnailFetcher
{
public:
    // Stores a finished thumbnail; true when it was saved.
    virtual bool storePixmap(const CThumbnailInfo &info, const QImage *picture) = 0;
    // Stores encoded bytes unchanged; true when they were saved.
    virtual bool storeBytes(const CThumbnailInfo &info, const QByteArray &bytes) = 0;
};
