// One embedded picture of a host format, read or written through a plug-in
// stream (kelIOOpenImage / kelIOCreateImage hand these out as KelIOImage).
#pragma once

#include <cstdint>

#include "imaging.h"

struct KelIOImage {
    virtual ~KelIOImage() = default;
    virtual int32_t startRead(FrameInfo *frame) = 0;
    virtual int32_t readRows(int32_t count, uint8_t **planes, int32_t stride) = 0;
    virtual int32_t enumInfo(PlugPropertyCallback callback, void *context) = 0;
    virtual int32_t startWrite() = 0;
    virtual int32_t writeRows(int32_t count, uint8_t **planes, int32_t stride) = 0;
    // 0 when a written picture was completed.
    virtual int32_t finish() = 0;
};

// Readers: fill info (no more than info->size) and return null on failure.
KelIOImage *openJpegImage(PlugStream *stream, ImageInfo *info, int32_t *error);
KelIOImage *openLosslessImage(PlugStream *stream, ImageInfo *info, int32_t *error);
// Writers over a checked description.
KelIOImage *createJpegImage(PlugStream *stream, int32_t width, int32_t height, int32_t channels,
                            int32_t quality, int32_t *error);
KelIOImage *createLosslessImage(PlugStream *stream, int32_t width, int32_t height, int32_t channels,
                                int32_t flag, int32_t *error);

// Leaves code in the caller's error word, which may be null.
inline void setHostError(int32_t *error, int32_t code)
{
    if (error)
        *error = code;
}

// Fills the frame of a single-plane picture as both host formats report it.
void fillHostFrame(FrameInfo *frame, int32_t width, int32_t height, int32_t channels, int32_t rowOrder);
// Fills the ImageInfo of a single-plane picture.
void fillHostInfo(ImageInfo *info, int32_t width, int32_t height, int32_t channels, int32_t rowOrder);
