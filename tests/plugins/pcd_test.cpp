// kelPcd and our Photo CD access library: image packs made by ImageMagick,
// decoded here and compared with ImageMagick's own decoding of them.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "pcdlib.h"
#include "moduletestsupport.h"

namespace
{

struct Decoded {
    ImageInfo info{};
    FrameInfo frame{};
    std::vector<uint8_t> rows; // top-down, width x bytes per pixel
    int32_t xDpi = 0, yDpi = 0;
};

// Photo CD stores luma and chroma (YCC, chroma at half resolution). Our
// decoding and ImageMagick's agree to a level or two except where the chroma
// steps sharply (the edges of the shapes), which each upsamples in its own
// way: the mean stays below 3 levels and 99% of the samples within 4.
void ExpectNearMagick(const Decoded &d, const std::vector<uint8_t> &magick)
{
    ASSERT_EQ(magick.size(), d.rows.size());
    double total = 0;
    size_t far = 0;
    for (size_t i = 0; i < magick.size(); i += 3) {
        for (int ch = 0; ch < 3; ++ch) {
            const int diff =
                std::abs(int(magick[i + ch]) - int(d.rows[i + 2 - ch])); // ours is blue, green, red
            total += diff;
            if (diff > 4)
                ++far;
        }
    }
    EXPECT_LT(total / static_cast<double>(magick.size()), 3.0);
    EXPECT_LT(static_cast<double>(far) / static_cast<double>(magick.size()), 0.01);
}

class PcdTest : public ::testing::Test
{
protected:
    pbt::Module pcd{"libkelPcd.so"};
    pbt::TempDir dir;

    void SetUp() override { ASSERT_TRUE(pcd.ok()) << "libkelPcd.so not loaded"; }

    // An image pack of a 768 x 512 picture with shapes and gradients.
    std::string MakePack()
    {
        if (!pbt::HaveTool("convert"))
            return {};
        const std::string path = dir.File("pack.pcd");
        if (!pbt::Run({"convert", "-size", "768x512", "gradient:orange-teal", "-fill", "navy", "-draw",
                       "rectangle 100,80 300,300", "-fill", "yellow", "-draw", "circle 550,250 650,250",
                       path}))
            return {};
        return path;
    }

    // Reads a pack through the host's file stream; request is null or {resolution, mode}.
    bool Decode(const std::string &path, Decoded &d, const int32_t *request = nullptr)
    {
        pbt::Stream s(kelIOOpenFileStream(path.c_str(), 0));
        PlugStruct *c = pcd.Create(s.get(), 0, PLUG_FORMAT_PCD);
        if (!c)
            return false;
        d.info.size = sizeof d.info;
        if (request) {
            std::memcpy(&d.info.formatId, "PCD ", 4);
            d.info.width = request[0];
            d.info.colourType = request[1];
        }
        bool ok = c->ReadImageInfo(c, &d.info) == 1;
        if (ok) {
            c->EnumImageProperties(
                c,
                [](int32_t id, int32_t, const void *value, void *user) -> int32_t {
                    auto *dd = static_cast<Decoded *>(user);
                    std::memcpy(id == PROP_XRESOLUTION ? &dd->xDpi : &dd->yDpi, value, 4);
                    return 1;
                },
                &d);
            d.frame.size = sizeof d.frame;
            ok = c->BeginReadFrame(c, &d.frame) == 1;
            const size_t bpp = d.info.bits / 8;
            const size_t rowBytes = d.info.width * bpp;
            d.rows.assign(rowBytes * d.info.height, 0);
            std::vector<uint8_t> buffer(rowBytes * (d.info.height + 5));
            uint8_t *plane = buffer.data();
            // Asking for more rows than there are delivers only the rows there are.
            EXPECT_EQ(c->ReadRows(c, d.info.height + 5, &plane, static_cast<int32_t>(rowBytes)),
                      d.info.height);
            EXPECT_EQ(c->ReadRows(c, 1, &plane, static_cast<int32_t>(rowBytes)), 0);
            for (int32_t y = 0; y < d.info.height; ++y) // bottom row first
                std::memcpy(&d.rows[rowBytes * (d.info.height - 1 - y)], &buffer[rowBytes * y], rowBytes);
        }
        EXPECT_EQ(c->GetLastError(c), PLUG_ERR_FAILED);
        c->Close(c);
        return ok;
    }
};

TEST_F(PcdTest, BaseImageMatchesImageMagickWithinTolerance)
{
    const std::string path = MakePack();
    if (path.empty())
        GTEST_SKIP() << "ImageMagick not installed";
    Decoded d;
    ASSERT_TRUE(Decode(path, d));
    // Resolution 6 is asked first; the library steps down to Base.
    EXPECT_EQ(d.info.width, 768);
    EXPECT_EQ(d.info.height, 512);
    EXPECT_EQ(d.info.bits, 24);
    EXPECT_EQ(d.info.colourType, PLUG_COLOUR_INTERLEAVED);
    EXPECT_EQ(d.info.rowOrder, 2);
    EXPECT_EQ(d.info.layerCount, 1);
    EXPECT_EQ(d.frame.rowOrder, 2);
    EXPECT_EQ(d.frame.bytesPerRow, 768 * 3);
    EXPECT_EQ(d.xDpi, 72);
    EXPECT_EQ(d.yDpi, 72);

    ExpectNearMagick(d, pbt::MagickRaw(dir, path, "rgb"));
}

// A portrait picture is stored on its side, with the turn it needs in the
// pack's attributes: ImageMagick writes a quarter turn for its portrait
// packs; the other turns are the same pack with the attribute changed.
TEST_F(PcdTest, PackAttributesTurnThePictureUpright)
{
    if (!pbt::HaveTool("convert"))
        GTEST_SKIP() << "ImageMagick not installed";
    const std::string path = dir.File("portrait.pcd");
    ASSERT_TRUE(
        pbt::Run({"convert", "-size", "512x768", "gradient:orange-teal", "-fill", "navy", "-draw",
                  "rectangle 60,100 200,300", "-fill", "yellow", "-draw", "circle 350,600 420,600", path}));
    std::vector<uint8_t> bytes = pbt::ReadFile(path);
    ASSERT_GT(bytes.size(), 0x0E02u);
    ASSERT_EQ(bytes[0x0E02] & 3, 1) << "the portrait is stored on its side";
    const struct {
        const char *name;
        uint8_t turns;
        int32_t width, height;
        std::vector<std::string> reference; // what makes ImageMagick's picture ours
    } cases[] = {
        {"a quarter turn, as written", 1, 512, 768, {}},
        {"three quarter turns", 3, 512, 768, {}},
        {"upright", 0, 768, 512, {}},
        // ImageMagick leaves a half turn undone: the reference is its picture turned.
        {"a half turn", 2, 768, 512, {"-rotate", "180"}},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        bytes[0x0E02] = static_cast<uint8_t>((bytes[0x0E02] & ~3) | k.turns);
        const std::string turned = dir.File("turned.pcd");
        pbt::WriteFile(turned, bytes);
        Decoded d;
        ASSERT_TRUE(Decode(turned, d));
        EXPECT_EQ(d.info.width, k.width);
        EXPECT_EQ(d.info.height, k.height);
        EXPECT_EQ(d.frame.right, k.width);
        EXPECT_EQ(d.frame.bytesPerRow, k.width * 3);
        const std::string raw = dir.File("turned.rgb");
        std::vector<std::string> args = {"convert", turned};
        args.insert(args.end(), k.reference.begin(), k.reference.end());
        args.insert(args.end(), {"-depth", "8", "rgb:" + raw});
        ASSERT_TRUE(pbt::Run(args));
        ExpectNearMagick(d, pbt::ReadFile(raw));
    }
}

TEST_F(PcdTest, RequestPicksResolutionAndGreyMode)
{
    const std::string path = MakePack();
    if (path.empty())
        GTEST_SKIP() << "ImageMagick not installed";
    const int32_t request[2] = {0, 1}; // Base/16, mode 1 (format 10)
    Decoded d;
    ASSERT_TRUE(Decode(path, d, request));
    EXPECT_EQ(d.info.width, 192);
    EXPECT_EQ(d.info.height, 128);
    EXPECT_EQ(d.info.bits, 8);
    EXPECT_EQ(d.info.colourType, PLUG_COLOUR_GREY);
    EXPECT_EQ(d.frame.bytesPerRow, 192);
    // The navy rectangle is dark and the yellow circle light, in the small picture too.
    EXPECT_LT(d.rows[50 * 192 + 50], 80);
    EXPECT_GT(d.rows[62 * 192 + 137], 150);

    const int32_t outOfRange[2] = {42, 0};
    Decoded big;
    ASSERT_TRUE(Decode(path, big, outOfRange));
    EXPECT_EQ(big.info.width, 768) << "an index outside 0 to 6 is taken as 6";
}

TEST_F(PcdTest, CutPackStepsDownToTheLargestPictureItHolds)
{
    const std::string path = MakePack();
    if (path.empty())
        GTEST_SKIP() << "ImageMagick not installed";
    std::vector<uint8_t> bytes = pbt::ReadFile(path);
    ASSERT_GT(bytes.size(), 0x30000u);
    const struct {
        size_t keep;
        int32_t width;
    } cases[] = {{0x30000 + 1000, 384}, {0xB800 + 100, 192}, {0x2000 + 10, 0}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.keep);
        const std::string cut = dir.File("cut.pcd");
        pbt::WriteFile(cut,
                       std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(k.keep)));
        Decoded d;
        EXPECT_EQ(Decode(cut, d), k.width != 0);
        if (k.width) {
            EXPECT_EQ(d.info.width, k.width);
        }
    }
}

TEST_F(PcdTest, OnlyPhotoCdFilesWithAPathAreTaken)
{
    std::vector<uint8_t> notPcd(0x40000, 0x55);
    const std::string path = dir.File("other.pcd");
    pbt::WriteFile(path, notPcd);
    pbt::Stream file(kelIOOpenFileStream(path.c_str(), 0));
    EXPECT_EQ(pcd.Create(file.get(), 0, 0), nullptr);

    std::memcpy(&notPcd[2048], "PCD_IPI", 7);
    pbt::WriteFile(path, notPcd);
    pbt::Stream pack(kelIOOpenFileStream(path.c_str(), 0));
    EXPECT_EQ(pcd.Create(pack.get(), 0, PLUG_FORMAT_GIF), nullptr);
    PlugStruct *c = pcd.Create(pack.get(), 0, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->BeginWrite, nullptr);
    EXPECT_EQ(c->NextFrame, nullptr);
    EXPECT_EQ(c->EnumFrameProperties, nullptr);
    c->Close(c);

    // Bytes in memory have no path for the library to open.
    pbt::Stream memory(kelIOOpenMemoryStream(notPcd.data(), notPcd.size()));
    EXPECT_EQ(pcd.Create(memory.get(), 0, 0), nullptr);

    PlugInfo info{};
    info.size = sizeof info;
    ASSERT_EQ(pcd.info()(&info), 1);
    EXPECT_EQ(info.formatId, PLUG_FORMAT_PCD);
    EXPECT_EQ(info.canWrite, 0);
    EXPECT_EQ(std::u16string(info.description), u"Photo CD(*.PCD)");
}

TEST_F(PcdTest, LibraryAnswersAsTheModuleExpects)
{
    const std::string path = dir.File("lib.pcd");
    std::vector<uint8_t> bytes(0x30000 + 768 * 512 * 3 / 2, 128);
    std::memcpy(&bytes[2048], "PCD_IPI", 7);
    pbt::WriteFile(path, bytes);
    const std::string lib = std::string(VELTO_BINARY_DIR) + "/bin/libPCDLIB32.so";
    void *h = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr);
    auto refOpen = reinterpret_cast<decltype(&PCDrefOpen)>(dlsym(h, "PCDrefOpen"));
    auto setFormat = reinterpret_cast<decltype(&PCDsetFormat)>(dlsym(h, "PCDsetFormat"));
    auto setResolution = reinterpret_cast<decltype(&PCDsetResolution)>(dlsym(h, "PCDsetResolution"));
    auto loadImage = reinterpret_cast<decltype(&PCDloadImage)>(dlsym(h, "PCDloadImage"));
    auto refClose = reinterpret_cast<decltype(&PCDrefClose)>(dlsym(h, "PCDrefClose"));
    ASSERT_TRUE(refOpen && setFormat && setResolution && loadImage && refClose);

    const int fd = open(path.c_str(), O_RDONLY);
    PCDreference ref = nullptr;
    ASSERT_EQ(refOpen(fd, &ref), 0);
    void *dib = nullptr;
    for (int32_t r = 3; r <= 6; ++r) {
        EXPECT_EQ(setResolution(ref, r), 0);
        EXPECT_EQ(loadImage(ref, 0, &dib), 3001) << r;
        EXPECT_EQ(dib, nullptr);
    }
    EXPECT_NE(setResolution(ref, 7), 0);
    EXPECT_NE(setFormat(ref, 12), 0);
    ASSERT_EQ(setFormat(ref, 10), 0);
    ASSERT_EQ(setResolution(ref, 2), 0);
    ASSERT_EQ(loadImage(ref, 0, &dib), 0);
    const auto *d = static_cast<const uint8_t *>(dib);
    EXPECT_EQ(d[0], 40);
    EXPECT_EQ(d[4] | (d[5] << 8), 768);
    EXPECT_EQ(d[8] | (d[9] << 8), 512);
    EXPECT_EQ(d[14], 8);
    // A neutral YCC sample (luma 128, chroma at their zero points) is grey.
    EXPECT_EQ(d[40 + 1024], 128);
    std::free(dib);
    EXPECT_EQ(refClose(ref), 0);
    close(fd);
    dlclose(h);
}

} // namespace
