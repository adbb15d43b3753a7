/*
 * Makes small media files on demand with ffmpeg, convert, sox and Qt, and keeps them in the build
 * folder for later test runs. path() returns a file that already exists; otherwise it looks the
 * name up in the table of makers, lets the maker write to a private name and renames the result.
 * Commands go through run(), which can also collect their output, as cliField() does to get the
 * mediainfo tool's own answer. Because an existing file is reused as it stands, a changed maker
 * takes effect only once the old file is deleted.
 */
#include "mediafixtures.h"

#include "execargs.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <QImage>
#include <QString>
#include <functional>
#include <map>

namespace fs = std::filesystem;

namespace mediafixtures
{

namespace
{

std::string mediaFolder()
{
    const std::string dir = std::string(VELTO_BINARY_DIR) + "/tests/mediainfo/media";
    // Does nothing when the folder exists, so each caller may ask for it without checking first.
    fs::create_directories(dir);
    return dir;
}

using Maker = std::function<bool(const std::string &out)>;

// Runs ffmpeg with the output name last, since options apply to the file that follows them.
// Callers must name the container with "-f": path() passes a name ending in ".tmp." and a process
// number, from which ffmpeg could not tell the format. The same holds for the "jpeg:" style
// prefixes given to convert and the "-t" given to sox.
bool ff(std::vector<std::string> args, const std::string &out)
{
    // "-y" overwrites a leftover file instead of asking, and "-nostdin" keeps ffmpeg from reading
    // the terminal.
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-nostdin", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(out);
    return run(argv) == 0;
}

// Puts an Exif segment with an orientation and a date right after the SOI.
// The orientation is stored as the TIFF type given: 3 (SHORT), as most
// writers store it, or 4 (LONG) or 9 (SLONG), as some photo tools do.
bool addExif(const std::string &file, uint16_t orientation, const std::string &date, uint16_t type = 3)
{
    std::ifstream in(file, std::ios::binary);
    // The whole file is read into memory here because it is reopened below with truncation.
    std::vector<uint8_t> jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
        return false;
    // A little-endian TIFF header ("II", 42), the offset 8 of the first directory, and that
    // directory's entry count, 2.
    std::vector<uint8_t> t = {'I', 'I', 42, 0, 8, 0, 0, 0, 2, 0};
    auto add16 = [&](uint16_t v) {
        t.push_back(uint8_t(v));
        t.push_back(uint8_t(v >> 8));
    };
    auto add32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            t.push_back(uint8_t(v >> (8 * i)));
    };
    // Each directory entry takes 12 bytes: tag, type, count, then a four-byte value or offset.
    // 0x0112 is the orientation tag.
    add16(0x0112);
    add16(type);
    add32(1);
    // The value field is four bytes wide for either type, so a SHORT is followed by two bytes of
    // padding. In little-endian order orientation 6 gives 06 00 00 00 both ways; what a reader
    // sees differently is the type.
    if (type == 4 || type == 9) {
        add32(orientation);
    } else {
        add16(orientation);
        add16(0);
    }
    // The date tag, as ASCII text of 20 bytes: 19 characters and the closing zero. The date passed
    // in must therefore be exactly 19 characters long.
    add16(0x0132);
    add16(2);
    add32(20);
    // Twenty bytes do not fit in the value field, so it holds an offset from the TIFF header: 8
    // for the header, 2 for the count, 24 for two entries and 4 for the next-directory link make
    // 38, where the text begins.
    add32(8 + 2 + 2 * 12 + 4);
    // A zero link: no further directory follows.
    add32(0);
    for (char c : date)
        t.push_back(uint8_t(c));
    t.push_back(0);
    std::vector<uint8_t> seg = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    seg.insert(seg.end(), t.begin(), t.end());
    // The segment length is big-endian, unlike the TIFF data, and counts itself but not the two
    // marker bytes. Here 10 + 58 bytes make 68, so 66 is stored as 00 42.
    seg[2] = uint8_t((seg.size() - 2) >> 8);
    seg[3] = uint8_t(seg.size() - 2);
    // Goes in ahead of the segments already there, directly behind the two SOI bytes.
    jpeg.insert(jpeg.begin() + 2, seg.begin(), seg.end());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(jpeg.data()), std::streamsize(jpeg.size()));
    return bool(out);
}

bool widePng(const std::string &file, int width)
{
    // One byte per pixel and ten rows keep even a picture 30000 wide to about 300 kB in memory.
    QImage image(width, 10, QImage::Format_Grayscale8);
    image.fill(128);
    return image.save(QString::fromStdString(file), "PNG");
}

// Joins the video of the first two inputs end to end and names the result [v] for a later "-map".
const std::string kBlackThenPattern = "[0][1]concat=n=2:v=1[v]";

// A one-second test pattern in the given container and codec.
Maker pattern(const std::string &size, const std::string &codec, const std::string &format)
{
    // Captures by value, here and in the makers below: the arguments are temporaries of the
    // table's construction and are gone when the maker finally runs.
    return [=](const std::string &o) {
        return ff({"-f", "lavfi", "-i", "testsrc=s=" + size + ":d=1:r=25", "-c:v", codec, "-f", format}, o);
    };
}

Maker tone(const std::string &codec, const std::string &format)
{
    return [=](const std::string &o) {
        return ff({"-f", "lavfi", "-i", "sine=d=1", "-c:a", codec, "-f", format}, o);
    };
}

// A phone's portrait video as ffmpeg tags it: 320x240 rows and a display
// matrix that turns them (the tag is written when the stream is copied).
Maker rotated(const std::string &degrees)
{
    return [=](const std::string &o) {
        const std::string plain = o + ".plain.mp4";
        // The first pass encodes without loss or colour subsampling, so the tests' colours
        // survive; the second copies the stream and adds the tag. If the first fails, the second
        // is skipped.
        const bool ok =
            ff({"-f", "lavfi", "-i", "testsrc=s=320x240:d=1:r=25", "-c:v", "libx264", "-preset", "ultrafast",
                "-pix_fmt", "yuv444p", "-qp", "0", "-f", "mp4"},
               plain) &&
            ff({"-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=" + degrees, "-f", "mp4"}, o);
        // The intermediate file is removed whether or not the passes succeeded.
        std::remove(plain.c_str());
        return ok;
    };
}

// Music with an embedded picture (the 64x32 red and blue one), as ffmpeg
// writes it: for MP4 its default layout, "moov" after the media data.
Maker withCover(const std::string &codec, const std::string &format, const std::string &pictureType)
{
    return [=](const std::string &o) {
        // Derived from the private output name, so parallel processes do not share a picture file.
        const std::string pic = o + ".cover." + pictureType;
        // The rectangle covers columns 0 to 31 of 64, so the left half is blue and the right half
        // stays red.
        if (run({"convert", "-size", "64x32", "xc:red", "-fill", "blue", "-draw", "rectangle 0,0 31,31",
                 pictureType + ":" + pic}) != 0)
            return false;
        // The picture is copied byte for byte, and "attached_pic" marks it as a cover rather than
        // an ordinary video track.
        const bool ok = ff({"-f", "lavfi", "-i", "sine=d=1", "-i", pic, "-map", "0", "-map", "1", "-c:a",
                            codec, "-c:v", "copy", "-disposition:v", "attached_pic", "-f", format},
                           o);
        std::remove(pic.c_str());
        return ok;
    };
}

const std::map<std::string, Maker> &makers()
{
    // Built on first use and then shared, so the iterator path() gets from one call can be
    // compared with end() from another.
    static const std::map<std::string, Maker> m = {
        {"clip.mp4",
         [](const std::string &o) {
             // One second of black, then two of test pattern, over a three-second tone from input
             // 2. At 25 frames a second "-g 25" allows at most a second between key frames.
             return ff({"-f",
                        "lavfi",
                        "-i",
                        "color=black:s=320x240:d=1:r=25,format=yuv420p",
                        "-f",
                        "lavfi",
                        "-i",
                        "testsrc=s=320x240:d=2:r=25",
                        "-f",
                        "lavfi",
                        "-i",
                        "sine=d=3",
                        "-filter_complex",
                        kBlackThenPattern,
                        "-map",
                        "[v]",
                        "-map",
                        "2",
                        "-c:v",
                        "libx264",
                        "-preset",
                        "ultrafast",
                        "-g",
                        "25",
                        "-c:a",
                        "aac",
                        "-shortest",
                        "-f",
                        "mp4"},
                       o);
         }},
        {"clip.mkv",
         [](const std::string &o) {
             return ff({"-f", "lavfi", "-i", "testsrc=s=320x240:d=1:r=25", "-f", "lavfi", "-i", "sine=d=1",
                        "-c:v", "mpeg4", "-c:a", "libmp3lame", "-f", "matroska"},
                       o);
         }},
        {"clip.avi",
         [](const std::string &o) {
             return ff({"-f", "lavfi", "-i", "testsrc=s=320x240:d=1:r=25", "-f", "lavfi", "-i", "sine=d=1",
                        "-c:v", "mjpeg", "-c:a", "pcm_s16le", "-f", "avi"},
                       o);
         }},
        {"clip.ts",
         [](const std::string &o) {
             return ff({"-f", "lavfi", "-i", "testsrc=s=720x576:d=1:r=25", "-f", "lavfi", "-i", "sine=d=1",
                        "-c:v", "mpeg2video", "-b:v", "2M", "-c:a", "mp2", "-f", "mpegts"},
                       o);
         }},
        {"clip.mpg",
         [](const std::string &o) {
             return ff(
                 {"-f", "lavfi", "-i", "testsrc=s=320x240:d=1:r=25", "-c:v", "mpeg1video", "-f", "mpeg"}, o);
         }},
        {"clip.m2v",
         [](const std::string &o) {
             return ff({"-f", "lavfi", "-i", "testsrc=s=320x240:d=1:r=25", "-c:v", "mpeg2video", "-f",
                        "mpeg2video"},
                       o);
         }},
        {"black.mp4",
         [](const std::string &o) {
             // Seven seconds at 5 frames each, 35 frames, all black, for code that looks for a
             // frame with something in it. "-g 5" puts key frames at most a second apart.
             return ff({"-f", "lavfi", "-i", "color=black:s=64x48:d=7:r=5,format=yuv420p", "-c:v", "libx264",
                        "-preset", "ultrafast", "-g", "5", "-f", "mp4"},
                       o);
         }},
        {"audio.m4a",
         [](const std::string &o) {
             return ff({"-f", "lavfi", "-i", "sine=d=1", "-c:a", "aac", "-f", "mp4"}, o);
         }},
        {"plain.mp3",
         [](const std::string &o) {
             return ff({"-f", "lavfi", "-i", "sine=d=1", "-c:a", "libmp3lame", "-f", "mp3"}, o);
         }},
        {"cover.mp3",
         [](const std::string &o) {
             const std::string pic = o + ".cover.png";
             if (run({"convert", "-size", "64x32", "xc:red", "-fill", "blue", "-draw", "rectangle 0,0 31,31",
                      pic}) != 0)
                 return false;
             // The ID3 options are specific to MP3: version 2.3 tags, and a comment that ffmpeg
             // turns into the front-cover picture type.
             const bool ok = ff({"-f",
                                 "lavfi",
                                 "-i",
                                 "sine=d=1",
                                 "-i",
                                 pic,
                                 "-map",
                                 "0",
                                 "-map",
                                 "1",
                                 "-c:a",
                                 "libmp3lame",
                                 "-c:v",
                                 "copy",
                                 "-id3v2_version",
                                 "3",
                                 "-metadata:s:v",
                                 "comment=Cover (front)",
                                 "-f",
                                 "mp3"},
                                o);
             std::remove(pic.c_str());
             return ok;
         }},
        {"tone.wav",
         [](const std::string &o) {
             // "-n" means no input file; the sound comes from the synth effect that follows the
             // output name.
             return run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", "-t", "wav", o, "synth", "1",
                         "sine", "440"}) == 0;
         }},
        {"tone.flac",
         [](const std::string &o) {
             return run({"sox", "-n", "-r", "44100", "-c", "1", "-t", "flac", o, "synth", "1", "sine",
                         "440"}) == 0;
         }},
        // Stored 80x40: left half red, right half blue, top-left corner green;
        // orientation 6 shows it turned a quarter clockwise.
        {"photo6.jpg",
         [](const std::string &o) {
             return run({"convert", "-size", "80x40", "xc:red", "-fill", "blue", "-draw",
                         "rectangle 40,0 79,39", "-fill", "lime", "-draw", "rectangle 0,0 9,9", "-quality",
                         "95", "jpeg:" + o}) == 0 &&
                    addExif(o, 6, "2021:03:04 05:06:07");
         }},
        {"photo6long.jpg",
         [](const std::string &o) {
             // The same picture and orientation as photo6.jpg, with the entry typed LONG instead
             // of SHORT.
             return run({"convert", "-size", "80x40", "xc:red", "-fill", "blue", "-draw",
                         "rectangle 40,0 79,39", "-fill", "lime", "-draw", "rectangle 0,0 9,9", "-quality",
                         "95", "jpeg:" + o}) == 0 &&
                    addExif(o, 6, "2021:03:04 05:06:07", 4);
         }},
        {"photo6slong.jpg",
         [](const std::string &o) {
             // Again the same, with the entry typed SLONG.
             return run({"convert", "-size", "80x40", "xc:red", "-fill", "blue", "-draw",
                         "rectangle 40,0 79,39", "-fill", "lime", "-draw", "rectangle 0,0 9,9", "-quality",
                         "95", "jpeg:" + o}) == 0 &&
                    addExif(o, 6, "2021:03:04 05:06:07", 9);
         }},
        {"photo.png",
         [](const std::string &o) {
             return run({"convert", "-size", "1000x500", "gradient:white-navy", "png:" + o}) == 0;
         }},
        // A line drawing on a transparent page, as figure tools write it: a
        // black outline of the rectangle (20,20)-(100,70), nothing elsewhere.
        {"drawing.png",
         [](const std::string &o) {
             // "png32:" keeps a full alpha channel whatever smaller form would suit so few
             // colours.
             return run({"convert", "-size", "120x90", "xc:none", "-fill", "none", "-stroke", "black",
                         "-strokewidth", "4", "-draw", "rectangle 20,20 100,70", "png32:" + o}) == 0;
         }},
        // A list bullet: a red disc of radius 6 about (8,8) on transparency.
        {"bullet.gif",
         [](const std::string &o) {
             // The circle is given by its centre and a point on its edge; from (8,8) to (8,2) is
             // 6.
             return run({"convert", "-size", "16x16", "xc:none", "-fill", "#c02020", "-draw",
                         "circle 8,8 8,2", "gif:" + o}) == 0;
         }},
        // A 48x48 icon, and the same icon with the file-size field of its
        // header one byte short, as some compilers' icons are.
        {"icon48.bmp",
         [](const std::string &o) {
             return run({"convert", "-size", "48x48", "gradient:red-blue", "bmp:" + o}) == 0;
         }},
        {"icon48short.bmp",
         [](const std::string &o) {
             if (run({"convert", "-size", "48x48", "gradient:red-blue", "bmp:" + o}) != 0)
                 return false;
             // Opened for both reading and writing so that the existing contents are kept; output
             // alone would empty the file.
             std::fstream f(o, std::ios::binary | std::ios::in | std::ios::out);
             const auto size = uint32_t(fs::file_size(o)) - 1;
             // The size field is little-endian and starts at byte 2, after the "BM" letters. Just
             // these four bytes change; the file keeps its real length.
             const char field[4] = {char(size), char(size >> 8), char(size >> 16), char(size >> 24)};
             f.seekp(2);
             f.write(field, 4);
             return bool(f);
         }},
        {"vorbis.ogg", tone("libvorbis", "ogg")},
        {"opus.opus", tone("libopus", "opus")},
        {"theora.ogv", pattern("320x240", "libtheora", "ogg")},
        {"clip.flv", pattern("176x144", "flv1", "flv")},
        {"clip.mov", pattern("176x144", "mpeg4", "mov")},
        {"clip.3gp", pattern("176x144", "mpeg4", "3gp")},
        {"clip.wmv", pattern("176x144", "wmv2", "asf")},
        {"rotate90.mp4", rotated("90")},
        {"rotate180.mp4", rotated("180")},
        {"rotate270.mp4", rotated("270")},
        {"cover.m4a", withCover("aac", "mp4", "png")},
        {"cover.flac", withCover("flac", "flac", "jpg")},
        // 400x300 does not divide evenly into a 250 box: 250 x 187.5.
        {"photo400x300.jpg",
         [](const std::string &o) {
             return run({"convert", "-size", "400x300", "gradient:red-blue", "-quality", "95",
                         "jpeg:" + o}) == 0;
         }},
        {"photo400x300o6.jpg",
         [](const std::string &o) {
             // Orientation 6 swaps the sides, so the picture shows as 300x400 and a 250 box gives
             // 187.5 x 250.
             return run({"convert", "-size", "400x300", "gradient:red-blue", "-quality", "95",
                         "jpeg:" + o}) == 0 &&
                    addExif(o, 6, "2021:03:04 05:06:07");
         }},
        // Wider than the command-line tools' default limits allow: drawn here.
        {"wide30000.png", [](const std::string &o) { return widePng(o, 30000); }},
        {"wide30001.png", [](const std::string &o) { return widePng(o, 30001); }},
    };
    return m;
}

} // namespace

// Runs a command found through PATH and waits for it. Returns its exit status, 127 if it could not
// be started, or -1 if the pipe, fork or wait failed or a signal ended it. Output is appended to
// `out`, which is not cleared first; without `out` it is discarded, as error output is in either
// case.
int run(const std::vector<std::string> &argv, std::string *out)
{
    int pipeFd[2] = {-1, -1};
    if (out && pipe(pipeFd) != 0)
        return -1;
    // Prepared before the fork, because a child forked from a threaded process should not
    // allocate: another thread may have held the heap's lock.
    const velto::test::ExecArgs command(argv);
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(out ? pipeFd[1] : devnull, 1);
        dup2(devnull, 2);
        if (out) {
            // Descriptor 1 now refers to the pipe, so both of the child's other copies can go.
            close(pipeFd[0]);
            close(pipeFd[1]);
        }
        execvp(command.file(), command.argv());
        // Reached only if the exec failed. _exit() skips the exit handlers and the stdio buffers
        // inherited from the test process, which would otherwise be run or written twice.
        _exit(127);
    }
    if (out) {
        // While the parent holds a write end, read() would never report the end of the output and
        // the loop below would hang.
        close(pipeFd[1]);
        char buffer[4096];
        ssize_t n;
        // Drained before waiting: a child that fills the pipe blocks until someone reads, and
        // waiting first would leave both stuck.
        while ((n = read(pipeFd[0], buffer, sizeof buffer)) > 0)
            out->append(buffer, size_t(n));
        close(pipeFd[0]);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) < 0)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool haveTool(const std::string &name)
{
    // "command -v" is built into the shell, hence sh. The name is passed as $0 rather than pasted
    // into the script, so the shell does not interpret special characters in it.
    return run({"sh", "-c", "command -v \"$0\"", name}) == 0;
}

// Returns an empty string for a name without a maker or when the maker fails, for instance because
// its tool is not installed.
std::string path(const std::string &name)
{
    const std::string target = mediaFolder() + "/" + name;
    if (fs::exists(target))
        return target;
    const auto it = makers().find(name);
    if (it == makers().end())
        return {};
    // Made under a private name and renamed, so parallel test processes never
    // see a half-written file.
    const std::string temp = target + ".tmp." + std::to_string(getpid());
    // A failed attempt leaves nothing under the final name, so the next call tries again.
    if (!it->second(temp)) {
        std::remove(temp.c_str());
        return {};
    }
    // Both names are in the same folder, so the rename replaces the target in one step. If two
    // processes made the file, the later one wins.
    std::rename(temp.c_str(), target.c_str());
    return target;
}

// Asks the mediainfo tool for one field of the stream numbered from 0 within its kind. An empty
// result can mean an empty field, a missing stream or a failed command.
std::string cliField(const std::string &file, const std::string &kind, const std::string &name, int stream)
{
    std::string out;
    // One line per stream of the kind; pick the wanted one.
    if (run({"mediainfo", "--Inform=" + kind + ";%" + name + "%\\n", file}, &out) != 0)
        return {};
    size_t start = 0;
    // Skips one line per earlier stream. With "1920\n1280\n" and stream 1, the newline at 4 moves
    // the start to 5, and the next one at 9 ends the text "1280".
    for (int i = 0; i < stream; ++i) {
        start = out.find('\n', start);
        if (start == std::string::npos)
            return {};
        ++start;
    }
    // The last line may lack its newline; the rest of the text is then taken.
    const size_t end = out.find('\n', start);
    return out.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Makes a new folder on each call, so repeated or parallel tests do not see each other's files.
// Nothing here removes it.
std::string scratchFolder(const std::string &tag)
{
    std::string dir = std::string(VELTO_BINARY_DIR) + "/tests/mediainfo/scratch-" + tag + "-XXXXXX";
    // mkdtemp() creates just the last folder of the path, so its parent must exist first.
    fs::create_directories(std::string(VELTO_BINARY_DIR) + "/tests/mediainfo");
    // Replaces the six X characters in place, which is why the string is not const and holds the
    // real name afterwards.
    if (!mkdtemp(dir.data()))
        return {};
    return dir;
}

} // namespace mediafixtures
