// Pieces that the codecs of every plug-in module share: the format record,
// the write-format list, exact stream reads and writes, little-endian fields,
// the codec object's allocation from the platform heap and the slots that
// most codecs answer alike.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>

#include "imaging/imaging.h"
#include "pluginterface.h"

namespace kel
{

struct FormatRecord {
    int32_t formatId;
    int32_t flagA, canRead, canWrite, flagB, flagC, countD, countE;
    const char16_t *description;
    const char16_t *filter;
};

// GetPlugInfo: copies the record, no more than the caller's size; nothing
// for a null pointer.  Returns 1.
int32_t copyPlugInfo(PlugInfo *dst, const FormatRecord &record);

// GetWriteFormats: copies min(maximum, n) entries and returns n.
int32_t copyWriteFormats(int32_t maximum, PlugWriteFormat *out, const PlugWriteFormat *list, int32_t n);

bool readExact(PlugStream *s, void *buffer, int32_t count);
bool writeAll(PlugStream *s, const void *buffer, int32_t count);
bool seekTo(PlugStream *s, int64_t position);
int64_t tell(PlugStream *s);

inline uint16_t le16(const uint8_t *p)
{
    return uint16_t(p[0] | p[1] << 8);
}
inline uint32_t le32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline int32_t le32s(const uint8_t *p)
{
    return int32_t(le32(p));
}
inline void put16(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void put32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Codec objects come zero-filled from the platform heap; the table of slots
// is their first member so the object's address is the PlugStruct's.
template <class T> T *newCodec()
{
    void *memory = PlugHeapAllocZero(sizeof(T));
    return memory ? new (memory) T() : nullptr;
}

template <class T> void deleteCodec(T *codec)
{
    if (!codec)
        return;
    codec->~T();
    PlugHeapFree(codec);
}

// Zero-filled frame record of the full size with the fields every format
// sets the same way.
void initFrame(FrameInfo *frame);

// Codecs that keep their last failure in an `error` field: fail() records it
// and answers 0 for the slot that failed.
template <class T> int32_t fail(T *codec, int32_t code)
{
    codec->error = code;
    return 0;
}

// GetLastError of those codecs.  A codec that failed without recording why
// still answers an error, and keeps answering the same one.
template <class T> int32_t lastError(PlugStruct *p)
{
    T *codec = reinterpret_cast<T *>(p);
    if (codec->error == 0)
        codec->error = PLUG_ERR_UNKNOWN;
    return codec->error;
}

// A slot the format has no use for: it answers Value whatever it is given.
// Taking its address for a slot deduces the slot's parameters.
template <int32_t Value, class... Args> int32_t fixedAnswer(PlugStruct *, Args...)
{
    return Value;
}

// SetImageProperty of the formats whose only image properties are the two
// resolutions: stores the value and returns true for those ids, false for
// any other id, a null value or one shorter than 4 bytes.
bool storeResolution(int32_t id, const void *value, int32_t size, int32_t *dpiX, int32_t *dpiY);

} // namespace kel
