// Host streams: a PlugStream over a file or over bytes in memory.
#include "imaging.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace
{

// Serves PlugStream calls from a C file handle or from bytes in memory. Each open function
// allocates a HostStream, fills in its callbacks and hands out the address of its first member,
// which the callbacks cast back to reach their state. File streams leave the position to the FILE,
// while memory streams keep it in the object and pick the borrowed or the growable bytes by kind.
// kelIOCloseStream ends the life of both sorts.
enum class Kind { File, ConstMemory, GrowMemory };

// The PlugStream comes first so that a PlugStream* is the object's address.
struct HostStream {
    PlugStream ops;
    Kind kind;
    FILE *file = nullptr;
    std::u16string path;
    // Borrowed from the caller and not freed here; used by ConstMemory only.
    const uint8_t *data = nullptr;
    size_t size = 0;
    std::vector<uint8_t> grow;
    // Used by memory streams only. After a seek in a growable stream it may lie past the end.
    int64_t position = 0;
};

HostStream *self(PlugStream *s)
{
    return reinterpret_cast<HostStream *>(s);
}

int32_t fileRead(PlugStream *s, void *buffer, int32_t count)
{
    // A negative count would turn into a huge size_t in the call below.
    if (count <= 0)
        return 0;
    return int32_t(std::fread(buffer, 1, size_t(count), self(s)->file));
}

int32_t fileWrite(PlugStream *s, const void *buffer, int32_t count)
{
    if (count <= 0)
        return 0;
    return int32_t(std::fwrite(buffer, 1, size_t(count), self(s)->file));
}

int64_t fileSeek(PlugStream *s, int64_t offset, int32_t origin)
{
    FILE *f = self(s)->file;
    int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
    // The range test comes first, so a bad origin, which the line above maps to SEEK_END, never
    // reaches fseeko.
    if (origin < 0 || origin > 2 || fseeko(f, off_t(offset), whence) != 0)
        return -1;
    return int64_t(ftello(f));
}

int32_t fileGetPath(PlugStream *s, char16_t *buffer)
{
    if (!buffer)
        return 0;
    // The buffer must hold PLUG_TEXT_CHARS units, since no capacity is passed in.
    kelStrCopy(buffer, self(s)->path.c_str(), PLUG_TEXT_CHARS);
    return 1;
}

const uint8_t *bytes(HostStream *h)
{
    return h->kind == Kind::GrowMemory ? h->grow.data() : h->data;
}

size_t length(HostStream *h)
{
    return h->kind == Kind::GrowMemory ? h->grow.size() : h->size;
}

int32_t memRead(PlugStream *s, void *buffer, int32_t count)
{
    HostStream *h = self(s);
    // The position may be past the end, and the subtraction below would then wrap around.
    if (count <= 0 || h->position >= int64_t(length(h)))
        return 0;
    // With 10 bytes, position 8 and count 5 this gives 2, a short read.
    size_t n = std::min(size_t(count), length(h) - size_t(h->position));
    std::memcpy(buffer, bytes(h) + h->position, n);
    h->position += int64_t(n);
    return int32_t(n);
}

int32_t memWrite(PlugStream *s, const void *buffer, int32_t count)
{
    HostStream *h = self(s);
    if (count <= 0 || h->kind != Kind::GrowMemory)
        return 0;
    size_t end = size_t(h->position) + size_t(count);
    try {
        // With size 10, position 12 and count 4, end is 16 and resize zeroes the gap at 10 and 11.
        if (end > h->grow.size())
            h->grow.resize(end);
    } catch (const std::bad_alloc &) {
        // A failed resize leaves the bytes and the position as they were.
        return 0;
    }
    std::memcpy(h->grow.data() + h->position, buffer, size_t(count));
    h->position = int64_t(end);
    return count;
}

int64_t memSeek(PlugStream *s, int64_t offset, int32_t origin)
{
    HostStream *h = self(s);
    int64_t base = origin == 0 ? 0 : origin == 1 ? h->position : int64_t(length(h));
    if (origin < 0 || origin > 2 || base + offset < 0)
        return -1;
    // Reading streams cannot grow: a seek past their end fails like a file's
    // read would.  Writing streams may seek past the end (the gap reads 0).
    if (h->kind == Kind::ConstMemory && base + offset > int64_t(length(h)))
        return -1;
    h->position = base + offset;
    return h->position;
}

} // namespace

PlugStream *kelIOOpenFileStream(const char *utf8Path, int32_t forWrite)
{
    if (!utf8Path)
        return nullptr;
    FILE *f = std::fopen(utf8Path, forWrite ? "w+b" : "rb");
    if (!f)
        return nullptr;
    auto *h = new (std::nothrow) HostStream{};
    if (!h) {
        std::fclose(f);
        return nullptr;
    }
    h->kind = Kind::File;
    h->file = f;
    char16_t path[PLUG_TEXT_CHARS];
    kelStrFromCStr(path, utf8Path, PLUG_TEXT_CHARS);
    h->path = path;
    h->ops = {fileRead, fileWrite, fileSeek, fileGetPath};
    return &h->ops;
}

PlugStream *kelIOOpenMemoryStream(const void *data, size_t size)
{
    auto *h = new (std::nothrow) HostStream{};
    if (!h)
        return nullptr;
    h->kind = Kind::ConstMemory;
    h->data = static_cast<const uint8_t *>(data);
    h->size = data ? size : 0;
    // There is no path callback, so a caller has to test getPath before calling it.
    h->ops = {memRead, memWrite, memSeek, nullptr};
    return &h->ops;
}

PlugStream *kelIOCreateMemoryStream()
{
    auto *h = new (std::nothrow) HostStream{};
    if (!h)
        return nullptr;
    h->kind = Kind::GrowMemory;
    h->ops = {memRead, memWrite, memSeek, nullptr};
    return &h->ops;
}

const uint8_t *kelIOMemoryStreamData(PlugStream *stream, size_t *size)
{
    // Memory streams are told apart by their read callback; for others *size stays untouched.
    if (!stream || stream->read != memRead)
        return nullptr;
    HostStream *h = self(stream);
    if (size)
        *size = length(h);
    // A later write that grows the stream, or closing it, ends the life of this pointer.
    return bytes(h);
}

void kelIOCloseStream(PlugStream *stream)
{
    if (!stream)
        return;
    HostStream *h = self(stream);
    if (h->file)
        std::fclose(h->file);
    delete h;
}
