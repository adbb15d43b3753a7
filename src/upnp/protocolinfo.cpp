/*
 * Builds protocol-info strings from one constant table that pairs a lower-case MIME type with its
 * DLNA parameters. A look-up by MIME type stops at the first equal row and also supplies the last
 * field of the single-string builder, while the Source list walks all rows, repeated types
 * included. Pointers from the look-up lead to constant text and must not be freed; the single
 * string is allocated and belongs to the caller.
 */
#include "upnp/protocolinfo.h"

#include <cstring>
#include <string>

#include "baseutility/upnpresult.h"
#include "runtime/mmemory.h"

namespace
{

// These are string literals so that the compiler joins them with their neighbours in a row; the
// table then needs no formatting at run time.
#define DLNA_FLAGS_IMAGE "00d00000000000000000000000000000"
#define DLNA_FLAGS_STREAM "01500000000000000000000000000000"
#define DLNA_FLAGS_TTS "01710000000000000000000000000000"
#define DLNA_FLAGS_HD "8d700000000000000000000000000000"
// Begins with ';' because it follows the flags value directly.
#define DLNA_VENDOR ";" DLNA_VENDOR_SPEC_PARAM "=FOO"

// fields is the text behind the third ':' of a protocol-info string, without that ':'.
struct DlnaRow {
    const char *mime;
    const char *fields;
};

// Searched in order; the first equal MIME type wins, so the two HD rows
// behind the first MPEG-TS row are reached only by the Source list.
const DlnaRow kDlnaTable[] = {
    {"image/gif", "DLNA.ORG_PN=GIF_LRG;DLNA.ORG_OP=01;DLNA.ORG_FLAGS=" DLNA_FLAGS_IMAGE DLNA_VENDOR},
    {"image/jpeg", "DLNA.ORG_PN=JPEG_SM;DLNA.ORG_OP=01;DLNA.ORG_FLAGS=" DLNA_FLAGS_IMAGE DLNA_VENDOR},
    {"image/jp2", "DLNA.ORG_PN=JPEG_LRG;DLNA.ORG_OP=01;DLNA.ORG_FLAGS=" DLNA_FLAGS_IMAGE DLNA_VENDOR},
    {"image/png", "DLNA.ORG_PN=PNG_LRG;DLNA.ORG_OP=01;DLNA.ORG_FLAGS=" DLNA_FLAGS_IMAGE DLNA_VENDOR},
    {"image/bmp", "DLNA.ORG_PN=BMP_LRG;DLNA.ORG_OP=01;DLNA.ORG_FLAGS=" DLNA_FLAGS_IMAGE},
    {"image/tiff", "DLNA.ORG_PN=TIFF_LRG;DLNA.ORG_OP=01;DLNA.ORG_FLAGS=" DLNA_FLAGS_IMAGE},
    {"audio/mpeg", "DLNA.ORG_PN=MP3;DLNA.ORG_OP=01;DLNA.ORG_FLAGS=" DLNA_FLAGS_STREAM DLNA_VENDOR},
    {"audio/mp4", "DLNA.ORG_PN=AAC_ISO_320;DLNA.ORG_OP=01;DLNA.ORG_FLAGS=" DLNA_FLAGS_STREAM DLNA_VENDOR},
    {"audio/x-ms-wma", "DLNA.ORG_PN=WMABASE;DLNA.ORG_OP=01;DLNA.ORG_FLAGS=" DLNA_FLAGS_STREAM DLNA_VENDOR},
    {"audio/l16", "DLNA.ORG_PN=LPCM;DLNA.ORG_OP=01;DLNA.ORG_FLAGS=" DLNA_FLAGS_STREAM DLNA_VENDOR},
    {"audio/vnd.dlna.adts",
     "DLNA.ORG_PN=AAC_ADTS_320;DLNA.ORG_OP=01;DLNA.ORG_FLAGS=" DLNA_FLAGS_STREAM DLNA_VENDOR},
    {"audio/x-wav", "DLNA.ORG_PN=WAV;DLNA.ORG_OP=01;DLNA.ORG_FLAGS=" DLNA_FLAGS_STREAM},
    {"video/avi", "DLNA.ORG_PN=AVI;DLNA.ORG_OP=01;DLNA.ORG_FLAGS=" DLNA_FLAGS_STREAM},
    {"video/mp4",
     "DLNA.ORG_PN=AVC_MP4_BL_CIF15_AAC_520;DLNA.ORG_OP=01;DLNA.ORG_FLAGS=" DLNA_FLAGS_STREAM DLNA_VENDOR},
    {"video/mpeg", "DLNA.ORG_PN=MPEG_PS_NTSC;DLNA.ORG_OP=01;DLNA.ORG_FLAGS=" DLNA_FLAGS_STREAM DLNA_VENDOR},
    {"video/x-ms-wmv",
     "DLNA.ORG_PN=WMVHIGH_FULL;DLNA.ORG_OP=01;DLNA.ORG_FLAGS=" DLNA_FLAGS_STREAM DLNA_VENDOR},
    {"video/vnd.dlna.mpeg-tts",
     "DLNA.ORG_PN=AVC_TS_JP_AAC_T;DLNA.ORG_OP=10;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=" DLNA_FLAGS_TTS},
    {"video/vnd.dlna.mpeg-tts",
     "DLNA.ORG_PN=AVC_TS_HD_50_AC3;" DLNA_TV_PROFILE_PARAM "=AVC_TS_HD_50_AC3;DLNA.ORG_FLAGS=" DLNA_FLAGS_HD},
    {"video/vnd.dlna.mpeg-tts", "DLNA.ORG_PN=AVC_TS_HD_50_AC3;" DLNA_TV_PROFILE_PARAM
                                "=AVC_TS_HD_50_AC3;DLNA.ORG_FLAGS=" DLNA_FLAGS_STREAM DLNA_VENDOR},
    {"video/x-ms-asf", "DLNA.ORG_OP=01;DLNA.ORG_CI=0"},
    {"video/mov", "DLNA.ORG_OP=01;DLNA.ORG_FLAGS=" DLNA_FLAGS_STREAM},
    {"video/quicktime", "DLNA.ORG_OP=01;DLNA.ORG_FLAGS=" DLNA_FLAGS_STREAM},
    {"video/x-m4v", "DLNA.ORG_OP=01;DLNA.ORG_FLAGS=" DLNA_FLAGS_STREAM},
};

// Stops the build when a row is added or dropped, as a reminder that the Source list changes with
// the table.
static_assert(sizeof kDlnaTable / sizeof kDlnaTable[0] == 23, "the Source list has 23 entries");

const char kNoFields[] = "*";

// The table holds lower-case types; the MIME type is compared with its
// ASCII capitals lowered.
bool EqualsLowered(const char *mime, const char *lower)
{
    for (; *mime && *lower; ++mime, ++lower) {
        if (CharToLower(*mime) != *lower)
            return false;
    }
    // Both texts must end together: "audio/mp" against "audio/mpeg" compares the end with 'e' and
    // fails.
    return *mime == *lower;
}

} // namespace

const char *GetDlnaFieldsFromMime(const char *mime)
{
    if (!mime)
        return kNoFields;
    for (const DlnaRow &row : kDlnaTable) {
        if (EqualsLowered(mime, row.mime))
            return row.fields;
    }
    return kNoFields;
}

char *GetProtocolInfoFromMime(const char *mime, int transportFlag)
{
    if (!mime || !*mime)
        return nullptr;
    const char *transport = transportFlag == 1 ? "http-get:*:" : "*:*:";
    const char *fields = GetDlnaFieldsFromMime(mime);
    // Counts the same four parts that the loop below copies, so both must change together. Flag 1
    // with "text/plain" gives "http-get:*:text/plain:*": 11 + 10 + 1 + 1 = 23 bytes, and one more
    // is allocated for the end.
    size_t length = std::strlen(transport) + std::strlen(mime) + 1 + std::strlen(fields);
    auto *text = static_cast<char *>(MMemAlloc(M_DEFAULT_MEMORY_CONTEXT, length + 1));
    if (!text)
        return nullptr;
    char *p = text;
    for (const char *part : {transport, mime, ":", fields}) {
        size_t n = std::strlen(part);
        std::memcpy(p, part, n);
        p += n;
    }
    *p = 0;
    return text;
}

int GetSourceProtocolInfo(UString &out)
{
    std::string list;
    for (const DlnaRow &row : kDlnaTable) {
        // The test looks at the local list and not at out, which may hold text already; a comma
        // would otherwise precede the first entry.
        if (!list.empty())
            list.push_back(',');
        list.append("http-get:*:").append(row.mime).append(":").append(row.fields);
    }
    return out.Append(list.c_str()) == 0 ? 0 : UPNP_E_GENERAL;
}
