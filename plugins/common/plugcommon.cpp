/*
 * Backs the work that codecs share: filling info records, listing write formats, stream transfers
 * that count a partial result as failure, and setting up frame and resolution fields. Nothing here
 * keeps state between calls.
 */
#include "plugcommon.h"

#include <algorithm>

namespace kel
{

int32_t copyPlugInfo(PlugInfo *dst, const FormatRecord &record)
{
    if (!dst)
        return 1;
    // Built locally because dst's size field must survive until PlugCopyRecord reads it: a
    // caller's size of 40 gets the fields up to countE and no texts.
    PlugInfo own;
    std::memset(&own, 0, sizeof own);
    own.size = sizeof own;
    own.version = 1;
    own.formatId = record.formatId;
    own.flagA = record.flagA;
    own.canRead = record.canRead;
    own.canWrite = record.canWrite;
    own.flagB = record.flagB;
    own.flagC = record.flagC;
    own.countD = record.countD;
    own.countE = record.countE;
    kelStrCopy(own.description, record.description, PLUG_TEXT_CHARS);
    kelStrCopy(own.filter, record.filter, PLUG_TEXT_CHARS);
    PlugCopyRecord(dst, &own, sizeof own);
    return 1;
}

int32_t copyWriteFormats(int32_t maximum, PlugWriteFormat *out, const PlugWriteFormat *list, int32_t n)
{
    if (out && maximum > 0)
        std::copy_n(list, std::min(maximum, n), out);
    return n;
}

bool readExact(PlugStream *s, void *buffer, int32_t count)
{
    return count >= 0 && s->read(s, buffer, count) == count;
}

bool writeAll(PlugStream *s, const void *buffer, int32_t count)
{
    // Zero bytes succeed without a call to the stream.
    return count >= 0 && (count == 0 || s->write(s, buffer, count) == count);
}

bool seekTo(PlugStream *s, int64_t position)
{
    return position >= 0 && s->seek(s, position, 0) == position;
}

int64_t tell(PlugStream *s)
{
    return s->seek(s, 0, 1);
}

void initFrame(FrameInfo *frame)
{
    std::memset(frame, 0, sizeof *frame);
    frame->size = sizeof *frame;
    frame->layerKind = 1;
    frame->planeCount = 1;
    frame->visible = 1;
    frame->opacity = 255;
}

bool storeResolution(int32_t id, const void *value, int32_t size, int32_t *dpiX, int32_t *dpiY)
{
    if ((id != PROP_XRESOLUTION && id != PROP_YRESOLUTION) || !value || size < 4)
        return false;
    // Exactly 4 bytes are copied even when size is larger, and the other axis keeps its value.
    std::memcpy(id == PROP_XRESOLUTION ? dpiX : dpiY, value, 4);
    return true;
}

} // namespace kel
