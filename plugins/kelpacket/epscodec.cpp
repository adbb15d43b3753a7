// EPS writer of kelPacket (format 12): an Encapsulated PostScript file whose
// picture is drawn by "image" (grey) or "colorimage" (24-bit) from
// hexadecimal data, one point per pixel.
#include "kelpacket.h"
#include "plugcommon.h"

#include <cstdio>
#include <utility>

namespace kel
{
namespace
{

const FormatRecord kRecord = {PLUG_FORMAT_EPS, 0, 0, 1, 0, 0, 0, 0, u"Photoshop EPS(*.EPS)", u"*.EPS"};
const PlugWriteFormat kWriteFormats[] = {{2, 24}, {16, 8}};

// Must stay even, because digits are added in pairs and WriteRows tests for exactly this count. A
// full line is 60 digits plus CR and LF, 62 bytes, which fits the 92 bytes of line.
constexpr int32_t kDigitsPerLine = 60;
constexpr int64_t kMaxPixels = 900000000;

// The table has to remain the first member: the host only holds a pointer to it, and self() casts
// that pointer straight back to the codec.
struct EpsCodec {
    PlugStruct table;
    PlugStream *stream;
    ImageInfo info;
    char *line;      // 92 bytes
    int32_t waiting; // digits in line
    // Becomes true once the header has been sent and line is allocated. WriteRows refuses to work
    // before that, and Close then has no digits to flush.
    bool started;
};

EpsCodec *self(PlugStruct *p)
{
    return reinterpret_cast<EpsCodec *>(p);
}

int32_t GetWriteFormats(int32_t maximum, PlugWriteFormat *formats)
{
    return copyWriteFormats(maximum, formats, kWriteFormats, 2);
}

int32_t BeginWrite(PlugStruct *p, const WriteImageInfo *in, RowRequest *request)
{
    EpsCodec *c = self(p);
    if (!in || in->size < int32_t(offsetof(WriteImageInfo, planeCount)))
        return 0;
    // Only the two formats it writes: any other depth would be taken as
    // grey bytes and misread the caller's rows.
    if (in->bits != 8 && in->bits != 24)
        return 0;
    c->info.width = in->width;
    c->info.height = in->height;
    c->info.colourType = in->colourType;
    c->info.bits = in->bits;
    // The request record is optional and is filled only when the caller's copy is large enough to
    // hold all of its fields.
    if (request && request->size >= int32_t(sizeof(RowRequest))) {
        request->requestFieldA = request->requestFieldB = request->requestFieldC = 0;
        request->requestFieldD = request->requestFieldE = 1;
        request->rowOrder = 1;
        request->rowBytes = 0;
    }
    return 1;
}

// The text goes through %s, so the percent signs of PostScript comments come out unchanged.
// Callers pass at most 95 characters, which leaves room in the buffer for CR, LF and the final
// zero.
bool writeLine(EpsCodec *c, const char *text)
{
    char buffer[128];
    int n = std::snprintf(buffer, sizeof buffer, "%s\r\n", text);
    return writeAll(c->stream, buffer, n);
}

int32_t WriteImageHeader(PlugStruct *p)
{
    EpsCodec *c = self(p);
    const int32_t w = c->info.width, h = c->info.height;
    // The product is taken in 64 bits: 65536 by 65536 would wrap to 0 in 32 bits and slip under
    // the limit.
    if (w <= 0 || h <= 0 || int64_t(w) * h > kMaxPixels)
        return 0;
    const bool colour = c->info.bits == 24;
    char text[96];
    writeLine(c, "%!PS-Adobe-3.0 EPSF-3.0");
    writeLine(c, "%%Creator: Nerith Lumenforger Version 2.0");
    writeLine(c, "%%Pages: 1");
    // Here the text is itself a format string, so each percent sign that should reach the file is
    // doubled.
    std::snprintf(text, sizeof text, "%%%%BoundingBox: 0 0 %d %d", w, h);
    writeLine(c, text);
    if (colour)
        writeLine(c, "%%LanguageLevel: 2");
    writeLine(c, "%%EndComments");
    writeLine(c, "%%EndProlog");
    writeLine(c, "%%Page: 1 1");
    std::snprintf(text, sizeof text, "/picstr %d string def", 192);
    writeLine(c, text);
    writeLine(c, "gsave");
    std::snprintf(text, sizeof text, "/cols %d def", w);
    writeLine(c, text);
    std::snprintf(text, sizeof text, "/rows %d def", h);
    writeLine(c, text);
    // This leaves 1 twice on the stack, since 72 * 65536 is 4718592. The next line turns the pair
    // into cols and rows for scale, so a 200 by 100 picture covers 200 by 100 points, the same as
    // its BoundingBox.
    writeLine(c, "72 65536 mul 4718592 div dup");
    writeLine(c, "cols mul exch rows mul scale");
    std::snprintf(text, sizeof text, "cols rows %d", 8);
    writeLine(c, text);
    // The negative rows entry flips the y axis, so the first row of data is drawn at the top.
    writeLine(c, "[cols 0 0 rows neg 0 rows]");
    // readhexstring skips characters that are not hex digits, so the line breaks may fall
    // anywhere. The pop drops its boolean result and leaves the string for the image operator.
    writeLine(c, "{ currentfile picstr readhexstring pop }");
    if (colour) {
        // False says that one data source carries all components, and 3 is their number, so the
        // samples follow each other as red, green, blue.
        writeLine(c, "false 3");
        writeLine(c, "colorimage");
    } else {
        writeLine(c, "image");
    }
    c->line = static_cast<char *>(PlugHeapAllocZero(92));
    c->waiting = 0;
    c->started = c->line != nullptr;
    return c->started ? 1 : 0;
}

int32_t WriteRows(PlugStruct *p, int32_t count, uint8_t **planes, int32_t stride)
{
    static const char kDigits[] = "0123456789ABCDEF";
    EpsCodec *c = self(p);
    if (!c->started || !planes || !planes[0] || count <= 0)
        return 0;
    const int32_t bytesPerPixel = c->info.bits / 8;
    const int64_t rowBytes = int64_t(c->info.width) * bytesPerPixel;
    for (int32_t r = 0; r < count; ++r) {
        // Rows are taken one by one at the caller's stride, so that a host
        // whose rows are padded is read correctly.
        uint8_t *row = planes[0] + int64_t(stride) * r;
        // Swaps the outer two bytes of each pixel to get red first. This happens in the caller's
        // own buffer, which keeps the new order afterwards.
        if (bytesPerPixel == 3)
            for (int64_t x = 0; x < rowBytes; x += 3)
                std::swap(row[x], row[x + 2]);
        // The high digit comes first, so 0xA7 becomes "A7". Lines are independent of rows: waiting
        // carries over between rows and calls, and a grey picture 10 pixels wide fills one line
        // with every three rows.
        for (int64_t i = 0; i < rowBytes; ++i) {
            c->line[c->waiting++] = kDigits[row[i] >> 4];
            c->line[c->waiting++] = kDigits[row[i] & 15];
            if (c->waiting == kDigitsPerLine) {
                c->line[c->waiting++] = '\r';
                c->line[c->waiting++] = '\n';
                bool ok = writeAll(c->stream, c->line, c->waiting);
                c->waiting = 0;
                if (!ok)
                    return 0;
            }
        }
    }
    return count;
}

void Close(PlugStruct *p)
{
    EpsCodec *c = self(p);
    // Sends the last, shorter line. At most 58 digits can be waiting here, because WriteRows
    // empties the line as soon as it holds 60.
    if (c->started && c->waiting > 0) {
        c->line[c->waiting++] = '\r';
        c->line[c->waiting++] = '\n';
        writeAll(c->stream, c->line, c->waiting);
    }
    PlugHeapFree(c->line);
    deleteCodec(c);
}

} // namespace

int32_t epsGetPlugInfo(PlugInfo *record)
{
    return copyPlugInfo(record, kRecord);
}

PlugStruct *epsGetPlugStruct(PlugStream *stream, int32_t forWrite, int32_t formatId)
{
    // This format can only be written, so a request for reading gets no codec. A formatId of 0 is
    // accepted as well as the format's own number.
    if (!stream || !forWrite || (formatId != 0 && formatId != PLUG_FORMAT_EPS))
        return nullptr;
    EpsCodec *c = newCodec<EpsCodec>();
    if (!c)
        return nullptr;
    c->stream = stream;
    PlugStruct &t = c->table;
    t.BeginWrite = BeginWrite;
    t.SetFrameInfo = fixedAnswer<1>;
    t.SetImageProperty = fixedAnswer<1>;
    t.SetFrameProperty = fixedAnswer<1>;
    t.WriteImageHeader = WriteImageHeader;
    t.WriteRows = WriteRows;
    t.Close = Close;
    t.GetLastError = fixedAnswer<PLUG_ERR_FAILED>;
    t.GetWriteFormats = GetWriteFormats;
    return &c->table;
}

} // namespace kel
