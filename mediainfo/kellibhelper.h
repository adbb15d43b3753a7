// Still pictures to thumbnails: load, turn upright by the Exif orientation,
// scale and save, all in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mifields.h"
#include "vromediainfo.h"

class KellibHelper
{
public:
    virtual ~KellibHelper() = default;

    // The image thumbnail of a picture file, or of picture bytes when `bytes` is
    // set, with the given natural size. MI_OK or MI_E_FAIL.
    static MIResult imageThumbnail(const std::string &path, const std::vector<uint8_t> *bytes,
                                   int32_t naturalW, int32_t naturalH, MIThumbnail *thumbnail);

    // Cover art of an audio file (the cover fields of `fields`): MI_S_FALSE
    // without a cover, MI_E_FAIL when it cannot be made.
    static MIResult coverThumbnail(const MIFieldSource &fields, MIThumbnail *thumbnail);

    // A still image file of the given natural size: MI_S_FALSE above 30000
    // pixels in either direction.
    static MIResult stillThumbnail(const std::string &path, int32_t naturalW, int32_t naturalH,
                                   MIThumbnail *thumbnail);

    // An Exif APP1 segment (marker included) with the picture's width and
    // height and the date text "YYYY:MM:DD hh:mm:ss".
    static std::vector<uint8_t> exifSegment(int32_t width, int32_t height, const std::string &dateTime);
    // Puts `segment` into a JPEG file after its SOI and JFIF segment.
    static bool insertSegment(std::vector<uint8_t> *jpeg, const std::vector<uint8_t> &segment);
};
