#include "id3pictureframes.h"

#include <algorithm>
#include <cstring>

namespace
{

constexpr size_t kTagHeaderBytes = 10;
// The tag flags that change how its frames are walked: unsynchronisation, and
// an extended header (2.3, 2.4) or compression (2.2).
constexpr uint8_t kWalkedOtherwise = 0xC0;
// A version 2.4 frame's flag for unsynchronised content, which the library
// counts into the frame's size.
constexpr uint16_t kFrameUnsynchronised = 0x0002;
// Experimental identifiers, which no reader interprets.
constexpr char kStandIn4[] = "ZPIC";
constexpr char kStandIn3[] = "ZPC";

uint32_t big32(const uint8_t *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint32_t big24(const uint8_t *p)
{
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}
uint16_t big16(const uint8_t *p)
{
    return uint16_t((p[0] << 8) | p[1]);
}
// 7 bits of each byte, most significant first (the high bits are dropped, as
// the library drops them).
uint32_t synchsafe32(const uint8_t *p)
{
    return (uint32_t(p[0] & 0x7F) << 21) | (uint32_t(p[1] & 0x7F) << 14) | (uint32_t(p[2] & 0x7F) << 7) |
           uint32_t(p[3] & 0x7F);
}

bool isIdentifier(const uint8_t *p, size_t length)
{
    return std::all_of(p, p + length,
                       [](uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

} // namespace

Id3PictureFrames Id3PictureFrames::find(const ByteReader &read, int64_t fileSize)
{
    Id3PictureFrames out;
    uint8_t header[kTagHeaderBytes];
    if (fileSize < int64_t(kTagHeaderBytes) || read(0, header, sizeof header) != sizeof header ||
        std::memcmp(header, "ID3", 3) != 0)
        return out;
    const int version = header[3];
    if (version < 2 || version > 4)
        return out;
    out.m_idLength = version == 2 ? 3 : 4;
    if ((header[5] & kWalkedOtherwise) != 0)
        return out;
    const size_t frameHeaderBytes = version == 2 ? 6 : 10;
    const char *picture = version == 2 ? "PIC" : "APIC";
    const int64_t tagEnd = std::min<int64_t>(int64_t(kTagHeaderBytes) + synchsafe32(header + 6), fileSize);

    int64_t at = int64_t(kTagHeaderBytes);
    for (size_t n = 0; n < kMostFrames; ++n) {
        // The library takes what is left for padding once fewer bytes than a
        // version 2.3 frame header remain, in every version.
        if (tagEnd - at < int64_t(kTagHeaderBytes))
            break;
        uint8_t frame[10];
        if (read(at, frame, frameHeaderBytes) != frameHeaderBytes || frame[0] == 0)
            break;
        if (!isIdentifier(frame, out.m_idLength))
            break;
        uint64_t size = 0;
        if (version == 2)
            size = big24(frame + 3);
        else if (version == 3)
            size = big32(frame + 4);
        else if ((big16(frame + 8) & kFrameUnsynchronised) != 0)
            break;
        else
            size = synchsafe32(frame + 4);
        if (size > uint64_t(tagEnd - at) - frameHeaderBytes)
            break;
        if (std::memcmp(frame, picture, out.m_idLength) == 0)
            out.m_offsets.push_back(at);
        at += int64_t(frameHeaderBytes + size);
    }
    return out;
}

void Id3PictureFrames::hide(int64_t offset, uint8_t *buffer, size_t size) const
{
    if (m_offsets.empty() || size == 0 || offset < 0)
        return;
    const char *standIn = m_idLength == 3 ? kStandIn3 : kStandIn4;
    const int64_t end = offset + int64_t(size);
    // The first identifier that may reach into the buffer.
    auto it = std::lower_bound(m_offsets.cbegin(), m_offsets.cend(), offset - int64_t(m_idLength) + 1);
    for (; it != m_offsets.cend() && *it < end; ++it) {
        for (size_t k = 0; k < m_idLength; ++k) {
            const int64_t at = *it + int64_t(k);
            if (at >= offset && at < end)
                buffer[at - offset] = uint8_t(standIn[k]);
        }
    }
}
