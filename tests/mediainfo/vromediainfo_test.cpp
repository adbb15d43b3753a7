// The seven operations, real media made at test time, and the module itself.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include <QImage>

#include "codecsettings.h"
#include "cvromiproxy.h"
#include "decodertable.h"
#include "fifowatch.h"
#include "mediafixtures.h"
#include "mediainfolib.h"
#include "textconv.h"
#include "videograph.h"

namespace fs = std::filesystem;

namespace
{

// Each code point becomes one char16_t with no surrogate pairs, so text passed here must stay
// within U+FFFF. The musical note U+266A used further down still fits in a single unit.
std::u16string u16(const std::string &s)
{
    std::u16string out;
    for (char32_t c : utf8ToUtf32(s))
        out.push_back(char16_t(c)); // the fixture paths are ASCII
    return out;
}

// Gives each test its own proxy and its own settings folder. The helpers below keep the test
// bodies to the calls under test. Handles are not tracked here, so a test closes what it opens.
class MediaInfoApi : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, so the bodies can use m_mi without
        // checking it again.
        ASSERT_EQ(vroMICreate(&m_mi), MI_OK);
        ASSERT_NE(m_mi, nullptr);
        // No settings file of the build folder may leak into these tests.
        m_settings = mediafixtures::scratchFolder("settings");
        // This has to happen before the first open: the decoder lists are already on the handle
        // when Open returns, as the settings file test checks.
        setVroMISettingsFolder(m_settings);
    }
    void TearDown() override
    {
        // gtest runs TearDown even when SetUp failed, so m_mi may still be null if no proxy was
        // made.
        if (m_mi)
            m_mi->vtbl->Release(m_mi);
        // The setter takes no proxy, so its effect outlives m_mi. Dropping the scratch folder here
        // keeps it from reaching the next test.
        setVroMISettingsFolder({});
    }

    // Reports a fixture that could not be made by name and then returns the empty path. ASSERT
    // macros need a void function, so the failure is not fatal here; callers stop on their own
    // ASSERT on the path or the handle.
    std::string need(const std::string &name)
    {
        const std::string p = mediafixtures::path(name);
        if (p.empty())
            ADD_FAILURE() << "could not make " << name;
        return p;
    }
    // The UTF-16 copy of the path dies when this returns; only the handle goes back to the caller,
    // who has to close it.
    MIHANDLE open(const std::string &file)
    {
        const std::u16string p = u16(file);
        return m_mi->vtbl->Open(m_mi, p.c_str());
    }
    // QImage finds the format from the leading bytes, so this serves JPEG and BMP results alike.
    // The decoded image owns its pixels and stays valid after FreeMediaInfo; a thumbnail with null
    // data gives a null image.
    QImage decode(const MIThumbnail &t) { return QImage::fromData(t.data, t.size); }

    IVroMediaInfo *m_mi = nullptr;
    std::string m_settings;
};

// The first half passes null where a handle belongs, the second half uses a live handle with bad
// or empty arguments. The exact code matters in each case, because the answers differ between a
// missing pointer, an unsupported request and a list with nothing in it.
TEST_F(MediaInfoApi, NullAndBadArguments)
{
    const IVroMediaInfoVtbl *v = m_mi->vtbl;
    // The factory accepts a null out-pointer with MI_OK, unlike the operations below, which answer
    // MI_E_POINTER for a null handle.
    EXPECT_EQ(vroMICreate(nullptr), MI_OK);
    EXPECT_EQ(v->Open(m_mi, nullptr), nullptr);
    // A failed open has no result code; the null handle is the whole answer.
    EXPECT_EQ(open("/nonexistent/file.mp4"), nullptr);
    MIThumbnail t{};
    MIMediaDetails d{};
    EXPECT_EQ(v->GetMediaInfo(m_mi, nullptr, &d, &t, 0), MI_E_POINTER);
    EXPECT_EQ(v->FreeMediaInfo(m_mi, nullptr, &d, &t), MI_E_POINTER);
    // Zero as the first argument is treated like a missing handle. The value 1 passes that check
    // and reaches the not-implemented answer.
    EXPECT_EQ(v->Reserved(m_mi, 0, 1, 2, 3), MI_E_POINTER);
    EXPECT_EQ(v->Reserved(m_mi, 1, 0, 0, 0), MI_E_NOTIMPL);
    EXPECT_EQ(v->SetParam(m_mi, nullptr, 2, nullptr, 0), MI_E_POINTER);
    EXPECT_EQ(v->Close(m_mi, nullptr), MI_E_POINTER);

    MIHANDLE h = open(need("tone.wav"));
    ASSERT_NE(h, nullptr);
    // With a valid handle, asking for neither details nor thumbnail is the error. Other tests pass
    // null for one of the two and succeed.
    EXPECT_EQ(v->GetMediaInfo(m_mi, h, nullptr, nullptr, 0), MI_E_POINTER);
    // Parameter 2 is the one that takes decoder lists, yet with a null value it answers
    // MI_E_NOTIMPL just like parameter 1, not MI_E_POINTER.
    EXPECT_EQ(v->SetParam(m_mi, h, 1, nullptr, 0), MI_E_NOTIMPL);
    EXPECT_EQ(v->SetParam(m_mi, h, 2, nullptr, 0), MI_E_NOTIMPL);
    MIGuid one = kInHouseVideoDecoderId;
    // The struct holds three pairs of count and pointer: exclusive, preferred and subordinate.
    // None of these pairs is usable: the first has count 0, the second has count 5 but no array,
    // the third has count -1. The call therefore reports no data.
    MIDecoderLists empty{0, &one, 5, nullptr, -1, &one};
    EXPECT_EQ(v->SetParam(m_mi, h, 2, &empty, 0), MI_E_NODATA);
    // One usable pair is enough for MI_OK, even though the other two are empty.
    MIDecoderLists lists{1, &one, 0, nullptr, 0, nullptr};
    EXPECT_EQ(v->SetParam(m_mi, h, 2, &lists, 0), MI_OK);
    // A thumbnail whose data is already null frees fine.
    EXPECT_EQ(v->FreeMediaInfo(m_mi, h, nullptr, &t), MI_OK);
    // Close comes last, because FreeMediaInfo still needs the handle.
    EXPECT_EQ(v->Close(m_mi, h), MI_OK);
}

// A host that never sets a locale runs in the C locale, where a path beyond
// ASCII has no byte form for the media-information library: it must still
// open, with the same facts as under an ASCII name.
TEST_F(MediaInfoApi, PathsBeyondAsciiOpenInTheCLocale)
{
    // The locale belongs to the whole process, so the test sets it itself and does not depend on
    // what ran before.
    std::setlocale(LC_ALL, "C");
    const std::string original = need("tone.wav");
    // The bytes are UTF-8, and the space and the extra dots in folder and file name are part of
    // the test. A hex escape in C++ swallows following hex digits, so a letter from a to f or a
    // digit directly after one would change the byte.
    const std::string dir = mediafixtures::scratchFolder("n\xc3\xbcn a.b");
    ASSERT_FALSE(dir.empty());
    const std::string copy = dir + "/t\xc3\xb6n\xc3\xab \xe2\x99\xaa.1.wav";
    fs::copy_file(original, copy);
    MIMediaDetails expected{}, got{};
    // Both files are open at once on the same proxy, so the two handles must keep their facts
    // apart.
    MIHANDLE a = open(original);
    MIHANDLE b = open(copy);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(m_mi->vtbl->GetMediaInfo(m_mi, a, &expected, nullptr, 0), MI_OK);
    ASSERT_EQ(m_mi->vtbl->GetMediaInfo(m_mi, b, &got, nullptr, 0), MI_OK);
    EXPECT_EQ(got.container, expected.container);
    EXPECT_EQ(got.fileSize, expected.fileSize);
    EXPECT_EQ(got.duration, expected.duration);
    // Without this check the comparison would also pass if both files had been read as having no
    // length.
    EXPECT_GT(got.duration, 0);
    EXPECT_EQ(m_mi->vtbl->FreeMediaInfo(m_mi, a, &expected, nullptr), MI_OK);
    EXPECT_EQ(m_mi->vtbl->FreeMediaInfo(m_mi, b, &got, nullptr), MI_OK);
    EXPECT_EQ(m_mi->vtbl->Close(m_mi, a), MI_OK);
    EXPECT_EQ(m_mi->vtbl->Close(m_mi, b), MI_OK);
    fs::remove_all(dir);
}

// Shows that opening is switched by the latest create or release, not by a count of live proxies.
// Two proxies exist, one is released, and the surviving m_mi can no longer open. Creating a third
// switches opening on again, and m_mi works although it was not touched.
TEST_F(MediaInfoApi, ReleaseEndsOpeningOnEveryProxy)
{
    IVroMediaInfo *second = nullptr;
    ASSERT_EQ(vroMICreate(&second), MI_OK);
    EXPECT_EQ(second->vtbl->Release(second), MI_OK);
    const std::u16string p = u16(need("tone.wav"));
    EXPECT_EQ(m_mi->vtbl->Open(m_mi, p.c_str()), nullptr);
    IVroMediaInfo *third = nullptr;
    ASSERT_EQ(vroMICreate(&third), MI_OK);
    // The open goes through m_mi and not through the new proxy, which proves that the switch is
    // shared.
    MIHANDLE h = m_mi->vtbl->Open(m_mi, p.c_str());
    EXPECT_NE(h, nullptr);
    m_mi->vtbl->Close(m_mi, h);
    third->vtbl->Release(third);
}

// What this test can check depends on the run order. In a process that has not loaded the library
// yet, the wrong name makes the open fail; after an earlier test has opened a file, the test ends
// as skipped.
TEST_F(MediaInfoApi, MissingMediaInfoLibraryFailsOpen)
{
    setMediaInfoLibraryName("libnot-there-at-all.so.0");
    // Only a first load uses the name; when the library is already loaded in
    // this process the open succeeds, which is the documented behaviour.
    MIHANDLE h = open(need("tone.wav"));
    // The real name goes back before the branch, so the skip path cannot leave the wrong one
    // behind for later tests.
    setMediaInfoLibraryName("libmediainfo.so.0");
    // GTEST_SKIP returns from the test, so the handle has to be closed before it.
    if (h) {
        m_mi->vtbl->Close(m_mi, h);
        GTEST_SKIP() << "library loaded earlier in this process";
    }
    // A failed load must not be remembered: with the right name back in place, the same proxy
    // opens the file.
    h = open(need("tone.wav"));
    EXPECT_NE(h, nullptr) << "the next open tries to load it again";
    m_mi->vtbl->Close(m_mi, h);
}

// Details against what the command-line tool reports, field by field.
struct DetailsRow {
    // One row names a fixture and the container number expected for it. The two flags choose which
    // stream checks run; the photos set neither, so they are checked for the general facts alone.
    const char *file;
    int32_t container;
    bool video;
    bool audio;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of DetailsRow.
// Without it, a failing row would be printed as raw bytes.
void PrintTo(const DetailsRow &row, std::ostream *os)
{
    *os << row.file;
}

// TEST_P needs a fixture with a parameter interface. Deriving from MediaInfoApi as well keeps the
// same proxy and settings set-up for each row.
class MediaDetails : public MediaInfoApi, public ::testing::WithParamInterface<DetailsRow>
{
};

// Takes the expected number from the command-line tool at test time instead of a constant, so the
// test follows whatever the encoder wrote. The stream index counts from zero within the kind.
int32_t cliInt(const std::string &file, const char *kind, const char *name, int stream = 0)
{
    return textToInt32(utf8ToUtf32(mediafixtures::cliField(file, kind, name, stream)));
}

// Compares one file's details with the tool's output: general facts first, then the first video
// stream, then the first audio stream found. The last part checks what freeing does to the
// caller's struct.
TEST_P(MediaDetails, MatchTheCommandLineTool)
{
    const DetailsRow &row = GetParam();
    const std::string file = need(row.file);
    ASSERT_FALSE(file.empty());
    MIHANDLE h = open(file);
    ASSERT_NE(h, nullptr);
    MIMediaDetails d{};
    const MIResult rc = m_mi->vtbl->GetMediaInfo(m_mi, h, &d, nullptr, 0);
    ASSERT_EQ(rc, MI_OK);
    EXPECT_EQ(d.container, row.container);
    // The size is checked twice: as a number against the file system, and as text against the
    // tool. The text comparison avoids cliInt, which would squeeze a size into 32 bits.
    EXPECT_EQ(d.fileSize, int64_t(fs::file_size(file)));
    EXPECT_EQ(std::to_string(d.fileSize), mediafixtures::cliField(file, "General", "FileSize"));
    EXPECT_EQ(d.duration, cliInt(file, "General", "Duration"));
    EXPECT_EQ(d.bitRate, cliInt(file, "General", "OverallBitRate"));
    // At least one program is expected even for a still picture, because the streams hang below
    // programs.
    ASSERT_NE(d.programs, nullptr);
    const MIProgram *p = d.programs;
    if (row.video) {
        ASSERT_NE(p->videos, nullptr);
        EXPECT_EQ(p->videos->width, cliInt(file, "Video", "Width"));
        EXPECT_EQ(p->videos->height, cliInt(file, "Video", "Height"));
        EXPECT_EQ(p->videos->id, cliInt(file, "Video", "ID"));
        // The tool prints a rounded decimal, 23.976 for 24000/1001 for example, so the rates are
        // compared with a small tolerance.
        EXPECT_NEAR(p->videos->frameRate,
                    textToDouble(utf8ToUtf32(mediafixtures::cliField(file, "Video", "FrameRate"))), 0.01);
        EXPECT_NE(p->videos->codec, 0x1000) << "a known video codec";
    }
    if (row.audio) {
        // Audio need not sit in the first program. The walk starts with that program and moves
        // along the list until one has an audio stream; if none has, the assertion below stops the
        // test before a null pointer is read.
        const MIAudioStream *a = p->audios;
        for (const MIProgram *q = p; !a && q; q = q->next)
            a = q->audios;
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->sampleRate, cliInt(file, "Audio", "SamplingRate"));
        EXPECT_EQ(a->channels, cliInt(file, "Audio", "Channel(s)"));
        EXPECT_EQ(a->bitRate, cliInt(file, "Audio", "BitRate"));
        EXPECT_NE(a->codec, 0x2000) << "a known audio codec";
    }
    EXPECT_EQ(m_mi->vtbl->FreeMediaInfo(m_mi, h, &d, nullptr), MI_OK);
    // FreeMediaInfo also clears the pointers in the caller's struct, so no dangling pointer
    // remains there. The next test passes the same struct to a second request after such a free.
    EXPECT_EQ(d.programs, nullptr);
    EXPECT_EQ(d.text119, nullptr);
    m_mi->vtbl->Close(m_mi, h);
}

// The container numbers come from the file kind, and both photos share 13 although one is JPEG and
// the other PNG.
INSTANTIATE_TEST_SUITE_P(
    Files, MediaDetails,
    ::testing::Values(DetailsRow{"clip.mp4", 3, true, true}, DetailsRow{"clip.mkv", 6, true, true},
                      DetailsRow{"clip.avi", 7, true, true}, DetailsRow{"clip.ts", 1, true, true},
                      DetailsRow{"cover.mp3", 12, false, true}, DetailsRow{"tone.wav", 11, false, true},
                      DetailsRow{"photo6.jpg", 13, false, false}, DetailsRow{"photo.png", 13, false, false}),
    [](const auto &info) {
        // gtest allows only letters, digits and underscores in a test name, so clip.mp4 becomes
        // clip_mp4. The names must also stay unique: two files that differ just in a dot and an
        // underscore would collide.
        std::string n = info.param.file;
        for (char &c : n)
            if (c == '.')
                c = '_';
        return n;
    });

// Covers what the table-driven test leaves out: the image stream of a photo, and the program and
// transport fields of an MPEG transport stream. One details struct serves both files, with a free
// between them.
TEST_F(MediaInfoApi, ImagesAndTransportDetails)
{
    const std::string jpg = need("photo6.jpg");
    MIHANDLE h = open(jpg);
    ASSERT_NE(h, nullptr);
    MIMediaDetails d{};
    ASSERT_EQ(m_mi->vtbl->GetMediaInfo(m_mi, h, &d, nullptr, 0), MI_OK);
    ASSERT_NE(d.programs, nullptr);
    ASSERT_NE(d.programs->images, nullptr);
    EXPECT_EQ(d.programs->images->width, cliInt(jpg, "Image", "Width"));
    EXPECT_EQ(d.programs->images->height, cliInt(jpg, "Image", "Height"));
    EXPECT_EQ(d.programs->images->format, 0x4001);
    EXPECT_EQ(d.dateTime, 1614834367); // the Exif date text near the start of the file
    m_mi->vtbl->FreeMediaInfo(m_mi, h, &d, nullptr);
    m_mi->vtbl->Close(m_mi, h);

    h = open(need("clip.ts"));
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(m_mi->vtbl->GetMediaInfo(m_mi, h, &d, nullptr, 0), MI_OK);
    EXPECT_EQ(d.transportKind, 3);
    // The mask tests a single bit, so other flags may be set without failing the test.
    EXPECT_EQ(d.hdFlags & 8, 8); // 720x576
    ASSERT_NE(d.programs, nullptr);
    // In a transport stream the video's MenuID, as the tool prints it, is the number of the
    // program that carries it.
    EXPECT_EQ(d.programs->number, cliInt(need("clip.ts"), "Video", "MenuID"));
    ASSERT_NE(d.programs->videos, nullptr);
    EXPECT_EQ(d.programs->videos->codec, 0x1002);
    m_mi->vtbl->FreeMediaInfo(m_mi, h, &d, nullptr);
    m_mi->vtbl->Close(m_mi, h);
}

// The code asks for fields by number while the tool asks by name. For each number, the table's
// name is given to the tool, and both texts must be equal. A number mapped to the wrong name shows
// up as a difference or as an empty text.
TEST_F(MediaInfoApi, FieldNamesMatchTheCommandLineTool)
{
    const std::string file = need("clip.mp4");
    auto info = MediaInfoFile::open(file);
    ASSERT_TRUE(info);
    // The kind is stored twice, as the library's constant and as the word the tool expects. The
    // two must agree in each row, or the texts of different streams would be compared.
    struct Check {
        int kind;
        const char *kindName;
        int index;
    } checks[] = {
        {MI_KIND_GENERAL, "General", 15}, {MI_KIND_GENERAL, "General", 16}, {MI_KIND_GENERAL, "General", 49},
        {MI_KIND_GENERAL, "General", 61}, {MI_KIND_GENERAL, "General", 75}, {MI_KIND_GENERAL, "General", 81},
        {MI_KIND_GENERAL, "General", 90}, {MI_KIND_VIDEO, "Video", 8},      {MI_KIND_VIDEO, "Video", 14},
        {MI_KIND_VIDEO, "Video", 17},     {MI_KIND_VIDEO, "Video", 20},     {MI_KIND_VIDEO, "Video", 56},
        {MI_KIND_VIDEO, "Video", 90},     {MI_KIND_VIDEO, "Video", 96},     {MI_KIND_VIDEO, "Video", 107},
        {MI_KIND_VIDEO, "Video", 118},    {MI_KIND_AUDIO, "Audio", 17},     {MI_KIND_AUDIO, "Audio", 40},
        {MI_KIND_AUDIO, "Audio", 77},     {MI_KIND_AUDIO, "Audio", 81},     {MI_KIND_AUDIO, "Audio", 69},
    };
    for (const Check &c : checks) {
        const std::string name = miFieldName(c.kind, c.index);
        const std::string ours = utf32ToUtf8(info->field(c.kind, 0, c.index));
        // Two empty texts would compare equal, so a field that the file lacks has to fail here
        // first.
        EXPECT_FALSE(ours.empty()) << c.kindName << " " << c.index << " (" << name << ")";
        EXPECT_EQ(ours, mediafixtures::cliField(file, c.kindName, name)) << c.kindName << " " << c.index;
    }
    // The AAC profile moved in this library version; the table's fallback finds it.
    EXPECT_EQ(utf32ToUtf8(info->field(MI_KIND_AUDIO, 0, 20)), "LC");
    EXPECT_EQ(utf32ToUtf8(info->field(MI_KIND_GENERAL, 0, 49)), "MPEG-4");

    // These two numbers are read from the MP3 with a cover. They are checked directly, one for the
    // text Yes and one for having content, and not against the tool.
    auto mp3 = MediaInfoFile::open(need("cover.mp3"));
    ASSERT_TRUE(mp3);
    EXPECT_EQ(utf32ToUtf8(mp3->field(MI_KIND_GENERAL, 0, 264)), "Yes");
    EXPECT_FALSE(mp3->field(MI_KIND_GENERAL, 0, 268).empty());
}

// An open can succeed on a file whose container the details step does not know. Asking for details
// then fails as a whole, and the thumbnail requested in the same call stays empty.
TEST_F(MediaInfoApi, FileWithoutKnownContainerAnswersNoData)
{
    MIHANDLE h = open(need("tone.flac"));
    ASSERT_NE(h, nullptr);
    MIMediaDetails d{};
    // The initialiser order is box width, box height, format, one more field, then data pointer
    // and size. The last two start empty and are filled by the call.
    MIThumbnail t{250, 250, 1, 0, nullptr, 0};
    EXPECT_EQ(m_mi->vtbl->GetMediaInfo(m_mi, h, &d, &t, 0), MI_E_NODATA);
    EXPECT_EQ(t.data, nullptr);
    // Freeing after a failed request is allowed; with null data there is simply no picture to
    // release.
    m_mi->vtbl->FreeMediaInfo(m_mi, h, &d, &t);
    // Thumbnail alone: no way to make one.
    EXPECT_EQ(m_mi->vtbl->GetMediaInfo(m_mi, h, nullptr, &t, 0), MI_S_FALSE);
    m_mi->vtbl->Close(m_mi, h);
}

// Separates three ways to get no picture: MI_S_FALSE where there is nothing to make one from,
// MI_E_FAIL where an attempt failed, and MI_S_NOTHUMBNAIL where details were delivered but the
// thumbnail failed. The two audio.m4a rows differ only in whether details were asked for.
TEST_F(MediaInfoApi, ThumbnailResultCodesByKind)
{
    struct Row {
        const char *file;
        bool details;
        MIResult rc;
    } rows[] = {
        {"tone.wav", false, MI_S_FALSE},       // no graph for Wave
        {"plain.mp3", false, MI_S_FALSE},      // no cover art
        {"audio.m4a", false, MI_E_FAIL},       // MPEG-4 without video
        {"audio.m4a", true, MI_S_NOTHUMBNAIL}, // details filled, thumbnail failed
    };
    for (const Row &r : rows) {
        MIHANDLE h = open(need(r.file));
        ASSERT_NE(h, nullptr) << r.file;
        MIMediaDetails d{};
        MIThumbnail t{250, 250, 0, 0, nullptr, 0};
        EXPECT_EQ(m_mi->vtbl->GetMediaInfo(m_mi, h, r.details ? &d : nullptr, &t, 0), r.rc) << r.file;
        EXPECT_EQ(t.data, nullptr);
        if (r.details) {
            EXPECT_EQ(d.container, 3);
        }
        // The free call gets the same choice of pointers as the request, so the details are
        // released exactly when they were filled.
        m_mi->vtbl->FreeMediaInfo(m_mi, h, r.details ? &d : nullptr, &t);
        m_mi->vtbl->Close(m_mi, h);
    }
}

// Follows one handle through three requests. The first grabs a frame and keeps it in the handle's
// context, the second reuses that frame at another size and format, and the third asks for an
// unknown format.
TEST_F(MediaInfoApi, VideoFrameSkipsTheBlackStart)
{
    MIHANDLE h = open(need("clip.mp4"));
    ASSERT_NE(h, nullptr);
    // The program's own request: 250 x 250 JPEG.
    MIThumbnail t{250, 250, 1, 0, nullptr, 0};
    ASSERT_EQ(m_mi->vtbl->GetMediaInfo(m_mi, h, nullptr, &t, 0), MI_OK);
    ASSERT_NE(h->context, nullptr);
    // The kept frame comes from one second or later, past the dark opening of the clip.
    EXPECT_GE(h->context->frameTimeMs, 1000);
    // The context keeps the frame unscaled at four bytes per pixel: 320 * 240 * 4 = 307200 bytes.
    // That is why a later request can ask for a larger size without decoding again.
    EXPECT_EQ(h->context->frameSize, 320 * 240 * 4);
    const QImage jpeg = decode(t);
    ASSERT_FALSE(jpeg.isNull());
    // The box limits the width: 250 / 320 = 0.78125, and 240 * 0.78125 = 187.5, which is cut to
    // 187. The record's width and height change from the requested box to this result.
    EXPECT_EQ(jpeg.size(), QSize(250, 187));
    EXPECT_EQ(t.width, 250);
    EXPECT_EQ(t.height, 187);
    // frameIsDark reads raw rows, so the image is first brought to a format with four bytes per
    // pixel, and the real row length is passed along.
    const QImage rgb = jpeg.convertToFormat(QImage::Format_RGB32);
    EXPECT_FALSE(frameIsDark(rgb.constBits(), rgb.width(), rgb.height(), 4, size_t(rgb.bytesPerLine())));
    // Kept only to compare addresses later. The context belongs to the handle, and freeing the
    // thumbnail must leave it in place.
    const MIGraphContext *first = h->context.get();
    EXPECT_EQ(m_mi->vtbl->FreeMediaInfo(m_mi, h, nullptr, &t), MI_OK);
    EXPECT_EQ(t.data, nullptr);

    // A second request at another size and the default format reuses the frame.
    MIThumbnail bmp{0, 0, 0, 0, nullptr, 0};
    ASSERT_EQ(m_mi->vtbl->GetMediaInfo(m_mi, h, nullptr, &bmp, 0), MI_OK);
    EXPECT_EQ(h->context.get(), first);
    // Format 0 leaves the choice to the library, and for a video frame that is BMP, number 2. For
    // cover art and photos the same 0 gives JPEG, number 1, as other tests check. A box of 0 x 0
    // keeps the frame's own size.
    EXPECT_EQ(bmp.format, 2);
    EXPECT_EQ(bmp.width, 320);
    EXPECT_EQ(bmp.height, 240);
    // The size is asserted before the first byte is read; a BMP file starts with the letter B.
    ASSERT_GE(bmp.size, 2);
    EXPECT_EQ(bmp.data[0], 'B');
    EXPECT_EQ(decode(bmp).size(), QSize(320, 240));
    m_mi->vtbl->FreeMediaInfo(m_mi, h, nullptr, &bmp);

    MIThumbnail bad{100, 100, 7, 0, nullptr, 0};
    // The frame is already at hand, so this failure comes from the format number alone.
    EXPECT_EQ(m_mi->vtbl->GetMediaInfo(m_mi, h, nullptr, &bad, 0), MI_E_FAIL);
    m_mi->vtbl->Close(m_mi, h);
}

// The container table over files that ffmpeg writes, read by the installed
// MediaInfo library: the format name is the library's own spelling ("Ogg"),
// and each container reaches its branch of the thumbnail step.
TEST_F(MediaInfoApi, ContainersOfFilesTheEncodersWrite)
{
    // The mp4, 3gp and mov rows share the format text MPEG-4 but expect containers 3, 4 and 5, so
    // the format name alone cannot decide the container. In the other direction, container 12
    // covers both the raw MPEG video and the MP3.
    struct Row {
        const char *file;
        const char *format; // General Format as the command-line tool prints it
        int32_t container;
        // A container with no way to a picture gives MI_S_FALSE even though details were filled,
        // as for tone.wav. MI_S_NOTHUMBNAIL means that the attempt was made and failed, as for the
        // two Ogg audio files.
        MIResult rc; // details and a thumbnail asked together
        bool picture;
    } rows[] = {
        {"vorbis.ogg", "Ogg", 10, MI_S_NOTHUMBNAIL, false}, // no video, no cover
        {"opus.opus", "Ogg", 10, MI_S_NOTHUMBNAIL, false},
        {"theora.ogv", "Ogg", 10, MI_OK, true},
        {"clip.mp4", "MPEG-4", 3, MI_OK, true},
        {"clip.3gp", "MPEG-4", 4, MI_OK, true},
        {"clip.mov", "MPEG-4", 5, MI_OK, true},
        {"clip.mkv", "Matroska", 6, MI_OK, true},
        {"clip.avi", "AVI", 7, MI_OK, true},
        {"clip.wmv", "Windows Media", 8, MI_OK, true},
        {"clip.flv", "Flash Video", 9, MI_OK, true},
        {"clip.ts", "MPEG-TS", 1, MI_OK, true},
        {"clip.mpg", "MPEG-PS", 2, MI_OK, true},
        {"clip.m2v", "MPEG Video", 12, MI_OK, true},
        {"tone.wav", "Wave", 11, MI_S_FALSE, false},
        {"cover.mp3", "MPEG Audio", 12, MI_OK, true},
        {"photo.png", "PNG", 13, MI_OK, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.file);
        const std::string file = need(r.file);
        ASSERT_FALSE(file.empty());
        // Checks the fixture before the library: if the encoder wrote something else, this line
        // says so and the later mismatches are explained.
        EXPECT_EQ(mediafixtures::cliField(file, "General", "Format"), r.format);
        MIHANDLE h = open(file);
        ASSERT_NE(h, nullptr);
        MIMediaDetails d{};
        MIThumbnail t{160, 120, 1, 0, nullptr, 0};
        EXPECT_EQ(m_mi->vtbl->GetMediaInfo(m_mi, h, &d, &t, 0), r.rc);
        EXPECT_EQ(d.container, r.container);
        EXPECT_EQ(d.duration, cliInt(file, "General", "Duration"));
        EXPECT_NE(d.programs, nullptr) << "the streams were read";
        // With null data the decoded image is null, so this one line covers both the rows with a
        // picture and those without.
        EXPECT_EQ(!decode(t).isNull(), r.picture);
        m_mi->vtbl->FreeMediaInfo(m_mi, h, &d, &t);
        m_mi->vtbl->Close(m_mi, h);
    }
}

// Phones store a portrait video as landscape rows and a display matrix; the
// thumbnail is the picture as ffmpeg's own player path turns it.
TEST_F(MediaInfoApi, RotatedVideosAreThumbnailedUpright)
{
    // A quarter turn swaps 320x240 to 240x320, but the half turn keeps the size. For rotate180.mp4
    // a missing turn can therefore be seen only in the pixel comparison.
    struct Row {
        const char *file;
        QSize size;
    } rows[] = {{"rotate90.mp4", {240, 320}}, {"rotate180.mp4", {320, 240}}, {"rotate270.mp4", {240, 320}}};
    const std::string scratch = mediafixtures::scratchFolder("rotate");
    for (const Row &r : rows) {
        SCOPED_TRACE(r.file);
        const std::string file = need(r.file);
        ASSERT_FALSE(file.empty());
        // ffmpeg applies the display matrix when it decodes (autorotate).
        const std::string upright = scratch + "/" + r.file + ".bmp";
        // Writes one frame as an uncompressed BMP, so the reference carries no JPEG loss. The
        // expected 0 is the exit code of ffmpeg.
        ASSERT_EQ(mediafixtures::run({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", file, "-frames:v", "1",
                                      "-pix_fmt", "bgr24", upright}),
                  0);
        const QImage reference =
            QImage(QString::fromStdString(upright)).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(reference.size(), r.size) << "ffmpeg turns the fixture";

        MIHANDLE h = open(file);
        ASSERT_NE(h, nullptr);
        // BMP at the frame's own size keeps scaling and JPEG loss out of the comparison.
        MIThumbnail t{0, 0, 2, 0, nullptr, 0};
        ASSERT_EQ(m_mi->vtbl->GetMediaInfo(m_mi, h, nullptr, &t, 0), MI_OK);
        EXPECT_EQ(QSize(t.width, t.height), r.size);
        const QImage ours = decode(t).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(ours.size(), r.size);
        // Sums the absolute differences of red, green and blue over the whole picture. Divided by
        // the pixel count, the limit of 6 covers the three channels together, about 2 for each.
        // The size assertion above keeps both pixel reads inside their images.
        long diff = 0;
        for (int y = 0; y < ours.height(); ++y)
            for (int x = 0; x < ours.width(); ++x) {
                const QRgb a = ours.pixel(x, y), b = reference.pixel(x, y);
                diff += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                        std::abs(qBlue(a) - qBlue(b));
            }
        EXPECT_LT(diff / (ours.width() * ours.height()), 6) << "mean difference per pixel";
        m_mi->vtbl->FreeMediaInfo(m_mi, h, nullptr, &t);

        // The program's own request: fitted to the upright picture.
        MIThumbnail box{250, 250, 1, 0, nullptr, 0};
        ASSERT_EQ(m_mi->vtbl->GetMediaInfo(m_mi, h, nullptr, &box, 0), MI_OK);
        // The fit has to use the upright size. For 240x320 the height limits: 240 * 250 / 320 =
        // 187.5, cut to 187, giving 187x250. Fitting before the turn would give 250x187 instead.
        const QSize fitted = r.size.width() < r.size.height() ? QSize(187, 250) : QSize(250, 187);
        EXPECT_EQ(QSize(box.width, box.height), fitted);
        EXPECT_EQ(decode(box).size(), fitted);
        m_mi->vtbl->FreeMediaInfo(m_mi, h, nullptr, &box);
        m_mi->vtbl->Close(m_mi, h);
    }
}

// When no frame is bright enough, the request still succeeds and falls back to the frame at 5000
// ms, at its own size of 64x48.
TEST_F(MediaInfoApi, AllBlackVideoGivesTheImageAtFiveSeconds)
{
    MIHANDLE h = open(need("black.mp4"));
    ASSERT_NE(h, nullptr);
    MIThumbnail t{0, 0, 0, 0, nullptr, 0};
    ASSERT_EQ(m_mi->vtbl->GetMediaInfo(m_mi, h, nullptr, &t, 0), MI_OK);
    ASSERT_NE(h->context, nullptr);
    EXPECT_EQ(h->context->frameTimeMs, 5000);
    EXPECT_EQ(decode(t).size(), QSize(64, 48));
    m_mi->vtbl->FreeMediaInfo(m_mi, h, nullptr, &t);
    m_mi->vtbl->Close(m_mi, h);
}

// Runs the same H.264 clip under different lists and checks which decoder the lists selected. An
// exclusive list with no decoder that can be made is the one case that fails; a preferred list
// with the same unknown entry falls through to the built-in decoder.
TEST_F(MediaInfoApi, DecoderListsDecideTheDecoder)
{
    const MIGuid unknown = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    // The static inside the lambda keeps the returned pointer valid after the lambda ends; the
    // dereference then copies the value into dv.
    const MIGuid dv = *[] {
        static MIGuid g;
        parseGuid("{B1B77C00-C3E4-11CF-AF79-00AA00B67A42}", &g);
        return &g;
    }();
    // The lists hold plain pointers to these arrays, so the arrays have to live until the loop
    // below is done.
    MIGuid exclusiveUnknown[] = {unknown};
    MIGuid exclusiveMixed[] = {unknown, kInHouseVideoDecoderId};
    MIGuid wrongDecoder[] = {dv};
    struct Row {
        const char *name;
        MIDecoderLists lists;
        MIResult rc;
        // The decoder that the lists led to, by name; empty means that none was chosen explicitly
        // or that the request fails.
        const char *explicitDecoder;
    } rows[] = {
        {"exclusive, none can be made", {1, exclusiveUnknown, 0, nullptr, 0, nullptr}, MI_E_FAIL, ""},
        {"exclusive, second can be made",
         {2, exclusiveMixed, 0, nullptr, 0, nullptr},
         MI_OK,
         "Nerith Video Decoder"},
        // The DV decoder cannot take H.264: the graph renders without it.
        {"exclusive, wrong type",
         {1, wrongDecoder, 0, nullptr, 0, nullptr},
         MI_OK,
         "MicioSoft DV Video Decoder"},
        {"preferred unknown, built-in",
         {0, nullptr, 1, exclusiveUnknown, 0, nullptr},
         MI_OK,
         "Nerith Video Decoder"},
        {"subordinate only", {0, nullptr, 0, nullptr, 1, wrongDecoder}, MI_OK, ""},
    };
    for (const Row &r : rows) {
        MIHANDLE h = open(need("clip.mp4"));
        ASSERT_NE(h, nullptr);
        // The lists belong to the handle and must be set before the first thumbnail request, since
        // that request builds the context with the chosen decoder. For this reason each row opens
        // the clip afresh.
        ASSERT_EQ(m_mi->vtbl->SetParam(m_mi, h, 2, const_cast<MIDecoderLists *>(&r.lists), 0), MI_OK)
            << r.name;
        MIThumbnail t{100, 100, 1, 0, nullptr, 0};
        EXPECT_EQ(m_mi->vtbl->GetMediaInfo(m_mi, h, nullptr, &t, 0), r.rc) << r.name;
        if (r.rc == MI_OK) {
            ASSERT_NE(h->context, nullptr);
            EXPECT_EQ(h->context->explicitDecoder, r.explicitDecoder) << r.name;
            // The decoder that really ran is h264 in each successful row, whatever name the lists
            // produced. In the wrong-type row the two differ: the DV decoder is recorded as
            // chosen, while h264 decodes.
            EXPECT_EQ(h->context->decoderName, "h264") << r.name;
        } else {
            EXPECT_EQ(h->context, nullptr) << "a failed grab keeps no context";
        }
        m_mi->vtbl->FreeMediaInfo(m_mi, h, nullptr, &t);
        m_mi->vtbl->Close(m_mi, h);
    }
}

TEST_F(MediaInfoApi, SettingsFileBesideTheLibraryFeedsTheLists)
{
    // The identifier is the text form of the unknown one in the previous test, so the exclusive
    // list names a decoder that cannot be made. The failure below therefore proves that the file
    // was read.
    std::string body =
        "[initKey]\r\ninitKey=KEY0000000000000000\r\n[QXMediaInfo]\r\nExclusiveDecoderCount=1\r\n"
        "ExclusiveDecoderGUIDItem_1={12345678-1234-1234-0102-030405060708}\r\n";
    // Adds comment lines of three bytes until the body has at least 200 bytes. They change the
    // length but add no settings.
    while (body.size() < 200)
        body += ";\r\n";
    // Signing comes after the last change to the body, because the key covers its length: one more
    // byte makes the file count for nothing further down.
    const std::string signedBody = signCodecSettings(body);
    // The unnamed stream is destroyed at the end of this statement, so the file is written and
    // closed before the open below reads it.
    std::ofstream(m_settings + "/QXCodec.ini", std::ios::binary) << signedBody;
    MIHANDLE h = open(need("clip.mp4"));
    ASSERT_NE(h, nullptr);
    // No SetParam call was made, so these lists can only come from the file that Open read.
    ASSERT_NE(h->lists, nullptr);
    MIThumbnail t{100, 100, 1, 0, nullptr, 0};
    EXPECT_EQ(m_mi->vtbl->GetMediaInfo(m_mi, h, nullptr, &t, 0), MI_E_FAIL) << "exclusive list with no match";
    m_mi->vtbl->Close(m_mi, h);

    // One byte more than the key says: the file adds nothing.
    std::ofstream(m_settings + "/QXCodec.ini", std::ios::binary) << signedBody << "\n";
    // The file is read again for each open, so the changed content applies to this handle. Without
    // lists, the built-in choice decodes the clip and the same request succeeds.
    h = open(need("clip.mp4"));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->lists, nullptr);
    EXPECT_EQ(m_mi->vtbl->GetMediaInfo(m_mi, h, nullptr, &t, 0), MI_OK);
    m_mi->vtbl->FreeMediaInfo(m_mi, h, nullptr, &t);
    m_mi->vtbl->Close(m_mi, h);
}

TEST_F(MediaInfoApi, CoverArtThumbnail)
{
    MIHANDLE h = open(need("cover.mp3"));
    ASSERT_NE(h, nullptr);
    MIThumbnail natural{0, 0, 0, 0, nullptr, 0};
    ASSERT_EQ(m_mi->vtbl->GetMediaInfo(m_mi, h, nullptr, &natural, 0), MI_OK);
    // Format 0 resolves to JPEG for a cover, where a video frame resolves to BMP.
    EXPECT_EQ(natural.format, 1);
    // The 64x32 cover scaled into the 160 box; the record says the picture's size.
    EXPECT_EQ(natural.width, 160);
    // 64 wide into 160 is a factor of 2.5, and 32 * 2.5 = 80. A cover without a requested size is
    // thus enlarged, while photos and video frames keep their own size.
    EXPECT_EQ(natural.height, 80);
    const QImage a = decode(natural);
    ASSERT_FALSE(a.isNull());
    EXPECT_EQ(a.size(), QSize(160, 80));
    // Left half blue, right half red, as drawn.
    EXPECT_GT(qBlue(a.pixel(20, 40)), 200);
    // The sample points lie well inside each half, away from the edge that scaling blurs. The
    // threshold is 200 and not 255 because JPEG shifts colours slightly.
    EXPECT_GT(qRed(a.pixel(140, 40)), 200);
    m_mi->vtbl->FreeMediaInfo(m_mi, h, nullptr, &natural);

    MIThumbnail bmp{250, 250, 2, 0, nullptr, 0};
    ASSERT_EQ(m_mi->vtbl->GetMediaInfo(m_mi, h, nullptr, &bmp, 0), MI_OK);
    EXPECT_EQ(bmp.data[0], 'B');
    // The second request uses the same handle with another box and format: 250 / 64 = 3.90625, and
    // 32 * 3.90625 = 125.
    EXPECT_EQ(decode(bmp).size(), QSize(250, 125));
    m_mi->vtbl->FreeMediaInfo(m_mi, h, nullptr, &bmp);
    m_mi->vtbl->Close(m_mi, h);
}

// Music in MP4 and FLAC gets its embedded picture as thumbnail, as MP3 does:
// the picture that exiftool finds in the same file.
TEST_F(MediaInfoApi, EmbeddedPicturesAreTheThumbnailsOfMusic)
{
    if (!mediafixtures::haveTool("exiftool"))
        GTEST_SKIP() << "exiftool not installed";
    // The tag differs by container: MP4 music uses another name for the picture than MP3 and FLAC
    // do.
    struct Row {
        const char *file;
        const char *tag; // exiftool's name for the picture
    } rows[] = {{"cover.mp3", "-Picture"}, {"cover.m4a", "-CoverArt"}, {"cover.flac", "-Picture"}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.file);
        const std::string file = need(r.file);
        ASSERT_FALSE(file.empty());
        std::string picture;
        // The -b option makes exiftool write the raw picture bytes, which are collected in the
        // string. They may contain zero bytes, so the image below is built with an explicit
        // length.
        ASSERT_EQ(mediafixtures::run({"exiftool", "-b", r.tag, file}, &picture), 0);
        const QImage reference =
            QImage::fromData(reinterpret_cast<const uchar *>(picture.data()), qsizetype(picture.size()));
        ASSERT_EQ(reference.size(), QSize(64, 32));
        MIHANDLE h = open(file);
        ASSERT_NE(h, nullptr);
        // The box is twice the cover's width, so 64x32 becomes 128x64. BMP keeps JPEG loss of the
        // output out of the comparison.
        MIThumbnail t{128, 128, 2, 0, nullptr, 0};
        ASSERT_EQ(m_mi->vtbl->GetMediaInfo(m_mi, h, nullptr, &t, 0), MI_OK);
        const QImage ours = decode(t).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(ours.size(), QSize(128, 64));
        EXPECT_EQ(QSize(t.width, t.height), QSize(128, 64));
        // The reference is scaled to exactly our size, so the aspect ratio is already settled and
        // can be ignored here.
        const QImage expected = reference.scaled(ours.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                    .convertToFormat(QImage::Format_RGB32);
        long diff = 0;
        for (int y = 0; y < ours.height(); ++y)
            for (int x = 0; x < ours.width(); ++x) {
                const QRgb a = ours.pixel(x, y), b = expected.pixel(x, y);
                diff += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                        std::abs(qBlue(a) - qBlue(b));
            }
        // The limit is 12 over three channels, twice that of the rotation test, since here two
        // separate scaling steps are compared.
        EXPECT_LT(diff / (ours.width() * ours.height()), 12) << "mean difference per pixel";
        m_mi->vtbl->FreeMediaInfo(m_mi, h, nullptr, &t);
        m_mi->vtbl->Close(m_mi, h);
    }
    // Music without a picture still has no thumbnail.
    MIHANDLE h = open(need("audio.m4a"));
    ASSERT_NE(h, nullptr);
    MIThumbnail t{128, 128, 1, 0, nullptr, 0};
    // The answer is MI_E_FAIL and not MI_S_FALSE, the same as for this file in the result code
    // test.
    EXPECT_EQ(m_mi->vtbl->GetMediaInfo(m_mi, h, nullptr, &t, 0), MI_E_FAIL);
    m_mi->vtbl->Close(m_mi, h);
}

// One fit from the picture's size to the box: the record and the JPEG it
// carries have the same size, also where the ratio does not divide evenly.
TEST_F(MediaInfoApi, PhotoThumbnailRecordIsThePicturesSize)
{
    // Worked sizes for 400x300: a box of 250x250 gives 300 * 250 / 400 = 187.5, cut to 187; a box
    // of 250x100 is limited by height, and 400 * 100 / 300 = 133.3 gives 133. The o6 file stands
    // upright as 300x400, so it becomes 187x250. A box of 0 x 0 keeps the full picture.
    struct Row {
        const char *file;
        int32_t w, h;
        QSize size;
    } rows[] = {
        {"photo400x300.jpg", 250, 250, {250, 187}},   {"photo400x300.jpg", 100, 100, {100, 75}},
        {"photo400x300.jpg", 250, 100, {133, 100}},   {"photo400x300.jpg", 0, 0, {400, 300}},
        {"photo400x300o6.jpg", 250, 250, {187, 250}}, {"photo.png", 250, 250, {250, 125}},
        {"photo6.jpg", 250, 250, {125, 250}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.file) + " " + std::to_string(r.w) + "x" + std::to_string(r.h));
        MIHANDLE h = open(need(r.file));
        ASSERT_NE(h, nullptr);
        MIThumbnail t{r.w, r.h, 1, 0, nullptr, 0};
        ASSERT_EQ(m_mi->vtbl->GetMediaInfo(m_mi, h, nullptr, &t, 0), MI_OK);
        EXPECT_EQ(QSize(t.width, t.height), r.size) << "the record";
        EXPECT_EQ(decode(t).size(), r.size) << "the picture";
        m_mi->vtbl->FreeMediaInfo(m_mi, h, nullptr, &t);
        m_mi->vtbl->Close(m_mi, h);
    }
}

// A cover is read only as the raster picture that its first bytes name: an
// SVG cover would load the files that it names, a local picture as the
// song's thumbnail, or a FIFO that holds the caller for good.
TEST_F(MediaInfoApi, SvgCoversGiveNoThumbnailAndOpenNothing)
{
    const std::string dir = mediafixtures::scratchFolder("svgcover");
    const std::string picture = dir + "/picture.png";
    // A real, readable picture: if the SVG were rendered, the first round would return a thumbnail
    // instead of failing.
    QImage green(64, 64, QImage::Format_RGB32);
    green.fill(qRgb(0, 200, 0));
    ASSERT_TRUE(green.save(QString::fromStdString(picture), "PNG"));
    const std::string fifo = dir + "/pipe.png";
    // Nothing writes to this pipe, so a plain open for reading would block. mkfifo fails if the
    // name exists, which means the scratch folder must not contain an older pipe.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int n = 0;
    for (const std::string &target : {picture, fifo}) {
        SCOPED_TRACE(target);
        const std::string svg = dir + "/cover" + std::to_string(++n) + ".svg";
        std::ofstream(svg) << "<svg xmlns=\"http://www.w3.org/2000/svg\" "
                              "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"64\" height=\"64\">"
                              "<image x=\"0\" y=\"0\" width=\"64\" height=\"64\" xlink:href=\""
                           << target << "\"/></svg>";
        const std::string song = dir + "/song" + std::to_string(n) + ".mp3";
        // The tag is written into the file itself, so the song is a copy and the shared plain.mp3
        // stays without a cover.
        fs::copy_file(need("plain.mp3"), song, fs::copy_options::overwrite_existing);
        // eyeD3 through its own interface: its command line names no type
        // for an SVG.
        ASSERT_EQ(mediafixtures::run({"/usr/bin/python3", "-c",
                                      "import sys, eyed3\n"
                                      "f = eyed3.load(sys.argv[1])\n"
                                      "f.initTag(version=(2, 3, 0))\n"
                                      "f.tag.images.set(3, open(sys.argv[2], 'rb').read(), 'image/svg+xml')\n"
                                      "f.tag.save(version=(2, 3, 0))\n",
                                      song, svg}),
                  0);
        MIHANDLE h = open(song);
        ASSERT_NE(h, nullptr);
        MIThumbnail t{0, 0, 0, 0, nullptr, 0};
        MIResult result = MI_OK;
        {
            // The inner scope limits the watch to this one call, and its answer is read before it
            // is destroyed. The time limit keeps a blocked read from hanging the test run.
            const velto::test::FifoWatch watch({QString::fromStdString(fifo)}, std::chrono::seconds(20));
            result = m_mi->vtbl->GetMediaInfo(m_mi, h, nullptr, &t, 0);
            EXPECT_FALSE(watch.fired()) << "the thumbnail waited on what the cover names";
        }
        // The same song without a cover answers MI_S_FALSE, so MI_E_FAIL shows that the cover was
        // found and then refused.
        EXPECT_EQ(result, MI_E_FAIL);
        if (result == MI_OK)
            m_mi->vtbl->FreeMediaInfo(m_mi, h, nullptr, &t);
        m_mi->vtbl->Close(m_mi, h);
    }
}

// The orientation is honoured whether the writer stored it as SHORT, as most
// do, or as LONG or SLONG, as some photo tools do (ImageMagick turns all three).
TEST_F(MediaInfoApi, PhotoWithOrientationSixComesOutUpright)
{
    if (!mediafixtures::haveTool("convert"))
        GTEST_SKIP() << "convert not installed";
    // The three files should give identical results; they differ in the type that stores the
    // orientation.
    for (const char *name : {"photo6.jpg", "photo6long.jpg", "photo6slong.jpg"}) {
        SCOPED_TRACE(name);
        const std::string jpg = need(name);
        MIHANDLE h = open(jpg);
        ASSERT_NE(h, nullptr);
        MIThumbnail t{0, 0, 0, 0, nullptr, 0};
        ASSERT_EQ(m_mi->vtbl->GetMediaInfo(m_mi, h, nullptr, &t, 0), MI_OK);
        EXPECT_EQ(t.format, 1);
        // Orientation 6 is a quarter turn, so width and height are swapped against the stored
        // rows. With no box requested, the upright 40x80 is kept.
        EXPECT_EQ(t.width, 40);
        EXPECT_EQ(t.height, 80);
        const QImage ours = decode(t).convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(ours.isNull());

        const std::string upright = mediafixtures::scratchFolder("orient") + "/upright.png";
        // ImageMagick turns the pixels themselves with -auto-orient, so the reference needs no
        // further handling of the orientation.
        ASSERT_EQ(mediafixtures::run({"convert", jpg, "-auto-orient", upright}), 0);
        const QImage reference =
            QImage(QString::fromStdString(upright)).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(ours.size(), reference.size());
        EXPECT_EQ(ours.size(), QSize(40, 80));
        // The thumbnail is a JPEG made from a JPEG, so small differences are expected. A wrong
        // turn would move whole areas of colour and go far beyond the limit of 12.
        long diff = 0;
        for (int y = 0; y < ours.height(); ++y)
            for (int x = 0; x < ours.width(); ++x) {
                const QRgb a = ours.pixel(x, y), b = reference.pixel(x, y);
                diff += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                        std::abs(qBlue(a) - qBlue(b));
            }
        EXPECT_LT(diff / (ours.width() * ours.height()), 12) << "mean difference per pixel";
        m_mi->vtbl->FreeMediaInfo(m_mi, h, nullptr, &t);

        // A box request is fitted to the upright picture.
        MIThumbnail box{250, 250, 1, 0, nullptr, 0};
        ASSERT_EQ(m_mi->vtbl->GetMediaInfo(m_mi, h, nullptr, &box, 0), MI_OK);
        // The height limits the fit: 40 * 250 / 80 = 125.
        EXPECT_EQ(box.width, 125);
        EXPECT_EQ(box.height, 250);
        EXPECT_EQ(decode(box).size(), QSize(125, 250));
        m_mi->vtbl->FreeMediaInfo(m_mi, h, nullptr, &box);
        m_mi->vtbl->Close(m_mi, h);
    }
}

// Pictures on transparency come out as they look on a white page, in both
// output formats: the transparent parts light, the drawn parts as drawn.
TEST_F(MediaInfoApi, TransparentPicturesComeOutOnWhite)
{
    if (!mediafixtures::haveTool("convert"))
        GTEST_SKIP() << "convert not installed";
    // Points are given as shares of the thumbnail, so the rows do not depend on the scaled size.
    // Both formats are tried because JPEG cannot store transparency and needs a page colour, while
    // a BMP could be written by another path.
    struct Row {
        const char *file;
        int format;
        QSize size;
        QPointF clear; // a point of the transparent page, as a share of the size
        QPointF ink;   // a point of what is drawn
        QRgb inkColour;
    } rows[] = {
        {"drawing.png", MI_FORMAT_JPEG, {250, 187}, {0.5, 0.5}, {20.0 / 120, 0.5}, qRgb(0, 0, 0)},
        {"drawing.png", MI_FORMAT_BMP, {250, 187}, {0.05, 0.05}, {100.0 / 120, 0.5}, qRgb(0, 0, 0)},
        {"bullet.gif", MI_FORMAT_JPEG, {250, 250}, {0.05, 0.05}, {0.5, 0.5}, qRgb(0xc0, 0x20, 0x20)},
        {"bullet.gif", MI_FORMAT_BMP, {250, 250}, {0.95, 0.95}, {0.5, 0.5}, qRgb(0xc0, 0x20, 0x20)},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.file) + (r.format == MI_FORMAT_BMP ? " as BMP" : " as JPEG"));
        MIHANDLE h = open(need(r.file));
        ASSERT_NE(h, nullptr);
        MIThumbnail t{250, 250, r.format, 0, nullptr, 0};
        ASSERT_EQ(m_mi->vtbl->GetMediaInfo(m_mi, h, nullptr, &t, 0), MI_OK);
        const QImage ours = decode(t);
        ASSERT_EQ(ours.size(), r.size);
        // Multiplying by size minus one keeps a share of 1.0 on the last pixel. For a width of
        // 250, 0.95 * 249 = 236.55 selects column 236.
        const auto at = [&](QPointF share) {
            return ours.pixelColor(int(share.x() * (ours.width() - 1)), int(share.y() * (ours.height() - 1)));
        };
        const QColor clear = at(r.clear), ink = at(r.ink);
        // The smallest channel has to be high, which means all three are near white; a tinted or
        // black page fails.
        EXPECT_GE(std::min({clear.red(), clear.green(), clear.blue()}), 235) << clear.name().toStdString();
        EXPECT_NEAR(ink.red(), qRed(r.inkColour), 40) << ink.name().toStdString();
        EXPECT_NEAR(ink.green(), qGreen(r.inkColour), 40) << ink.name().toStdString();
        EXPECT_NEAR(ink.blue(), qBlue(r.inkColour), 40) << ink.name().toStdString();
        m_mi->vtbl->FreeMediaInfo(m_mi, h, nullptr, &t);
        m_mi->vtbl->Close(m_mi, h);
    }
}

TEST_F(MediaInfoApi, StillImageSizeLimit)
{
    // The two wide pictures lie on either side of the limit. One past it is answered with
    // MI_S_FALSE, as for a file with no way to a picture, and not as a failure.
    struct Row {
        const char *file;
        MIResult rc;
    } rows[] = {{"wide30000.png", MI_OK}, {"wide30001.png", MI_S_FALSE}, {"photo.png", MI_OK}};
    for (const Row &r : rows) {
        MIHANDLE h = open(need(r.file));
        ASSERT_NE(h, nullptr) << r.file;
        MIThumbnail t{250, 250, 0, 0, nullptr, 0};
        EXPECT_EQ(m_mi->vtbl->GetMediaInfo(m_mi, h, nullptr, &t, 0), r.rc) << r.file;
        if (r.rc == MI_OK) {
            EXPECT_FALSE(decode(t).isNull()) << r.file;
        } else {
            EXPECT_EQ(t.data, nullptr);
        }
        // The text is wrapped in std::string because comparing two char pointers would compare
        // addresses.
        if (std::string(r.file) == "photo.png") {
            EXPECT_EQ(t.width, 250);
            EXPECT_EQ(t.height, 125);
        }
        m_mi->vtbl->FreeMediaInfo(m_mi, h, nullptr, &t);
        m_mi->vtbl->Close(m_mi, h);
    }
}

TEST_F(MediaInfoApi, NothingIsLeftInTheTemporaryFolder)
{
    const std::string tmp = mediafixtures::scratchFolder("tmp");
    const char *old = std::getenv("TMPDIR");
    // The value is copied before setenv, which may invalidate the pointer from getenv. Afterwards
    // the old pointer is only tested for null, to tell an unset variable from one to restore.
    const std::string saved = old ? old : "";
    setenv("TMPDIR", tmp.c_str(), 1);
    // One file for each source of a thumbnail, a video frame, a cover and a photo, in both
    // formats: six pictures in all.
    for (const char *name : {"clip.mp4", "cover.mp3", "photo6.jpg"}) {
        MIHANDLE h = open(need(name));
        ASSERT_NE(h, nullptr);
        for (int format : {1, 2}) {
            MIThumbnail t{120, 120, format, 0, nullptr, 0};
            EXPECT_EQ(m_mi->vtbl->GetMediaInfo(m_mi, h, nullptr, &t, 0), MI_OK) << name;
            m_mi->vtbl->FreeMediaInfo(m_mi, h, nullptr, &t);
        }
        m_mi->vtbl->Close(m_mi, h);
    }
    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
    // This relies on the scratch folder being empty at the start, since anything found now counts
    // as left behind.
    EXPECT_TRUE(fs::is_empty(tmp));
}

// Loads the built module the way a host does and uses it only through the exported factory. It
// does not use the fixture class, so the objects come from the module and not from the code linked
// into this test.
TEST(VroMediaInfoModule, ExportsOnlyTheFactory)
{
    const std::string lib = std::string(VELTO_BINARY_DIR) + "/bin/libVroMediaInfo.so";
    // RTLD_NOW makes an unresolved symbol fail here with a message instead of at a later call.
    // RTLD_LOCAL keeps the module's symbols out of later lookups by other libraries.
    void *module = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto create = reinterpret_cast<PFN_CreateVroMI>(dlsym(module, "CreateVroMI"));
    ASSERT_NE(create, nullptr);
    // This is the mangled C++ name of vroMICreate, which the tests above call directly. Looking it
    // up through the module's handle searches the module and its dependencies, not the test
    // program, so null means that it is not exported.
    EXPECT_EQ(dlsym(module, "_Z11vroMICreatePP13IVroMediaInfo"), nullptr);
    EXPECT_EQ(dlsym(module, "PelDibDuplicate"), nullptr);
    IVroMediaInfo *mi = nullptr;
    ASSERT_EQ(create(&mi), MI_OK);
    const std::u16string p = u16(mediafixtures::path("tone.wav"));
    MIHANDLE h = mi->vtbl->Open(mi, p.c_str());
    ASSERT_NE(h, nullptr);
    MIMediaDetails d{};
    EXPECT_EQ(mi->vtbl->GetMediaInfo(mi, h, &d, nullptr, 0), MI_OK);
    EXPECT_EQ(d.container, 11);
    EXPECT_EQ(mi->vtbl->FreeMediaInfo(mi, h, &d, nullptr), MI_OK);
    EXPECT_EQ(mi->vtbl->Close(mi, h), MI_OK);
    // Handle, proxy and module are given up in this order. The function table points into the
    // module's code, so no call through it is possible after dlclose.
    EXPECT_EQ(mi->vtbl->Release(mi), MI_OK);
    dlclose(module);
}

} // namespace
