// One representative frame of a video file.
//
// The frame is found the way a paused playback graph would show it: the
// demultiplexer chosen by the container code, the decoder chosen by the video
// type and the decoder lists, and a search for a frame that is not nearly
// black at the start and at 1 to 5 seconds. FFmpeg does the demultiplexing and
// decoding; the frame is kept as 24-bit pixels for every later size or format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codecsettings.h"
#include "imaging/pellum.h"

struct VideoDecoderClass;

// The per-handle thumbnail context.
struct MIGraphContext {
    MIGraphContext() = default;
    MIGraphContext(const MIGraphContext &) = delete;
    MIGraphContext &operator=(const MIGraphContext &) = delete;
    ~MIGraphContext() { PelDibFree(dib); }

    // A packed DIB from a snapshot filter. No snapshot filter exists here, so it
    // stays null; the encoder still honours it first.
    HPELDIB dib = nullptr;
    // Rows top to bottom, blue-green-red, packed without gaps.
    std::vector<uint8_t> frame;
    int32_t frameSize = 0; // bytes reserved for the frame: width x height x 4
    int32_t frameWidth = 0;
    int32_t frameHeight = 0;

    std::unique_ptr<DecoderLists> lists; // a copy of the handle's lists, or null

    // What the last grab did, for diagnostics: the decoder added explicitly
    // (empty when none) and the FFmpeg decoder that produced the frame.
    std::string explicitDecoder;
    std::string decoderName;
    int64_t frameTimeMs = -1; // position of the kept frame
};

// The demultiplexer for a container code, or null when that kind of file gets
// no graph (0, 11, 13, and 12 unless it is an MPEG video elementary stream).
const char *demuxerForContainer(int32_t container, bool mpegVideo, const std::string &path);

struct DecoderPlan {
    const VideoDecoderClass *decoder = nullptr; // null: no explicit decoder
    bool abort = false;                         // an exclusive list none of whose decoders can be made
};
DecoderPlan chooseDecoder(const DecoderLists *lists, int codecId, uint32_t codecTag);

// Not dark as soon as width x height x 12 / 100 pixels have a colour byte of 50
// or more (or when that threshold is 0). Rows of `stride` bytes.
bool frameIsDark(const uint8_t *pixels, int width, int height, int bytesPerPixel, size_t stride);

// Grabs one frame into the context. Always returns MI_OK; whether a frame was
// got is seen in the context.
int32_t grabFrame(MIGraphContext *context, const std::string &path, int32_t container, bool mpegVideo);
