// The video decoders that the decoder lists may name, by class identifier.
//
// A list names decoders by the class identifiers of the original graph
// filters. Here a video frame is decoded with FFmpeg, so every identifier we
// honour maps, through this one table, to the FFmpeg decoder that plays the
// same part. An identifier missing from the table is a decoder that cannot be
// made; a settings file never names code to load.
#pragma once

#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "vromediainfo.h"

struct VideoDecoderClass {
    const char *label; // the name the decoder is added to the graph under
    MIGuid clsid;
    // The FFmpeg decoder for a stream of this codec and tag, or null when this
    // decoder cannot take the stream (the graph then renders without it).
    const AVCodec *(*decoderFor)(AVCodecID codec, uint32_t tag);
};

// Our own identifier for the in-house video decoder.
extern const MIGuid kInHouseVideoDecoderId;

// The class behind an identifier of a decoder list, or null when it cannot be made.
const VideoDecoderClass *decoderClassById(const MIGuid &clsid);

// The built-in choice by the stream's video type; null when none fits.
const VideoDecoderClass *builtInDecoderClass(AVCodecID codec, uint32_t tag);

bool guidEqual(const MIGuid &a, const MIGuid &b);
