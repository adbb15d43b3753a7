/*
 * Drives a codec's function table through whole read and write sequences on in-memory streams, and
 * runs external programs whose results the tests compare with. decode opens a reader over the
 * caller's bytes, creates the codec on it and passes frames to readFrame; encode goes the other
 * way and returns what the memory writer collected. Both close the codec while its stream still
 * exists. magickRaw and haveTool are built on run, which waits for the child and hands back its
 * exit code.
 */
#include "plugtestsupport.h"

#include "execargs.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

namespace plugtest
{

StreamPtr memoryReader(const Bytes &bytes)
{
    return StreamPtr(kelIOOpenMemoryStream(bytes.data(), bytes.size()));
}

StreamPtr memoryWriter()
{
    return StreamPtr(kelIOCreateMemoryStream());
}

Bytes streamBytes(PlugStream *s)
{
    size_t size = 0;
    const uint8_t *data = kelIOMemoryStreamData(s, &size);
    return data ? Bytes(data, data + size) : Bytes();
}

// Pulls at most chunk rows per call and turns bottom-up frames round, so row 0 of the result is
// the top row. A negative size or a plane count outside 1 to 8 is refused before memory is
// reserved; chunk has to be at least 1 for the loop to advance.
bool readFrame(PlugStruct *codec, const FrameInfo &info, int32_t bytesPerSample, Frame *out, int32_t chunk)
{
    out->info = info;
    out->width = info.right - info.left;
    out->height = info.bottom - info.top;
    if (out->width < 0 || out->height < 0 || info.planeCount < 1 || info.planeCount > 8)
        return false;
    // Rows as wide as the codec says it needs, at least the pixels.
    out->rowBytes = std::max(info.bytesPerRow, out->width * bytesPerSample);
    // The spare byte keeps data() usable for a frame without rows; a plane is therefore one byte
    // longer than its rows.
    out->planes.assign(size_t(info.planeCount), Bytes(size_t(out->rowBytes) * size_t(out->height) + 1));
    const bool bottomUp = info.rowOrder == 2;
    // With 10 rows, a chunk of 7 and bottom-up order, the first call starts at row 9 and steps
    // back to row 3, the second starts at row 2 and ends at row 0.
    for (int32_t done = 0; done < out->height;) {
        int32_t n = std::min(chunk, out->height - done);
        std::vector<uint8_t *> planes;
        int32_t stride = out->rowBytes;
        for (auto &plane : out->planes) {
            // Bottom-up rows are stored from the last row upwards.
            size_t first = bottomUp ? size_t(out->height - 1 - done) : size_t(done);
            planes.push_back(plane.data() + first * size_t(out->rowBytes));
        }
        if (bottomUp)
            stride = -stride;
        if (codec->ReadRows(codec, n, planes.data(), stride) != n)
            return false;
        done += n;
    }
    return true;
}

namespace
{

// The floor of 1 covers depths below a byte: 4 / 8 is 0 in integers, yet such a sample still takes
// a byte here. Interleaved pixels take at least 3, and 32 bits give 4.
int32_t bytesPerSample(const ImageInfo &info, const FrameInfo &frame)
{
    if (info.colourType == PLUG_COLOUR_INTERLEAVED)
        return std::max(info.bits / 8, 3);
    (void)frame;
    return std::max(info.bits / 8, 1);
}

} // namespace

Decoded decode(GetPlugStructFn make, const Bytes &file, bool wantWhole, bool wantLayers, int32_t chunk)
{
    Decoded d;
    StreamPtr stream = memoryReader(file);
    PlugStruct *codec = make(stream.get(), 0, 0);
    if (!codec)
        return d;
    d.info.size = sizeof d.info;
    bool ok = codec->ReadImageInfo(codec, &d.info) == 1;
    if (ok && wantWhole) {
        FrameInfo frame{};
        frame.size = sizeof frame;
        ok = codec->ReadFrameInfo && codec->ReadFrameInfo(codec, &frame) == 1 &&
             readFrame(codec, frame, bytesPerSample(d.info, frame), &d.whole, chunk);
    }
    if (ok && wantLayers) {
        for (int32_t k = 0; k < d.info.layerCount && ok; ++k) {
            FrameInfo frame{};
            frame.size = sizeof frame;
            Frame layer;
            ok = codec->BeginReadFrame(codec, &frame) == 1 &&
                 readFrame(codec, frame, bytesPerSample(d.info, frame), &layer, chunk);
            if (ok)
                d.layers.push_back(std::move(layer));
            if (ok && k + 1 < d.info.layerCount)
                ok = codec->NextFrame(codec) == 1;
        }
    }
    // The error is fetched before Close, after which the codec is not used again.
    d.lastError = codec->GetLastError(codec);
    codec->Close(codec);
    d.ok = ok;
    return d;
}

Bytes encode(GetPlugStructFn make, const Picture &p, const WriteOptions *options, bool *okOut)
{
    StreamPtr stream = memoryWriter();
    PlugStruct *codec = make(stream.get(), 1, 0);
    bool ok = codec != nullptr;
    if (ok) {
        WriteImageInfo info{};
        info.size = sizeof info;
        info.colourType = p.colourType;
        info.bits = p.bits;
        info.planeCount = p.planeCount;
        info.width = p.width;
        info.height = p.height;
        info.hasPalette = p.paletteCount > 0;
        info.paletteCount = p.paletteCount;
        std::memcpy(info.palette, p.palette, sizeof info.palette);
        info.options = const_cast<WriteOptions *>(options);
        RowRequest request{};
        request.size = sizeof request;
        ok = codec->BeginWrite(codec, &info, &request) == 1 && codec->WriteImageHeader(codec) == 1;
        // Copy each row into a buffer of the size the writer asked for, in
        // the order it asked for, as the host does.
        const int32_t rowBytes = std::max(request.rowBytes, p.rowBytes);
        // The larger of the two strides is used because a writer can ask for fewer bytes than a
        // row holds, even 0.
        std::vector<Bytes> rows(p.planes.size(), Bytes(size_t(rowBytes) + 1));
        for (int32_t i = 0; ok && i < p.height; ++i) {
            int32_t y = request.rowOrder == 2 ? p.height - 1 - i : i;
            std::vector<uint8_t *> planes;
            for (size_t k = 0; k < p.planes.size(); ++k) {
                std::memcpy(rows[k].data(), p.planes[k].data() + size_t(y) * size_t(p.rowBytes),
                            size_t(p.rowBytes));
                planes.push_back(rows[k].data());
            }
            ok = codec->WriteRows(codec, 1, planes.data(), rowBytes) != 0;
        }
        codec->Close(codec);
    }
    if (okOut)
        *okOut = ok;
    // Taken after Close, so bytes written while closing are included; on failure this is whatever
    // was written so far.
    return streamBytes(stream.get());
}

TempDir::TempDir()
{
    std::random_device rd;
    std::filesystem::path base = std::filesystem::path(VELTO_BINARY_DIR) / "tests" / "plugins" / "tmp";
    std::filesystem::create_directories(base);
    // The process id and a random number keep test processes running at the same time out of each
    // other's folders.
    m_dir = base / ("t" + std::to_string(getpid()) + "_" + std::to_string(rd()));
    std::filesystem::create_directories(m_dir);
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
}

Bytes readFile(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::filesystem::path &p, const Bytes &bytes)
{
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

int run(const std::vector<std::string> &argv, std::string *out)
{
    int pipefd[2];
    if (pipe(pipefd) != 0)
        return -1;
    const velto::test::ExecArgs command(argv);
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        dup2(pipefd[1], 1);
        close(pipefd[0]);
        close(pipefd[1]);
        // execvp returns only on failure; 127 is the shell's code for a command that was not
        // found.
        execvp(command.file(), command.argv());
        _exit(127);
    }
    // The parent has to drop its copy of the write end, or read would not see the end of the
    // output. Reading to the end comes before waitpid because a child facing a full pipe would
    // block.
    close(pipefd[1]);
    std::string text;
    char buffer[65536];
    ssize_t n;
    while ((n = read(pipefd[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(n));
    close(pipefd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (out)
        *out = std::move(text);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool haveTool(const std::string &name)
{
    return run({"sh", "-c", "command -v " + name + " >/dev/null 2>&1"}) == 0;
}

std::string convertTool()
{
    return std::filesystem::exists("/usr/bin/convert") ? "/usr/bin/convert" : "convert";
}

Bytes pnmPixels(const std::string &pnm)
{
    if (pnm.size() < 2 || pnm[0] != 'P' || (pnm[1] != '5' && pnm[1] != '6'))
        return {};
    size_t at = 2;
    for (int field = 0; field < 3; ++field) {
        for (;;) {
            while (at < pnm.size() && std::isspace(uint8_t(pnm[at])))
                ++at;
            if (at < pnm.size() && pnm[at] == '#') {
                while (at < pnm.size() && pnm[at] != '\n')
                    ++at;
                continue;
            }
            break;
        }
        while (at < pnm.size() && !std::isspace(uint8_t(pnm[at])))
            ++at;
    }
    // Exactly one whitespace byte follows the third field; skipping more could swallow pixels
    // whose value looks like a space. A header that ends early moves at past the end and gives an
    // empty result.
    ++at;
    if (at > pnm.size())
        return {};
    return Bytes(pnm.begin() + long(at), pnm.end());
}

Bytes magickRaw(const std::filesystem::path &file, const std::string &map, int *width, int *height)
{
    std::string dims;
    if (run({"identify", "-format", "%w %h\n", file.string() + "[0]"}, &dims) != 0)
        return {};
    int w = 0, h = 0;
    std::istringstream(dims) >> w >> h;
    if (width)
        *width = w;
    if (height)
        *height = h;
    // The raw file lands next to the input, so the input's folder has to be writable.
    std::filesystem::path raw = file;
    raw += ".raw";
    if (run({convertTool(), file.string() + "[0]", "-auto-orient", "-depth", "8",
             map + ":" + raw.string()}) != 0)
        return {};
    return readFile(raw);
}

} // namespace plugtest
