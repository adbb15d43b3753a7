/*
 * Holds a constant table that pairs a stream kind and a field index with a field name, and offers
 * two ways to read it. One looks up a single name by scanning the table, the other hands out the
 * whole array with its length. Nothing here is written after start-up, so both can be called in
 * any order and the pointers they return stay valid for the life of the program. Callers must not
 * free them.
 */
#include "mifields.h"

#include <iterator>

namespace
{

// Index as numbered in the announced version -> name in the installed library.
const MIFieldEntry kFields[] = {
    {MI_KIND_GENERAL, 15, "VideoCount"},
    {MI_KIND_GENERAL, 16, "AudioCount"},
    {MI_KIND_GENERAL, 17, "TextCount"},
    {MI_KIND_GENERAL, 19, "ImageCount"},
    {MI_KIND_GENERAL, 20, "MenuCount"},
    {MI_KIND_GENERAL, 49, "Format"},
    {MI_KIND_GENERAL, 61, "CodecID"},
    {MI_KIND_GENERAL, 75, "FileSize"},
    {MI_KIND_GENERAL, 81, "Duration"},
    {MI_KIND_GENERAL, 90, "OverallBitRate"},
    {MI_KIND_GENERAL, 119, "Title"},
    {MI_KIND_GENERAL, 131, "Album"},
    {MI_KIND_GENERAL, 158, "Performer"},
    {MI_KIND_GENERAL, 163, "Composer"},
    {MI_KIND_GENERAL, 177, "Album/Performer"},
    {MI_KIND_GENERAL, 197, "Genre"},
    {MI_KIND_GENERAL, 216, "Encoded_Date"},
    {MI_KIND_GENERAL, 249, "Publisher"},
    {MI_KIND_GENERAL, 264, "Cover"},
    {MI_KIND_GENERAL, 267, "Cover_Mime"},
    {MI_KIND_GENERAL, 268, "Cover_Data"},

    {MI_KIND_VIDEO, 8, "ID"},
    {MI_KIND_VIDEO, 12, "MenuID"},
    {MI_KIND_VIDEO, 14, "Format"},
    {MI_KIND_VIDEO, 17, "Format_Commercial"},
    {MI_KIND_VIDEO, 19, "Format_Version"},
    {MI_KIND_VIDEO, 20, "Format_Profile"},
    {MI_KIND_VIDEO, 23, "MultiView_Count"},
    {MI_KIND_VIDEO, 45, "CodecID"},
    {MI_KIND_VIDEO, 56, "CodecID"},
    {MI_KIND_VIDEO, 69, "Duration"},
    {MI_KIND_VIDEO, 82, "BitRate"},
    {MI_KIND_VIDEO, 86, "BitRate_Nominal"},
    {MI_KIND_VIDEO, 90, "Width"},
    {MI_KIND_VIDEO, 94, "Width_Original"},
    {MI_KIND_VIDEO, 96, "Height"},
    {MI_KIND_VIDEO, 100, "Height_Original"},
    {MI_KIND_VIDEO, 107, "DisplayAspectRatio/String"},
    {MI_KIND_VIDEO, 118, "FrameRate"},
    {MI_KIND_VIDEO, 120, "FrameRate_Minimum"},
    {MI_KIND_VIDEO, 122, "FrameRate_Nominal"},
    {MI_KIND_VIDEO, 124, "FrameRate_Maximum"},
    {MI_KIND_VIDEO, 126, "FrameRate_Original"},
    {MI_KIND_VIDEO, 129, "Standard"},
    {MI_KIND_VIDEO, 137, "ScanType"},
    {MI_KIND_VIDEO, 192, "Encryption"},

    {MI_KIND_AUDIO, 8, "ID"},
    {MI_KIND_AUDIO, 12, "MenuID"},
    {MI_KIND_AUDIO, 17, "Format"},
    {MI_KIND_AUDIO, 20, "Format_Profile|Format_AdditionalFeatures"},
    {MI_KIND_AUDIO, 38, "MuxingMode"},
    {MI_KIND_AUDIO, 40, "CodecID"},
    {MI_KIND_AUDIO, 43, "CodecID/Hint"},
    {MI_KIND_AUDIO, 62, "Duration"},
    {MI_KIND_AUDIO, 69, "BitRate"},
    {MI_KIND_AUDIO, 77, "Channel(s)"},
    {MI_KIND_AUDIO, 81, "SamplingRate"},
    {MI_KIND_AUDIO, 89, "BitDepth"},
    {MI_KIND_AUDIO, 148, "Language"},
    {MI_KIND_AUDIO, 157, "Encryption"},

    {MI_KIND_TEXT, 8, "ID"},
    {MI_KIND_TEXT, 12, "MenuID"},
    {MI_KIND_TEXT, 14, "Format"},
    {MI_KIND_TEXT, 27, "CodecID"},
    {MI_KIND_TEXT, 38, "Duration"},
    {MI_KIND_TEXT, 124, "Language"},

    {MI_KIND_IMAGE, 8, "ID"},
    {MI_KIND_IMAGE, 12, "MenuID"},
    {MI_KIND_IMAGE, 15, "Format"},
    {MI_KIND_IMAGE, 37, "Width"},
    {MI_KIND_IMAGE, 43, "Height"},
    {MI_KIND_IMAGE, 61, "BitDepth"},

    {MI_KIND_MENU, 12, "MenuID"},
    {MI_KIND_MENU, 60, "ServiceName"},
    {MI_KIND_MENU, 63, "ServiceProvider"},
};

} // namespace

// The kind is part of the key because the same index means different fields in different streams:
// 20 is "MenuCount" for general but "Format_Profile" for video. Two indexes may also share a name,
// as video 45 and 56 both give "CodecID", so a name cannot be mapped back to one index. A name
// with '|' comes back whole, and splitting it is left to the caller.
const char *miFieldName(int kind, int index)
{
    // The scan needs no sorted rows; if a pair were entered twice, the earlier row would win.
    for (const MIFieldEntry &e : kFields)
        if (e.kind == kind && e.index == index)
            return e.name;
    // Reached for an unlisted index and also for a kind without rows, such as 4.
    return nullptr;
}

// The array has no end marker, so a caller that walks it needs the count.
const MIFieldEntry *miFieldTable(size_t *count)
{
    // A null `count` is allowed and just skips the length.
    if (count)
        *count = std::size(kFields);
    return kFields;
}
