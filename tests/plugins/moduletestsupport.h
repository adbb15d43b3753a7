// Test tools shared by the PSD, MPO, Photo CD and metafile suites: a scratch
// folder, outside tools run without a shell's help, files in and out, and the
// plug-in modules loaded through the imaging host as the host loads them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/imaging.h"
#include "plugtestsupport.h"

namespace pbt
{

// The scratch folder, tool runner and file helpers are the codec suites'
// (plugtestsupport), with the string paths these suites work in.
class TempDir
{
public:
    std::string File(const std::string &name) const { return dir_.path(name).string(); }

private:
    plugtest::TempDir dir_;
};

// Runs a program with its arguments (no shell), its output into stdoutFile
// when one is named; true on exit status 0.
inline bool Run(const std::vector<std::string> &args, const std::string &stdoutFile = {})
{
    std::string out;
    const bool ok = plugtest::run(args, stdoutFile.empty() ? nullptr : &out) == 0;
    if (!stdoutFile.empty())
        plugtest::writeFile(stdoutFile, std::vector<uint8_t>(out.begin(), out.end()));
    return ok;
}

inline bool HaveTool(const std::string &name)
{
    return plugtest::haveTool(name);
}
inline std::vector<uint8_t> ReadFile(const std::string &path)
{
    return plugtest::readFile(path);
}
inline void WriteFile(const std::string &path, const std::vector<uint8_t> &bytes)
{
    plugtest::writeFile(path, bytes);
}

// Decodes a file with ImageMagick into raw 8-bit samples of the given map
// ("rgb", "rgba", "gray").
inline std::vector<uint8_t> MagickRaw(const TempDir &dir, const std::string &input, const std::string &map,
                                      int depth = 8)
{
    const std::string out = dir.File("magick.raw");
    if (!Run({"convert", input, "-endian", "MSB", "-depth", std::to_string(depth), map + ":" + out}))
        return {};
    return ReadFile(out);
}

// A plug-in module as the host loads it: by absolute path from the build's bin folder.
class Module
{
public:
    explicit Module(const std::string &library, int32_t pair = 0)
    {
        const std::string path = std::string(VELTO_BINARY_DIR) + "/bin/" + library;
        module_ = kelIOLoadPlugin(path.c_str());
        if (module_)
            kelIOPluginPair(module_, pair, &info_, &create_);
    }
    ~Module()
    {
        if (module_)
            kelIOUnloadPlugin(module_);
    }
    Module(const Module &) = delete;
    Module &operator=(const Module &) = delete;
    bool ok() const { return module_ && info_ && create_; }
    GetPlugInfoFn info() const { return info_; }
    PlugStruct *Create(PlugStream *stream, int32_t forWrite, int32_t formatId) const
    {
        return create_(stream, forWrite, formatId);
    }

private:
    KelPlugModule *module_ = nullptr;
    GetPlugInfoFn info_ = nullptr;
    GetPlugStructFn create_ = nullptr;
};

// A host stream that closes itself.
struct Stream {
    PlugStream *s = nullptr;
    explicit Stream(PlugStream *stream) : s(stream) {}
    ~Stream()
    {
        if (s)
            kelIOCloseStream(s);
    }
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;
    PlugStream *get() const { return s; }
};

// Big- and little-endian byte builders for hand-made fixtures.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes &u8(uint32_t v)
    {
        b.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    Bytes &be16(uint32_t v) { return u8(v >> 8).u8(v); }
    Bytes &be32(uint32_t v) { return be16(v >> 16).be16(v); }
    Bytes &le16(uint32_t v) { return u8(v).u8(v >> 8); }
    Bytes &le32(uint32_t v) { return le16(v).le16(v >> 16); }
    Bytes &text(const std::string &t)
    {
        b.insert(b.end(), t.begin(), t.end());
        return *this;
    }
    Bytes &raw(const std::vector<uint8_t> &v)
    {
        b.insert(b.end(), v.begin(), v.end());
        return *this;
    }
    Bytes &zeros(size_t n)
    {
        b.insert(b.end(), n, 0);
        return *this;
    }
    size_t size() const { return b.size(); }
};

} // namespace pbt
