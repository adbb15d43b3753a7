// The exports of libkelPacket.so: one GetPlugInfo/GetPlugStruct pair per
// format.  The unnumbered pair is PNG; the numbered pairs follow the order
// the host has always seen: 1 GIF, 2 LYR, 3 LYR 1.0, 4 EMF/WMF, 5 EPS,
// 6 PCX, 7 Targa.
#include "emfwmf.h"
#include "kelpacket.h"

extern "C" {

// Each exported function hands its arguments unchanged to the matching function in namespace kel
// and returns that function's result as it is. C linkage keeps the exported names unmangled, so
// they can be looked up by plain name. No state is held here, and the digit in a name is the only
// thing that ties an export to a format. Both halves of a pair must therefore forward to the same
// format.
PLUG_EXPORT int32_t GetPlugInfo(PlugInfo *record)
{
    return kel::pngGetPlugInfo(record);
}
PLUG_EXPORT PlugStruct *GetPlugStruct(PlugStream *s, int32_t forWrite, int32_t formatId)
{
    return kel::pngGetPlugStruct(s, forWrite, formatId);
}

PLUG_EXPORT int32_t GetPlugInfo1(PlugInfo *record)
{
    return kel::gifGetPlugInfo(record);
}
PLUG_EXPORT PlugStruct *GetPlugStruct1(PlugStream *s, int32_t forWrite, int32_t formatId)
{
    return kel::gifGetPlugStruct(s, forWrite, formatId);
}

PLUG_EXPORT int32_t GetPlugInfo2(PlugInfo *record)
{
    return kel::lyrGetPlugInfo(record);
}
PLUG_EXPORT PlugStruct *GetPlugStruct2(PlugStream *s, int32_t forWrite, int32_t formatId)
{
    return kel::lyrGetPlugStruct(s, forWrite, formatId);
}

PLUG_EXPORT int32_t GetPlugInfo3(PlugInfo *record)
{
    return kel::lyr1GetPlugInfo(record);
}
// Gives null for a null stream, for writing, for a format id other than 0 or PLUG_FORMAT_LYR, or
// when the head of the stream does not match.
PLUG_EXPORT PlugStruct *GetPlugStruct3(PlugStream *s, int32_t forWrite, int32_t formatId)
{
    return kel::lyr1GetPlugStruct(s, forWrite, formatId);
}

// kelpacket.h does not declare this pair, hence the separate include of emfwmf.h.
PLUG_EXPORT int32_t GetPlugInfo4(PlugInfo *record)
{
    return kel::emfwmfGetPlugInfo(record);
}
PLUG_EXPORT PlugStruct *GetPlugStruct4(PlugStream *s, int32_t forWrite, int32_t formatId)
{
    return kel::emfwmfGetPlugStruct(s, forWrite, formatId);
}

PLUG_EXPORT int32_t GetPlugInfo5(PlugInfo *record)
{
    return kel::epsGetPlugInfo(record);
}
PLUG_EXPORT PlugStruct *GetPlugStruct5(PlugStream *s, int32_t forWrite, int32_t formatId)
{
    return kel::epsGetPlugStruct(s, forWrite, formatId);
}

PLUG_EXPORT int32_t GetPlugInfo6(PlugInfo *record)
{
    return kel::pcxGetPlugInfo(record);
}
PLUG_EXPORT PlugStruct *GetPlugStruct6(PlugStream *s, int32_t forWrite, int32_t formatId)
{
    return kel::pcxGetPlugStruct(s, forWrite, formatId);
}

PLUG_EXPORT int32_t GetPlugInfo7(PlugInfo *record)
{
    return kel::tgaGetPlugInfo(record);
}
PLUG_EXPORT PlugStruct *GetPlugStruct7(PlugStream *s, int32_t forWrite, int32_t formatId)
{
    return kel::tgaGetPlugStruct(s, forWrite, formatId);
}

} // extern "C"
