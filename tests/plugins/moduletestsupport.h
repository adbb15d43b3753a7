// Test tools shared by the PSD, MPO, Photo CD and metafile suites: a scratch
// folder, outside tools run without a shell's help, files in and out, and the
// plug-in modules loaded through the imaging host as the host loads them.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/imaging.h"

namespace pbt {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velto-plugmod-XXXXXX").string();
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs a program with its arguments (no shell); true on exit status 0.
inline bool Run(const std::vector<std::string>& args, const std::string& stdoutFile = {}) {
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (!stdoutFile.empty()) {
      if (!freopen(stdoutFile.c_str(), "wb", stdout)) _exit(127);
    }
    if (!freopen("/dev/null", "w", stderr)) _exit(127);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline bool HaveTool(const std::string& name) {
  return Run({"sh", "-c", "command -v " + name + " >/dev/null"});
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Decodes a file with ImageMagick into raw 8-bit samples of the given map
// ("rgb", "rgba", "gray").
inline std::vector<uint8_t> MagickRaw(const TempDir& dir, const std::string& input, const std::string& map,
                                      int depth = 8) {
  const std::string out = dir.File("magick.raw");
  if (!Run({"convert", input, "-endian", "MSB", "-depth", std::to_string(depth), map + ":" + out})) return {};
  return ReadFile(out);
}

// A plug-in module as the host loads it: by absolute path from the build's bin folder.
class Module {
 public:
  explicit Module(const std::string& library, int32_t pair = 0) {
    const std::string path = std::string(VELTO_BINARY_DIR) + "/bin/" + library;
    module_ = kelIOLoadPlugin(path.c_str());
    if (module_) kelIOPluginPair(module_, pair, &info_, &create_);
  }
  ~Module() {
    if (module_) kelIOUnloadPlugin(module_);
  }
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  bool ok() const { return module_ && info_ && create_; }
  GetPlugInfoFn info() const { return info_; }
  PlugStruct* Create(PlugStream* stream, int32_t forWrite, int32_t formatId) const {
    return create_(stream, forWrite, formatId);
  }

 private:
  KelPlugModule* module_ = nullptr;
  GetPlugInfoFn info_ = nullptr;
  GetPlugStructFn create_ = nullptr;
};

// A host stream that closes itself.
struct Stream {
  PlugStream* s = nullptr;
  explicit Stream(PlugStream* stream) : s(stream) {}
  ~Stream() {
    if (s) kelIOCloseStream(s);
  }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  PlugStream* get() const { return s; }
};

// Big- and little-endian byte builders for hand-made fixtures.
struct Bytes {
  std::vector<uint8_t> b;
  Bytes& u8(uint32_t v) { b.push_back(static_cast<uint8_t>(v)); return *this; }
  Bytes& be16(uint32_t v) { return u8(v >> 8).u8(v); }
  Bytes& be32(uint32_t v) { return be16(v >> 16).be16(v); }
  Bytes& le16(uint32_t v) { return u8(v).u8(v >> 8); }
  Bytes& le32(uint32_t v) { return le16(v).le16(v >> 16); }
  Bytes& text(const std::string& t) { b.insert(b.end(), t.begin(), t.end()); return *this; }
  Bytes& raw(const std::vector<uint8_t>& v) { b.insert(b.end(), v.begin(), v.end()); return *this; }
  Bytes& zeros(size_t n) { b.insert(b.end(), n, 0); return *this; }
  size_t size() const { return b.size(); }
};

}  // namespace pbt
