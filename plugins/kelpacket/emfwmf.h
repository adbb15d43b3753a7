// EMF and WMF reader of kelPacket (format 13): plays the metafile once when
// the codec is made and hands out the rows of the finished picture.
#pragma once

#include <cstdint>
#include <vector>

#include "pluginterface.h"

struct EmfWmfPicture;

namespace kel
{

// The pair that kelPacket exports as GetPlugInfo4 / GetPlugStruct4.
int32_t emfwmfGetPlugInfo(PlugInfo *record);
PlugStruct *emfwmfGetPlugStruct(PlugStream *stream, int32_t forWrite, int32_t formatId);

} // namespace kel

// Parses a metafile's bytes (EMF, or WMF with or without the placeable
// header) and works out the picture's size in pixels at 96 DPI. False when
// the bytes are neither, or the size is empty or too large to render.
bool EmfWmfLoad(std::vector<uint8_t> bytes, EmfWmfPicture &picture, int32_t &width, int32_t &height);
