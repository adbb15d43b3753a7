// SubStream: a plug-in stream over a block in the middle of another stream.
// The host's embedded-image codecs read and write through it as if the block
// were a file of its own, without disturbing the outer stream's bookkeeping.
#include "imaging.h"

namespace
{

SubStream *self(PlugStream *s)
{
    return reinterpret_cast<SubStream *>(s);
}

int32_t subRead(PlugStream *s, void *buffer, int32_t count)
{
    SubStream *sub = self(s);
    if (count <= 0 || sub->parent->seek(sub->parent, sub->position, 0) != sub->position)
        return 0;
    int32_t n = sub->parent->read(sub->parent, buffer, count);
    if (n > 0)
        sub->position += n;
    return n < 0 ? 0 : n;
}

int32_t subWrite(PlugStream *s, const void *buffer, int32_t count)
{
    SubStream *sub = self(s);
    if (count <= 0 || sub->parent->seek(sub->parent, sub->position, 0) != sub->position)
        return 0;
    int32_t n = sub->parent->write(sub->parent, buffer, count);
    if (n > 0)
        sub->position += n;
    return n < 0 ? 0 : n;
}

int64_t subSeek(PlugStream *s, int64_t offset, int32_t origin)
{
    SubStream *sub = self(s);
    int64_t target;
    if (origin == 0)
        target = sub->base + offset;
    else if (origin == 1)
        target = sub->position + offset;
    else
        return 0; // no known end
    if (target < sub->base)
        return -1;
    if (sub->parent->seek(sub->parent, target, 0) != target)
        return -1;
    sub->position = target;
    return target - sub->base;
}

} // namespace

SubStream *SubStreamCreate(PlugStream *parent)
{
    if (!parent)
        return nullptr;
    int64_t at = parent->seek(parent, 0, 1);
    if (at < 0)
        return nullptr;
    auto *sub = static_cast<SubStream *>(PlugHeapAllocZero(sizeof(SubStream)));
    if (!sub)
        return nullptr;
    sub->ops.read = subRead;
    sub->ops.write = subWrite;
    sub->ops.seek = subSeek;
    sub->ops.getPath = nullptr;
    sub->parent = parent;
    sub->base = at;
    sub->position = at;
    return sub;
}

void SubStreamFree(SubStream *stream)
{
    PlugHeapFree(stream);
}
