// The MediaInfo library, loaded at run time through its plain function
// interface. It is loaded the first time a file is opened and stays loaded for
// the life of the process; a library that cannot be loaded, or that lacks one
// of the functions below, counts as missing and the next open tries again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "mifields.h"

class MediaInfoFile final : public MIFieldSource
{
public:
    ~MediaInfoFile() override;
    MediaInfoFile(const MediaInfoFile &) = delete;
    MediaInfoFile &operator=(const MediaInfoFile &) = delete;

    // How far the library reads into the file: every stream's first frames
    // (its own default), or the container's headers only, which is a third of
    // the work on a typical clip and holds its size, aspect ratio, rotation
    // and play time.
    enum class Depth { Streams, Headers };

    // Null when the library is missing, the instance cannot be made or the
    // library cannot open the file.
    static std::unique_ptr<MediaInfoFile> open(const std::string &utf8Path, Depth depth = Depth::Streams);

    // Up to `most` bytes of the file from `offset` into `buffer`; fewer at its
    // end, 0 past it or when the file cannot be read.
    using ByteReader = std::function<size_t(int64_t offset, uint8_t *buffer, size_t most)>;
    // The library reads a file of `size` bytes through `read` instead of by
    // name, with its parser called `parser` alone. Opening by name, the library
    // hands a file to the parser of its suffix first and to every other parser
    // only when that one refuses it: for a file that parser takes, this gives
    // what open() gives. Null when the library or its stream functions are
    // missing, when the parser does not take the file, or when the library
    // asks for more reads than such a file can need.
    static std::unique_ptr<MediaInfoFile> openStream(int64_t size, const ByteReader &read,
                                                     const std::string &parser, Depth depth = Depth::Streams);

    std::u32string field(int kind, int stream, int index) const override;
    // A field by its name in the installed library (for tests and checks).
    std::u32string fieldByName(int kind, int stream, const std::string &name) const;

private:
    explicit MediaInfoFile(void *instance) : m_instance(instance) {}
    void *m_instance;
    int m_fd = -1; // held open while the library reads the file by its /proc name
};

// The file name of the library to load; tests point it elsewhere to take the
// missing-library path. Takes effect at the next load attempt.
void setMediaInfoLibraryName(const std::string &name);

// Whether the library is loaded, or loads now.
bool mediaInfoLibraryAvailable();
