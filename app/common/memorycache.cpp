/*
 * Each cache joins one shared list when constructed and leaves it when destroyed.
 */
#include "memorycache.h"

namespace
{
QList<MemoryCache *> &registry()
{
    // Created on first use, so even a cache with static storage can register during start-up.
    static QList<MemoryCache *> caches;
    return caches;
}
} // namespace

MemoryCache::MemoryCache()
{
    registry().append(this);
}

MemoryCache::~MemoryCache()
{
    registry().removeOne(this);
}

const QList<MemoryCache *> &memoryCaches()
{
    return registry();
}

void clearAllMemoryCaches()
{
    const QList<MemoryCache *> caches = registry();
    for (MemoryCache *cache : caches)
        cache->clear();
}
