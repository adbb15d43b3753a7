// Helpers for the plug-in tests: drive a codec through the reading and
// writing orders the host uses, keep streams and temporary folders tidy,
// and run the independent tools that check our files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "imaging/imaging.h"
#include "pluginterface.h"

namespace plugtest
{

using Bytes = std::vector<uint8_t>;

struct StreamCloser {
    void operator()(PlugStream *s) const { kelIOCloseStream(s); }
};
using StreamPtr = std::unique_ptr<PlugStream, StreamCloser>;

StreamPtr memoryReader(const Bytes &bytes);
StreamPtr memoryWriter();
Bytes streamBytes(PlugStream *s);

// One decoded frame: planes of rows packed at the frame's width in bytes
// per plane (rowBytes), top row first whatever order the codec used.
struct Frame {
    FrameInfo info{};
    int32_t width = 0, height = 0;
    std::vector<Bytes> planes;
    int32_t rowBytes = 0;
    const uint8_t *row(int plane, int y) const
    {
        return planes[size_t(plane)].data() + size_t(y) * size_t(rowBytes);
    }
};

struct Decoded {
    bool ok = false;
    ImageInfo info{};
    Frame whole;               // ReadFrameInfo + ReadRows
    std::vector<Frame> layers; // BeginReadFrame ... NextFrame
    int32_t lastError = 0;
};

// Reads an image through the pair: the whole picture (when wantWhole), then
// every layer of a layered file (when wantLayers).  Rows are fetched in
// chunks of chunk rows, to exercise the "continue where the last call
// stopped" rule.  planeBytes is the bytes per pixel of one plane.
Decoded decode(GetPlugStructFn make, const Bytes &file, bool wantWhole = true, bool wantLayers = false,
               int32_t chunk = 7);

// Reads one frame after ReadFrameInfo or BeginReadFrame filled info.
bool readFrame(PlugStruct *codec, const FrameInfo &info, int32_t bytesPerPixelPerPlane, Frame *out,
               int32_t chunk);

struct Picture {
    int32_t width = 0, height = 0;
    int32_t colourType = 0, bits = 0, planeCount = 1;
    int32_t paletteCount = 0;
    uint8_t palette[256][4] = {};
    std::vector<Bytes> planes; // rows top-down, packed at rowBytes
    int32_t rowBytes = 0;
};

// Writes a single picture through the pair (BeginWrite, WriteImageHeader,
// WriteRows in the order the writer asks, Close).  options may be null.
Bytes encode(GetPlugStructFn make, const Picture &picture, const WriteOptions *options, bool *ok = nullptr);

// A fresh folder under the build tree, removed by the destructor.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    std::filesystem::path path(const std::string &name) const { return m_dir / name; }

private:
    std::filesystem::path m_dir;
};

Bytes readFile(const std::filesystem::path &p);
void writeFile(const std::filesystem::path &p, const Bytes &bytes);

// Runs a tool with arguments (no shell); returns its exit code, stdout in out.
int run(const std::vector<std::string> &argv, std::string *out = nullptr);
bool haveTool(const std::string &name);
// ImageMagick's converter.
std::string convertTool();

// The pixels of a binary PNM (P5 or P6) text, comments skipped; empty when
// it is not one.
Bytes pnmPixels(const std::string &pnm);

// Decodes a file with ImageMagick to raw 8-bit samples of the given map
// ("gray", "rgb", "rgba"); empty on failure.
Bytes magickRaw(const std::filesystem::path &file, const std::string &map, int *width = nullptr,
                int *height = nullptr);

} // namespace plugtest
