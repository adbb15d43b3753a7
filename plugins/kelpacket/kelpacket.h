// The format pairs of kelPacket.  kelpacket.cpp exports them as
// GetPlugInfo/GetPlugStruct (PNG) and GetPlugInfo1..7/GetPlugStruct1..7.
#pragma once

#include <cstdint>

#include "pluginterface.h"

namespace kel
{

// Declares two functions per format: one takes a PlugInfo record and returns a number, the other
// takes a stream and returns a PlugStruct. Their signatures equal those of the exports, so
// forwarding is a plain call. The EMF/WMF pair is not among them, and kelpacket.cpp includes
// another header for it.
int32_t pngGetPlugInfo(PlugInfo *record);
PlugStruct *pngGetPlugStruct(PlugStream *stream, int32_t forWrite, int32_t formatId);
int32_t gifGetPlugInfo(PlugInfo *record);
PlugStruct *gifGetPlugStruct(PlugStream *stream, int32_t forWrite, int32_t formatId);
int32_t lyrGetPlugInfo(PlugInfo *record);
PlugStruct *lyrGetPlugStruct(PlugStream *stream, int32_t forWrite, int32_t formatId);
int32_t lyr1GetPlugInfo(PlugInfo *record);
PlugStruct *lyr1GetPlugStruct(PlugStream *stream, int32_t forWrite, int32_t formatId);
int32_t epsGetPlugInfo(PlugInfo *record);
PlugStruct *epsGetPlugStruct(PlugStream *stream, int32_t forWrite, int32_t formatId);
int32_t pcxGetPlugInfo(PlugInfo *record);
PlugStruct *pcxGetPlugStruct(PlugStream *stream, int32_t forWrite, int32_t formatId);
int32_t tgaGetPlugInfo(PlugInfo *record);
PlugStruct *tgaGetPlugStruct(PlugStream *stream, int32_t forWrite, int32_t formatId);

} // namespace kel
