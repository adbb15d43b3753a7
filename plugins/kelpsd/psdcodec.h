// The PSD codec object of kelPsd: the 19 slots, then the state of one
// reading or writing pass.
#pragma once

#include <cstdint>

#include "pluginterface.h"

constexpr int kPsdMaxChannels = 24;
constexpr int32_t PLUG_ERR_NOLAYER = -85;

// One layer as its record in the file describes it.
struct PsdLayerRecord {
    int32_t left, top, width, height;
    int64_t totalLength; // sum of the channel data lengths
    int32_t channelCount;
    int64_t channelLengths[kPsdMaxChannels];
    int16_t channelIds[kPsdMaxChannels];
    int32_t opacity;
    int32_t visible;
    int32_t maskLeft, maskTop, maskWidth, maskHeight;
    int64_t typeToolPosition; // just after the key "TySh", 0 without one
    char name[260];
};

// The inflater of one ZIP-coded layer channel (psdreader.cpp).
struct PsdZipPlane;

struct PsdCodec {
    PlugStruct slots;
    PlugStream *stream;
    ImageInfo image;
    FrameInfo frame;
    int32_t reading;
    int32_t depth;
    int32_t channelRowBytes;
    int32_t layerIndex;
    int32_t rowsDone;
    int64_t imageDataStart;
    int64_t dataEnd;
    int64_t planePosition[kPsdMaxChannels];
    uint16_t *rowLengths[kPsdMaxChannels];
    int32_t planeCompression[kPsdMaxChannels];
    bool planePresent[kPsdMaxChannels];
    PsdZipPlane *zip[kPsdMaxChannels];
    uint8_t *workRow;
    int32_t workRowBytes;
    PsdLayerRecord *layers;
    int32_t error;
    int32_t headerChannels;
    int64_t layerSection;
    char16_t layerName[PLUG_TEXT_CHARS];
};

// Reader operations (psdreader.cpp).
int32_t PsdReadImageInfo(PlugStruct *s, ImageInfo *info);
int32_t PsdReadFrameInfo(PlugStruct *s, FrameInfo *frame);
int32_t PsdBeginReadFrame(PlugStruct *s, FrameInfo *frame);
int32_t PsdReadRows(PlugStruct *s, int32_t count, uint8_t **planes, int32_t stride);
int32_t PsdNextFrameRead(PsdCodec *c);
void PsdFreeReadBuffers(PsdCodec *c);
// PackBits: unpacks in into at most outMax bytes of out; returns bytes made.
int32_t PsdUnpackBits(const uint8_t *in, int32_t inBytes, uint8_t *out, int32_t outMax);

// Text layers (psdtextlayer.cpp).
int32_t PsdEnumFrameProperties(PlugStruct *s, PlugPropertyCallback cb, void *user);

// Writer operations (psdwriter.cpp).
int32_t PsdBeginWrite(PlugStruct *s, const WriteImageInfo *info, RowRequest *request);
int32_t PsdSetFrameInfo(PlugStruct *s, const FrameInfo *frame, RowRequest *request);
int32_t PsdWriteImageHeader(PlugStruct *s);
int32_t PsdBeginWriteFrame(PlugStruct *s);
int32_t PsdWriteRows(PlugStruct *s, int32_t count, uint8_t **planes, int32_t stride);
int32_t PsdNextFrameWrite(PsdCodec *c);
int32_t PsdGetWriteFormats(int32_t maximum, PlugWriteFormat *formats);

inline PsdCodec *PsdSelf(PlugStruct *s)
{
    return reinterpret_cast<PsdCodec *>(s);
}
