#include "mediainfolib.h"

#include <cstddef>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <dlfcn.h>
#include <algorithm>
#include <mutex>
#include <vector>

#include "textconv.h"

namespace
{

// The library's C interface with wide (UTF-32 here) texts.
using FnNew = void *(*)();
using FnOption = const wchar_t *(*)(void *, const wchar_t *, const wchar_t *);
using FnOpen = size_t (*)(void *, const wchar_t *);
using FnGet = const wchar_t *(*)(void *, int, size_t, const wchar_t *, int, int);
using FnClose = void (*)(void *);
using FnDelete = void (*)(void *);
using FnBufferInit = size_t (*)(void *, uint64_t, uint64_t);
using FnBufferContinue = size_t (*)(void *, const uint8_t *, size_t);
using FnBufferGoTo = uint64_t (*)(void *);
using FnBufferFinalize = size_t (*)(void *);

constexpr int kInfoText = 1;
constexpr int kInfoName = 0;

// The stream functions' answer: bit 0 the parser took the bytes, bit 3 it
// needs no more of them; the offset it wants next, or all ones to go on.
constexpr size_t kStreamAccepted = 0x01;
constexpr size_t kStreamFinished = 0x08;
constexpr uint64_t kStreamGoOn = UINT64_MAX;
// What the library is handed at once: its own file reader's usual block.
constexpr size_t kStreamChunk = 64 * 1024;

struct Library {
    void *module = nullptr;
    FnNew newInstance = nullptr;
    FnOption option = nullptr;
    FnOpen open = nullptr;
    FnGet get = nullptr;
    FnClose close = nullptr;
    FnDelete destroy = nullptr;
    // Bound when the library has them; only openStream needs them.
    FnBufferInit bufferInit = nullptr;
    FnBufferContinue bufferContinue = nullptr;
    FnBufferGoTo bufferGoTo = nullptr;
    FnBufferFinalize bufferFinalize = nullptr;
};

Library g_lib;
std::string g_libraryName = "libmediainfo.so.0";
// The program's media readers open files from several threads at once; only
// the first load needs guarding, since g_lib never changes once it is set.
std::mutex g_loadMutex;

template <typename T> bool bind(void *module, const char *name, T *fn)
{
    *fn = reinterpret_cast<T>(dlsym(module, name));
    return *fn != nullptr;
}

bool ensureLoaded()
{
    std::lock_guard<std::mutex> guard(g_loadMutex);
    if (g_lib.module)
        return true;
    void *module = dlopen(g_libraryName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module)
        return false;
    Library lib;
    lib.module = module;
    if (!bind(module, "MediaInfo_New", &lib.newInstance) || !bind(module, "MediaInfo_Option", &lib.option) ||
        !bind(module, "MediaInfo_Open", &lib.open) || !bind(module, "MediaInfo_Get", &lib.get) ||
        !bind(module, "MediaInfo_Close", &lib.close) || !bind(module, "MediaInfo_Delete", &lib.destroy)) {
        dlclose(module);
        return false;
    }
    if (!bind(module, "MediaInfo_Open_Buffer_Init", &lib.bufferInit) ||
        !bind(module, "MediaInfo_Open_Buffer_Continue", &lib.bufferContinue) ||
        !bind(module, "MediaInfo_Open_Buffer_Continue_GoTo_Get", &lib.bufferGoTo) ||
        !bind(module, "MediaInfo_Open_Buffer_Finalize", &lib.bufferFinalize))
        lib.bufferInit = nullptr;
    g_lib = lib;
    return true;
}

std::wstring toWide(const std::u32string &s)
{
    return std::wstring(s.begin(), s.end());
}

void setOptions(void *instance, MediaInfoFile::Depth depth)
{
    g_lib.option(instance, L"Info_Version", L"0.7.45.0;Brindlemoor;0.1.0.0");
    // Left on, the library takes a numbered picture (IMG_0001.jpg beside
    // IMG_0002.jpg ...) for one frame of a sequence: it lists the folder for
    // every file and reports a video stream instead of the picture.
    g_lib.option(instance, L"File_TestContinuousFileNames", L"0");
    // This library version withholds the embedded cover picture unless asked
    // for it; the cover thumbnail needs it as Base64 text.
    g_lib.option(instance, L"Cover_Data", L"base64");
    // The options named File_ are the instance's own; the others are the
    // library's for every instance.
    if (depth == MediaInfoFile::Depth::Headers)
        g_lib.option(instance, L"File_ParseSpeed", L"0");
}

} // namespace

void setMediaInfoLibraryName(const std::string &name)
{
    std::lock_guard<std::mutex> guard(g_loadMutex);
    g_libraryName = name;
    // A loaded library stays loaded (its instances may still be alive); only a
    // later first load uses the new name.
}

bool mediaInfoLibraryAvailable()
{
    return ensureLoaded();
}

MediaInfoFile::~MediaInfoFile()
{
    if (m_instance && g_lib.module) {
        g_lib.close(m_instance);
        g_lib.destroy(m_instance);
    }
    if (m_fd >= 0)
        ::close(m_fd);
}

std::unique_ptr<MediaInfoFile> MediaInfoFile::open(const std::string &utf8Path, Depth depth)
{
    if (!ensureLoaded())
        return nullptr;
    void *instance = g_lib.newInstance();
    if (!instance)
        return nullptr;
    std::unique_ptr<MediaInfoFile> file(new MediaInfoFile(instance));
    setOptions(instance, depth);
    std::wstring path = toWide(utf8ToUtf32(utf8Path));
    // The library turns a wide path into bytes through the process's locale:
    // in a process left in the C locale a path beyond ASCII cannot be turned
    // and the file would not open. Such a file is opened here, by its bytes,
    // and handed over by the ASCII name of its descriptor.
    if (std::wcstombs(nullptr, path.c_str(), 0) == static_cast<size_t>(-1)) {
        file->m_fd = ::open(utf8Path.c_str(), O_RDONLY | O_CLOEXEC);
        if (file->m_fd < 0)
            return nullptr;
        path = L"/proc/self/fd/" + std::to_wstring(file->m_fd);
    }
    if (g_lib.open(instance, path.c_str()) == 0)
        return nullptr;
    return file;
}

std::unique_ptr<MediaInfoFile> MediaInfoFile::openStream(int64_t size, const ByteReader &read,
                                                         const std::string &parser, Depth depth)
{
    if (size < 0 || parser.empty() || !ensureLoaded() || !g_lib.bufferInit)
        return nullptr;
    void *instance = g_lib.newInstance();
    if (!instance)
        return nullptr;
    std::unique_ptr<MediaInfoFile> file(new MediaInfoFile(instance));
    setOptions(instance, depth);
    const std::wstring forced(parser.begin(), parser.end());
    g_lib.option(instance, L"File_ForceParser", forced.c_str());

    // The library reads a file of its formats from the start, then jumps (to
    // the tags at the end, past large boxes): each block once, and a jump
    // about as often as it reads. More steps than that are a parser going
    // round in circles, whose answer open() might not give.
    const uint64_t total = uint64_t(size);
    const uint64_t blocks = total / kStreamChunk + 1;
    const uint64_t mostSteps = 64 + 4 * blocks;
    std::vector<uint8_t> chunk(size_t(std::min<uint64_t>(kStreamChunk, std::max<uint64_t>(total, 1))));
    uint64_t at = 0;
    bool accepted = false;
    bool finished = false;
    g_lib.bufferInit(instance, total, 0);
    for (uint64_t step = 0; step < mostSteps && at < total; ++step) {
        const size_t want = size_t(std::min<uint64_t>(chunk.size(), total - at));
        const size_t got = read(int64_t(at), chunk.data(), want);
        if (got == 0 || got > want)
            break;
        const size_t status = g_lib.bufferContinue(instance, chunk.data(), got);
        accepted = accepted || (status & kStreamAccepted) != 0;
        if (status & kStreamFinished) {
            finished = true;
            break;
        }
        const uint64_t next = g_lib.bufferGoTo(instance);
        if (next == kStreamGoOn) {
            at += got;
        } else {
            at = next;
            g_lib.bufferInit(instance, total, next);
        }
    }
    finished = finished || at >= total;
    g_lib.bufferFinalize(instance);
    if (!accepted || !finished)
        return nullptr;
    return file;
}

std::u32string MediaInfoFile::fieldByName(int kind, int stream, const std::string &name) const
{
    if (!m_instance || stream < 0)
        return {};
    const std::wstring wname(name.begin(), name.end());
    const wchar_t *text = g_lib.get(m_instance, kind, size_t(stream), wname.c_str(), kInfoText, kInfoName);
    if (!text)
        return {};
    std::u32string out;
    for (const wchar_t *p = text; *p; ++p)
        out.push_back(char32_t(*p));
    return out;
}

std::u32string MediaInfoFile::field(int kind, int stream, int index) const
{
    const char *names = miFieldName(kind, index);
    if (!names)
        return {};
    // Alternatives separated by '|': the first one that is not empty.
    std::string all(names);
    size_t start = 0;
    while (start <= all.size()) {
        const size_t bar = all.find('|', start);
        const std::string one = all.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        std::u32string text = fieldByName(kind, stream, one);
        if (!text.empty() || bar == std::string::npos)
            return text;
        start = bar + 1;
    }
    return {};
}
