// The EMF and WMF reader of kelPacket: metafiles written here record by
// record, played through the codec (and through the module's fourth pair as
// the host loads it), checked pixel by pixel where a record must have drawn.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "emfwmf.h"
#include "emfwmfplayer.h"
#include "moduletestsupport.h"

namespace
{

using pbt::Bytes;

// A Windows metafile: records of (function, 16-bit parameters).
class Wmf
{
public:
    // A record opens with its own length in 16-bit words, and the three words of that length and
    // the function count too. META_SELECTOBJECT with one parameter therefore states 3 + 1 = 4
    // words, or 8 bytes. The return of *this lets records be chained in playing order.
    Wmf &Rec(uint16_t function, std::vector<uint16_t> params)
    {
        Bytes r;
        r.le32(3 + static_cast<uint32_t>(params.size())).le16(function);
        for (uint16_t p : params)
            r.le16(p);
        records_.raw(r.b);
        return *this;
    }
    // Parameters as 16-bit words with a COLORREF (two words) at the front.
    static std::vector<uint16_t> Colour(uint32_t rgb)
    {
        // The low word goes first and red sits in the lowest byte, so 0x0000FF, which is red,
        // becomes {0x00FF, 0} and 0xFF0000, which is blue, becomes {0, 0x00FF}.
        return {uint16_t(rgb & 0xFFFF), uint16_t(rgb >> 16)};
    }

    // Puts headers and the end record round the stored records without changing them, so one Wmf
    // can be written out several times with different headers. The box and inch arguments have an
    // effect only when placeable is true.
    std::vector<uint8_t> Bytes_(bool placeable, int16_t right = 0, int16_t bottom = 0, uint16_t inch = 0,
                                uint16_t objects = 4) const
    {
        Bytes all;
        if (placeable) {
            // The placeable header takes 22 bytes ahead of the standard one: key, handle, left,
            // top, right, bottom, units per inch, reserved and checksum. The checksum is left 0,
            // so these tests hold only while the reader does not insist on it.
            all.le32(0x9AC6CDD7u)
                .le16(0)
                .le16(0)
                .le16(0)
                .le16(static_cast<uint16_t>(right))
                .le16(static_cast<uint16_t>(bottom));
            all.le16(inch).le32(0).le16(0);
        }
        // Counted in words: 9 for the header, the records, and 3 for META_EOF. The placeable
        // header stays outside this sum. A single record of 4 words gives 16.
        const uint32_t words = 9 + static_cast<uint32_t>(records_.size() / 2) + 3;
        // Without the placeable header this begins at byte 0, so the type is at byte 0, the header
        // length at byte 2 and the total size at byte 6. RefusesWhatItCannotPlay damages fields by
        // these offsets, so the order here must not shift.
        all.le16(1).le16(9).le16(0x0300).le32(words).le16(objects).le32(64).le16(0);
        all.raw(records_.b);
        all.le32(3).le16(0); // META_EOF
        return all.b;
    }

private:
    Bytes records_;
};

// An enhanced metafile: the header, records, EMR_EOF.
class Emf
{
public:
    // Unlike in a Windows metafile, the length is in bytes and takes in the 8 bytes of type and
    // length. It is stated before the padding, so the parameters should fill whole 32-bit words to
    // keep the stated length equal to the bytes written.
    Emf &Rec(uint32_t type, const Bytes &params)
    {
        Bytes r;
        r.le32(type).le32(8 + static_cast<uint32_t>(params.size())).raw(params.b);
        while (r.size() % 4)
            r.u8(0);
        records_.raw(r.b);
        return *this;
    }
    // The frame decides the size of the picture: 5080 by 2540 hundredths of a millimetre is 50.8
    // mm by 25.4 mm, which the drawing test expects as 192 by 96 pixels.
    std::vector<uint8_t> Bytes_(int32_t frameRight, int32_t frameBottom) const
    {
        Bytes h;
        h.le32(1).le32(88);
        h.le32(0).le32(0).le32(0).le32(0);                    // bounds
        h.le32(0).le32(0).le32(frameRight).le32(frameBottom); // frame, 0.01 mm
        // Signature and version come first; the file size and the record count stay 0. The object
        // table is given 8 entries, enough for the indexes 1 and 2 that the tests create.
        h.le32(0x464D4520).le32(0x10000).le32(0).le32(0).le16(8).le16(0).le32(0).le32(0).le32(0);
        // The frame is in millimetres but drawing records use device pixels, and these two pairs
        // link them. Across, 1920 pixels on 508 mm make 50.8 mm equal to 192 device pixels.
        h.le32(1920).le32(1080).le32(508).le32(286); // device pixels and millimetres
        Bytes all;
        all.raw(h.b).raw(records_.b);
        // EMR_EOF holds an empty palette and ends by repeating its own length of 20.
        all.le32(14).le32(20).le32(0).le32(0).le32(20);
        return all.b;
    }

private:
    Bytes records_;
};

// What Read hands back, with the rows closed up so that no stride padding is left between them.
// Channels run blue, green, red and then alpha; channel 3 may be asked for only when bytesPerPixel
// is 4, since with 3 it would land on the next pixel's blue.
struct Picture {
    ImageInfo info{};
    FrameInfo frame{};
    std::vector<uint8_t> rows; // top-down after reading, 3 or 4 bytes a pixel
    int bytesPerPixel = 0;
    uint8_t At(int x, int y, int channel) const
    {
        return rows[(static_cast<size_t>(y) * info.width + x) * bytesPerPixel + channel];
    }
};

#ifdef EMFWMF_TEST_WITHOUT_GUI
// Read in SetUpTestSuite, where it keeps the application object from being made.
constexpr bool kWithoutGui = true;
// Its own test names, so that CTest tells the two runs apart.
#define EmfWmfTest EmfWmfWithoutGuiTest
#else
constexpr bool kWithoutGui = false;
#endif

// The fixture owns the stream and the test owns the codec made on it. Only one stream is held at a
// time, so a codec has to be closed before the next Open or the end of the test takes its stream
// away.
class EmfWmfTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The last argument 0 leaves a platform that the caller has already set in the
        // environment. This must run before QGuiApplication is constructed, because that is when
        // the platform plug-in is chosen.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // These are static because QGuiApplication keeps referring to argc and argv for as long as
        // it lives, which is well beyond this function.
        static int argc = 1;
        static char name[] = "emfwmf_test";
        static char *argv[] = {name, nullptr};
        // The suite runs twice: in a GUI application, as the program hosts
        // the plug-in, and without one, as a command-line host does; text is
        // drawn in both.
        if (!QCoreApplication::instance() && !kWithoutGui)
            app_ = new QGuiApplication(argc, argv);
    }
    static void TearDownTestSuite()
    {
        // In the run without a GUI the pointer is null here and the delete does nothing.
        delete app_;
        app_ = nullptr;
    }

    // Goes through a real file, since the reader gives no object for a memory stream. A null
    // result means that the codec refused the bytes, which the refusal test uses as its answer;
    // the stream stays with the fixture in either case.
    PlugStruct *Open(const std::vector<uint8_t> &bytes, const std::string &name = "m.wmf")
    {
        const std::string path = dir_.File(name);
        pbt::WriteFile(path, bytes);
        if (stream_)
            kelIOCloseStream(stream_);
        stream_ = kelIOOpenFileStream(path.c_str(), 0);
        return kel::emfwmfGetPlugStruct(stream_, 0, PLUG_FORMAT_EMFWMF);
    }

    // Reads the picture and turns its bottom-up rows top-down.
    static Picture Read(PlugStruct *c)
    {
        // Checks use EXPECT and not ASSERT here, because ASSERT can only leave a function that
        // returns nothing.
        Picture p;
        // Both records tell the codec how large they are, so the sizes have to be filled in before
        // the calls.
        p.info.size = sizeof p.info;
        p.frame.size = sizeof p.frame;
        EXPECT_EQ(c->ReadImageInfo(c, &p.info), 1);
        EXPECT_EQ(c->ReadFrameInfo(c, &p.frame), 1);
        p.bytesPerPixel = p.info.bits / 8;
        const size_t rowBytes = static_cast<size_t>(p.info.width) * p.bytesPerPixel;
        p.rows.assign(rowBytes * p.info.height, 0);
        // Room for two rows at a stride of rowBytes + 8. The 8 spare bytes make the stride differ
        // from the row length, so a codec that ignored the stride would put the second row in the
        // wrong place and the pixel checks would fail.
        std::vector<uint8_t> buffer(rowBytes * 2 + 16);
        uint8_t *plane = buffer.data();
        // Asks for two rows at a time, and for one at the end when the height is odd. This also
        // exercises the codec's memory of where the previous call stopped.
        for (int y = 0; y < p.info.height; y += 2) {
            const int n = std::min(2, p.info.height - y);
            EXPECT_EQ(c->ReadRows(c, n, &plane, static_cast<int32_t>(rowBytes + 8)), n);
            // Row y + i counts from the bottom of the picture. With 48 rows, the first one
            // delivered is stored as row 47 and the last as row 0.
            for (int i = 0; i < n; ++i)
                std::memcpy(&p.rows[rowBytes * (p.info.height - 1 - (y + i))],
                            buffer.data() + (rowBytes + 8) * i, rowBytes);
        }
        return p;
    }

    void TearDown() override
    {
        if (stream_)
            kelIOCloseStream(stream_);
    }

    pbt::TempDir dir_;
    // Stream of the latest Open, closed by the next Open or by TearDown; null until a test opens
    // something, as in those that call EmfWmfLoad directly.
    PlugStream *stream_ = nullptr;
    // Shared by all tests of the suite, because Qt allows one application object in a process. It
    // stays null in the run without a GUI.
    static QGuiApplication *app_;
};
QGuiApplication *EmfWmfTest::app_ = nullptr;

constexpr uint16_t META_SETWINDOWORG = 0x020B, META_SETWINDOWEXT = 0x020C, META_CREATEBRUSHINDIRECT = 0x02FC,
                   META_CREATEPENINDIRECT = 0x02FA, META_SELECTOBJECT = 0x012D, META_RECTANGLE = 0x041B,
                   META_ELLIPSE = 0x0418, META_DELETEOBJECT = 0x01F0;

// Lays out a window 1440 units wide and 720 high with a red brush in object slot 0 and a black pen
// in slot 1, both selected. Objects take the lowest free slot, so the next one that a test creates
// is number 2. Pen style 5 draws no outline and style 0 a solid one.
Wmf RedPictureWithPen(uint16_t penStyle)
{
    Wmf w;
    // Parameters of these records are stored in reverse: height before width here, and bottom,
    // right, top, left for a rectangle. {720, 1440} is thus 1440 wide.
    w.Rec(META_SETWINDOWORG, {0, 0}).Rec(META_SETWINDOWEXT, {720, 1440});
    std::vector<uint16_t> brush = {0}; // BS_SOLID
    for (uint16_t v : Wmf::Colour(0x0000FF))
        brush.push_back(v);
    brush.push_back(0);
    w.Rec(META_CREATEBRUSHINDIRECT, brush).Rec(META_SELECTOBJECT, {0});
    // Style, then the width as a point of two words, then the colour. Width 0 asks for the
    // thinnest line.
    std::vector<uint16_t> pen = {penStyle, 0, 0};
    for (uint16_t v : Wmf::Colour(0))
        pen.push_back(v);
    w.Rec(META_CREATEPENINDIRECT, pen).Rec(META_SELECTOBJECT, {1});
    return w;
}

TEST_F(EmfWmfTest, PlaceableMetafileIsSizedFromItsBoxAndCoversEveryPixel)
{
    Wmf w = RedPictureWithPen(5); // PS_NULL
    // Bottom 720 and right 1440 fill the whole window. With no outline drawn, the red brush alone
    // reaches the edges, which the check of every pixel depends on.
    w.Rec(META_RECTANGLE, {720, 1440, 0, 0});
    PlugStruct *c = Open(w.Bytes_(true, 1440, 720, 1440));
    ASSERT_NE(c, nullptr);
    const Picture p = Read(c);
    // (1440 x 254 / 1440) / 2.642 = 96.1 and half of it for the height.
    EXPECT_EQ(p.info.width, 96);
    EXPECT_EQ(p.info.height, 48);
    // Nothing is left unpainted, so the picture comes without an alpha channel;
    // UncoveredPixelsGetAlphaZero is the opposite case with 32 bits.
    EXPECT_EQ(p.info.bits, 24);
    EXPECT_EQ(p.info.colourType, PLUG_COLOUR_INTERLEAVED);
    EXPECT_EQ(p.info.layerCount, 1);
    EXPECT_EQ(p.info.planeCount, 1);
    EXPECT_EQ(p.info.formatId, 0);
    // The image record leaves the row order at 0. The frame record carries it, and its 2 stands
    // for the bottom-up rows that Read turns over.
    EXPECT_EQ(p.info.rowOrder, 0);
    EXPECT_EQ(p.frame.bytesPerRow, 96 * 3);
    EXPECT_EQ(p.frame.rowOrder, 2);
    EXPECT_EQ(p.frame.hasAlpha, 0);
    EXPECT_EQ(p.frame.opacity, 255);
    // ASSERT stops at the first wrong pixel; EXPECT could report up to 96 x 48 = 4608 failures.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 96; ++x)
            ASSERT_TRUE(p.At(x, y, 0) == 0 && p.At(x, y, 1) == 0 && p.At(x, y, 2) == 255) << x << "," << y;
    // All calls in Read succeeded, and the codec is still expected to answer PLUG_ERR_FAILED when
    // asked for its last error.
    EXPECT_EQ(c->GetLastError(c), PLUG_ERR_FAILED);
    c->Close(c);
}

TEST_F(EmfWmfTest, UncoveredPixelsGetAlphaZero)
{
    Wmf w = RedPictureWithPen(0);
    // At 96 pixels for 1440 units, 720 units become 48 pixels, so the circle has its centre at 24,
    // 24 and a radius of 24. Pixel 1, 1 is about 32.5 away from the centre and therefore outside,
    // although it is within the circle's box.
    w.Rec(META_ELLIPSE, {720, 720, 0, 0}); // a circle in the left half
    PlugStruct *c = Open(w.Bytes_(true, 1440, 720, 1440));
    ASSERT_NE(c, nullptr);
    const Picture p = Read(c);
    EXPECT_EQ(p.info.bits, 32);
    EXPECT_EQ(p.frame.hasAlpha, 1);
    EXPECT_EQ(p.At(24, 24, 3), 255) << "centre of the circle";
    EXPECT_EQ(p.At(24, 24, 2), 255);
    EXPECT_EQ(p.At(24, 24, 0), 0);
    EXPECT_EQ(p.At(80, 24, 3), 0) << "right half is not painted";
    // Unpainted pixels keep white under their zero alpha, so a host that ignores alpha shows a
    // white page.
    EXPECT_EQ(p.At(80, 24, 0), 255) << "background is white";
    EXPECT_EQ(p.At(1, 1, 3), 0) << "corner outside the circle";
    c->Close(c);
}

TEST_F(EmfWmfTest, WindowsMetafileWithoutPlaceableKeyTakesItsWindow)
{
    Wmf w;
    // No brush or pen is chosen, so the defaults apply: white fill and black outline. With no box
    // to size the picture, each window unit becomes a pixel, giving 200 by 100, and the rectangle
    // covers the upper left quarter.
    w.Rec(META_SETWINDOWORG, {0, 0}).Rec(META_SETWINDOWEXT, {100, 200}).Rec(META_RECTANGLE, {50, 100, 0, 0});
    PlugStruct *c = Open(w.Bytes_(false));
    ASSERT_NE(c, nullptr);
    const Picture p = Read(c);
    EXPECT_EQ(p.info.width, 200);
    EXPECT_EQ(p.info.height, 100);
    EXPECT_EQ(p.info.bits, 32);
    // White inside the rectangle and white outside have the same colour; alpha alone tells painted
    // from unpainted.
    EXPECT_EQ(p.At(50, 25, 3), 255) << "inside the white-filled rectangle";
    EXPECT_EQ(p.At(150, 75, 3), 0);
    EXPECT_EQ(p.At(0, 10, 0), 0) << "the rectangle's black outline";
    c->Close(c);
}

TEST_F(EmfWmfTest, WindowsMetafileMatchesAnIndependentRenderer)
{
    if (!pbt::HaveTool("wmf2gd") || !pbt::HaveTool("convert"))
        GTEST_SKIP() << "libwmf or ImageMagick not installed";
    Wmf w = RedPictureWithPen(5);
    // A full red background comes first, so each pixel is painted and the comparison need not deal
    // with alpha.
    w.Rec(META_RECTANGLE, {720, 1440, 0, 0});
    std::vector<uint16_t> green = {0};
    for (uint16_t v : Wmf::Colour(0x00FF00))
        green.push_back(v);
    green.push_back(0);
    // libwmf 0.2 leaves ellipses out, so the shapes are polygons.
    w.Rec(META_CREATEBRUSHINDIRECT, green).Rec(META_SELECTOBJECT, {2});
    // A polygon states its number of points and then gives each as x before y, not reversed like
    // the rectangle's corners.
    w.Rec(0x0324, {4, 100, 100, 700, 150, 600, 600, 150, 500}); // META_POLYGON
    std::vector<uint16_t> blue = {0};
    for (uint16_t v : Wmf::Colour(0xFF0000))
        blue.push_back(v);
    blue.push_back(0);
    w.Rec(META_CREATEBRUSHINDIRECT, blue).Rec(META_SELECTOBJECT, {3});
    w.Rec(0x0324, {3, 800, 650, 1400, 650, 1100, 100}); // META_POLYGON
    // Brushes and pen occupy slots 0 to 3, more than a careless smaller object count would allow
    // for; the header states 6.
    const std::vector<uint8_t> bytes = w.Bytes_(true, 1440, 720, 1440, 6);
    const std::string path = dir_.File("shapes.wmf");
    pbt::WriteFile(path, bytes);
    const std::string reference = dir_.File("shapes.png");
    // The size limits are the codec's own expected 96 by 48, so that the two results can be
    // compared pixel for pixel.
    ASSERT_TRUE(pbt::Run({"wmf2gd", "--maxwidth=96", "--maxheight=48", "--maxsize", "-o", reference, path}));
    const std::vector<uint8_t> theirs = pbt::MagickRaw(dir_, reference, "rgb");

    PlugStruct *c = Open(bytes);
    ASSERT_NE(c, nullptr);
    const Picture p = Read(c);
    c->Close(c);
    // Must hold before the loop, which uses our dimensions to index their bytes.
    ASSERT_EQ(theirs.size(), static_cast<size_t>(p.info.width) * p.info.height * 3);
    // Both fill the same shapes; they may round the edges of the ellipse and the
    // triangle a pixel apart, so 95% of the pixels must agree within 16 levels.
    size_t same = 0;
    for (int y = 0; y < p.info.height; ++y)
        for (int x = 0; x < p.info.width; ++x) {
            const size_t i = (static_cast<size_t>(y) * p.info.width + x) * 3;
            // The other renderer's bytes are red, green, blue and ours start with blue, hence
            // channel 2 - ch. A pixel counts only if all three channels are close.
            bool close = true;
            for (int ch = 0; ch < 3; ++ch)
                close = close && std::abs(int(theirs[i + ch]) - int(p.At(x, y, 2 - ch))) <= 16;
            same += close;
        }
    // Of 4608 pixels, 4378 have to agree.
    EXPECT_GE(static_cast<double>(same) / (p.info.width * p.info.height), 0.95);
}

// Sixteen bytes in the order left, top, right, bottom. Besides real rectangles it supplies the
// bounds field at the head of many records, which the tests leave at zero.
Bytes Rect(int l, int t, int r, int b)
{
    Bytes x;
    x.le32(l).le32(t).le32(r).le32(b);
    return x;
}

TEST_F(EmfWmfTest, EnhancedMetafileDrawsShapesBitmapsAndText)
{
    Emf e;
    // Object numbers in an enhanced metafile start at 1, because 0 stands for the metafile itself.
    e.Rec(39, Bytes().le32(1).le32(0).le32(0xFF0000).le32(0)); // EMR_CREATEBRUSHINDIRECT: blue
    e.Rec(37, Bytes().le32(1));                                // EMR_SELECTOBJECT
    // The top bit marks a stock object, which needs no create record.
    e.Rec(37, Bytes().le32(0x80000008));                       // NULL_PEN
    e.Rec(43, Rect(10, 10, 50, 40));                           // EMR_RECTANGLE
    // EMR_STRETCHDIBITS of a 2 x 2 bottom-up DIB: bottom row red, green; top row blue, white.
    Bytes bmi;
    // Two pixels of 3 bytes make 6, and bitmap rows are padded to 4 bytes, so each row takes 8 and
    // the image 16.
    bmi.le32(40).le32(2).le32(2).le16(1).le16(24).le32(0).le32(16).le32(0).le32(0).le32(0).le32(0);
    Bytes bits;
    bits.u8(0).u8(0).u8(255).u8(0).u8(255).u8(0).u8(0).u8(0);
    bits.u8(255).u8(0).u8(0).u8(255).u8(255).u8(255).u8(0).u8(0);
    Bytes sd;
    sd.raw(Rect(0, 0, 0, 0).b).le32(100).le32(10).le32(0).le32(0).le32(2).le32(2);
    // Offsets count from the start of the record, including its 8-byte head: 8 + 16 of bounds + 24
    // + 32 puts the bitmap header at 80, and its 40 bytes put the pixels at 120. The target is 40
    // by 40 units from 100, 10, so each source pixel covers 20 by 20 and the four probes below hit
    // their middles.
    sd.le32(80).le32(40).le32(120).le32(16).le32(0).le32(0x00CC0020).le32(40).le32(40);
    sd.raw(bmi.b).raw(bits.b);
    e.Rec(81, sd);
    // A font 20 units high and "Hi" at 60, 60 (top-left aligned).
    Bytes font;
    font.le32(2)
        .le32(static_cast<uint32_t>(-20))
        .le32(0)
        .le32(0)
        .le32(0)
        .le32(700)
        .u8(0)
        .u8(0)
        .u8(0)
        .u8(0)
        .zeros(4);
    for (char ch : std::string("DejaVu Sans"))
        font.le16(static_cast<uint8_t>(ch));
    // The face name field holds 32 16-bit characters, of which 11 are used. Name and fixed fields
    // come to 92 bytes, and the rest fills the font block up to 320.
    font.zeros(64 - 2 * 11).zeros(320 - 92);
    e.Rec(82, font);
    e.Rec(37, Bytes().le32(2));
    e.Rec(18, Bytes().le32(1)); // EMR_SETBKMODE transparent
    Bytes text;
    text.raw(Rect(0, 0, 0, 0).b).le32(1).le32(0).le32(0);
    // The string offset is again from the record's start: 8 + 16 + 12 + 40 = 76. The last 0 means
    // that no table of character spacings follows.
    text.le32(60).le32(60).le32(2).le32(76).le32(0).raw(Rect(0, 0, 0, 0).b).le32(0);
    text.le16('H').le16('i');
    e.Rec(84, text);

    PlugStruct *c = Open(e.Bytes_(5080, 2540), "m.emf");
    ASSERT_NE(c, nullptr);
    const Picture p = Read(c);
    // 50.8 mm by 25.4 mm at 96 DPI.
    EXPECT_EQ(p.info.width, 192);
    EXPECT_EQ(p.info.height, 96);
    EXPECT_EQ(p.info.bits, 32);
    // The reference device's pixels are drawn at this picture's scale.
    const double sx = 192.0 / (5080 / 100.0 * 1920 / 508);
    const double sy = 96.0 / (2540 / 100.0 * 1080 / 286);
    auto colour = [&](double x, double y) {
        const int px = static_cast<int>(x * sx), py = static_cast<int>(y * sy);
        return std::vector<int>{p.At(px, py, 2), p.At(px, py, 1), p.At(px, py, 0), p.At(px, py, 3)};
    };
    EXPECT_EQ(colour(30, 25), (std::vector<int>{0, 0, 255, 255})) << "blue rectangle";
    EXPECT_EQ(colour(110, 20), (std::vector<int>{0, 0, 255, 255})) << "DIB top left is blue";
    EXPECT_EQ(colour(130, 20), (std::vector<int>{255, 255, 255, 255})) << "DIB top right is white";
    EXPECT_EQ(colour(110, 40), (std::vector<int>{255, 0, 0, 255})) << "DIB bottom left is red";
    EXPECT_EQ(colour(130, 40), (std::vector<int>{0, 255, 0, 255})) << "DIB bottom right is green";
    EXPECT_EQ(colour(170, 80), (std::vector<int>{255, 255, 255, 0})) << "nothing drawn there";
    // Counts dark painted pixels. The blue rectangle and the four bitmap colours each have a
    // channel at 255 and drop out, so only black text remains. The number is only bounded from
    // below, because glyph shapes depend on the fonts installed, but none may fall outside the
    // text's area.
    int ink = 0, strayInk = 0;
    for (int y = 0; y < p.info.height; ++y)
        for (int x = 0; x < p.info.width; ++x) {
            if (p.At(x, y, 3) == 0 || p.At(x, y, 0) > 64 || p.At(x, y, 1) > 64 || p.At(x, y, 2) > 64)
                continue;
            const bool inText = x >= 60 * sx - 1 && x <= 100 * sx && y >= 60 * sy - 1 && y <= 85 * sy;
            (inText ? ink : strayInk)++;
        }
    EXPECT_GT(ink, 10) << "the text was drawn";
    EXPECT_EQ(strayInk, 0);
    c->Close(c);
}

// A red bitmap blended at half strength: the picture says red at half
// alpha, neither opaque pink nor nothing.
TEST_F(EmfWmfTest, SemiTransparentFillKeepsItsAlpha)
{
    Bytes bmi;
    bmi.le32(40).le32(2).le32(2).le16(1).le16(24).le32(0).le32(16).le32(0).le32(0).le32(0).le32(0);
    Bytes bits;
    for (int y = 0; y < 2; ++y)
        bits.u8(0).u8(0).u8(255).u8(0).u8(0).u8(255).u8(0).u8(0);
    Bytes blend;
    // The fill covers 50 by 40 units from the top left corner, so 20, 20 lies inside it and 150,
    // 80 well outside.
    blend.raw(Rect(0, 0, 0, 0).b).le32(0).le32(0).le32(50).le32(40);
    blend.le32(0x00800000); // BLENDFUNCTION: constant alpha 128
    blend.le32(0).le32(0).zeros(24).le32(0).le32(0);
    // The fields before the bitmap end at byte 108 of the record, and its 40-byte header puts the
    // pixels at 148.
    blend.le32(108).le32(40).le32(148).le32(16).le32(2).le32(2);
    blend.raw(bmi.b).raw(bits.b);
    Emf e;
    e.Rec(114, blend); // EMR_ALPHABLEND
    PlugStruct *c = Open(e.Bytes_(5080, 2540), "half.emf");
    ASSERT_NE(c, nullptr);
    const Picture p = Read(c);
    ASSERT_EQ(p.info.bits, 32);
    EXPECT_NEAR(p.At(20, 20, 3), 128, 2) << "alpha of the blended fill";
    // Red stays at full strength next to an alpha of 128: the colour is neither multiplied by
    // alpha nor mixed with the white background.
    EXPECT_NEAR(p.At(20, 20, 2), 255, 2) << "red";
    EXPECT_NEAR(p.At(20, 20, 1), 0, 2) << "green";
    EXPECT_NEAR(p.At(20, 20, 0), 0, 2) << "blue";
    EXPECT_EQ(p.At(150, 80, 3), 0) << "outside the fill";
    EXPECT_EQ(p.At(150, 80, 0), 255) << "background is white";
    c->Close(c);
}

TEST_F(EmfWmfTest, RefusesWhatItCannotPlay)
{
    Wmf ok = RedPictureWithPen(5);
    ok.Rec(META_RECTANGLE, {720, 1440, 0, 0});
    std::vector<uint8_t> good = ok.Bytes_(false);
    // Each damaged copy changes one header field of a metafile that is otherwise valid, so a
    // refusal points to that field. The final Open of the same bytes unchanged confirms this.
    std::vector<uint8_t> badType = good;
    badType[0] = 3;
    std::vector<uint8_t> badHeader = good;
    badHeader[2] = 12;
    std::vector<uint8_t> tooLong = good;
    // Sets the low half of the size to 0xFFFF; 65535 words would be 131070 bytes.
    tooLong[6] = 0xFF; // size in words beyond the stream
    tooLong[7] = 0xFF;
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
    } cases[] = {{"ten bytes", std::vector<uint8_t>(good.begin(), good.begin() + 10)},
                 {"type 3", badType},
                 {"header of 12 words", badHeader},
                 {"size past the end", tooLong},
                 {"placeable box of no size", ok.Bytes_(true, 0, 0, 1440)},
                 {"text", std::vector<uint8_t>(40, 'x')}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(Open(k.bytes), nullptr);
    }
    PlugStruct *c = Open(good);
    ASSERT_NE(c, nullptr) << "the undamaged metafile opens";
    c->Close(c);

    // Without a path, for writing, or for another format: no object.
    pbt::Stream memory(kelIOOpenMemoryStream(good.data(), good.size()));
    EXPECT_EQ(kel::emfwmfGetPlugStruct(memory.get(), 0, 0), nullptr);
    pbt::WriteFile(dir_.File("w.wmf"), good);
    pbt::Stream file(kelIOOpenFileStream(dir_.File("w.wmf").c_str(), 0));
    // The file is the good metafile, so only the request for writing, and in the next line only
    // the foreign format, can cause the refusal.
    EXPECT_EQ(kel::emfwmfGetPlugStruct(file.get(), 1, 0), nullptr);
    EXPECT_EQ(kel::emfwmfGetPlugStruct(file.get(), 0, PLUG_FORMAT_PNG), nullptr);
}

TEST_F(EmfWmfTest, DamagedRecordsAreSkippedNotOverRead)
{
    // Records whose counts and offsets point far past their own end.
    Emf e;
    // Claims 2147483647 points and holds one. At 8 bytes a point, the product no longer fits in 32
    // bits, so a length check has to be done in a wider type or by division.
    e.Rec(3, Bytes().raw(Rect(0, 0, 0, 0).b).le32(0x7FFFFFFF).le32(1).le32(1)); // EMR_POLYGON
    e.Rec(8, Bytes().raw(Rect(0, 0, 0, 0).b).le32(1000).le32(5).le32(5));       // EMR_POLYPOLYGON
    e.Rec(
        81,
        Bytes().raw(Rect(0, 0, 0, 0).b).zeros(24).le32(0xFFFFFF00).le32(40).le32(8).le32(1 << 30).zeros(16));
    // The offset plus 200000 bytes of text wraps in 32 bits to 199984, which would hide how far
    // the start lies beyond the record.
    e.Rec(84, Bytes()
                  .raw(Rect(0, 0, 0, 0).b)
                  .le32(1)
                  .le32(0)
                  .le32(0)
                  .le32(1)
                  .le32(1)
                  .le32(100000)
                  .le32(0xFFFFFFF0));
    e.Rec(75, Bytes().le32(0xFFFF).le32(1).zeros(8));      // EMR_EXTSELECTCLIPRGN
    e.Rec(34, Bytes().le32(static_cast<uint32_t>(-1000))); // EMR_RESTOREDC
    // Each save adds a drawing state and nothing takes one away, so this tries the player with a
    // very deep stack.
    for (int i = 0; i < 1100; ++i)
        e.Rec(33, Bytes()); // EMR_SAVEDC without end
    // Clip rectangles that leave the int range once scaled by a huge world transform.
    const uint32_t huge = std::bit_cast<uint32_t>(1e30f), one = std::bit_cast<uint32_t>(1.0f);
    e.Rec(35, Bytes().le32(huge).le32(0).le32(0).le32(huge).le32(0).le32(0)); // EMR_SETWORLDTRANSFORM
    e.Rec(30, Rect(INT_MIN, INT_MIN, INT_MAX, INT_MAX));                      // EMR_INTERSECTCLIPRECT
    e.Rec(29, Rect(-5, -5, 5, 5));                                            // EMR_EXCLUDECLIPRECT
    e.Rec(75, Bytes()
                  .le32(48)
                  .le32(1)
                  .raw(Bytes().le32(32).le32(1).le32(1).le32(16).raw(Rect(0, 0, 0, 0).b).b)
                  .raw(Rect(INT_MIN, INT_MIN, INT_MAX, INT_MAX).b)); // EMR_EXTSELECTCLIPRGN
    // Back to the identity transform, in the record's order of four factors and two offsets.
    e.Rec(35, Bytes().le32(one).le32(0).le32(0).le32(one).le32(0).le32(0));
    const std::vector<uint8_t> emf = e.Bytes_(1000, 1000);
    Wmf w;
    w.Rec(0x0324, {0xFFFF, 1, 2});                          // META_POLYGON claiming 65535 points
    w.Rec(0x0538, {3, 0xFFFF, 0xFFFF, 0xFFFF});             // META_POLYPOLYGON
    w.Rec(0x0A32, {1, 1, 0xFFFF, 6, 0, 0});                 // META_EXTTEXTOUT with a long string
    w.Rec(0x0F43, {0x20, 0xCC, 0, 1, 1, 0, 0, 5, 5, 0, 0}); // META_STRETCHDIB without its bitmap
    // Slot 400 lies far outside the table of one object that the header announces in the next
    // line.
    w.Rec(META_SELECTOBJECT, {400}).Rec(META_DELETEOBJECT, {400});
    const std::vector<uint8_t> wmf = w.Bytes_(true, 100, 100, 96, 1);

    for (const auto *bytes : {&emf, &wmf}) {
        // Long files are cut at about 200 places and short ones every 7 bytes, which keeps the run
        // short while many cuts fall in the middle of a record.
        const size_t step = std::max<size_t>(7, bytes->size() / 200);
        for (size_t cut = 11; cut <= bytes->size(); cut += step) {
            EmfWmfPicture picture;
            int32_t width = 0, height = 0;
            // Refusing a cut file is a valid answer. What loads must play to the end; no pixel is
            // compared, so the test fails only by crashing or under a memory checker.
            if (!EmfWmfLoad(
                    std::vector<uint8_t>(bytes->begin(), bytes->begin() + static_cast<ptrdiff_t>(cut)),
                    picture, width, height))
                continue;
            // The player draws into an image that the caller makes in the size the loader
            // reported. A new QImage has undefined contents, hence the fill.
            QImage target(width, height, QImage::Format_RGB32);
            target.fill(Qt::white);
            EmfWmfPlayer::Play(picture, target);
        }
    }
}

TEST_F(EmfWmfTest, ClipsFarOffThePictureLeaveNothingToDraw)
{
    // A flat clip path tens of millions of rows tall lost memory in Qt's scan
    // conversion, and offsetting a clip past the int range overflowed it.
    const uint32_t tall = std::bit_cast<uint32_t>(1e6f), one = std::bit_cast<uint32_t>(1.0f);
    Emf flatPath;
    // Only the vertical factor is large: the line from 0 to 70 becomes 70 million units tall and
    // has no width, so as a clip it encloses nothing.
    flatPath.Rec(35, Bytes().le32(one).le32(0).le32(0).le32(tall).le32(0).le32(0)); // EMR_SETWORLDTRANSFORM
    flatPath.Rec(59, Bytes());                                                      // EMR_BEGINPATH
    flatPath.Rec(27, Bytes().le32(0).le32(70));                                     // EMR_MOVETOEX
    flatPath.Rec(54, Bytes().le32(0).le32(0));                                      // EMR_LINETO
    flatPath.Rec(54, Bytes().le32(0).le32(70));
    flatPath.Rec(60, Bytes());         // EMR_ENDPATH
    flatPath.Rec(67, Bytes().le32(1)); // EMR_SELECTCLIPPATH, AND
    // With the scale back at 1 the black rectangle would cover the centre, so only the clip can
    // keep it from showing.
    flatPath.Rec(35, Bytes().le32(one).le32(0).le32(0).le32(one).le32(0).le32(0));
    flatPath.Rec(37, Bytes().le32(0x80000004)); // BLACK_BRUSH
    flatPath.Rec(43, Rect(0, 0, 100, 100));     // EMR_RECTANGLE
    Emf moved;
    // Four moves by 2147483647 each follow. The first already takes the right edge, 100, past the
    // int range, and a wrapped result could bring the clip back over the picture.
    moved.Rec(30, Rect(0, 0, 100, 100)); // EMR_INTERSECTCLIPRECT
    for (int i = 0; i < 4; ++i)
        moved.Rec(26, Bytes().le32(0x7FFFFFFF).le32(0x7FFFFFFF)); // EMR_OFFSETCLIPRGN
    moved.Rec(37, Bytes().le32(0x80000004)).Rec(43, Rect(0, 0, 100, 100));
    for (const Emf *e : {&flatPath, &moved}) {
        EmfWmfPicture picture;
        int32_t width = 0, height = 0;
        ASSERT_TRUE(EmfWmfLoad(e->Bytes_(2540, 2540), picture, width, height));
        QImage target(width, height, QImage::Format_RGB32);
        target.fill(Qt::white);
        EmfWmfPlayer::Play(picture, target);
        // A lost or wrapped clip would leave this pixel black.
        EXPECT_EQ(target.pixel(width / 2, height / 2), qRgb(255, 255, 255));
    }
}

TEST_F(EmfWmfTest, ModuleOffersTheReaderAsItsFourthPair)
{
    pbt::Module packet("libkelPacket.so", 4);
    if (!packet.ok())
        GTEST_SKIP() << "libkelPacket.so not built";
    PlugInfo info{};
    info.size = sizeof info;
    ASSERT_EQ(packet.info()(&info), 1);
    EXPECT_EQ(info.formatId, PLUG_FORMAT_EMFWMF);
    // Agrees with the codec, which gives no object when asked to write.
    EXPECT_EQ(info.canWrite, 0);
    EXPECT_EQ(info.flagC, 1);
    EXPECT_EQ(std::u16string(info.description), u"EMF WMF(*.EMF;*.WMF)");
    EXPECT_EQ(std::u16string(info.filter), u"*.EMF;*.WMF");

    Wmf w = RedPictureWithPen(5);
    w.Rec(META_RECTANGLE, {720, 1440, 0, 0});
    const std::string path = dir_.File("host.wmf");
    pbt::WriteFile(path, w.Bytes_(true, 1440, 720, 1440));
    pbt::Stream s(kelIOOpenFileStream(path.c_str(), 0));
    // Made through the loaded library instead of the direct call in Open, so the module's table of
    // pairs is tested as well. The size and colour must match those of the direct test.
    PlugStruct *c = packet.Create(s.get(), 0, 0);
    ASSERT_NE(c, nullptr);
    const Picture p = Read(c);
    EXPECT_EQ(p.info.width, 96);
    EXPECT_EQ(p.At(10, 10, 2), 255);
    c->Close(c);
}

} // namespace
