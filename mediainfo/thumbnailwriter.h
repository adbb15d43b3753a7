// Encodes pictures into the bytes of MIThumbnail: the fit rule shared by every
// path, the kept video frame, and DIB depth conversion.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/pellum.h"
#include "vromediainfo.h"

struct MIGraphContext;

// Given the natural size W x H and a wanted box w x h: w x (H*w/W) when H*w is
// below W*h, else (W*h/H) x h; integer division, each at least 1.
void fitBox(int32_t naturalW, int32_t naturalH, int32_t w, int32_t h, int32_t *outW, int32_t *outH);

// A 24-bit copy of a 1, 4, 8 or 16-bit DIB; other depths are copied as they
// are. Null when the DIB is malformed or memory runs out.
HPELDIB convertDibTo24(HPELDIB dib);

// Hands `bytes` to the record in a malloc'ed buffer (freed by FreeMediaInfo).
MIResult storeThumbnail(const std::vector<uint8_t> &bytes, MIThumbnail *thumbnail);

// The thumbnail step of a video: encodes the context's kept frame.
MIResult encodeVideoFrame(const MIGraphContext &context, MIThumbnail *thumbnail);
