/*
 * Maps decoder class identifiers to FFmpeg decoders through one constant table. Each row pairs a
 * label and an identifier with a function that accepts or refuses a stream by codec and tag.
 * Lookup by identifier ignores the stream, so its caller still has to ask the row's function; the
 * built-in choice asks the rows in order and takes the first that answers, which makes row order a
 * ranking.
 */
#include "decodertable.h"

#include <cstring>

namespace
{

constexpr uint32_t tag(const char (&s)[5])
{
    // The first letter lands in the low byte, as FFmpeg builds its tags: "MP4S" gives 0x5334504D.
    // The casts to uint8_t keep a negative char from spreading its sign bits.
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

// The in-house decoder takes the MPEG-1/2, H.264, VC-1, MPEG-4 part 2, FLV1
// and VP8 types; FFmpeg's own decoder for the codec stands in for it.
const AVCodec *inHouse(AVCodecID codec, uint32_t t)
{
    switch (codec) {
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_MPEG2VIDEO:
    case AV_CODEC_ID_H264:
    case AV_CODEC_ID_VC1:
    case AV_CODEC_ID_FLV1:
    case AV_CODEC_ID_VP8:
        return avcodec_find_decoder(codec);
    case AV_CODEC_ID_MPEG4:
        // MPEG-4 streams tagged MP4S are refused here so that builtInDecoderClass walks on to the
        // last row, whose function accepts just that tag.
        return t == tag("MP4S") ? nullptr : avcodec_find_decoder(codec);
    default:
        return nullptr;
    }
}

const AVCodec *dv(AVCodecID codec, uint32_t)
{
    return codec == AV_CODEC_ID_DVVIDEO ? avcodec_find_decoder_by_name("dvvideo") : nullptr;
}

const AVCodec *mjpeg(AVCodecID codec, uint32_t)
{
    return codec == AV_CODEC_ID_MJPEG ? avcodec_find_decoder_by_name("mjpeg") : nullptr;
}

const AVCodec *wmv(AVCodecID codec, uint32_t)
{
    switch (codec) {
    case AV_CODEC_ID_WMV1:
        return avcodec_find_decoder_by_name("wmv1");
    case AV_CODEC_ID_WMV2:
        return avcodec_find_decoder_by_name("wmv2");
    case AV_CODEC_ID_WMV3:
        return avcodec_find_decoder_by_name("wmv3");
    default:
        return nullptr;
    }
}

const AVCodec *mpeg4v1(AVCodecID codec, uint32_t)
{
    return codec == AV_CODEC_ID_MSMPEG4V1 ? avcodec_find_decoder_by_name("msmpeg4v1") : nullptr;
}

const AVCodec *mpeg4v3(AVCodecID codec, uint32_t)
{
    return codec == AV_CODEC_ID_MSMPEG4V3 ? avcodec_find_decoder_by_name("msmpeg4") : nullptr;
}

const AVCodec *mpeg4s(AVCodecID codec, uint32_t t)
{
    return codec == AV_CODEC_ID_MPEG4 && t == tag("MP4S") ? avcodec_find_decoder_by_name("mpeg4") : nullptr;
}

const VideoDecoderClass kClasses[] = {
    {"Nerith Video Decoder",
     {0x5B6F1D4A, 0x3C2E, 0x4E8B, {0x9A, 0x71, 0x2D, 0x3C, 0x4B, 0x5A, 0x6F, 0x70}},
     inHouse},
    {"MicioSoft DV Video Decoder",
     {0xB1B77C00, 0xC3E4, 0x11CF, {0xAF, 0x79, 0x00, 0xAA, 0x00, 0xB6, 0x7A, 0x42}},
     dv},
    {"MicroSoft MJPEG Decoder Filter",
     {0x301056D0, 0x6DFF, 0x11D2, {0x9E, 0xEB, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}},
     mjpeg},
    {"MicioSoft WMV Video Decoder",
     {0x82D353DF, 0x90BD, 0x4382, {0x8B, 0xC2, 0x3F, 0x61, 0x92, 0xB7, 0x6E, 0x34}},
     wmv},
    {"MicioSoft MPEG4 Video Decoder",
     {0xF371728A, 0x6052, 0x4D47, {0x82, 0x7C, 0xD0, 0x39, 0x33, 0x5D, 0xFE, 0x0A}},
     mpeg4v1},
    {"MicioSoft MPEG43 Video Decoder",
     {0xCBA9E78B, 0x49A3, 0x49EA, {0x93, 0xD4, 0x6B, 0xCB, 0xA8, 0xC4, 0xDE, 0x07}},
     mpeg4v3},
    {"MicioSoft MPEG4s Video Decoder",
     {0x2A11BAE2, 0xFE6E, 0x4249, {0x86, 0x4B, 0x9E, 0x9E, 0xD6, 0xE8, 0xDB, 0xC2}},
     mpeg4s},
};

} // namespace

// Row 0 must stay the in-house decoder, as its identifier is taken by position.
const MIGuid kInHouseVideoDecoderId = kClasses[0].clsid;

bool guidEqual(const MIGuid &a, const MIGuid &b)
{
    return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
           std::memcmp(a.data4, b.data4, sizeof a.data4) == 0;
}

const VideoDecoderClass *decoderClassById(const MIGuid &clsid)
{
    for (const VideoDecoderClass &c : kClasses)
        if (guidEqual(c.clsid, clsid))
            return &c;
    return nullptr;
}

const VideoDecoderClass *builtInDecoderClass(AVCodecID codec, uint32_t t)
{
    // A row can also answer null because the FFmpeg build lacks that decoder; the search then goes
    // on to the later rows.
    for (const VideoDecoderClass &c : kClasses)
        if (c.decoderFor(codec, t))
            return &c;
    return nullptr;
}
