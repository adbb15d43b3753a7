// kelPcd: Photo CD image packs (format 11). Decoding is the Photo CD access
// library's; this module asks it for a picture, stepping the resolution down
// while the library answers that the picture does not exist at that size,
// and hands out the rows of the bitmap it returns.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "imaging/imaging.h"
#include "plugcommon.h"

namespace
{

// Serves one picture per codec by having a library, loaded at run time, decode it whole into
// memory. GetPlugStruct lets that library try to open the file before it makes a codec for
// reading. ReadImageInfo then does the decoding and keeps the bitmap, and the frame and row calls
// only describe it or copy from it, so ReadRows delivers nothing until ReadImageInfo has
// succeeded. The bitmap belongs to the codec until Close frees it. The loaded library is shared by
// all codecs through g_library.
constexpr const char *kLibraryName = "libPCDLIB32.so";
constexpr uint16_t kNoSuchResolution = 3001;
// Resolutions run from 0 to this one, and ReadImageInfo counts downwards, so a picture gets at
// most seven attempts.
constexpr int32_t kTopResolution = 6;
constexpr int32_t kColourTableBytes = 1024;

const kel::FormatRecord kRecord = {PLUG_FORMAT_PCD, 0, 1, 0, 0, 1, 0, 0, u"Photo CD(*.PCD)", u"*.PCD"};

typedef struct PCDRef *PCDreference;
using RefOpenFn = uint16_t (*)(int, PCDreference *);
using SetFormatFn = uint16_t (*)(PCDreference, int32_t);
using SetResolutionFn = uint16_t (*)(PCDreference, int32_t);
using LoadImageFn = uint16_t (*)(PCDreference, int32_t, void **);
using RefCloseFn = uint16_t (*)(PCDreference);

// The library is process-wide: loaded when the module is attached (or on
// first use), freed when it is detached.
struct Library {
    // Held for the whole of EnsureLibrary, so two threads that arrive first together cannot both
    // load the library.
    std::mutex lock;
    // Set last, after all five entry points were found: a non-null handle means that every pointer
    // below can be called.
    void *handle = nullptr;
    RefOpenFn refOpen = nullptr;
    SetFormatFn setFormat = nullptr;
    SetResolutionFn setResolution = nullptr;
    LoadImageFn loadImage = nullptr;
    RefCloseFn refClose = nullptr;
};
Library g_library;

// Our own libraries are loaded by absolute path from the module's folder,
// never through the search path.
std::string ModuleFolder()
{
    // Looking up the address of a function in this module yields the path of the module itself,
    // not that of the host program.
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void *>(&ModuleFolder), &info) || !info.dli_fname)
        return {};
    std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// True once the library is ready. A failure leaves the handle null, so the next call tries again
// from the start.
bool EnsureLibrary()
{
    std::lock_guard<std::mutex> guard(g_library.lock);
    if (g_library.handle)
        return true;
    const std::string folder = ModuleFolder();
    // A relative folder would be resolved against the current directory, which can be anything, so
    // only an absolute one is accepted.
    if (folder.empty() || folder[0] != '/')
        return false;
    // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of decoding;
    // RTLD_LOCAL keeps the library's symbols out of other modules' lookups.
    void *h = dlopen((folder + "/" + kLibraryName).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h)
        return false;
    g_library.refOpen = reinterpret_cast<RefOpenFn>(dlsym(h, "PCDrefOpen"));
    g_library.setFormat = reinterpret_cast<SetFormatFn>(dlsym(h, "PCDsetFormat"));
    g_library.setResolution = reinterpret_cast<SetResolutionFn>(dlsym(h, "PCDsetResolution"));
    g_library.loadImage = reinterpret_cast<LoadImageFn>(dlsym(h, "PCDloadImage"));
    g_library.refClose = reinterpret_cast<RefCloseFn>(dlsym(h, "PCDrefClose"));
    if (!g_library.refOpen || !g_library.setFormat || !g_library.setResolution || !g_library.loadImage ||
        !g_library.refClose) {
        dlclose(h);
        return false;
    }
    g_library.handle = h;
    return true;
}

// The result is ignored on purpose of use: a module without its library still loads, and Probe and
// ReadImageInfo ask again.
__attribute__((constructor)) void AttachLibrary()
{
    EnsureLibrary();
}
__attribute__((destructor)) void DetachLibrary()
{
    if (g_library.handle)
        dlclose(g_library.handle);
    g_library.handle = nullptr;
}

struct PcdCodec {
    // Must stay the first member: the host holds a pointer to it, and self() casts that pointer
    // back to the codec.
    PlugStruct slots;
    PlugStream *stream;
    ImageInfo image;
    int32_t dibRowBytes;
    int32_t reading;
    uint8_t *dib; // the library's bitmap (from malloc), null when none
    int32_t xResolution;
    int32_t yResolution;
    int32_t rowsDone;
    // First pixel row, inside dib, so it is never freed by itself. ReadRows takes null as no
    // picture.
    uint8_t *pixels;
};

PcdCodec *self(PlugStruct *s)
{
    return reinterpret_cast<PcdCodec *>(s);
}

// Opens the file behind the stream for reading; -1 without a path.
int OpenStreamFile(PlugStream *stream)
{
    if (!stream->getPath)
        return -1;
    char16_t path[PLUG_TEXT_CHARS] = {};
    if (!stream->getPath(stream, path))
        return -1;
    // Guarantees a terminator even if getPath filled the whole buffer.
    path[PLUG_TEXT_CHARS - 1] = 0;
    char *utf8 = Kel0UTF8FromUTF16(path);
    if (!utf8)
        return -1;
    const int fd = open(utf8, O_RDONLY | O_CLOEXEC);
    Kel0UTFRelease(utf8);
    return fd;
}

// Decodes the picture and fills the image record. It works once per codec: with a bitmap already
// held it returns 0, so that bitmap is neither replaced nor leaked.
int32_t ReadImageInfo(PlugStruct *s, ImageInfo *info)
{
    PcdCodec *c = self(s);
    c->image.size = sizeof(ImageInfo);
    if (!EnsureLibrary() || c->dib)
        return 0;

    int32_t resolution = kTopResolution, mode = 0;
    // A caller can ask for a size by tagging its record "PCD ": width then carries the resolution
    // number and colourType the mode. The size test comes first, so a record too short for this is
    // not searched for the tag.
    if (info && info->size >= static_cast<int32_t>(offsetof(ImageInfo, height)) &&
        std::memcmp(&info->formatId, "PCD ", 4) == 0) {
        resolution = info->width;
        mode = info->colourType;
    }
    // A request outside 0 to 6 is not an error; it falls back to the top resolution.
    if (resolution < 0 || resolution > kTopResolution)
        resolution = kTopResolution;
    const int32_t format = mode == 1 ? 10 : 11;

    const int fd = OpenStreamFile(c->stream);
    if (fd < 0)
        return 0;
    PCDreference ref = nullptr;
    void *bitmap = nullptr;
    bool ok = g_library.refOpen(fd, &ref) == 0 && g_library.setFormat(ref, format) == 0;
    // If 6 and 5 answer kNoSuchResolution and 4 loads, the loop ends with the bitmap of 4. Passing
    // below 0 or any other error code ends it with ok false.
    for (int32_t r = resolution; ok && !bitmap; --r) {
        if (r < 0 || g_library.setResolution(ref, r) != 0) {
            ok = false;
            break;
        }
        const uint16_t result = g_library.loadImage(ref, 0, &bitmap);
        if (result == kNoSuchResolution)
            continue;
        if (result != 0)
            ok = false;
    }
    // The reference is closed before the descriptor it was opened on, and also when a later step
    // failed.
    if (ref)
        g_library.refClose(ref);
    close(fd);
    if (!ok || !bitmap) {
        std::free(bitmap);
        return 0;
    }
    auto *dib = static_cast<uint8_t *>(bitmap);
    // Offsets follow the Windows BITMAPINFOHEADER, whose own size is 40: width at 4, height at 8,
    // bit depth at 14, pixels per metre at 24 and 28.
    const uint32_t headerSize = kel::le32(dib);
    const int32_t width = static_cast<int32_t>(kel::le32(dib + 4));
    const int32_t height = static_cast<int32_t>(kel::le32(dib + 8));
    const int32_t bits = kel::le16(dib + 14);
    // Another depth is refused, and the bitmap freed with it.
    if ((bits != 8 && bits != 24) || headerSize < 40 || width <= 0 || height <= 0) {
        std::free(bitmap);
        return 0;
    }
    c->dib = dib;
    ImageInfo &im = c->image;
    im.layerCount = 1;
    im.rowOrder = 2;
    im.formatFlag = 0;
    im.colourType = bits == 24 ? PLUG_COLOUR_INTERLEAVED : PLUG_COLOUR_GREY;
    im.bits = bits;
    im.planeCount = 1;
    im.hasPalette = 0;
    im.width = width;
    im.height = height;
    const int32_t ppmX = static_cast<int32_t>(kel::le32(dib + 24));
    const int32_t ppmY = static_cast<int32_t>(kel::le32(dib + 28));
    // Both values must be present; if either is zero, both axes get 72.
    if (ppmX != 0 && ppmY != 0) {
        c->xResolution = PlugDpiFromPpm(ppmX);
        c->yResolution = PlugDpiFromPpm(ppmY);
    } else {
        c->xResolution = c->yResolution = 72;
    }
    // Rows are padded to a multiple of four bytes: 5 pixels of 24 bits give (120 + 31) / 8 = 18,
    // cut to 16, for 15 bytes of pixels.
    c->dibRowBytes = ((width * bits + 31) / 8) & ~3;
    // The colour table is stepped over at either depth, so with a 40-byte header the rows start at
    // byte 1064.
    c->pixels = dib + headerSize + kColourTableBytes;
    c->rowsDone = 0;
    PlugCopyRecord(info, &im, sizeof(ImageInfo));
    return 1;
}

int32_t EnumImageProperties(PlugStruct *s, PlugPropertyCallback cb, void *user)
{
    PcdCodec *c = self(s);
    if (!cb)
        return 0;
    cb(PROP_XRESOLUTION, 4, &c->xResolution, user);
    return cb(PROP_YRESOLUTION, 4, &c->yResolution, user);
}

int32_t ReadFrameInfo(PlugStruct *s, FrameInfo *frame)
{
    PcdCodec *c = self(s);
    FrameInfo f;
    kel::initFrame(&f);
    f.right = c->image.width;
    f.bottom = c->image.height;
    f.bytesPerRow = c->dibRowBytes;
    f.rowOrder = 2;
    PlugCopyRecord(frame, &f, sizeof(FrameInfo));
    return 1;
}

// Copies the next rows in stored order and returns how many were delivered, which can be fewer
// than asked. Calls continue from rowsDone; there is no way back.
int32_t ReadRows(PlugStruct *s, int32_t count, uint8_t **planes, int32_t stride)
{
    PcdCodec *c = self(s);
    if (!c->pixels || !planes || !planes[0] || count <= 0)
        return 0;
    // Rows past the bitmap's last one do not exist: deliver only what is left.
    count = std::min(count, c->image.height - c->rowsDone);
    if (count <= 0)
        return 0;
    // Only the pixels are copied, not the padding: 15 of the 16 bytes in a row of 5 pixels at 24
    // bits.
    const size_t rowBytes = static_cast<size_t>(c->image.width) * (c->image.bits / 8);
    const uint8_t *src = c->pixels + static_cast<size_t>(c->dibRowBytes) * c->rowsDone;
    for (int32_t i = 0; i < count; ++i) {
        std::memcpy(planes[0] + static_cast<ptrdiff_t>(stride) * i, src, rowBytes);
        src += c->dibRowBytes;
    }
    c->rowsDone += count;
    return count;
}

void Close(PlugStruct *s)
{
    PcdCodec *c = self(s);
    // The bitmap came from malloc inside the library, so it goes back through free and not through
    // the plug-in heap.
    std::free(c->dib);
    kel::deleteCodec(c);
}

bool Probe(PlugStream *stream)
{
    // Seeking to the end yields the length. This cheap test comes first, so a tiny stream never
    // causes the library to be loaded.
    if (stream->seek(stream, 0, 2) <= 10 || !EnsureLibrary())
        return false;
    const int fd = OpenStreamFile(stream);
    if (fd < 0)
        return false;
    PCDreference ref = nullptr;
    const bool ok = g_library.refOpen(fd, &ref) == 0;
    if (ref)
        g_library.refClose(ref);
    close(fd);
    return ok;
}

} // namespace

extern "C" PLUG_EXPORT int32_t GetPlugInfo(PlugInfo *record)
{
    return kel::copyPlugInfo(record, kRecord);
}

extern "C" PLUG_EXPORT PlugStruct *GetPlugStruct(PlugStream *stream, int32_t forWrite, int32_t formatId)
{
    if (formatId != PLUG_FORMAT_ANY && formatId != PLUG_FORMAT_PCD)
        return nullptr;
    if (!stream)
        return nullptr;
    if (!forWrite && !Probe(stream))
        return nullptr;
    auto *c = kel::newCodec<PcdCodec>();
    if (!c)
        return nullptr;
    c->slots.ReadImageInfo = ReadImageInfo;
    c->slots.EnumImageProperties = EnumImageProperties;
    c->slots.ReadFrameInfo = ReadFrameInfo;
    // There is one picture and nothing to prepare for it, so the same function serves both slots.
    c->slots.BeginReadFrame = ReadFrameInfo;
    c->slots.ReadRows = ReadRows;
    c->slots.Close = Close;
    c->slots.GetLastError = kel::fixedAnswer<PLUG_ERR_FAILED>;
    c->stream = stream;
    c->reading = forWrite ? 0 : 1;
    c->image.size = sizeof(ImageInfo);
    return &c->slots;
}
