// The details readers over made-up field texts: container codes, the code
// tables, the program pass and the Blu-ray LPCM reader.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <tuple>

#include "detailsreader.h"
#include "mediafixtures.h"
#include "textconv.h"

namespace
{

// Stands in for the library's field lookup. Texts are keyed by stream kind, stream number and
// field index, and a field that was not set reads as empty, so a test states just the fields that
// matter to it.
class FakeFields : public MIFieldSource
{
public:
    // Returns the object itself so that calls chain; setting the same field twice keeps the later
    // text.
    FakeFields &set(int kind, int stream, int index, const std::u32string &text)
    {
        m_fields[{kind, stream, index}] = text;
        return *this;
    }
    // The general kind has a single stream here, so the stream number is fixed at 0.
    FakeFields &general(int index, const std::u32string &text)
    {
        return set(MI_KIND_GENERAL, 0, index, text);
    }
    std::u32string field(int kind, int stream, int index) const override
    {
        // Looks up with find(), since operator[] would insert an entry and cannot be used in a
        // const method.
        const auto it = m_fields.find({kind, stream, index});
        return it == m_fields.end() ? std::u32string() : it->second;
    }

private:
    std::map<std::tuple<int, int, int>, std::u32string> m_fields;
};

// Each row feeds the format name as general field 49 and the brand as field 61. The path matters
// too: "MPEG Video" gives 12 for .m2v but 14 for .wtv, and "kddi" gives 4 for .3g2 but 0 for .mp4.
// An unknown format with the extension .WTV still gives 14, so the extension is matched in either
// case.
TEST(ContainerCode, Table)
{
    struct Row {
        std::u32string format;
        std::u32string brand;
        std::string path;
        int32_t code;
    } rows[] = {
        {U"MPEG-TS", U"", "a.ts", 1},
        {U"BDAV", U"", "a.m2ts", 1},
        {U"MPEG-PS", U"", "a.mpg", 2},
        {U"MPEG-4", U"isom", "a.mp4", 3},
        {U"MPEG-4", U"3gp4", "a.3gp", 4},
        {U"MPEG-4", U"KDDI", "a.3g2", 4},
        {U"MPEG-4", U"qt  ", "a.mov", 5},
        {U"3gp", U"", "a", 4},
        {U"kddi", U"", "a.3g2", 4},
        {U"kddi", U"", "a.mp4", 0},
        {U"QuickTime", U"", "a.mov", 5},
        {U"Matroska", U"", "a.mkv", 6},
        {U"WebM", U"", "a.webm", 6},
        {U"AVI", U"", "a.avi", 7},
        {U"Windows Media", U"", "a.wmv", 8},
        {U"Flash Video", U"", "a.flv", 9},
        {U"OGG", U"", "a.ogg", 10},
        {U"ShockWave", U"", "a.swf", 0}, // although it contains "Wave"
        {U"Wave", U"", "a.wav", 11},
        {U"MPEG Video", U"", "a.m2v", 12},
        {U"MPEG Video", U"", "a.wtv", 14},
        {U"MPEG Audio", U"", "a.mp3", 12},
        {U"ADTS", U"", "a.aac", 12},
        {U"JPEG", U"", "a.jpg", 13},
        {U"PNG", U"", "a.png", 13},
        {U"FLAC", U"", "a.flac", 0},
        {U"Something", U"", "a.WTV", 14},
        {U"", U"", "a", 0},
        // Versions of the library spell names in other cases.
        {U"Ogg", U"", "a.ogg", 10},
        {U"matroska", U"", "a.mkv", 6},
        {U"Mpeg-4", U"qt  ", "a.mov", 5},
    };
    for (const Row &r : rows) {
        // A fresh source for each row, so no field carries over from the row before.
        FakeFields f;
        f.general(49, r.format).general(61, r.brand);
        // EXPECT lets the remaining rows run after a mismatch, and the message names the row,
        // which the line number alone would not.
        EXPECT_EQ(containerCode(f, r.path), r.code) << utf32ToUtf8(r.format) << " " << r.path;
    }
}

TEST(VideoCodes, CodecProfileLevelFourcc)
{
    // The same format name splits by version text: "Version 1" gives 0x1001, "Version 4" gives
    // 0x100A and no version gives 0x1002.
    EXPECT_EQ(videoCodecCode(U"MPEG Video", U"Version 1", U"MPEG-1 Video", U"", U"", U""), 0x1001);
    EXPECT_EQ(videoCodecCode(U"MPEG Video", U"Version 4", U"", U"", U"", U""), 0x100A);
    EXPECT_EQ(videoCodecCode(U"MPEG Video", U"", U"", U"", U"", U""), 0x1002);
    // The "2" takes precedence over the container: with it MPEG-4 gives 0x1005, without it 0x1004,
    // while MPEG-TS gives 0x1003.
    EXPECT_EQ(videoCodecCode(U"AVC", U"", U"AVC", U"2", U"MPEG-4", U""), 0x1005);
    EXPECT_EQ(videoCodecCode(U"AVC", U"", U"AVC", U"", U"MPEG-TS", U""), 0x1003);
    EXPECT_EQ(videoCodecCode(U"AVC", U"", U"AVC", U"", U"MPEG-4", U""), 0x1004);
    EXPECT_EQ(videoCodecCode(U"VC-1", U"", U"VC-1", U"", U"", U"WMV3"), 0x1008);
    EXPECT_EQ(videoCodecCode(U"VC-1", U"", U"VC-1", U"", U"", U"WVC1"), 0x1009);
    EXPECT_EQ(videoCodecCode(U"DV", U"", U"DVCPRO HD", U"", U"", U""), 0x100F);
    EXPECT_EQ(videoCodecCode(U"X", U"", U"Other", U"", U"", U""), 0x1000);

    // Longer names must not be taken for the shorter ones inside them: "High 10" is 110 and not
    // the 100 of "High", and "Advanced Simple" below is 19 and not the 1 of "Simple".
    EXPECT_EQ(videoProfileCode(U"AVC", U"High@L4.1"), 100);
    EXPECT_EQ(videoProfileCode(U"AVC", U"High 10@L5"), 110);
    EXPECT_EQ(videoProfileCode(U"AVC", U"Constrained Baseline@L1.3"), 0);
    EXPECT_EQ(videoProfileCode(U"MPEG-2 Video", U"Main@High"), 5);
    EXPECT_EQ(videoProfileCode(U"MPEG-4 Visual", U"Advanced Simple@L5"), 19);
    EXPECT_EQ(videoProfileCode(U"MPEG-4 Visual", U"Simple@L1"), 1);
    // For AVC the level is ten times the number after "@L", so 4.1 becomes 41 and a bare 3 becomes
    // 30.
    EXPECT_EQ(videoLevelCode(U"AVC", U"High@L4.1"), 41);
    EXPECT_EQ(videoLevelCode(U"AVC", U"Main@L3"), 30);
    // "High-1440" begins with "High", yet the two must give different levels, 7 and 5.
    EXPECT_EQ(videoLevelCode(U"MPEG-2 Video", U"Main@High-1440"), 7);
    EXPECT_EQ(videoLevelCode(U"MPEG-2 Video", U"Main@High"), 5);
    EXPECT_EQ(videoLevelCode(U"VC-1", U"AP@L3"), 7);

    // A four-letter identifier is packed with its first letter in the highest byte: 'a' is 0x61,
    // so "avc1" becomes 0x61766331. The next case gets its code from the format name, because "27"
    // is not a four-letter code, and packs it the other way round.
    EXPECT_EQ(uint32_t(videoFourcc(U"avc1", U"AVC")), 0x61766331u);
    EXPECT_EQ(uint32_t(videoFourcc(U"27", U"MPEG-2 Video")), 0x3247504Du); // 'MPG2' read in memory order
    EXPECT_EQ(videoFourcc(U"", U"Theora"), 0);
}

TEST(VideoCodes, AspectFallbackReducesOnce)
{
    int32_t x, y;
    // 1920 and 1080 are both divided by 120, giving 16:9. 1280 and 720 come back as 32:18, divided
    // by 40, so a result has the right ratio but need not be in lowest terms.
    reducedAspect(1920, 1080, &x, &y);
    EXPECT_EQ(x, 16);
    EXPECT_EQ(y, 9);
    reducedAspect(1280, 720, &x, &y);
    EXPECT_EQ(x, 32);
    EXPECT_EQ(y, 18);
}

TEST(AudioCodes, Tables)
{
    // A text may list several counts; the expected value is the first, and an empty text gives 0.
    EXPECT_EQ(channelsFromText(U"2 / 0 / 1"), 2);
    EXPECT_EQ(channelsFromText(U"6 / 2"), 6);
    EXPECT_EQ(channelsFromText(U""), 0);
    EXPECT_EQ(audioCodecCode(U"AAC"), 0x2002);
    EXPECT_EQ(audioCodecCode(U"DTS HD"), 0x2009);
    EXPECT_EQ(audioCodecCode(U"FLAC"), 0x2000);
    EXPECT_EQ(audioSubFormatCode(U"MPEG Audio", U"Layer 3", U"", U"", U"", U""), 0x2003);
    // For AAC the last argument, the container, selects the code: ADTS gives 0x3002 and MPEG-4
    // gives 0x3001. The LATM case in MPEG-TS gives 0x3003.
    EXPECT_EQ(audioSubFormatCode(U"AAC", U"LC", U"", U"", U"", U"ADTS"), 0x3002);
    EXPECT_EQ(audioSubFormatCode(U"AAC", U"LC", U"LATM", U"", U"", U"MPEG-TS"), 0x3003);
    EXPECT_EQ(audioSubFormatCode(U"AAC", U"LC", U"", U"", U"", U"MPEG-4"), 0x3001);
    EXPECT_EQ(audioSubFormatCode(U"ADPCM", U"", U"", U"ulaw", U"", U""), 0x5003);
    EXPECT_EQ(audioSubFormatCode(U"PCM", U"", U"", U"sowt", U"", U""), 0x4002);
    // The list runs from the richest profile to the plainest and the first entry counts.
    // "HE-AACv2" also contains "HE-AAC", so it has to be told apart: 9 against 7.
    EXPECT_EQ(audioProfileCode(U"AAC", U"HE-AACv2 / HE-AAC / LC", U"", 0), 9);
    EXPECT_EQ(audioProfileCode(U"AAC", U"HE-AAC / LC", U"", 0), 7);
    // With identifier "161" the last argument decides, 192999 giving 2 and 128000 giving 1; "162"
    // gives 3 even with 0 there.
    EXPECT_EQ(audioProfileCode(U"WMA", U"", U"161", 192999), 2);
    EXPECT_EQ(audioProfileCode(U"WMA", U"", U"161", 128000), 1);
    EXPECT_EQ(audioProfileCode(U"WMA", U"", U"162", 0), 3);
    EXPECT_EQ(audioIdentifierCode(U"A_AAC/MPEG4/LC/SBR"), 19);
    EXPECT_EQ(audioIdentifierCode(U"A_MPEG/L3"), 3);
    EXPECT_EQ(subtitleFormatCode(U"DVB Subtitle"), 0x3001);
    EXPECT_EQ(subtitleFormatCode(U"UTF-8"), 0x3003);
    EXPECT_EQ(subtitleIdentifierCode(U"S_HDMV/PGS"), 5);
    EXPECT_EQ(imageFormatCode(U"LZ77", U"PNG"), 0x4003);
    EXPECT_EQ(imageFormatCode(U"Raw", U"TIFF"), 0x4005);
}

TEST(TransportFlags, ResolutionAndRateClasses)
{
    // The last argument changes the result for the same picture, 4 to 7 at 1920x1080, but a
    // picture as small as 100x100 gives 0 even when it is true.
    EXPECT_EQ(transportFlags(720, 576, false), 8);
    EXPECT_EQ(transportFlags(1920, 1080, false), 4);
    EXPECT_EQ(transportFlags(1920, 1080, true), 7);
    EXPECT_EQ(transportFlags(640, 480, true), 3);
    EXPECT_EQ(transportFlags(100, 100, true), 0);
}

TEST(FillDetails, StreamsJoinTheirPrograms)
{
    FakeFields f;
    // Fields 15, 16 and 20 match the streams set below: one video, two audios and two menus.
    f.general(49, U"MPEG-TS").general(15, U"1").general(16, U"2").general(20, U"2").general(90, U"5000000");
    f.set(MI_KIND_MENU, 0, 12, U"1").set(MI_KIND_MENU, 0, 60, U"News").set(MI_KIND_MENU, 1, 12, U"2");
    // Field 12 ties a stream to its programs by number and may list several, so this video belongs
    // to both 1 and 2. The audios name 2 and 3.
    f.set(MI_KIND_VIDEO, 0, 12, U"1 / 2")
        .set(MI_KIND_VIDEO, 0, 90, U"1920")
        .set(MI_KIND_VIDEO, 0, 96, U"1080");
    f.set(MI_KIND_AUDIO, 0, 12, U"2").set(MI_KIND_AUDIO, 0, 8, U"10");
    f.set(MI_KIND_AUDIO, 1, 12, U"3").set(MI_KIND_AUDIO, 1, 8, U"11");
    MIMediaDetails d{};
    // The path names no real file; the details have to come from the fields. ASSERT is used
    // because the checks below follow pointers that a failure would leave unset.
    ASSERT_EQ(fillDetails(f, "/nonexistent.ts", &d), MI_OK);
    EXPECT_EQ(d.container, 1);
    EXPECT_EQ(d.transportKind, 3);
    EXPECT_EQ(d.hdFlags, 7);
    ASSERT_NE(d.programs, nullptr);
    const MIProgram *p1 = d.programs;
    const MIProgram *p2 = p1->next;
    ASSERT_NE(p2, nullptr);
    const MIProgram *p3 = p2->next;
    ASSERT_NE(p3, nullptr);
    EXPECT_EQ(p3->next, nullptr);
    EXPECT_EQ(p1->number, 1);
    EXPECT_STREQ(p1->text60, "News");
    EXPECT_EQ(p2->number, 2);
    EXPECT_EQ(p3->number, 3); // no menu of that number: still listed
    ASSERT_NE(p1->videos, nullptr);
    ASSERT_NE(p2->videos, nullptr);
    EXPECT_EQ(p1->videos->width, 1920);
    // No aspect text is set for this video, so 16 is worked out from 1920x1080.
    EXPECT_EQ(p1->videos->aspectX, 16);
    ASSERT_NE(p2->audios, nullptr);
    EXPECT_EQ(p2->audios->id, 10);
    EXPECT_EQ(p3->audios->id, 11);
    // Neither audio names program 1, so its list stays empty.
    EXPECT_EQ(p1->audios, nullptr);
    freeDetails(&d);
    EXPECT_EQ(d.programs, nullptr);
}

TEST(FillDetails, FileWithoutMenusHasOneProgram)
{
    FakeFields f;
    f.general(49, U"MPEG-4").general(15, U"1").general(16, U"1").general(119, U"Title").general(131, U"");
    f.general(158, U"Performer").general(216, U"2012-02-03 04:05:06 UTC");
    // Width and height are given in fields 94 and 100, with 90 and 96 left empty, to exercise the
    // fallback.
    f.set(MI_KIND_VIDEO, 0, 94, U"640").set(MI_KIND_VIDEO, 0, 100, U"480").set(MI_KIND_VIDEO, 0, 107, U"4:3");
    f.set(MI_KIND_VIDEO, 0, 137, U"Interlaced").set(MI_KIND_VIDEO, 0, 124, U"25.000");
    MIMediaDetails d{};
    ASSERT_EQ(fillDetails(f, "/nonexistent.mp4", &d), MI_OK);
    ASSERT_NE(d.programs, nullptr);
    // Without a menu there is no program number, so the single program that holds all streams
    // carries -1.
    EXPECT_EQ(d.programs->number, -1);
    EXPECT_EQ(d.programs->next, nullptr);
    ASSERT_NE(d.programs->videos, nullptr);
    ASSERT_NE(d.programs->audios, nullptr);
    const MIVideoStream *v = d.programs->videos;
    EXPECT_EQ(v->width, 640); // the fallback fields
    EXPECT_EQ(v->height, 480);
    EXPECT_EQ(v->aspectX, 4);
    EXPECT_EQ(v->interlaced, 1);
    EXPECT_FLOAT_EQ(v->frameRate, 25.0f);
    EXPECT_STREQ(d.text119, "Title");
    EXPECT_STREQ(d.text177, "Performer"); // 177 empty: 158
    EXPECT_STREQ(d.text163, "Performer");
    EXPECT_EQ(d.textList131, nullptr); // empty field: no node
    // Seconds since 1970 in UTC: 15373 days make 1328227200, and 04:05:06 adds 14706. The local
    // time zone must not shift it.
    EXPECT_EQ(d.dateTime, 1328241906);
    EXPECT_NE(d.programs->audios->text148, nullptr); // empty text is still allocated
    freeDetails(&d);
}

TEST(FillDetails, ProtectionFlagOfWindowsMedia)
{
    FakeFields f;
    // The encryption text sits on the audio stream, but the flag is expected on the program that
    // holds it.
    f.general(49, U"Windows Media").general(16, U"1").set(MI_KIND_AUDIO, 0, 157, U"Encrypted");
    MIMediaDetails d{};
    ASSERT_EQ(fillDetails(f, "/x.wma", &d), MI_OK);
    ASSERT_NE(d.programs, nullptr);
    EXPECT_EQ(d.programs->drm, 1);
    freeDetails(&d);
}

TEST(BluRayPcm, FileNameDecides)
{
    const std::string dir = mediafixtures::scratchFolder("pcm");
    const std::string file = dir + "/B-LPCM-48S.pcm";
    // The temporary stream is closed at the end of this statement, so all 1000 bytes are on disk
    // before the reader looks at the file.
    std::ofstream(file) << std::string(1000, '\0');
    ASSERT_TRUE(isBluRayPcmPath(file));
    MIMediaDetails d{};
    ASSERT_EQ(readBluRayPcm(file, &d), MI_OK);
    EXPECT_EQ(d.container, 12);
    EXPECT_EQ(d.fileSize, 1000);
    // Not derived from the size: 1000 bytes at 1536000 bits per second would last about 5 ms. The
    // bit rate itself equals 48000 x 2 channels x 16 bits.
    EXPECT_EQ(d.duration, 60000);
    EXPECT_EQ(d.bitRate, 1536000);
    ASSERT_NE(d.programs, nullptr);
    ASSERT_NE(d.programs->audios, nullptr);
    EXPECT_EQ(d.programs->number, -1);
    EXPECT_EQ(d.programs->audios->sampleRate, 48000);
    EXPECT_EQ(d.programs->audios->channels, 2);
    EXPECT_EQ(d.programs->audios->codec, 0x2003);
    EXPECT_EQ(d.programs->audios->subFormat, 0x4001);
    freeDetails(&d);

    MIMediaDetails other{};
    // This file is never created and its name lacks the known pattern. The call still succeeds
    // with the container code, but with size 0 and no program.
    ASSERT_EQ(readBluRayPcm(dir + "/other.PCM", &other), MI_OK);
    EXPECT_EQ(other.container, 12);
    EXPECT_EQ(other.programs, nullptr);
    EXPECT_EQ(other.fileSize, 0);
}

} // namespace
