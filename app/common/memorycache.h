#pragma once
// Memory caches of the program register in one process-wide list, so that all
// of them can be emptied together.

#include "baseinterface.h"

#include <QList>
#include <QPixmap>

class MemoryCache : public BaseInterface
{
public:
    MemoryCache();
    ~MemoryCache() override;
    virtual void clear() = 0;

    MemoryCache(const MemoryCache &) = delete;
    MemoryCache &operator=(const MemoryCache &) = delete;
};

class ResourceCache : public MemoryCache
{
public:
    // Reference valid until the next clear() or the cache's destruction.
    virtual QPixmap &pixmap(int id) = 0;
};

// Every live cache, in creation order. GUI thread only.
const QList<MemoryCache *> &memoryCaches();
// Calls clear() once on each cache, over a copy of the list.
void clearAllMemoryCaches();
