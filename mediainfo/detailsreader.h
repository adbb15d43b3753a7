// Fills MIMediaDetails from the MediaInfo library's fields, and answers the two
// questions the thumbnail step asks of a file: its container code and, for
// still images, the picture's size.
#pragma once

#include <cstdint>
#include <string>

#include "mifields.h"
#include "vromediainfo.h"

// Container codes (0 to 14).
enum MIContainer : int32_t {
    MI_CONTAINER_UNKNOWN = 0,
    MI_CONTAINER_MPEGTS = 1,
    MI_CONTAINER_MPEGPS = 2,
    MI_CONTAINER_MP4 = 3,
    MI_CONTAINER_3GP = 4,
    MI_CONTAINER_MOV = 5,
    MI_CONTAINER_MKV = 6,
    MI_CONTAINER_AVI = 7,
    MI_CONTAINER_ASF = 8,
    MI_CONTAINER_FLV = 9,
    MI_CONTAINER_OGG = 10,
    MI_CONTAINER_WAVE = 11,
    MI_CONTAINER_ELEMENTARY = 12,
    MI_CONTAINER_IMAGE = 13,
    MI_CONTAINER_WTV = 14,
};

int32_t containerCode(const MIFieldSource &fields, const std::string &path);

// MI_OK, MI_E_POINTER for a null record, MI_E_OUTOFMEMORY when a record cannot
// be allocated (what was built stays chained for freeDetails).
MIResult fillDetails(const MIFieldSource &fields, const std::string &path, MIMediaDetails *details);

// The reader for Blu-ray LPCM dumps (paths containing ".pcm" or ".PCM"),
// described by their file names; always MI_OK unless out of memory.
MIResult readBluRayPcm(const std::string &path, MIMediaDetails *details);
bool isBluRayPcmPath(const std::string &path);

// Width and height of the first image stream of the first program.
bool imageSize(const MIFieldSource &fields, const std::string &path, int32_t *width, int32_t *height);

// Frees every string, list, program and stream hanging from the record and
// sets its pointers to null.
void freeDetails(MIMediaDetails *details);

// The code tables, one function per member (exposed for their tests).
int32_t videoCodecCode(const std::u32string &format, const std::u32string &version,
                       const std::u32string &codec, const std::u32string &views,
                       const std::u32string &generalFormat, const std::u32string &vc1CodecId);
int32_t videoProfileCode(const std::u32string &codec, const std::u32string &profile);
int32_t videoLevelCode(const std::u32string &codec, const std::u32string &profile);
int32_t videoFourcc(const std::u32string &codecId, const std::u32string &codec);
void reducedAspect(int32_t width, int32_t height, int32_t *x, int32_t *y);
uint16_t channelsFromText(const std::u32string &text);
int32_t audioCodecCode(const std::u32string &format);
int32_t audioSubFormatCode(const std::u32string &format, const std::u32string &profile,
                           const std::u32string &muxing, const std::u32string &codecId,
                           const std::u32string &hint, const std::u32string &generalFormat);
int32_t audioProfileCode(const std::u32string &format, const std::u32string &profile,
                         const std::u32string &codecId, int32_t bitRate);
int32_t audioIdentifierCode(const std::u32string &codecId);
int32_t subtitleFormatCode(const std::u32string &format);
int32_t subtitleIdentifierCode(const std::u32string &codecId);
int32_t imageFormatCode(const std::u32string &format, const std::u32string &generalFormat);
int32_t transportFlags(int32_t width, int32_t height, bool highRate);
