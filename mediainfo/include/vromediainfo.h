/* Records and the operation table of libVroMediaInfo.so.
 *
 * This is the one declaration of everything that crosses the library's
 * boundary: a caller loads the module by absolute path, resolves CreateVroMI
 * and reaches every other operation through the table. All fields are native
 * width (pointers are 64-bit here); nothing in these records is written to a
 * file or the wire, so the compiler's natural layout is the contract. */
#ifndef VROMEDIAINFO_H
#define VROMEDIAINFO_H

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t MIResult;

#define MI_OK ((MIResult)0)
#define MI_S_FALSE ((MIResult)1)
#define MI_S_NOTHUMBNAIL ((MIResult)0x4001)
#define MI_E_NOTIMPL ((MIResult)0x80000001u)
#define MI_E_OUTOFMEMORY ((MIResult)0x80000002u)
#define MI_E_NODATA ((MIResult)0x80000003u)
#define MI_E_POINTER ((MIResult)0x80000005u)
#define MI_E_FAIL ((MIResult)0x80000008u)
#define MI_E_EXCEPTION ((MIResult)0x80000009u)

/* Output formats of MIThumbnail.format. */
#define MI_FORMAT_DEFAULT 0
#define MI_FORMAT_JPEG 1
#define MI_FORMAT_BMP 2

/* SetParam types. */
#define MI_PARAM_DECODER_LISTS 2

typedef struct MIThumbnail {
    int32_t width; /* in: wanted width, <= 0 asks for the natural size; out: the width made */
    int32_t height;
    int32_t format; /* 1 JPEG, 2 BMP, 0 default (written back) */
    int32_t size;   /* out: bytes in data */
    uint8_t *data;  /* out: a complete JPEG or BMP file, owned by the library */
    int32_t reserved;
} MIThumbnail;

/* A class identifier in its usual 16-byte form. */
typedef struct MIGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
} MIGuid;

typedef struct MIDecoderLists {
    int32_t exclusiveCount;
    MIGuid *exclusive;
    int32_t preferredCount;
    MIGuid *preferred;
    int32_t subordinateCount;
    MIGuid *subordinate;
} MIDecoderLists;

typedef struct MITextNode {
    char *text;
    struct MITextNode *next;
} MITextNode;

typedef struct MIExtraNode {
    void *data;
    struct MIExtraNode *next;
} MIExtraNode;

typedef struct MIVideoStream {
    int32_t id;
    int32_t codec;
    int32_t standard;
    int32_t profile;
    int32_t level;
    int32_t family;
    int32_t width;
    int32_t height;
    int32_t aspectX;
    int32_t aspectY;
    float frameRate;
    int32_t interlaced;
    int32_t fourcc;
    int32_t value69;
    int32_t value82;
    void *extra;
    struct MIVideoStream *next;
} MIVideoStream;

typedef struct MIAudioStream {
    int32_t id;
    int32_t codec;
    int32_t subFormat;
    int32_t profile;
    int32_t reserved;
    int32_t matroskaCodec;
    uint16_t channels;
    int32_t sampleRate;
    uint16_t value89;
    int32_t duration;
    int32_t bitRate;
    char *text148;
    void *extra;
    struct MIAudioStream *next;
} MIAudioStream;

typedef struct MISubtitleStream {
    int32_t id;
    int32_t format;
    int32_t reserved;
    int32_t matroskaCodec;
    int32_t value38;
    char *text124;
    void *extra;
    struct MISubtitleStream *next;
} MISubtitleStream;

typedef struct MIImageStream {
    int32_t id;
    int32_t format;
    int32_t reserved1;
    int32_t reserved2;
    int32_t width;
    int32_t height;
    int32_t value61;
    struct MIImageStream *next;
} MIImageStream;

typedef struct MIProgram {
    int32_t number; /* program number, -1 for a file without programs */
    char *text60;
    char *text63;
    MIExtraNode *reserved; /* always null; freed as a list when set */
    MIVideoStream *videos;
    MIAudioStream *audios;
    MISubtitleStream *subtitles;
    MIImageStream *images;
    int32_t drm;
    void *extra;
    struct MIProgram *next;
} MIProgram;

typedef struct MIMediaDetails {
    int32_t container; /* 0 to 14 */
    int64_t fileSize;
    int32_t duration; /* ms */
    int32_t bitRate;
    char *text119;
    char *text177;
    int64_t dateTime; /* seconds since 1970-01-01 UTC, 0 without a date; 64-bit so dates past 2038 survive */
    char *text163;
    MITextNode *textList131;
    MITextNode *textList197;
    MIProgram *programs;
    int32_t transportKind; /* 0 none, 1 BDAV zero time stamps, 2 BDAV with time stamps, 3 MPEG-TS */
    int32_t hdFlags;
} MIMediaDetails;

typedef struct MIHandleRec *MIHANDLE;
typedef struct IVroMediaInfo IVroMediaInfo;

/* Every operation takes the object first, as a pure interface would. */
typedef struct IVroMediaInfoVtbl {
    MIHANDLE (*Open)(IVroMediaInfo *self, const char16_t *path);
    MIResult (*GetMediaInfo)(IVroMediaInfo *self, MIHANDLE handle, MIMediaDetails *details,
                             MIThumbnail *thumbnail, uint32_t flags);
    MIResult (*FreeMediaInfo)(IVroMediaInfo *self, MIHANDLE handle, MIMediaDetails *details,
                              MIThumbnail *thumbnail);
    MIResult (*Reserved)(IVroMediaInfo *self, uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d);
    MIResult (*SetParam)(IVroMediaInfo *self, MIHANDLE handle, int32_t type, void *data, uintptr_t reserved);
    MIResult (*Close)(IVroMediaInfo *self, MIHANDLE handle);
    MIResult (*Release)(IVroMediaInfo *self);
} IVroMediaInfoVtbl;

struct IVroMediaInfo {
    const IVroMediaInfoVtbl *vtbl;
};

typedef MIResult (*PFN_CreateVroMI)(IVroMediaInfo **out);

/* The module's one export. */
MIResult CreateVroMI(IVroMediaInfo **out);

#ifdef __cplusplus
}
#endif

#endif /* VROMEDIAINFO_H */
