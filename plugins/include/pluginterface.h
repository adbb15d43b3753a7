/*
 * The interface between the imaging host (platform/imaging) and the
 * image-format plug-in modules (libkelPacket.so, libkelPsd.so, libkelMpf.so,
 * libkelPcd.so).
 *
 * Host and plug-ins are built apart, so every record here has a fixed 64-bit
 * layout guarded by static asserts below.  Every record starts with its own
 * size; the side that fills a record copies no more than the smaller of the
 * size the caller put in it and its own size, so that an older or newer peer
 * never writes past the caller's buffer.  Wherever a record holds a pointer
 * (PlugStream, the codec table, WriteImageInfo.options, TextLayerInfo.text)
 * the pointer takes 8 bytes and is 8-aligned, which moves the fields after it.
 *
 * Texts are UTF-16 (char16_t), zero-terminated, in fixed arrays of 260.
 *
 * The shared pieces at the end (the plug-in heap routines and the SubStream
 * adapter) live in velto_imaging, which every plug-in module links.
 */
#ifndef VELTO_PLUGINTERFACE_H
#define VELTO_PLUGINTERFACE_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
#define PLUG_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
extern "C" {
#else
#define PLUG_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#if defined(__GNUC__)
#define PLUG_EXPORT __attribute__((visibility("default")))
#else
#define PLUG_EXPORT
#endif

#define PLUG_TEXT_CHARS 260

/* Format identifiers (PlugFormatId).  0 in GetPlugStruct means "any". */
enum PlugFormatId {
    PLUG_FORMAT_ANY = 0,
    PLUG_FORMAT_GIF = 4,
    PLUG_FORMAT_PCX = 5,
    PLUG_FORMAT_PNG = 6,
    PLUG_FORMAT_TGA = 7,
    PLUG_FORMAT_LYR = 8,
    PLUG_FORMAT_PSD = 9,
    PLUG_FORMAT_PCD = 11,
    PLUG_FORMAT_EPS = 12,
    PLUG_FORMAT_EMFWMF = 13,
    PLUG_FORMAT_MPO = 18
};

/* Error codes (PlugError) kept in a codec object, reported by GetLastError. */
enum PlugError {
    PLUG_ERR_NOMEM = -11,
    PLUG_ERR_FAILED = -60,
    PLUG_ERR_READ = -70,
    PLUG_ERR_WRITE = -71,
    PLUG_ERR_UNKNOWN = -82
};

/* Image and layer property ids. */
enum PlugPropertyId {
    PROP_XRESOLUTION = 14001,
    PROP_YRESOLUTION = 14002,
    PROP_LAYER_FLAG0 = -107,
    PROP_LAYER_FLAG2 = -115,
    PROP_TEXT_LAYER = -117,
    /* Multi-picture index, reported by the host's JPEG reader. */
    PROP_MPF_VERSION = 12401,    /* int32 */
    PROP_MPF_COUNT = 12402,      /* int32: number of entries */
    PROP_MPF_ENTRIES = 12403,    /* count x 16 bytes, as stored in the index */
    PROP_MPF_BYTEORDER = 14007,  /* two int32: big-endian flag, base position */
    PROP_MPF_FRAME_ENTRY = 14008 /* 16 bytes: the current frame's entry */
};

/* Colour types of ImageInfo, FrameInfo and WriteImageInfo. */
enum PlugColourType {
    PLUG_COLOUR_PLANAR_RGB = 1,  /* one plane per channel: 0 red, 1 green, 2 blue */
    PLUG_COLOUR_INTERLEAVED = 2, /* bytes blue, green, red (and a fourth at 32 bits) */
    PLUG_COLOUR_INDEXED = 8,
    PLUG_COLOUR_GREY = 16
};

/* Handle of a movable block of the platform heap (kelHeapAlloc). */
typedef struct KelHeapBlock *KelHandle;

/* ---------------------------------------------------------------- PlugInfo */

typedef struct PlugInfo {
    int32_t size; /* caller: size of its buffer; 1080 in the plug-in's record */
    int32_t version;
    int32_t formatId;
    int32_t flagA;
    int32_t canRead;
    int32_t canWrite;
    int32_t flagB;
    int32_t flagC;
    int32_t countD;
    int32_t countE;
    char16_t description[PLUG_TEXT_CHARS];
    char16_t filter[PLUG_TEXT_CHARS];
} PlugInfo;

/* -------------------------------------------------------------- PlugStream */

typedef struct PlugStream PlugStream;
struct PlugStream {
    /* bytes read, or a short count at the end / on failure */
    int32_t (*read)(PlugStream *stream, void *buffer, int32_t count);
    /* bytes written */
    int32_t (*write)(PlugStream *stream, const void *buffer, int32_t count);
    /* origin 0 start, 1 current, 2 end; the new position from the start, or
     * a negative value when the seek failed */
    int64_t (*seek)(PlugStream *stream, int64_t offset, int32_t origin);
    /* nonzero after writing the file's path (PLUG_TEXT_CHARS); may be null */
    int32_t (*getPath)(PlugStream *stream, char16_t *buffer);
    /* data private to the host follows */
};

/* --------------------------------------------------------------- ImageInfo */

typedef struct ImageInfo {
    int32_t size; /* 1088 */
    int32_t formatId;
    int32_t layerCount;
    int32_t rowOrder; /* 1 top-down, 2 bottom-up, 0 not stated */
    int32_t formatFlag;
    int32_t colourType;
    int32_t bits;
    int32_t planeCount;
    int32_t hasPalette;
    int32_t paletteCount;
    int32_t reserved40;      /* PSD: transparent colour index */
    uint8_t palette[256][4]; /* blue, green, red, 0 */
    int32_t width;
    int32_t height;
    int32_t reserved1076; /* the MPO reader puts the request "MPF\0" here */
    int32_t codingKind;
    int32_t reserved1084;
} ImageInfo;

/* --------------------------------------------------------------- FrameInfo */

typedef struct FrameInfo {
    int32_t size;      /* 1604 */
    int32_t layerKind; /* 1 raster, 3 text layer */
    int32_t planeCount;
    int32_t hasAlpha;
    int32_t hasPalette;
    int32_t paletteCount;
    int32_t reserved24;
    uint8_t palette[256][4];
    int32_t left;
    int32_t top;
    int32_t right;  /* exclusive */
    int32_t bottom; /* exclusive */
    int32_t bytesPerRow;
    int32_t rowOrder;
    int32_t visible;
    int32_t opacity; /* 0..255 */
    char16_t name[PLUG_TEXT_CHARS];
} FrameInfo;

/* ---------------------------------------------------------- WriteOptions */

typedef struct WriteOptions {
    int32_t size; /* 12 */
    int32_t option1;
    int32_t option2;
} WriteOptions;

/* ---------------------------------------------------------- WriteImageInfo */

typedef struct WriteImageInfo {
    int32_t size; /* 1080 on 64-bit */
    int32_t formatId;
    int32_t layerCount;
    int32_t colourType;
    int32_t bits;
    int32_t hasPalette;
    int32_t paletteCount;
    int32_t reserved28;
    uint8_t palette[256][4];
    int32_t width;
    int32_t height;
    int32_t planeCount;
    int32_t padding1068;   /* keeps the pointer 8-aligned */
    WriteOptions *options; /* may be null */
} WriteImageInfo;

/* -------------------------------------------------------------- RowRequest */

typedef struct RowRequest {
    int32_t size; /* 32 */
    int32_t requestFieldA;
    int32_t requestFieldB;
    int32_t requestFieldC;
    int32_t requestFieldD;
    int32_t rowOrder; /* order in which the writer wants the rows */
    int32_t requestFieldE;
    int32_t rowBytes; /* row buffer size the writer asks for */
} RowRequest;

/* ----------------------------------------------------------- TextLayerInfo */

/* The 92-byte logical-font description. */
typedef struct PlugLogFont {
    int32_t height;
    int32_t width;
    int32_t escapement;
    int32_t orientation;
    int32_t weight; /* 400 normal, 700 bold */
    uint8_t italic;
    uint8_t underline;
    uint8_t strikeOut;
    uint8_t charSet;
    uint8_t outPrecision;
    uint8_t clipPrecision;
    uint8_t quality;
    uint8_t pitchAndFamily;
    char16_t faceName[32];
} PlugLogFont;

typedef struct TextLayerInfo {
    PlugLogFont font;
    int32_t padding92; /* keeps the handle 8-aligned */
    KelHandle text;    /* heap block with the UTF-16 text, zero-terminated */
    int32_t textLength;
    int32_t fillColour; /* 0x00BBGGRR */
    double fontSize;
    int32_t justification;
    int32_t textFlag;
    int32_t textValueA;
    int32_t textValueB;
    int32_t textBox[6];
    int32_t textValueC;
    int32_t textValueD;
    double textMatrix[6]; /* xx, xy, yx, yy, tx, ty */
} TextLayerInfo;

/* ------------------------------------------------------------- PlugStruct */

typedef struct PlugWriteFormat {
    int32_t colourType;
    int32_t bits;
} PlugWriteFormat;

/* Called once per property; the LYR reader returns what the callback returns. */
typedef int32_t (*PlugPropertyCallback)(int32_t id, int32_t size, const void *value, void *user);

typedef struct PlugStruct PlugStruct;
struct PlugStruct {
    int32_t (*ReadImageInfo)(PlugStruct *self, ImageInfo *info);                                /* 0 */
    void *Reserved1;                                                                            /* 1 */
    int32_t (*EnumImageProperties)(PlugStruct *self, PlugPropertyCallback cb, void *user);      /* 2 */
    int32_t (*EnumFrameProperties)(PlugStruct *self, PlugPropertyCallback cb, void *user);      /* 3 */
    int32_t (*ReadFrameInfo)(PlugStruct *self, FrameInfo *frame);                               /* 4 */
    int32_t (*BeginReadFrame)(PlugStruct *self, FrameInfo *frame);                              /* 5 */
    int32_t (*ReadRows)(PlugStruct *self, int32_t count, uint8_t **planes, int32_t stride);     /* 6 */
    void *Reserved7;                                                                            /* 7 */
    int32_t (*BeginWrite)(PlugStruct *self, const WriteImageInfo *info, RowRequest *request);   /* 8 */
    int32_t (*SetFrameInfo)(PlugStruct *self, const FrameInfo *frame, RowRequest *request);     /* 9 */
    int32_t (*SetImageProperty)(PlugStruct *self, int32_t id, const void *value, int32_t size); /* 10 */
    int32_t (*SetFrameProperty)(PlugStruct *self, int32_t id, const void *value, int32_t size); /* 11 */
    int32_t (*WriteImageHeader)(PlugStruct *self);                                              /* 12 */
    int32_t (*BeginWriteFrame)(PlugStruct *self);                                               /* 13 */
    /* The writer may change the caller's rows in place (GIF masks indices,
     * EPS swaps blue and red). */
    int32_t (*WriteRows)(PlugStruct *self, int32_t count, uint8_t **planes, int32_t stride); /* 14 */
    int32_t (*NextFrame)(PlugStruct *self);                                                  /* 15 */
    void (*Close)(PlugStruct *self);                                                         /* 16 */
    int32_t (*GetLastError)(PlugStruct *self);                                               /* 17 */
    int32_t (*GetWriteFormats)(int32_t maximum, PlugWriteFormat *formats);                   /* 18 */
    /* the codec's private state follows */
};

#define PLUG_SLOT_COUNT 19

/* The exports of every plug-in module: GetPlugInfo/GetPlugStruct, and in
 * libkelPacket.so also GetPlugInfo1..7/GetPlugStruct1..7. */
typedef int32_t (*GetPlugInfoFn)(PlugInfo *record);
typedef PlugStruct *(*GetPlugStructFn)(PlugStream *stream, int32_t forWrite, int32_t formatId);

/* --------------------------------------------------------------- SubStream */

/* A PlugStream over another stream, seen from a base offset.  Its getPath is
 * null and seek from the end answers 0 without moving, since a sub-stream has
 * no known end. */
typedef struct SubStream {
    PlugStream ops;
    PlugStream *parent;
    int64_t base;     /* the parent's position when the adapter was made */
    int64_t position; /* current absolute position in the parent */
} SubStream;

/* ------------------------------------------------- layout on 64-bit hosts */

#define PLUG_CHECK_FIELD(type, field, offset)                                                                \
    PLUG_STATIC_ASSERT(offsetof(type, field) == (offset), #type "." #field " moved")

PLUG_STATIC_ASSERT(sizeof(void *) == 8, "the plug-in records are laid out for 64-bit hosts");
PLUG_STATIC_ASSERT(sizeof(char16_t) == 2, "UTF-16 texts");

#define PLUG_INFO_SIZE 1080
PLUG_STATIC_ASSERT(sizeof(PlugInfo) == PLUG_INFO_SIZE, "PlugInfo size");
PLUG_CHECK_FIELD(PlugInfo, formatId, 8);
PLUG_CHECK_FIELD(PlugInfo, countE, 36);
PLUG_CHECK_FIELD(PlugInfo, description, 40);
PLUG_CHECK_FIELD(PlugInfo, filter, 560);

#define PLUG_STREAM_SIZE 32
PLUG_STATIC_ASSERT(sizeof(PlugStream) == PLUG_STREAM_SIZE, "PlugStream size");
PLUG_CHECK_FIELD(PlugStream, write, 8);
PLUG_CHECK_FIELD(PlugStream, seek, 16);
PLUG_CHECK_FIELD(PlugStream, getPath, 24);

#define PLUG_IMAGEINFO_SIZE 1088
PLUG_STATIC_ASSERT(sizeof(ImageInfo) == PLUG_IMAGEINFO_SIZE, "ImageInfo size");
PLUG_CHECK_FIELD(ImageInfo, reserved40, 40);
PLUG_CHECK_FIELD(ImageInfo, palette, 44);
PLUG_CHECK_FIELD(ImageInfo, width, 1068);
PLUG_CHECK_FIELD(ImageInfo, height, 1072);
PLUG_CHECK_FIELD(ImageInfo, reserved1076, 1076);
PLUG_CHECK_FIELD(ImageInfo, codingKind, 1080);

#define PLUG_FRAMEINFO_SIZE 1604
PLUG_STATIC_ASSERT(sizeof(FrameInfo) == PLUG_FRAMEINFO_SIZE, "FrameInfo size");
PLUG_CHECK_FIELD(FrameInfo, palette, 28);
PLUG_CHECK_FIELD(FrameInfo, left, 1052);
PLUG_CHECK_FIELD(FrameInfo, bytesPerRow, 1068);
PLUG_CHECK_FIELD(FrameInfo, opacity, 1080);
PLUG_CHECK_FIELD(FrameInfo, name, 1084);

#define PLUG_WRITEOPTIONS_SIZE 12
PLUG_STATIC_ASSERT(sizeof(WriteOptions) == PLUG_WRITEOPTIONS_SIZE, "WriteOptions size");
PLUG_CHECK_FIELD(WriteOptions, option2, 8);

/* 1072 on the 32-bit original: the options pointer moves from 1068 to 1072. */
#define PLUG_WRITEIMAGEINFO_SIZE 1080
PLUG_STATIC_ASSERT(sizeof(WriteImageInfo) == PLUG_WRITEIMAGEINFO_SIZE, "WriteImageInfo size");
PLUG_CHECK_FIELD(WriteImageInfo, palette, 32);
PLUG_CHECK_FIELD(WriteImageInfo, width, 1056);
PLUG_CHECK_FIELD(WriteImageInfo, planeCount, 1064);
PLUG_CHECK_FIELD(WriteImageInfo, options, 1072);

#define PLUG_ROWREQUEST_SIZE 32
PLUG_STATIC_ASSERT(sizeof(RowRequest) == PLUG_ROWREQUEST_SIZE, "RowRequest size");
PLUG_CHECK_FIELD(RowRequest, rowOrder, 20);
PLUG_CHECK_FIELD(RowRequest, rowBytes, 28);

#define PLUG_LOGFONT_SIZE 92
PLUG_STATIC_ASSERT(sizeof(PlugLogFont) == PLUG_LOGFONT_SIZE, "PlugLogFont size");
PLUG_CHECK_FIELD(PlugLogFont, italic, 20);
PLUG_CHECK_FIELD(PlugLogFont, faceName, 28);

/* 208 on the 32-bit original: the text handle moves from 92 to 96. */
#define PLUG_TEXTLAYERINFO_SIZE 216
PLUG_STATIC_ASSERT(sizeof(TextLayerInfo) == PLUG_TEXTLAYERINFO_SIZE, "TextLayerInfo size");
PLUG_CHECK_FIELD(TextLayerInfo, text, 96);
PLUG_CHECK_FIELD(TextLayerInfo, textLength, 104);
PLUG_CHECK_FIELD(TextLayerInfo, fillColour, 108);
PLUG_CHECK_FIELD(TextLayerInfo, fontSize, 112);
PLUG_CHECK_FIELD(TextLayerInfo, justification, 120);
PLUG_CHECK_FIELD(TextLayerInfo, textFlag, 124);
PLUG_CHECK_FIELD(TextLayerInfo, textValueA, 128);
PLUG_CHECK_FIELD(TextLayerInfo, textValueB, 132);
PLUG_CHECK_FIELD(TextLayerInfo, textBox, 136);
PLUG_CHECK_FIELD(TextLayerInfo, textValueC, 160);
PLUG_CHECK_FIELD(TextLayerInfo, textValueD, 164);
PLUG_CHECK_FIELD(TextLayerInfo, textMatrix, 168);

/* 19 slots of 8 bytes: slot n at n x 8. */
#define PLUG_STRUCT_SIZE 152
PLUG_STATIC_ASSERT(sizeof(PlugStruct) == PLUG_STRUCT_SIZE, "PlugStruct size");
PLUG_CHECK_FIELD(PlugStruct, ReadRows, 48);
PLUG_CHECK_FIELD(PlugStruct, BeginWrite, 64);
PLUG_CHECK_FIELD(PlugStruct, Close, 128);
PLUG_CHECK_FIELD(PlugStruct, GetWriteFormats, 144);

PLUG_STATIC_ASSERT(sizeof(SubStream) == 56, "SubStream size");
PLUG_CHECK_FIELD(SubStream, parent, 32);

/* ------------------------------------------------ shared plug-in routines */

/* Size-first copy: copies min(dst's size field, ownSize) bytes of src and
 * leaves that count in dst's size field, so the caller sees how many bytes
 * are valid.  Returns the bytes copied (0 for null or a size of 0). */
size_t PlugCopyRecord(void *dst, const void *src, size_t ownSize);

/* Heap routines: allocate takes a movable block of the platform heap, locks
 * it and keeps its handle in front of the returned address; free gives it
 * back.  PlugHeapAllocZero also clears the bytes. */
void *PlugHeapAlloc(size_t size);
void *PlugHeapAllocZero(size_t size);
void PlugHeapFree(void *address);

/* A sub-stream whose base is the parent's current position; null when the
 * heap fails or the parent cannot tell its position. */
SubStream *SubStreamCreate(PlugStream *parent);
void SubStreamFree(SubStream *stream);

/* Resolution conversions of the formats that store pixels per metre. */
static inline int32_t PlugDpiFromPpm(int32_t ppm)
{
    return (int32_t)(((int64_t)ppm * 100 + 1969) / 3937);
}
static inline int32_t PlugPpmFromDpi(int32_t dpi)
{
    return (int32_t)(((int64_t)dpi * 3937 + 50) / 100);
}

#ifdef __cplusplus
}
#endif

#endif
