// kelPsd: the plug-in module for PSD documents (format 9).
#include <cstring>

#include "imaging/imaging.h"
#include "plugcommon.h"
#include "psdcodec.h"

namespace
{

// Makes the codec object for PSD documents and connects its slots to the reader, the writer and
// the text layer code. For reading, GetPlugStruct checks the file header first; for writing, it
// leaves the stream untouched. One codec serves one direction, fixed at creation in its reading
// field, which NextFrame uses to choose between the two sides.
const kel::FormatRecord kRecord = {PLUG_FORMAT_PSD, 1, 1, 1, 1, 0, 3, 1, u"Photoshop File(*.PSD)", u"*.PSD"};

int32_t NextFrame(PlugStruct *s)
{
    PsdCodec *c = PsdSelf(s);
    return c->reading ? PsdNextFrameRead(c) : PsdNextFrameWrite(c);
}

void Close(PlugStruct *s)
{
    PsdCodec *c = PsdSelf(s);
    PsdFreeReadBuffers(c);
    // Leaves the stream at the end of the data this pass accounted for, not wherever the last row
    // access happened to stop.
    if (c->dataEnd > 0)
        c->stream->seek(c->stream, c->dataEnd, 0);
    // The layer list outlives single frames, so PsdFreeReadBuffers does not release it and it is
    // freed here.
    if (c->layers)
        PlugHeapFree(c->layers);
    kel::deleteCodec(c);
}

} // namespace

extern "C" PLUG_EXPORT int32_t GetPlugInfo(PlugInfo *record)
{
    return kel::copyPlugInfo(record, kRecord);
}

extern "C" PLUG_EXPORT PlugStruct *GetPlugStruct(PlugStream *stream, int32_t forWrite, int32_t formatId)
{
    if (formatId != PLUG_FORMAT_ANY && formatId != PLUG_FORMAT_PSD)
        return nullptr;
    if (!stream)
        return nullptr;
    if (!forWrite) {
        uint8_t header[26];
        if (stream->seek(stream, 0, 0) != 0 || stream->read(stream, header, 26) != 26)
            return nullptr;
        // The two bytes after the signature are the big-endian version. Only 1 is accepted, so
        // large documents (PSB, version 2) are refused.
        if (std::memcmp(header, "8BPS", 4) != 0 || header[4] != 0 || header[5] != 1)
            return nullptr;
    }
    auto *c = kel::newCodec<PsdCodec>();
    if (!c)
        return nullptr;
    c->slots.ReadImageInfo = PsdReadImageInfo;
    c->slots.EnumImageProperties = kel::fixedAnswer<1>;
    c->slots.EnumFrameProperties = PsdEnumFrameProperties;
    c->slots.ReadFrameInfo = PsdReadFrameInfo;
    c->slots.BeginReadFrame = PsdBeginReadFrame;
    c->slots.ReadRows = PsdReadRows;
    c->slots.BeginWrite = PsdBeginWrite;
    c->slots.SetFrameInfo = PsdSetFrameInfo;
    c->slots.WriteImageHeader = PsdWriteImageHeader;
    c->slots.BeginWriteFrame = PsdBeginWriteFrame;
    c->slots.WriteRows = PsdWriteRows;
    c->slots.NextFrame = NextFrame;
    c->slots.Close = Close;
    c->slots.GetLastError = kel::lastError<PsdCodec>;
    c->slots.GetWriteFormats = PsdGetWriteFormats;
    c->stream = stream;
    c->reading = forWrite ? 0 : 1;
    c->image.size = sizeof(ImageInfo);
    c->image.formatId = PLUG_FORMAT_PSD;
    return &c->slots;
}
