// kelPsd: the plug-in module for PSD documents (format 9).
#include <cstring>

#include "imaging/imaging.h"
#include "psdcodec.h"

namespace {

int32_t EnumImageProperties(PlugStruct*, PlugPropertyCallback, void*) { return 1; }

int32_t NextFrame(PlugStruct* s) {
  PsdCodec* c = PsdSelf(s);
  return c->reading ? PsdNextFrameRead(c) : PsdNextFrameWrite(c);
}

void Close(PlugStruct* s) {
  PsdCodec* c = PsdSelf(s);
  PsdFreeReadBuffers(c);
  if (c->dataEnd > 0) c->stream->seek(c->stream, c->dataEnd, 0);
  if (c->layers) PlugHeapFree(c->layers);
  PlugHeapFree(c);
}

int32_t GetLastError(PlugStruct* s) {
  PsdCodec* c = PsdSelf(s);
  if (c->error == 0) c->error = PLUG_ERR_UNKNOWN;
  return c->error;
}

void SetText(char16_t* dst, const char* src) {
  for (size_t i = 0; src[i] && i + 1 < PLUG_TEXT_CHARS; ++i) dst[i] = static_cast<char16_t>(src[i]);
}

}  // namespace

extern "C" PLUG_EXPORT int32_t GetPlugInfo(PlugInfo* record) {
  if (!record) return 1;
  PlugInfo info{};
  info.size = sizeof(PlugInfo);
  info.version = 1;
  info.formatId = PLUG_FORMAT_PSD;
  info.flagA = 1;
  info.canRead = 1;
  info.canWrite = 1;
  info.flagB = 1;
  info.flagC = 0;
  info.countD = 3;
  info.countE = 1;
  SetText(info.description, "Photoshop File(*.PSD)");
  SetText(info.filter, "*.PSD");
  PlugCopyRecord(record, &info, sizeof(PlugInfo));
  return 1;
}

extern "C" PLUG_EXPORT PlugStruct* GetPlugStruct(PlugStream* stream, int32_t forWrite, int32_t formatId) {
  if (formatId != PLUG_FORMAT_ANY && formatId != PLUG_FORMAT_PSD) return nullptr;
  if (!stream) return nullptr;
  if (!forWrite) {
    uint8_t header[26];
    if (stream->seek(stream, 0, 0) != 0 || stream->read(stream, header, 26) != 26) return nullptr;
    if (std::memcmp(header, "8BPS", 4) != 0 || header[4] != 0 || header[5] != 1) return nullptr;
  }
  auto* c = static_cast<PsdCodec*>(PlugHeapAllocZero(sizeof(PsdCodec)));
  if (!c) return nullptr;
  c->slots.ReadImageInfo = PsdReadImageInfo;
  c->slots.EnumImageProperties = EnumImageProperties;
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
  c->slots.GetLastError = GetLastError;
  c->slots.GetWriteFormats = PsdGetWriteFormats;
  c->stream = stream;
  c->reading = forWrite ? 0 : 1;
  c->image.size = sizeof(ImageInfo);
  c->image.formatId = PLUG_FORMAT_PSD;
  return &c->slots;
}
