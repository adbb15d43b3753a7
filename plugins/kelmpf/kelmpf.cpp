// kelMpf: multi-picture JPEG files (format 18). The host's JPEG reader
// decodes every picture; this module finds them through the multi-picture
// index that the host reports for the first one.
#include <algorithm>
#include <cstring>

#include "imaging/imaging.h"
#include "plugcommon.h"

namespace
{

// GetPlugStruct probes the stream and answers with a codec whose slots read one picture after
// another. ReadImageInfo opens the first picture and has to come before EnumImageProperties, where
// TakeIndex copies the index out of the properties that the host reports. NextFrame then walks the
// index and places a sub-stream on the next picture, which BeginReadFrame opens. The index
// outlives the single frames, while the open image and its sub-stream belong to one frame and are
// released before the next. Without a converted index NextFrame reports no further frame.
const kel::FormatRecord kRecord = {PLUG_FORMAT_MPO, 1, 1, 0, 1, 1, 0, 0, u"MPO(*.MPO)", u"*.MPO"};

constexpr int32_t kEntryBytes = 16;
// An APP2 segment holds at most 64 KiB, so no index has more entries.
constexpr int32_t kMaxEntries = 65535 / kEntryBytes;
constexpr int32_t kNoCode = -1;

struct MpfCodec {
    // Has to stay the first member: GetPlugStruct hands out the address of this table and self()
    // casts it back to the codec.
    PlugStruct slots;
    PlugStream *stream;
    int32_t currentFrame;
    int32_t error;
    KelIOImage *image;
    SubStream *subStream;
    int32_t entryCount;
    uint8_t *entries; // entryCount x 16 bytes, host order once converted
    int32_t bigEndian;
    int32_t base;
    int32_t versionValue;
    // Whether the index was copied and converted (the flag and base arrive after it).
    int32_t haveEntries;
    int32_t haveByteOrder;
    int32_t converted;
};

MpfCodec *self(PlugStruct *s)
{
    return reinterpret_cast<MpfCodec *>(s);
}

// The offset is the third 32-bit field, at byte 8 of the entry. The index is not checked here, so
// callers keep it below entryCount.
uint32_t EntryOffset(const MpfCodec *c, int32_t index)
{
    uint32_t v;
    std::memcpy(&v, c->entries + kEntryBytes * index + 8, 4);
    return v;
}

// The table and its byte order arrive as separate properties in either order, so both cases of
// TakeIndex call this and the later one does the work. The converted flag stops a second pass,
// which would swap the fields back.
void ConvertEntries(MpfCodec *c)
{
    if (!c->entries || c->converted || !c->haveEntries || !c->haveByteOrder)
        return;
    c->converted = 1;
    if (!c->bigEndian)
        return;
    for (int32_t i = 0; i < c->entryCount; ++i) {
        uint8_t *e = c->entries + kEntryBytes * i;
        uint32_t fields[3];
        for (int f = 0; f < 3; ++f)
            fields[f] =
                (uint32_t(e[4 * f]) << 24) | (e[4 * f + 1] << 16) | (e[4 * f + 2] << 8) | e[4 * f + 3];
        // An offset of 0 stays 0, as NextFrame takes it for an entry without a picture and skips
        // it. Others are moved by the base: 0x1000 with a base of 0x20 gives 0x1020.
        if (fields[2] != 0)
            fields[2] += static_cast<uint32_t>(c->base);
        // The last four bytes are two 16-bit numbers, so they are swapped apart and not as a
        // fourth 32-bit field.
        const uint16_t dep1 = static_cast<uint16_t>((e[12] << 8) | e[13]);
        const uint16_t dep2 = static_cast<uint16_t>((e[14] << 8) | e[15]);
        std::memcpy(e, fields, 12);
        std::memcpy(e + 12, &dep1, 2);
        std::memcpy(e + 14, &dep2, 2);
    }
}

// The byte order and base are kept, so a byte order that came before the count still applies to
// the new table.
void FreeEntries(MpfCodec *c)
{
    if (c->entries)
        PlugHeapFree(c->entries);
    c->entries = nullptr;
    c->entryCount = 0;
    c->haveEntries = 0;
    c->converted = 0;
}

int32_t ReadImageInfo(PlugStruct *s, ImageInfo *info)
{
    MpfCodec *c = self(s);
    if (c->image)
        return 0;
    // Probe leaves the stream somewhere among the segments.
    c->stream->seek(c->stream, 0, 0);
    ImageInfo im{};
    im.size = sizeof(ImageInfo);
    std::memcpy(&im.reserved1076, "MPF", 4); // asks the host's reader for the index
    int32_t error = 0;
    c->image = kelIOOpenImage(0, c->stream, &im, KEL_HOST_JPEG, &error);
    if (!c->image) {
        c->error = error;
        return 0;
    }
    im.layerCount = 1000; // the real count is known once the index is read
    PlugCopyRecord(info, &im, sizeof(ImageInfo));
    return 1;
}

struct Forward {
    MpfCodec *codec;
    PlugPropertyCallback callback;
    void *user;
};

// Keeps the index properties in the codec and passes the others to the caller's callback, or
// answers 1 when there is none. An index property gets 1 even when it is damaged or memory runs
// out, the latter being noted in error.
int32_t TakeIndex(int32_t id, int32_t size, const void *value, void *context)
{
    auto *fw = static_cast<Forward *>(context);
    MpfCodec *c = fw->codec;
    switch (id) {
    case PROP_MPF_VERSION:
        if (size >= 4 && value)
            std::memcpy(&c->versionValue, value, 4);
        return 1;
    case PROP_MPF_COUNT: {
        FreeEntries(c);
        int32_t count = 0;
        if (size >= 4 && value)
            std::memcpy(&count, value, 4);
        // A damaged count must not size the table: it is bounded by what an
        // APP2 segment can hold.
        if (count <= 0 || count > kMaxEntries)
            return 1;
        c->entries = static_cast<uint8_t *>(PlugHeapAllocZero(static_cast<size_t>(count) * kEntryBytes));
        if (!c->entries) {
            c->error = PLUG_ERR_NOMEM;
            return 1;
        }
        c->entryCount = count;
        return 1;
    }
    case PROP_MPF_ENTRIES:
        if (c->entries && value && size > 0) {
            // Only as many entries as the value really holds.
            const int32_t present = std::min(c->entryCount, size / kEntryBytes);
            std::memcpy(c->entries, value, static_cast<size_t>(present) * kEntryBytes);
            // Shrinking the count keeps NextFrame off the zeroed rest of the table: 50 bytes for a
            // count of 5 hold 50 / 16 = 3 entries.
            c->entryCount = present;
            c->haveEntries = 1;
            ConvertEntries(c);
        }
        return 1;
    case PROP_MPF_BYTEORDER:
        if (size >= 8 && value) {
            std::memcpy(&c->bigEndian, value, 4);
            std::memcpy(&c->base, static_cast<const uint8_t *>(value) + 4, 4);
            c->haveByteOrder = 1;
            ConvertEntries(c);
        }
        return 1;
    default:
        return fw->callback ? fw->callback(id, size, value, fw->user) : 1;
    }
}

int32_t EnumImageProperties(PlugStruct *s, PlugPropertyCallback cb, void *user)
{
    MpfCodec *c = self(s);
    if (!c->image)
        return 0;
    Forward fw{c, cb, user};
    const int32_t result = kelIOEnumImageInfo(c->image, TakeIndex, &fw);
    // An index without its byte-order property is used as stored.
    if (c->haveEntries && !c->haveByteOrder)
        c->converted = 1;
    return result;
}

int32_t EnumFrameProperties(PlugStruct *s, PlugPropertyCallback cb, void *user)
{
    MpfCodec *c = self(s);
    if (!cb)
        return 0;
    int32_t result = 1;
    if (c->entries && c->converted && c->currentFrame < c->entryCount)
        result = cb(PROP_MPF_FRAME_ENTRY, kEntryBytes, c->entries + kEntryBytes * c->currentFrame, user);
    if (c->image)
        result = kelIOEnumImageInfo(c->image, cb, user);
    return result;
}

int32_t ReadFrameInfo(PlugStruct *s, FrameInfo *frame)
{
    MpfCodec *c = self(s);
    return c->image && kelIOStartReadImage(c->image, frame) == 0 ? 1 : 0;
}

// The first picture is already open here, from ReadImageInfo. A later one has just its sub-stream
// from NextFrame, so it is opened now and the frame takes its size from that picture, which may
// differ from the first.
int32_t BeginReadFrame(PlugStruct *s, FrameInfo *frame)
{
    MpfCodec *c = self(s);
    if (!c->image) {
        if (!c->subStream)
            return 0;
        ImageInfo im{};
        im.size = sizeof(ImageInfo);
        int32_t error = 0;
        c->image = kelIOOpenImage(0, &c->subStream->ops, &im, KEL_HOST_JPEG, &error);
        if (!c->image) {
            c->error = error;
            return 0;
        }
        FrameInfo f;
        kel::initFrame(&f);
        f.opacity = 100;
        f.rowOrder = 1;
        f.right = im.width;
        f.bottom = im.height;
        PlugCopyRecord(frame, &f, sizeof(FrameInfo));
    }
    return kelIOStartReadImage(c->image, frame) == 0 ? 1 : 0;
}

int32_t ReadRows(PlugStruct *s, int32_t count, uint8_t **planes, int32_t stride)
{
    MpfCodec *c = self(s);
    return c->image ? kelIOReadRows(c->image, count, planes, stride) : 0;
}

// The image goes first because a later picture is read through the sub-stream.
void ReleasePicture(MpfCodec *c)
{
    if (c->image)
        kelIOCloseImage(c->image);
    c->image = nullptr;
    if (c->subStream)
        SubStreamFree(c->subStream);
    c->subStream = nullptr;
}

int32_t NextFrame(PlugStruct *s)
{
    MpfCodec *c = self(s);
    ReleasePicture(c);
    if (!c->entries || !c->converted)
        return 0;
    do {
        // Steps before testing, which leaves the current picture behind. Offsets of 0, 0 and 5000
        // lead from frame 0 straight to frame 2.
        ++c->currentFrame;
    } while (c->currentFrame < c->entryCount && EntryOffset(c, c->currentFrame) == 0);
    if (c->currentFrame >= c->entryCount)
        return 0;
    const int64_t offset = EntryOffset(c, c->currentFrame);
    // The sub-stream starts where the parent stands: the entry's picture.
    if (c->stream->seek(c->stream, offset, 0) != offset)
        return 0;
    c->subStream = SubStreamCreate(c->stream);
    if (!c->subStream) {
        c->error = PLUG_ERR_NOMEM;
        return 0;
    }
    return 1;
}

void Close(PlugStruct *s)
{
    MpfCodec *c = self(s);
    ReleasePicture(c);
    FreeEntries(c);
    kel::deleteCodec(c);
}

int32_t GetLastError(PlugStruct *s)
{
    MpfCodec *c = self(s);
    if (c->error == 0)
        c->error = kNoCode;
    return c->error;
}

// The first APP2 segment must be the multi-picture one.
bool Probe(PlugStream *st)
{
    uint8_t b[4];
    if (st->seek(st, 0, 0) != 0 || st->read(st, b, 2) != 2 || b[0] != 0xFF || b[1] != 0xD8)
        return false;
    for (int segments = 0; segments < 4096; ++segments) {
        if (st->read(st, b, 2) != 2 || b[0] != 0xFF)
            return false;
        const uint8_t marker = b[1];
        uint8_t l[2];
        if (st->read(st, l, 2) != 2)
            return false;
        const int32_t length = (l[0] << 8) | l[1];
        // The length counts its own two bytes, so a smaller one is damaged and would send the walk
        // backwards. A length of 16 skips 14 bytes.
        if (length < 2)
            return false;
        // Comparing four bytes takes in the closing zero of the literal, which the segment has to
        // carry too.
        if (marker == 0xE2)
            return st->read(st, b, 4) == 4 && std::memcmp(b, "MPF", 4) == 0;
        if (st->seek(st, length - 2, 1) < 0)
            return false;
    }
    return false;
}

} // namespace

extern "C" PLUG_EXPORT int32_t GetPlugInfo(PlugInfo *record)
{
    return kel::copyPlugInfo(record, kRecord);
}

// Close frees the codec made here; the returned pointer is the address of slots and dies with it.
extern "C" PLUG_EXPORT PlugStruct *GetPlugStruct(PlugStream *stream, int32_t forWrite, int32_t formatId)
{
    if (formatId != PLUG_FORMAT_ANY && formatId != PLUG_FORMAT_MPO)
        return nullptr;
    if (!stream)
        return nullptr;
    if (!forWrite && !Probe(stream))
        return nullptr;
    auto *c = kel::newCodec<MpfCodec>();
    if (!c)
        return nullptr;
    c->slots.ReadImageInfo = ReadImageInfo;
    c->slots.EnumImageProperties = EnumImageProperties;
    c->slots.EnumFrameProperties = EnumFrameProperties;
    c->slots.ReadFrameInfo = ReadFrameInfo;
    c->slots.BeginReadFrame = BeginReadFrame;
    c->slots.ReadRows = ReadRows;
    c->slots.NextFrame = NextFrame;
    c->slots.Close = Close;
    c->slots.GetLastError = GetLastError;
    c->stream = stream;
    return &c->slots;
}
