// The photos and clips the thumbnail benchmarks share: made once with ffmpeg
// under the build tree, so both benchmarks time the same files.
#ifndef BENCH_BENCHMEDIA_H
#define BENCH_BENCHMEDIA_H

#include <filesystem>
#include <string>
#include <vector>

#include "mediafixtures.h"

namespace velto::bench
{

constexpr int kMediaFiles = 4;

inline std::string MediaDir()
{
    const std::string dir = std::string(VELTO_BINARY_DIR) + "/bench/mediainfo-media";
    std::filesystem::create_directories(dir);
    return dir;
}

// 12-megapixel JPEGs, each with its own noise so none compresses alike.
inline const std::vector<std::string> &Photos()
{
    static const std::vector<std::string> files = [] {
        std::vector<std::string> out;
        for (int i = 0; i < kMediaFiles; ++i) {
            const std::string f = MediaDir() + "/photo" + std::to_string(i) + ".jpg";
            if (!std::filesystem::exists(f))
                mediafixtures::run(
                    {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                     "testsrc2=s=4000x3000:r=1:d=1,noise=alls=" + std::to_string(3 + i * 2) + ":allf=t",
                     "-frames:v", "1", "-q:v", "3", f});
            out.push_back(f);
        }
        return out;
    }();
    return files;
}

// Ten-second 1080p H.264 clips with one key frame.
inline const std::vector<std::string> &Clips()
{
    static const std::vector<std::string> files = [] {
        std::vector<std::string> out;
        for (int i = 0; i < kMediaFiles; ++i) {
            const std::string f = MediaDir() + "/clip" + std::to_string(i) + ".mp4";
            if (!std::filesystem::exists(f))
                mediafixtures::run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                    "testsrc2=s=1920x1080:r=25:d=10", "-c:v", "libx264", "-preset",
                                    "veryfast", "-g", "250", "-pix_fmt", "yuv420p", f});
            out.push_back(f);
        }
        return out;
    }();
    return files;
}

} // namespace velto::bench

#endif
