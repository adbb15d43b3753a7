// Protocol-info strings: the DLNA parameters of each MIME type, the
// builder, and the Source list of the embedded server.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/mmemory.h"
#include "upnp/mediautility.h"
#include "upnp/protocolinfo.h"

namespace
{

// Whole key=value pair with no separator of its own, so a row puts the ";" before it. The six
// image rows use this one.
const std::string kImage = "DLNA.ORG_FLAGS=00d00000000000000000000000000000";
// Shared by the audio rows and most video rows. The first two video/vnd.dlna.mpeg-tts rows spell
// out other flags, and video/x-ms-asf has none.
const std::string kStream = "DLNA.ORG_FLAGS=01500000000000000000000000000000";
// Carries its own leading ";" so it can be appended straight after the flags, and rows without the
// vendor parameter end cleanly when it is left off.
const std::string kVendor = std::string(";") + DLNA_VENDOR_SPEC_PARAM + "=FOO";
// Only the key: the rows that use it add "=" and the value themselves.
const std::string kTv = DLNA_TV_PROFILE_PARAM;

// One expected entry: fields is the fourth, last part of a protocol-info string, after the MIME
// type and its colon.
struct Row {
    std::string mime;
    std::string fields;
};

// The 23 rows in table order.
const std::vector<Row> &Table()
{
    // Order matters: the tests pick rows by index (1, 3 and 16), and the Source list is compared
    // in this sequence.
    static const std::vector<Row> rows = {
        {"image/gif", "DLNA.ORG_PN=GIF_LRG;DLNA.ORG_OP=01;" + kImage + kVendor},
        {"image/jpeg", "DLNA.ORG_PN=JPEG_SM;DLNA.ORG_OP=01;" + kImage + kVendor},
        {"image/jp2", "DLNA.ORG_PN=JPEG_LRG;DLNA.ORG_OP=01;" + kImage + kVendor},
        {"image/png", "DLNA.ORG_PN=PNG_LRG;DLNA.ORG_OP=01;" + kImage + kVendor},
        {"image/bmp", "DLNA.ORG_PN=BMP_LRG;DLNA.ORG_OP=01;" + kImage},
        {"image/tiff", "DLNA.ORG_PN=TIFF_LRG;DLNA.ORG_OP=01;" + kImage},
        {"audio/mpeg", "DLNA.ORG_PN=MP3;DLNA.ORG_OP=01;" + kStream + kVendor},
        {"audio/mp4", "DLNA.ORG_PN=AAC_ISO_320;DLNA.ORG_OP=01;" + kStream + kVendor},
        {"audio/x-ms-wma", "DLNA.ORG_PN=WMABASE;DLNA.ORG_OP=01;" + kStream + kVendor},
        {"audio/l16", "DLNA.ORG_PN=LPCM;DLNA.ORG_OP=01;" + kStream + kVendor},
        {"audio/vnd.dlna.adts", "DLNA.ORG_PN=AAC_ADTS_320;DLNA.ORG_OP=01;" + kStream + kVendor},
        {"audio/x-wav", "DLNA.ORG_PN=WAV;DLNA.ORG_OP=01;" + kStream},
        {"video/avi", "DLNA.ORG_PN=AVI;DLNA.ORG_OP=01;" + kStream},
        {"video/mp4", "DLNA.ORG_PN=AVC_MP4_BL_CIF15_AAC_520;DLNA.ORG_OP=01;" + kStream + kVendor},
        {"video/mpeg", "DLNA.ORG_PN=MPEG_PS_NTSC;DLNA.ORG_OP=01;" + kStream + kVendor},
        {"video/x-ms-wmv", "DLNA.ORG_PN=WMVHIGH_FULL;DLNA.ORG_OP=01;" + kStream + kVendor},
        {"video/vnd.dlna.mpeg-tts", "DLNA.ORG_PN=AVC_TS_JP_AAC_T;DLNA.ORG_OP=10;DLNA.ORG_CI=0;DLNA.ORG_FLAGS="
                                    "01710000000000000000000000000000"},
        {"video/vnd.dlna.mpeg-tts", "DLNA.ORG_PN=AVC_TS_HD_50_AC3;" + kTv +
                                        "=AVC_TS_HD_50_AC3;DLNA.ORG_FLAGS=8d700000000000000000000000000000"},
        {"video/vnd.dlna.mpeg-tts",
         "DLNA.ORG_PN=AVC_TS_HD_50_AC3;" + kTv + "=AVC_TS_HD_50_AC3;" + kStream + kVendor},
        {"video/x-ms-asf", "DLNA.ORG_OP=01;DLNA.ORG_CI=0"},
        {"video/mov", "DLNA.ORG_OP=01;" + kStream},
        {"video/quicktime", "DLNA.ORG_OP=01;" + kStream},
        {"video/x-m4v", "DLNA.ORG_OP=01;" + kStream},
    };
    return rows;
}

TEST(ProtocolInfo, DlnaFieldsByMime)
{
    // The index is zero-based, so i values 17 and 18 are the second and third
    // video/vnd.dlna.mpeg-tts rows, and index 16 is the first.
    for (size_t i = 0; i < Table().size(); ++i) {
        const Row &row = Table()[i];
        // Rows 18 and 19 share row 17's type; a lookup always finds row 17.
        const Row &found = (i == 17 || i == 18) ? Table()[16] : row;
        EXPECT_EQ(GetDlnaFieldsFromMime(row.mime.c_str()), found.fields) << row.mime;
    }
    struct Case {
        const char *mime;
        // A null here stands for the image/jpeg fields of row index 1; "*" is the answer for a
        // type that has no row.
        const char *fields;
    } cases[] = {
        {"IMAGE/JPEG", nullptr}, // same as image/jpeg
        {"image/jpg", "*"},      {"", "*"}, {nullptr, "*"}, {"image/jpeg ", "*"}, {"text/html", "*"},
    };
    // Case is ignored, but nothing else is: the alias image/jpg and a trailing space both miss the
    // table and give "*", as do empty and null input.
    for (const Case &c : cases) {
        std::string expected = c.fields ? c.fields : Table()[1].fields;
        EXPECT_EQ(GetDlnaFieldsFromMime(c.mime), expected) << (c.mime ? c.mime : "(null)");
    }
}

// From a path to the profile: the deliberate MIME choices decide it.
TEST(ProtocolInfo, PathToProfile)
{
    struct Case {
        const char *path;
        // Expected start of the fields. The closing ";" makes the profile name match in full, not
        // just as the beginning of a longer one.
        const char *profile;
    } cases[] = {
        {"clip.avi", "DLNA.ORG_PN=MPEG_PS_NTSC;"},  {"clip.divx", "DLNA.ORG_PN=AVI;"},
        {"photo.jp2", "DLNA.ORG_PN=JPEG_LRG;"},     {"MOVIE.MOV", "DLNA.ORG_PN=AVC_MP4_BL_CIF15_AAC_520;"},
        {"a.m2ts", "DLNA.ORG_PN=AVC_TS_JP_AAC_T;"}, {"page.xml", "*"},
    };
    for (const Case &c : cases) {
        std::string fields = GetDlnaFieldsFromMime(MediaItem::GetMimeType(c.path));
        // rfind with position 0 can match only at the start, so 0 means the prefix is there and
        // npos means it is not.
        EXPECT_EQ(fields.rfind(c.profile, 0), 0u) << c.path << " -> " << fields;
    }
}

TEST(ProtocolInfo, BuilderKeepsMimeAsGiven)
{
    struct Case {
        const char *mime;
        int transport;
        // Null has two meanings: with a non-empty MIME type the expected string is built from the
        // image/png row, and with an empty or null one the builder must return null.
        const char *expected;
    } cases[] = {
        {"image/png", 1, nullptr},
        {"Image/PNG", 0, nullptr},
        {"application/x-thing", 1, "http-get:*:application/x-thing:*"},
        {"video/x-ms-asf", 2, "*:*:video/x-ms-asf:DLNA.ORG_OP=01;DLNA.ORG_CI=0"},
        {"", 1, nullptr},
        {nullptr, 1, nullptr},
    };
    // Transport 1 gives "http-get", while 0 and 2 give "*". Image/PNG with 0 thus expects
    // "*:*:Image/PNG:" plus the image/png fields: the lookup ignores case, yet the caller's
    // spelling stays in the result.
    for (const Case &c : cases) {
        char *info = GetProtocolInfoFromMime(c.mime, c.transport);
        std::string expected;
        if (c.expected)
            expected = c.expected;
        else if (c.mime && *c.mime)
            expected =
                std::string(c.transport == 1 ? "http-get:*:" : "*:*:") + c.mime + ":" + Table()[3].fields;
        if (expected.empty()) {
            EXPECT_EQ(info, nullptr);
        } else {
            // Must be fatal, because building a std::string from a null pointer on the next check
            // is undefined behaviour.
            ASSERT_NE(info, nullptr) << c.mime;
            EXPECT_EQ(std::string(info), expected);
        }
        // The caller owns the returned buffer and releases it through the same memory API; the
        // empty and null cases pass null here.
        MMemFree(M_DEFAULT_MEMORY_CONTEXT, info);
    }
}

TEST(ProtocolInfo, SourceListHasEveryRowInOrder)
{
    UString out;
    out.Construct("");
    ASSERT_EQ(GetSourceProtocolInfo(out), 0);
    std::string expected;
    for (const Row &row : Table()) {
        if (!expected.empty())
            expected += ",";
        // Uses each row's own fields, so all three video/vnd.dlna.mpeg-tts variants must appear
        // here, although a lookup by MIME type reaches just the first.
        expected += "http-get:*:" + row.mime + ":" + row.fields;
    }
    EXPECT_EQ(std::string(out.c_str()), expected);
    std::string list = out.c_str();
    // 23 entries give 22 separators. The fixed number also fails if the table and the list both
    // gain a row, or if a field contains a comma, which the comparison above would accept.
    EXPECT_EQ(std::count(list.begin(), list.end(), ','), 22);
    EXPECT_EQ(list.find(' '), std::string::npos);
    EXPECT_NE(list.back(), ',');
}

} // namespace
