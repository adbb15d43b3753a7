// The host's image calls for embedded pictures: dispatch to the format's
// reader or writer and the argument checks that both share.
#include "hostimage.h"

#include <cstring>

// Checks the arguments of the host's image calls and passes them to the reader or writer that the
// format number selects. Reading runs from kelIOOpenImage through kelIOStartReadImage to
// kelIOReadRows, writing through the matching create, start and write calls, and kelIOCloseImage
// ends both. The two fill functions give readers one way to describe a picture: they build a
// complete zeroed record locally and copy it into the caller's.
void fillHostInfo(ImageInfo *info, int32_t width, int32_t height, int32_t channels, int32_t rowOrder)
{
    ImageInfo own;
    std::memset(&own, 0, sizeof own);
    own.size = sizeof own;
    own.rowOrder = rowOrder;
    own.colourType = channels == 1 ? PLUG_COLOUR_GREY : PLUG_COLOUR_INTERLEAVED;
    own.bits = channels * 8;
    own.planeCount = 1;
    own.width = width;
    own.height = height;
    PlugCopyRecord(info, &own, sizeof own);
}

void fillHostFrame(FrameInfo *frame, int32_t width, int32_t height, int32_t channels, int32_t rowOrder)
{
    FrameInfo own;
    // Fields not set below reach the caller as 0, among them the left and top edges.
    std::memset(&own, 0, sizeof own);
    own.size = sizeof own;
    own.layerKind = 1;
    own.planeCount = 1;
    own.right = width;
    own.bottom = height;
    // Rows have no padding: 101 pixels of 3 channels take 303 bytes.
    own.bytesPerRow = width * channels;
    own.rowOrder = rowOrder;
    own.visible = 1;
    own.opacity = 255;
    PlugCopyRecord(frame, &own, sizeof own);
}

KelIOImage *kelIOOpenImage(int32_t, PlugStream *stream, ImageInfo *info, int32_t hostFormat, int32_t *error)
{
    // A size below 4 is refused before any reader sees the record.
    if (!stream || !info || info->size < 4) {
        setHostError(error, PLUG_ERR_FAILED);
        return nullptr;
    }
    if (hostFormat == KEL_HOST_JPEG)
        return openJpegImage(stream, info, error);
    if (hostFormat == KEL_HOST_LOSSLESS)
        return openLosslessImage(stream, info, error);
    setHostError(error, PLUG_ERR_FAILED);
    return nullptr;
}

int32_t kelIOStartReadImage(KelIOImage *image, FrameInfo *frame)
{
    if (!image || !frame)
        return PLUG_ERR_FAILED;
    return image->startRead(frame);
}

int32_t kelIOReadRows(KelIOImage *image, int32_t count, uint8_t **planes, int32_t stride)
{
    // Only planes[0] is checked, since host pictures have one plane. Bad arguments give 0 rows,
    // not an error code.
    if (!image || !planes || !planes[0] || count <= 0)
        return 0;
    return image->readRows(count, planes, stride);
}

int32_t kelIOEnumImageInfo(KelIOImage *image, PlugPropertyCallback callback, void *context)
{
    // Returns 0 here, while a picture with nothing to report gives 1.
    if (!image || !callback)
        return 0;
    return image->enumInfo(callback, context);
}

KelIOImage *kelIOCreateImage(int32_t, PlugStream *stream, const WriteImageInfo *info, int32_t *error, int32_t)
{
    // The options pointer is the last field: a shorter record cannot name them.
    if (!stream || !info || info->size < int32_t(sizeof(WriteImageInfo))) {
        setHostError(error, PLUG_ERR_FAILED);
        return nullptr;
    }
    // Stays 0 unless colour type and bits match as a pair, so grey with 24 bits is refused below.
    int32_t channels = 0;
    if (info->colourType == PLUG_COLOUR_GREY && info->bits == 8)
        channels = 1;
    else if (info->colourType == PLUG_COLOUR_INTERLEAVED && info->bits == 24)
        channels = 3;
    // A plane count left at 0 passes as one plane.
    if (!channels || info->planeCount > 1 || info->width <= 0 || info->height <= 0) {
        setHostError(error, PLUG_ERR_FAILED);
        return nullptr;
    }
    const WriteOptions *options = info->options;
    // An option is read only if the record is long enough: 8 bytes cover option1, 12 also option2.
    // Otherwise the default stands.
    bool haveOption1 = options && options->size >= 8;
    bool haveOption2 = options && options->size >= 12;
    // The quality goes on unchecked; createJpegImage clamps it.
    if (info->formatId == KEL_HOST_JPEG)
        return createJpegImage(stream, info->width, info->height, channels,
                               haveOption1 ? options->option1 : 90, error);
    // Only option2 is passed on for this format, with 1 as the default.
    if (info->formatId == KEL_HOST_LOSSLESS)
        return createLosslessImage(stream, info->width, info->height, channels,
                                   haveOption2 ? options->option2 : 1, error);
    setHostError(error, PLUG_ERR_FAILED);
    return nullptr;
}

int32_t kelIOStartWriteImage(KelIOImage *image)
{
    return image ? image->startWrite() : PLUG_ERR_FAILED;
}

int32_t kelIOWriteRows(KelIOImage *image, int32_t count, uint8_t **planes, int32_t stride)
{
    if (!image || !planes || !planes[0] || count <= 0)
        return 0;
    return image->writeRows(count, planes, stride);
}

int32_t kelIOCloseImage(KelIOImage *image)
{
    if (!image)
        return 0;
    // finish has to run while the object exists. The image is freed even when finish fails, so the
    // caller must not use it again.
    int32_t result = image->finish();
    delete image;
    return result;
}
