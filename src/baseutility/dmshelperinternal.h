// What the browse, search and console parts of the content helper share
// (dmshelper.cpp defines them); not part of dmshelper.h's interface.
#ifndef BASEUTILITY_DMSHELPERINTERNAL_H
#define BASEUTILITY_DMSHELPERINTERNAL_H

#include <cstdint>

#include "baseutility/dmshelper.h"
#include "runtime/mmemory.h"

namespace dmshelper_internal
{

constexpr MemoryContext kHeap = M_DEFAULT_MEMORY_CONTEXT;

struct FixedContainer;

// n zeroed records from the C heap; null when n is not positive or no memory.
MediaRecord *NewRecords(int32_t n);
// An empty answer with the given total and result.
int32_t AnswerNothing(MediaRecord **records, int32_t *count, int32_t *total, int32_t totalValue, int32_t rc);
int32_t Clamp32(int64_t value);
int32_t BrowseRoot(int32_t browseFlag, int32_t start, MediaRecord **records, int32_t *count, int32_t *total);
const FixedContainer *FindFixed(const char *path);
// The fixed container of a path, Date taken included, as the dispatch
// answers it; typeCharacter goes to Date taken.
int32_t BrowseFixedPath(const FixedContainer &fixed, char typeCharacter, int32_t browseFlag, int32_t start,
                        MediaRecord **records, int32_t *count, int32_t *total);

} // namespace dmshelper_internal

#endif
