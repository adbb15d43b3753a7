/*
 * Translates the text fields of a parsed media file into the numeric codes and linked lists of
 * MIMediaDetails. fillDetails sets the file-wide values first, then runs passKind once per stream
 * kind; that groups the streams under programs, making a program when its number first appears,
 * while the table functions turn names into codes. Allocation failures travel up through a flag,
 * and what was allocated is linked into the details, so freeDetails can release a half-filled
 * result. The caller must hand fillDetails a zeroed structure. imageSize takes the same path with
 * a scratch structure.
 */
#include "detailsreader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <vector>

#include "adtsscan.h"
#include "bdavreader.h"
#include "jpegdatescan.h"
#include "textconv.h"

namespace
{

struct Code {
    const char *text;
    int32_t code;
};

// The first row whose text begins the field wins, so a longer name must stand above a shorter name
// that begins it: with "Simple" above "Simple Scalable", a scalable profile would report 1 instead
// of 2. No match gives 0.
template <size_t N> int32_t firstStartingWith(const std::u32string &text, const Code (&table)[N])
{
    for (const Code &c : table)
        if (textStartsWith(text, c.text))
            return c.code;
    return 0;
}

template <size_t N> int32_t firstContained(const std::u32string &text, const Code (&table)[N])
{
    for (const Code &c : table)
        if (textContains(text, c.text))
            return c.code;
    return 0;
}

// Compares the whole text, so row order is free unless a text appears twice. The caller picks the
// value for no match, since 0 is a valid result in some tables.
template <size_t N> int32_t exactMatch(const std::u32string &text, const Code (&table)[N], int32_t otherwise)
{
    for (const Code &c : table)
        if (textEquals(text, c.text))
            return c.code;
    return otherwise;
}

bool isMpeg12(const std::u32string &codec)
{
    return textEquals(codec, "MPEG-1 Video") || textEquals(codec, "MPEG-2 Video");
}

// Reader of one file's fields with the handle's path beside them.
struct Reader {
    const MIFieldSource &f;
    const std::string &path;

    std::u32string g(int index) const { return f.field(MI_KIND_GENERAL, 0, index); }
    std::u32string v(int kind, int stream, int index) const { return f.field(kind, stream, index); }
    // The first non-empty of a list of fields.
    std::u32string firstOf(int kind, int stream, std::initializer_list<int> indexes) const
    {
        for (int i : indexes) {
            std::u32string t = f.field(kind, stream, i);
            if (!t.empty())
                return t;
        }
        return {};
    }
};

// Raises the flag on failure and never clears it, so one flag can gather the outcome of several
// copies and be tested once at the end.
char *copyText(const std::u32string &text, bool *failed)
{
    char *out = dupUtf8(fieldTextToUtf8(text));
    if (!out)
        *failed = true;
    return out;
}

// An empty field gives a null list, which is not a failure; other text gives a list of one node.
// The node is returned even when copying its text failed, so that the caller links it and
// freeDetails finds it.
MITextNode *textList(const std::u32string &text, bool *failed)
{
    if (text.empty())
        return nullptr;
    auto *node = static_cast<MITextNode *>(std::calloc(1, sizeof(MITextNode)));
    if (!node) {
        *failed = true;
        return nullptr;
    }
    node->text = copyText(text, failed);
    return node;
}

// calloc leaves the pointers null and the numbers 0; the list heads, appendAtEnd and the free
// functions depend on that.
template <typename T> T *zeroed()
{
    return static_cast<T *>(std::calloc(1, sizeof(T)));
}

// Walks the address of each next pointer, so an empty list needs no special case. The item's own
// next must be null, or the list would run on into whatever it points to.
template <typename T> void appendAtEnd(T **head, T *item)
{
    while (*head)
        head = &(*head)->next;
    *head = item;
}

// Only Windows Media files are examined; one stream marked "Encrypted", video or audio, marks the
// whole file. Fields 15 and 16 hold the numbers of video and audio streams, the same ones that
// fillDetails gives to passKind.
bool protectedFile(const Reader &r)
{
    if (!textEquals(r.g(49), "Windows Media"))
        return false;
    const int videos = textToInt32(r.g(15));
    for (int s = 0; s < videos; ++s)
        if (textEquals(r.v(MI_KIND_VIDEO, s, 192), "Encrypted"))
            return true;
    const int audios = textToInt32(r.g(16));
    for (int s = 0; s < audios; ++s)
        if (textEquals(r.v(MI_KIND_AUDIO, s, 157), "Encrypted"))
            return true;
    return false;
}

MIVideoStream *makeVideo(const Reader &r, int s, bool *failed)
{
    auto *vs = zeroed<MIVideoStream>();
    if (!vs) {
        *failed = true;
        return nullptr;
    }
    const std::u32string codec = r.v(MI_KIND_VIDEO, s, 17);
    const std::u32string profile = r.v(MI_KIND_VIDEO, s, 20);
    vs->id = textToInt32(r.v(MI_KIND_VIDEO, s, 8));
    vs->codec = videoCodecCode(r.v(MI_KIND_VIDEO, s, 14), r.v(MI_KIND_VIDEO, s, 19), codec,
                               r.v(MI_KIND_VIDEO, s, 23), r.g(49), r.v(MI_KIND_VIDEO, s, 45));
    // The standard is set for MPEG-2 alone; other codecs and an unlisted standard keep the 0 from
    // calloc.
    if (textEquals(codec, "MPEG-2 Video")) {
        const std::u32string standard = r.v(MI_KIND_VIDEO, s, 129);
        if (textEquals(standard, "PAL"))
            vs->standard = 0x1001;
        else if (textEquals(standard, "NTSC") || textEquals(standard, "Component"))
            vs->standard = 0x1002;
    }
    vs->profile = videoProfileCode(codec, profile);
    vs->level = videoLevelCode(codec, profile);
    static const Code kFamily[] = {
        {"MPEG-1 Video", 1}, {"MPEG-2 Video", 2}, {"H.264", 3}, {"AVC", 3}, {"MPEG-4 Visual", 6}};
    vs->family = exactMatch(codec, kFamily, 0);
    vs->width = textToInt32(r.firstOf(MI_KIND_VIDEO, s, {90, 94}));
    vs->height = textToInt32(r.firstOf(MI_KIND_VIDEO, s, {96, 100}));
    const std::string aspect = utf32ToUtf8(r.v(MI_KIND_VIDEO, s, 107));
    int ax = 0, ay = 0;
    // Only text with two numbers, such as "16:9", is taken as it stands. Text such as "1.778"
    // converts just one number, and the ratio then comes from the stored width and height, which
    // is why those are set earlier.
    if (std::sscanf(aspect.c_str(), "%d:%d", &ax, &ay) == 2) {
        vs->aspectX = ax;
        vs->aspectY = ay;
    } else {
        reducedAspect(vs->width, vs->height, &vs->aspectX, &vs->aspectY);
    }
    // The fields are tried in this order, not by number, and the first non-empty one wins even
    // when it reads as 0.
    vs->frameRate = float(textToDouble(r.firstOf(MI_KIND_VIDEO, s, {118, 120, 124, 122, 126})));
    const std::u32string scan = r.v(MI_KIND_VIDEO, s, 137);
    // An empty scan type counts as progressive; text other than "Progressive", "MBAFF" for one,
    // counts as interlaced.
    vs->interlaced = (!scan.empty() && !textEquals(scan, "Progressive")) ? 1 : 0;
    vs->fourcc = videoFourcc(r.v(MI_KIND_VIDEO, s, 56), codec);
    vs->value69 = textToInt32(r.v(MI_KIND_VIDEO, s, 69));
    vs->value82 = textToInt32(r.firstOf(MI_KIND_VIDEO, s, {82, 86}));
    return vs;
}

MIAudioStream *makeAudio(const Reader &r, int s, bool *failed)
{
    auto *as = zeroed<MIAudioStream>();
    if (!as) {
        *failed = true;
        return nullptr;
    }
    const std::u32string format = r.v(MI_KIND_AUDIO, s, 17);
    const std::u32string profile = r.v(MI_KIND_AUDIO, s, 20);
    const std::u32string codecId = r.v(MI_KIND_AUDIO, s, 40);
    as->id = textToInt32(r.v(MI_KIND_AUDIO, s, 8));
    as->codec = audioCodecCode(format);
    as->subFormat = audioSubFormatCode(format, profile, r.v(MI_KIND_AUDIO, s, 38), codecId,
                                       r.v(MI_KIND_AUDIO, s, 43), r.g(49));
    // The bit rate has to be stored before the next line, as audioProfileCode needs it to tell two
    // WMA profiles apart.
    as->bitRate = textToInt32(r.v(MI_KIND_AUDIO, s, 69));
    as->profile = audioProfileCode(format, profile, codecId, as->bitRate);
    as->matroskaCodec = audioIdentifierCode(codecId);
    as->channels = channelsFromText(r.v(MI_KIND_AUDIO, s, 77));
    as->sampleRate = textToInt32(r.v(MI_KIND_AUDIO, s, 81));
    as->value89 = uint16_t(textToInt32(r.v(MI_KIND_AUDIO, s, 89)));
    as->duration = textToInt32(r.v(MI_KIND_AUDIO, s, 62));
    // A failed copy leaves this text null and raises the flag, yet the stream is still returned,
    // so passKind links it and freeDetails can release it.
    as->text148 = copyText(r.v(MI_KIND_AUDIO, s, 148), failed);
    return as;
}

MISubtitleStream *makeSubtitle(const Reader &r, int s, bool *failed)
{
    auto *ts = zeroed<MISubtitleStream>();
    if (!ts) {
        *failed = true;
        return nullptr;
    }
    ts->id = textToInt32(r.v(MI_KIND_TEXT, s, 8));
    ts->format = subtitleFormatCode(r.v(MI_KIND_TEXT, s, 14));
    ts->matroskaCodec = subtitleIdentifierCode(r.v(MI_KIND_TEXT, s, 27));
    ts->value38 = textToInt32(r.v(MI_KIND_TEXT, s, 38));
    ts->text124 = copyText(r.v(MI_KIND_TEXT, s, 124), failed);
    return ts;
}

MIImageStream *makeImage(const Reader &r, int s, bool *failed)
{
    auto *is = zeroed<MIImageStream>();
    if (!is) {
        *failed = true;
        return nullptr;
    }
    is->id = textToInt32(r.v(MI_KIND_IMAGE, s, 8));
    is->format = imageFormatCode(r.v(MI_KIND_IMAGE, s, 15), r.g(49));
    is->width = textToInt32(r.v(MI_KIND_IMAGE, s, 37));
    is->height = textToInt32(r.v(MI_KIND_IMAGE, s, 43));
    is->value61 = textToInt32(r.v(MI_KIND_IMAGE, s, 61));
    return is;
}

// The program numbers of a stream's field 12: -1 when it is empty.
std::vector<int32_t> programNumbers(const std::u32string &text)
{
    if (text.empty())
        return {-1};
    std::vector<int32_t> numbers;
    static const std::u32string kSep = U" / ";
    size_t pos = 0;
    // "101 / 102" gives 101 and 102. Each call gets the text from pos to the end, so the parse
    // relies on textToInt32 stopping at the separator. A number listed twice stays twice, and its
    // program then gets the stream twice.
    for (;;) {
        numbers.push_back(textToInt32(text.substr(pos)));
        const size_t sep = text.find(kSep, pos);
        if (sep == std::u32string::npos)
            break;
        pos = sep + kSep.size();
    }
    return numbers;
}

MIProgram *findProgram(MIProgram *head, int32_t number)
{
    for (; head; head = head->next)
        if (head->number == number)
            return head;
    return nullptr;
}

MIProgram *newProgram(const Reader &r, MIMediaDetails *d, int32_t wanted, bool drm, bool *failed)
{
    auto *p = zeroed<MIProgram>();
    if (!p) {
        *failed = true;
        return nullptr;
    }
    // Linked before its texts are copied, so a failure further down leaves the program reachable
    // for freeDetails.
    appendAtEnd(&d->programs, p);
    const std::u32string menuCount = r.g(20);
    if (menuCount.empty()) {
        // Without menus, the protection mark goes to program -1 only, which gathers the streams
        // that name no program; a numbered program keeps 0.
        if (wanted == -1) {
            p->number = -1;
            p->drm = drm ? 1 : 0;
        }
    } else {
        const int menus = textToInt32(menuCount);
        // A menu belongs to the program when its own field 12 holds the wanted number. Texts taken
        // from an earlier match are freed before later ones replace them; on the first match the
        // pointers are still null, which free accepts.
        for (int m = 0; m < menus; ++m) {
            const int32_t number = textToInt32(r.v(MI_KIND_MENU, m, 12));
            if (number != wanted)
                continue;
            // The last matching menu decides.
            std::free(p->text60);
            std::free(p->text63);
            p->number = number;
            p->text60 = copyText(r.v(MI_KIND_MENU, m, 60), failed);
            p->text63 = copyText(r.v(MI_KIND_MENU, m, 63), failed);
            p->drm = drm ? 1 : 0;
        }
    }
    // Covers the cases in which nothing above set the number: no menu matched, or a numbered
    // program in a file without menus. Left at 0, the program would be missed by findProgram and
    // made again for the next stream.
    p->number = wanted;
    return p;
}

// Gives passKind the list head that belongs to a stream type. The primary template has no body, so
// a stream type without its own specialisation does not build.
template <typename T> T **listOf(MIProgram *p);
template <> MIVideoStream **listOf<MIVideoStream>(MIProgram *p)
{
    return &p->videos;
}
template <> MIAudioStream **listOf<MIAudioStream>(MIProgram *p)
{
    return &p->audios;
}
template <> MISubtitleStream **listOf<MISubtitleStream>(MIProgram *p)
{
    return &p->subtitles;
}
template <> MIImageStream **listOf<MIImageStream>(MIProgram *p)
{
    return &p->images;
}

// Handles one stream kind: the count comes from a general field, and each stream goes into each
// program that its field 12 names. False means that memory ran out; what was built so far stays in
// d for freeDetails.
template <typename T, typename Make>
bool passKind(const Reader &r, MIMediaDetails *d, int kind, int countIndex, bool drm, Make make)
{
    const int count = textToInt32(r.g(countIndex));
    for (int s = 0; s < count; ++s) {
        for (int32_t number : programNumbers(r.v(kind, s, 12))) {
            bool failed = false;
            MIProgram *p = findProgram(d->programs, number);
            if (p) {
                // make runs once per program, since a node has a single next pointer and can sit
                // in just one list. A stream in programs 101 and 102 becomes two separate nodes,
                // each freed on its own.
                T *stream = make(r, s, &failed);
                if (stream)
                    appendAtEnd(listOf<T>(p), stream);
            } else {
                p = newProgram(r, d, number, drm, &failed);
                if (!p)
                    return false;
                T *stream = make(r, s, &failed);
                if (stream) {
                    // A new program's list is empty, so putting the stream at the head equals
                    // appending it.
                    stream->next = *listOf<T>(p);
                    *listOf<T>(p) = stream;
                }
            }
            // Tested only after the stream is linked, so a stream whose text failed to copy is not
            // lost.
            if (failed)
                return false;
        }
    }
    return true;
}

// One loop serves all stream types: each requires test asks at compile time whether the type has
// that member and frees it if so. A new owned pointer in a stream type needs a test here, or it
// leaks.
template <typename T> void freeStreams(T *s)
{
    while (s) {
        // Read before the node is freed, as the node must not be touched afterwards.
        T *next = s->next;
        if constexpr (requires { s->extra; })
            std::free(s->extra);
        if constexpr (requires { s->text148; })
            std::free(s->text148);
        if constexpr (requires { s->text124; })
            std::free(s->text124);
        std::free(s);
        s = next;
    }
}

void freeTextList(MITextNode *n)
{
    while (n) {
        MITextNode *next = n->next;
        std::free(n->text);
        std::free(n);
        n = next;
    }
}

std::string fileNameOf(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// ---------------------------------------------------------------- code tables

int32_t containerCode(const MIFieldSource &fields, const std::string &path)
{
    const std::u32string format = fields.field(MI_KIND_GENERAL, 0, 49);
    const bool wtv = path.find(".wtv") != std::string::npos || path.find(".WTV") != std::string::npos;
    // Library versions spell some names differently ("OGG", "Ogg"), so the
    // names are matched without regard to case.
    auto has = [&](const char *s) { return textContainsIgnoringCase(format, s); };
    if (has("MPEG-TS") || has("BDAV"))
        return MI_CONTAINER_MPEGTS;
    if (has("MPEG-PS"))
        return MI_CONTAINER_MPEGPS;
    // An MPEG-4 file is told apart by its brand: "3gp4" contains "3g" and gives 3GP, a brand with
    // "qt" gives MOV, and other brands, an empty one too, give MP4.
    if (has("MPEG-4")) {
        const std::u32string brand = fields.field(MI_KIND_GENERAL, 0, 61);
        if (textContains(brand, "KDDI") || textContains(brand, "3g"))
            return MI_CONTAINER_3GP;
        if (textContains(brand, "qt"))
            return MI_CONTAINER_MOV;
        return MI_CONTAINER_MP4;
    }
    if (has("3g") || (has("kddi") && path.find(".3g2") != std::string::npos))
        return MI_CONTAINER_3GP;
    if (has("QuickTime"))
        return MI_CONTAINER_MOV;
    if (has("Matroska") || has("WebM"))
        return MI_CONTAINER_MKV;
    if (has("AVI") || has("DivX"))
        return MI_CONTAINER_AVI;
    if (has("Windows Media"))
        return MI_CONTAINER_ASF;
    if (has("Flash Video"))
        return MI_CONTAINER_FLV;
    if (has("OGG"))
        return MI_CONTAINER_OGG;
    // Tested before "Wave", because "ShockWave" contains that word; in the other order such a file
    // would become WAVE.
    if (has("ShockWave"))
        return MI_CONTAINER_UNKNOWN;
    if (has("Wave"))
        return MI_CONTAINER_WAVE;
    // A path with ".wtv" or ".WTV" turns these elementary names, and a format that matches
    // nothing, into WTV. Formats recognised by the other tests keep their own container whatever
    // the path says.
    for (const char *s : {"MPEG Video", "AVC", "VC-1", "MPEG Audio", "ADTS", "AC-3", "DTS"})
        if (has(s))
            return wtv ? MI_CONTAINER_WTV : MI_CONTAINER_ELEMENTARY;
    for (const char *s : {"Bitmap", "JPEG", "JPEG 2000", "PNG", "GIF", "TIFF"})
        if (has(s))
            return MI_CONTAINER_IMAGE;
    return wtv ? MI_CONTAINER_WTV : MI_CONTAINER_UNKNOWN;
}

int32_t videoCodecCode(const std::u32string &format, const std::u32string &version,
                       const std::u32string &codec, const std::u32string &views,
                       const std::u32string &generalFormat, const std::u32string &vc1CodecId)
{
    // The format wins over the codec name here: "MPEG Video" never reaches the tables below.
    // Versions other than 4 and 1, an empty one too, count as 0x1002.
    if (textEquals(format, "MPEG Video")) {
        if (textEquals(version, "Version 4"))
            return 0x100A;
        if (textEquals(version, "Version 1"))
            return 0x1001;
        return 0x1002;
    }
    static const Code kExact[] = {
        {"MPEG-1 Video", 0x1001}, {"MPEG-2 Video", 0x1002},   {"H.264", 0x1003}, {"MVC Video", 0x1005},
        {"WMV1", 0x1006},         {"WMV2", 0x1007},           {"WMV3", 0x1008},  {"MPEG-4 Visual", 0x100A},
        {"H.263", 0x100B},        {"Sorenson Spark", 0x100B}, {"JPEG", 0x100C},  {"AVS Video", 0x100D},
        {"Theora", 0x100E},
    };
    // AVC has three codes. Two or more views give 0x1005, the code of "MVC Video"; a transport
    // stream or a bare AVC file gives 0x1003, as "H.264" does; AVC in another container, MP4 for
    // one, gives 0x1004.
    if (textEquals(codec, "AVC")) {
        if (textToInt32(views) >= 2)
            return 0x1005;
        if (textEquals(generalFormat, "MPEG-TS") || textEquals(generalFormat, "BDAV") ||
            textEquals(generalFormat, "AVC"))
            return 0x1003;
        return 0x1004;
    }
    if (textEquals(codec, "VC-1")) {
        static const Code kWmv[] = {{"WMV1", 0x1006}, {"WMV2", 0x1007}, {"WMV3", 0x1008}};
        // The fallback is 0x1009, so VC-1 with a codec identifier other than the three WMV names
        // still gets a code of its own.
        return exactMatch(vc1CodecId, kWmv, 0x1009);
    }
    const int32_t code = exactMatch(codec, kExact, 0);
    if (code)
        return code;
    // A loose test kept for last, so that an exact name wins and variants such as "DVCPRO" still
    // give 0x100F. What no test knows gives 0x1000.
    if (textContains(codec, "DV"))
        return 0x100F;
    return 0x1000;
}

int32_t videoProfileCode(const std::u32string &codec, const std::u32string &profile)
{
    if (isMpeg12(codec)) {
        static const Code t[] = {
            {"0", 1}, {"High", 2}, {"Spatial Scalable", 3}, {"SNR Scalable", 4},   {"Main", 5}, {"Simple", 6},
            {"6", 7}, {"7", 8},    {"4:2:2", 0x1000},       {"Multi-view", 0x1001}};
        return firstStartingWith(profile, t);
    }
    if (textEquals(codec, "MPEG-4 Visual")) {
        // The bare "Simple" stands below its longer forms, and the bare "Core" below "Core
        // Scalable" and "Core Studio"; a new row must keep to that.
        static const Code t[] = {{"Simple Scalable", 2},
                                 {"Simple Face Animation", 8},
                                 {"Simple FBA", 9},
                                 {"Simple Studio", 17},
                                 {"Simple", 1},
                                 {"Advanced Scalable Texture", 16},
                                 {"Advanced Core", 15},
                                 {"Advanced Coding Efficiency", 14},
                                 {"Advanced Real Time Simple", 12},
                                 {"Advanced Simple", 19},
                                 {"Core Scalable", 13},
                                 {"Core Studio", 18},
                                 {"Core", 4},
                                 {"Fine Granularity Scalable", 20},
                                 {"Basic Animated Texture", 10},
                                 {"Scalable Texture", 7},
                                 {"Hybrid", 11},
                                 {"N-bit", 6},
                                 {"Main", 5},
                                 {"AVC", 3}};
        return firstStartingWith(profile, t);
    }
    if (textEquals(codec, "AVC")) {
        static const Code t[] = {{"CAVLC 4:4:4 Intra", 44},
                                 {"Baseline", 66},
                                 {"Main", 77},
                                 {"Scalable Baseline", 83},
                                 {"Scalable High", 86},
                                 {"Extended", 88},
                                 {"High 4:4:4 Predictive", 244},
                                 {"High 4:4:4", 144},
                                 {"High 4:2:2", 122},
                                 {"High 10", 110},
                                 {"High", 100},
                                 {"Multiview High", 118},
                                 {"Stereo High", 128}};
        return firstStartingWith(profile, t);
    }
    if (textEquals(codec, "VC-1")) {
        static const Code t[] = {{"SP", 1}, {"MP", 2}, {"CP", 0}, {"AP", 4}};
        return firstStartingWith(profile, t);
    }
    if (textEquals(codec, "AVS Video")) {
        static const Code t[] = {{"Base", 32}};
        return firstStartingWith(profile, t);
    }
    if (textEquals(codec, "H.263")) {
        static const Code t[] = {{"BaseLine", 1},
                                 {"H.320", 2},
                                 {"Backward-Compatibility", 3},
                                 {"v2Wireless", 4},
                                 {"v3Wireless", 5},
                                 {"Conversational High Compression", 6},
                                 {"Conversational Internet", 7},
                                 {"Conversational Interlace", 8},
                                 {"High Latency", 9}};
        return firstStartingWith(profile, t);
    }
    return 0;
}

int32_t videoLevelCode(const std::u32string &codec, const std::u32string &profile)
{
    if (isMpeg12(codec)) {
        // Longer marks go first: "Main@High-1440" must meet "@High-1440" (7) before "@High" (5),
        // and "@10" and "@11" must be tried before "@1".
        static const Code t[] = {{"@10", 15},  {"@11", 16}, {"@0", 1},         {"@1", 2},
                                 {"@2", 3},    {"@3", 4},   {"@High-1440", 7}, {"@High", 5},
                                 {"@4", 6},    {"@5", 8},   {"@Main", 9},      {"@6", 10},
                                 {"@low", 11}, {"@7", 12},  {"@8", 13},        {"@9", 14}};
        return firstContained(profile, t);
    }
    if (textEquals(codec, "MPEG-4 Visual")) {
        static const Code t[] = {{"@L0b", 1}, {"@L0", 1},  {"@L1", 3}, {"@L2", 4}, {"@L3b", 6},
                                 {"@L3", 5},  {"@L4a", 8}, {"@L4", 7}, {"@L5", 9}, {"@L6", 10}};
        return firstContained(profile, t);
    }
    if (textEquals(codec, "AVC")) {
        static const Code t[] = {{"@L1b", 111}, {"@L1.1", 11}, {"@L1.2", 12}, {"@L1.3", 13},
                                 {"@L1", 10},   {"@L2.1", 21}, {"@L2.2", 22}, {"@L2", 20},
                                 {"@L3.1", 31}, {"@L3.2", 32}, {"@L3", 30},   {"@L4.1", 41},
                                 {"@L4.2", 42}, {"@L4", 40},   {"@L5.1", 51}, {"@L5", 50}};
        return firstContained(profile, t);
    }
    if (textEquals(codec, "VC-1")) {
        static const Code t[] = {{"@LL", 1}, {"@ML", 2}, {"@HL", 3}, {"@L0", 4},
                                 {"@L1", 5}, {"@L2", 6}, {"@L3", 7}, {"@L4", 8}};
        return firstContained(profile, t);
    }
    if (textEquals(codec, "AVS Video")) {
        static const Code t[] = {{"@2.0", 1}, {"@4.0", 2}, {"@4.2", 3}, {"@6.0", 4}};
        return firstContained(profile, t);
    }
    if (textEquals(codec, "H.263")) {
        static const Code t[] = {{"@1.0", 16}, {"@2.0", 32}, {"@3.0", 48}, {"@4.0", 64},
                                 {"@5.0", 80}, {"@6.0", 96}, {"@7.0", 112}};
        return firstContained(profile, t);
    }
    return 0;
}

int32_t videoFourcc(const std::u32string &codecId, const std::u32string &codec)
{
    if (codecId.size() == 4) {
        // The first character goes to the high byte: "avc1" gives 0x61766331. Masking keeps just
        // the low byte of each wide character.
        return int32_t((uint32_t(codecId[0] & 0xFF) << 24) | (uint32_t(codecId[1] & 0xFF) << 16) |
                       (uint32_t(codecId[2] & 0xFF) << 8) | uint32_t(codecId[3] & 0xFF));
    }
    // The codes here are positions in kCodes, so both arrays must stay in step. As 0 is the valid
    // position of "MPG1", a miss is -1. "AVC" gives 3 and so "AVC1".
    static const Code t[] = {{"MPEG-1 Video", 0}, {"MPEG-2 Video", 1}, {"Sorvik Video", 2},
                             {"AVC", 3},          {"VC-1", 4},         {"MPEG-4 Visual", 5},
                             {"H.263", 6},        {"JPEG", 7},         {"AVS Video", 8}};
    static const char *const kCodes[] = {"MPG1", "MPG2", "H264", "AVC1", "VC-1",
                                         "MP4V", "H263", "JPEG", "AVSV"};
    const int32_t i = exactMatch(codec, t, -1);
    if (i < 0)
        return 0;
    const char *c = kCodes[i];
    // First character in the low byte, as a four-character-code literal reads in memory.
    return int32_t(uint32_t(uint8_t(c[0])) | (uint32_t(uint8_t(c[1])) << 8) |
                   (uint32_t(uint8_t(c[2])) << 16) | (uint32_t(uint8_t(c[3])) << 24));
}

void reducedAspect(int32_t width, int32_t height, int32_t *x, int32_t *y)
{
    int32_t w = width, h = height;
    // Divisors are tried from 2 upwards while both sides shrink: 1920x1080 goes to 960x540,
    // 320x180, 80x45 and 16x9 with 2, 3, 4 and 5. The limit follows the smaller side as it
    // shrinks, and a side of 0 skips the loop and leaves the pair as it is.
    for (int32_t i = 2; i < (w < h ? w : h); ++i) {
        if (w % i == 0 && h % i == 0) {
            w /= i;
            h /= i;
        }
    }
    *x = w;
    *y = h;
}

// Takes the largest single digit in the text, so the result lies between 0 and 9: "8 / 6" gives 8,
// and text without digits gives 0.
uint16_t channelsFromText(const std::u32string &text)
{
    uint16_t best = 0;
    for (char32_t c : text)
        if (c >= U'0' && c <= U'9' && uint16_t(c - U'0') > best)
            best = uint16_t(c - U'0');
    return best;
}

int32_t audioCodecCode(const std::u32string &format)
{
    static const Code t[] = {{"MPEG Audio", 0x2001}, {"AAC", 0x2002},    {"PCM", 0x2003}, {"ADPCM", 0x2004},
                             {"AC-3", 0x2005},       {"DDPLUS", 0x2006}, {"MLP", 0x2007}, {"DTS HD", 0x2009},
                             {"DTS LBR", 0x200A},    {"DTS", 0x2008},    {"AMR", 0x200B}, {"QCELP", 0x200C},
                             {"WMA", 0x200D},        {"Vorbis", 0x200E}};
    // The whole name must match, so the row "DTS" cannot claim "DTS HD"; an unlisted format gives
    // 0x2000.
    return exactMatch(format, t, 0x2000);
}

int32_t audioSubFormatCode(const std::u32string &format, const std::u32string &profile,
                           const std::u32string &muxing, const std::u32string &codecId,
                           const std::u32string &hint, const std::u32string &generalFormat)
{
    // The format picks a group, and the group decides which other field is read first: the profile
    // for MPEG, the muxing for AAC and PCM, the hint for ADPCM.
    if (textContains(format, "MPEG")) {
        static const Code t[] = {{"Layer 1", 0x2001}, {"Layer 2", 0x2002}, {"Layer 3", 0x2003}};
        return exactMatch(profile, t, 0);
    }
    if (textContains(format, "AAC")) {
        if (textEquals(muxing, "ADTS"))
            return 0x3002;
        if (textEquals(muxing, "LATM"))
            return 0x3003;
        // With neither ADTS nor LATM given as muxing, the file's own format settles it: a bare
        // ADTS file gives 0x3002, another file 0x3001.
        return textEquals(generalFormat, "ADTS") ? 0x3002 : 0x3001;
    }
    // Stands before the PCM test because "ADPCM" contains "PCM". The codec identifier counts only
    // when the hint is not listed.
    if (textContains(format, "ADPCM")) {
        static const Code h[] = {{"Microsoft", 0x5001}, {"Intel", 0x5002}};
        static const Code c[] = {{"ulaw", 0x5003}, {"alaw", 0x5004}};
        const int32_t code = exactMatch(hint, h, 0);
        return code ? code : exactMatch(codecId, c, 0);
    }
    if (textContains(format, "PCM")) {
        if (textEquals(muxing, "Blue Ray") || textEquals(muxing, "DVD-Video"))
            return 0x4001;
        static const Code c[] = {{"sowt", 0x4002}, {"twos", 0x4003}, {"raw", 0x4004}};
        return exactMatch(codecId, c, 0);
    }
    return 0;
}

int32_t audioProfileCode(const std::u32string &format, const std::u32string &profile,
                         const std::u32string &codecId, int32_t bitRate)
{
    if (textEquals(format, "MPEG Audio")) {
        static const Code t[] = {{"Layer 1", 1}, {"Layer 2", 2}, {"Layer 3", 3}};
        return firstStartingWith(profile, t);
    }
    if (textEquals(format, "AAC")) {
        // Each HE-AAC text stands above the shorter ones that begin it, so "HE-AACv2 / HE-AAC /
        // LC" gives 9 and not 8 or 6.
        static const Code t[] = {{"Main", 1},     {"LC", 2},          {"SSR", 3},
                                 {"LTP", 4},      {"non-core", 5},    {"HE-AACv2 / HE-AAC / LC", 9},
                                 {"HE-AACv2", 8}, {"HE-AAC / LC", 7}, {"HE-AAC", 6}};
        return firstStartingWith(profile, t);
    }
    if (textEquals(format, "AMR")) {
        static const Code t[] = {{"Narrow band", 1}, {"Wide band", 2}};
        return firstStartingWith(profile, t);
    }
    if (textEquals(format, "WMA")) {
        // The codec identifier is read as a number. Below 160 gives 1; 160 and 161 give 2 only
        // with a bit rate above 192998, so "161" gives 1 at 192000 and 2 at 256000; above 161
        // gives 3.
        const double id = textToDouble(codecId);
        if (id < 160)
            return 1;
        if (id <= 161)
            return bitRate > 192998 ? 2 : 1;
        return 3;
    }
    return 0;
}

int32_t audioIdentifierCode(const std::u32string &codecId)
{
    static const Code t[] = {{"A_MPEG/L1", 1},
                             {"A_MPEG/L2", 2},
                             {"A_MPEG/L3", 3},
                             {"A_MPEG", 4},
                             {"A_PCM/INT/LIT", 5},
                             {"A_PCM/INT/BIG", 6},
                             {"A_PCM", 7},
                             {"A_AC3", 8},
                             {"A_DTS", 9},
                             {"A_WAVPACK4", 10},
                             {"A_VORBIS", 11},
                             {"A_FLAC", 12},
                             {"A_AAC/MPEG2/MAIN", 13},
                             {"A_AAC/MPEG2/LC", 14},
                             {"A_AAC/MPEG2/LC/SBR", 15},
                             {"A_AAC/MPEG2/SSR", 16},
                             {"A_AAC/MPEG4/MAIN", 17},
                             {"A_AAC/MPEG4/LC", 18},
                             {"A_AAC/MPEG4/LC/SBR", 19},
                             {"A_AAC/MPEG4/SSR", 20},
                             {"A_AAC/MPEG4/LTP", 21},
                             {"A_AAC", 22}};
    // The whole identifier must match: "A_AAC/MPEG4/LC" gives 18, and "A_AAC" with an unlisted
    // suffix gives 0, not 22.
    return exactMatch(codecId, t, 0);
}

int32_t subtitleFormatCode(const std::u32string &format)
{
    // "DVB" and "Teletext" may stand anywhere in the format, while the names in the table must
    // match whole.
    if (textContains(format, "DVB"))
        return 0x3001;
    if (textContains(format, "Teletext"))
        return 0x3002;
    static const Code t[] = {{"UTF-8", 0x3003}, {"RLE", 0x3004}, {"SSA", 0x3005}, {"ASS", 0x3006}};
    return exactMatch(format, t, 0x3000);
}

int32_t subtitleIdentifierCode(const std::u32string &codecId)
{
    static const Code t[] = {
        {"S_TEXT/UTF8", 1}, {"S_TEXT/SSA", 2}, {"S_TEXT/ASS", 3}, {"S_VOBSUB", 4}, {"S_HDMV/PGS", 5}};
    return exactMatch(codecId, t, 0);
}

int32_t imageFormatCode(const std::u32string &format, const std::u32string &generalFormat)
{
    static const Code t[] = {
        {"JPEG", 0x4001}, {"RGB", 0x4002}, {"LZ77", 0x4003}, {"PNG", 0x4003}, {"GIF", 0x4004}};
    const int32_t code = exactMatch(format, t, 0);
    if (code)
        return code;
    // Reached only when no exact name fits; the general format helps when the stream's own field
    // does not say TIFF.
    if (textContains(format, "TIFF") || textContains(generalFormat, "TIFF"))
        return 0x4005;
    return 0x4000;
}

// Each size list adds one bit, and a size may be in several: 1920x1080 gives 4 at a low rate and 4
// + 2 + 1 = 7 at a high one, 720x576 gives 8 at either, and a size in no list gives 0.
int32_t transportFlags(int32_t w, int32_t h, bool highRate)
{
    struct Size {
        int32_t w, h;
    };
    auto in = [&](std::initializer_list<Size> sizes) {
        for (const Size &s : sizes)
            if (s.w == w && s.h == h)
                return true;
        return false;
    };
    int32_t flags = 0;
    if (in({{720, 576}, {544, 576}, {480, 576}, {352, 576}, {352, 288}}))
        flags |= 8;
    if (in({{720, 480}, {544, 480}, {480, 480}, {1920, 1080}, {1440, 1080}, {1280, 720}}))
        flags |= 4;
    if (highRate && in({{704, 480}, {640, 480}, {1920, 1080}, {1280, 720}}))
        flags |= 2;
    if (highRate && in({{720, 480},
                        {704, 480},
                        {640, 480},
                        {544, 480},
                        {480, 480},
                        {352, 480},
                        {1920, 1080},
                        {1440, 1080},
                        {1280, 720},
                        {1280, 1080}}))
        flags |= 1;
    return flags;
}

// ------------------------------------------------------------------ readers

MIResult fillDetails(const MIFieldSource &fields, const std::string &path, MIMediaDetails *d)
{
    if (!d)
        return MI_E_POINTER;
    const Reader r{fields, path};
    bool failed = false;
    const std::u32string general = r.g(49);

    d->container = containerCode(fields, path);
    d->fileSize = textToInt64(r.g(75));
    d->duration = textToInt32(r.g(81));
    // The file itself is measured only when the duration field gives 0, and only for ADTS.
    if (d->duration == 0 && textContains(general, "ADTS"))
        d->duration = adtsDurationMs(path);
    d->bitRate = textToInt32(r.g(90));
    d->text119 = copyText(r.g(119), &failed);
    // This text and the next can both fall back to field 158; each gets its own copy, as
    // freeDetails frees them separately.
    d->text177 = copyText(r.firstOf(MI_KIND_GENERAL, 0, {177, 158}), &failed);
    d->text163 = copyText(r.firstOf(MI_KIND_GENERAL, 0, {163, 158, 249}), &failed);

    d->dateTime = 0;
    // A date found in the first 1024 bytes of a JPEG file comes before field 216, which serves
    // when the scan gives 0, the file cannot be opened or the format is another. The scan gets the
    // count read, as a short file leaves the rest of head unset.
    if (textContains(general, "JPEG")) {
        if (FILE *file = std::fopen(path.c_str(), "rb")) {
            uint8_t head[1024];
            const size_t got = std::fread(head, 1, sizeof head, file);
            std::fclose(file);
            d->dateTime = jpegDateScan(head, got);
        }
    }
    if (d->dateTime == 0)
        d->dateTime = encodedDateToSeconds(utf32ToUtf8(r.g(216)));

    d->textList131 = textList(r.g(131), &failed);
    d->textList197 = textList(r.g(197), &failed);

    if (textEquals(general, "MPEG-TS"))
        d->transportKind = 3;
    else if (textEquals(general, "BDAV"))
        d->transportKind = bdavTransportKind(path);
    else
        d->transportKind = 0;
    // One test covers the text copies and lists above; what they did allocate stays in d for the
    // caller to free.
    if (failed)
        return MI_E_OUTOFMEMORY;

    const bool drm = protectedFile(r);
    // The passes add to d->programs, so that list must be null or valid on entry. The first stream
    // that names a program makes it, which sets the program order: those named by video streams
    // first, then audio, subtitles and images. The chain stops at the first pass that fails.
    if (!passKind<MIVideoStream>(r, d, MI_KIND_VIDEO, 15, drm, makeVideo) ||
        !passKind<MIAudioStream>(r, d, MI_KIND_AUDIO, 16, drm, makeAudio) ||
        !passKind<MISubtitleStream>(r, d, MI_KIND_TEXT, 17, drm, makeSubtitle) ||
        !passKind<MIImageStream>(r, d, MI_KIND_IMAGE, 19, drm, makeImage))
        return MI_E_OUTOFMEMORY;

    d->hdFlags = 0;
    if (d->container == MI_CONTAINER_MPEGTS) {
        // Needs the finished program lists, so it stands after the passes. The flags of the video
        // streams are joined with OR; a rate of exactly 193926 counts as low.
        const bool highRate = textToInt32(r.g(90)) > 193926;
        for (MIProgram *p = d->programs; p; p = p->next)
            for (MIVideoStream *v = p->videos; v; v = v->next)
                d->hdFlags |= transportFlags(v->width, v->height, highRate);
    }
    return MI_OK;
}

// Only the path decides: ".pcm" may stand anywhere in it, and miGetMediaInfo then calls
// readBluRayPcm in place of fillDetails.
bool isBluRayPcmPath(const std::string &path)
{
    return path.find(".pcm") != std::string::npos || path.find(".PCM") != std::string::npos;
}

MIResult readBluRayPcm(const std::string &path, MIMediaDetails *d)
{
    if (!d)
        return MI_E_POINTER;
    // Clears the pointers without freeing them, so d must own nothing on entry.
    std::memset(d, 0, sizeof *d);
    d->container = MI_CONTAINER_ELEMENTARY;
    struct stat st;
    // A path that cannot be examined or is no regular file leaves size and date at 0 and is not an
    // error.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        d->fileSize = int64_t(st.st_size);
        // Linux keeps no creation time that every file system offers; the last
        // status change is the closest stand-in.
        d->dateTime = int64_t(st.st_ctime);
    }
    struct Kind {
        const char *a;
        const char *b;
        int32_t rate;
        uint16_t channels;
        int32_t bitRate;
    };
    static const Kind kinds[] = {
        {"B-LPCM-1.pcm", "B-LPCM-44M.pcm", 44100, 1, 768000},
        {"B-LPCM-2.pcm", "B-LPCM-44S.pcm", 44100, 2, 1536000},
        {"B-LPCM-3.pcm", "B-LPCM-48M.pcm", 48000, 1, 768000},
        {"B-LPCM-4.pcm", "B-LPCM-48S.pcm", 48000, 2, 1536000},
    };
    const std::string name = fileNameOf(path);
    for (const Kind &k : kinds) {
        // Either spelling selects the row, and other text may surround it: "my B-LPCM-4.pcm" gives
        // 48000 and two channels. A name that fits no row leaves the details without a program and
        // still gives MI_OK.
        if (name.find(k.a) == std::string::npos && name.find(k.b) == std::string::npos)
            continue;
        d->duration = 60000;
        d->bitRate = k.bitRate;
        auto *p = zeroed<MIProgram>();
        if (!p)
            return MI_E_OUTOFMEMORY;
        p->number = -1;
        // Linked before the audio stream is allocated, so that a failure there leaves the program
        // for freeDetails.
        d->programs = p;
        auto *a = zeroed<MIAudioStream>();
        if (!a)
            return MI_E_OUTOFMEMORY;
        a->codec = 0x2003;
        a->subFormat = 0x4001;
        a->sampleRate = k.rate;
        a->channels = k.channels;
        a->duration = 60000;
        a->bitRate = k.bitRate;
        p->audios = a;
        break;
    }
    return MI_OK;
}

bool imageSize(const MIFieldSource &fields, const std::string &path, int32_t *width, int32_t *height)
{
    // Starts zeroed, as fillDetails requires for its program list.
    MIMediaDetails scratch{};
    const MIResult rc = fillDetails(fields, path, &scratch);
    bool found = false;
    // Looks at the first image of the first program; without one, *width and *height stay
    // untouched.
    if (rc >= 0 && scratch.programs && scratch.programs->images) {
        *width = scratch.programs->images->width;
        *height = scratch.programs->images->height;
        found = true;
    }
    // Runs on failure too, since a failed fillDetails can leave allocations behind.
    freeDetails(&scratch);
    return found;
}

// Releases what fillDetails or readBluRayPcm built, finished or not, since free accepts null. The
// pointers are set back to null, so a second call frees nothing; numbers and codes keep their
// values. What is linked in must come from malloc or its kin.
void freeDetails(MIMediaDetails *d)
{
    if (!d)
        return;
    std::free(d->text119);
    std::free(d->text177);
    std::free(d->text163);
    d->text119 = d->text177 = d->text163 = nullptr;
    freeTextList(d->textList131);
    freeTextList(d->textList197);
    d->textList131 = d->textList197 = nullptr;
    MIProgram *p = d->programs;
    while (p) {
        MIProgram *next = p->next;
        std::free(p->text60);
        std::free(p->text63);
        for (MIExtraNode *n = p->reserved; n;) {
            MIExtraNode *nn = n->next;
            std::free(n->data);
            std::free(n);
            n = nn;
        }
        freeStreams(p->videos);
        freeStreams(p->audios);
        freeStreams(p->subtitles);
        freeStreams(p->images);
        std::free(p->extra);
        std::free(p);
        p = next;
    }
    d->programs = nullptr;
}
