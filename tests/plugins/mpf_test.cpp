// kelMpf through the imaging host: multi-picture files assembled here from
// JPEGs that ImageMagick makes, their index checked by exiftool, and every
// frame compared with ImageMagick's decoding of the picture it holds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "moduletestsupport.h"

namespace
{

using pbt::Bytes;

// One index entry as a test asks for it. An offset other than 0 or a usable placeholder 1 is
// written unchanged with size 0.
struct Entry {
    uint32_t attribute;
    uint32_t offset; // from the index's byte-order mark; 0 for the first picture
};

// Puts an APP2 "MPF" segment (big-endian index) right after the first
// picture's start-of-image marker, optionally after another APP2 segment,
// and appends the further pictures. Entries with offset 1 are placeholders
// filled with the real position of the next appended picture.
std::vector<uint8_t> Assemble(const std::vector<std::vector<uint8_t>> &jpegs, std::vector<Entry> entries,
                              bool iccFirst = false)
{
    const size_t count = entries.size();
    // A 2-byte tag count, three 12-byte tags and a 4-byte link to the next directory make 42
    // bytes. The directory starts at 8, so the entry table starts at 8 + 42 = 50.
    const uint32_t ifdBytes = 2 + 3 * 12 + 4;
    auto segment = [&](const std::vector<uint32_t> &sizes, const std::vector<uint32_t> &offsets) {
        Bytes idx;
        idx.text("MM").be16(42).be32(8);
        idx.be16(3);
        idx.be16(0xB000).be16(7).be32(4).text("0100");
        idx.be16(0xB001).be16(4).be32(1).be32(static_cast<uint32_t>(count));
        // The version and the count fit in their tags' 4-byte value fields; the entries, 16 bytes
        // each, do not, so this tag holds their offset instead.
        idx.be16(0xB002).be16(7).be32(static_cast<uint32_t>(16 * count)).be32(8 + ifdBytes);
        idx.be32(0);
        for (size_t i = 0; i < count; ++i)
            idx.be32(entries[i].attribute).be32(sizes[i]).be32(offsets[i]).be16(0).be16(0);
        Bytes seg;
        // The length counts its own 2 bytes, the 4-byte signature and the index, but not the
        // marker. Two entries give 50 + 32 = 82 index bytes and a length of 88. The explicit 4
        // keeps the signature's closing zero, which a plain C string would lose.
        seg.u8(0xFF)
            .u8(0xE2)
            .be16(static_cast<uint32_t>(2 + 4 + idx.size()))
            .text(std::string("MPF\0", 4))
            .raw(idx.b);
        return seg.b;
    };
    Bytes icc;
    if (iccFirst)
        icc.u8(0xFF).u8(0xE2).be16(2 + 12 + 4).text(std::string("ICC_PROFILE\0", 12)).be32(0);
    std::vector<uint32_t> sizes(count, 0), offsets(count, 0);
    // The offsets depend on the segment's length, so it is built once with zeros just to be
    // measured. Its fields have fixed widths, so the second build with real values has the same
    // length.
    const size_t segBytes = segment(sizes, offsets).size();
    const size_t base = 2 + icc.size() + 4 + 4; // the byte-order mark inside the segment
    // File position of the next appended picture, which starts where the first picture, grown by
    // the inserted segments, ends.
    size_t at = jpegs[0].size() + icc.size() + segBytes;
    size_t next = 1;
    for (size_t i = 0; i < count; ++i) {
        if (entries[i].offset == 1 && next < jpegs.size()) {
            // With two entries and no profile the segment takes 90 bytes and base is 10, so the
            // second picture's offset is the first JPEG's size + 80.
            offsets[i] = static_cast<uint32_t>(at - base);
            sizes[i] = static_cast<uint32_t>(jpegs[next].size());
            at += jpegs[next++].size();
        } else {
            offsets[i] = entries[i].offset;
            // The first entry's size covers the inserted segments too, since they lie inside the
            // first picture.
            sizes[i] = i == 0 ? static_cast<uint32_t>(jpegs[0].size() + icc.size() + segBytes) : 0;
        }
    }
    Bytes file;
    file.raw({jpegs[0][0], jpegs[0][1]}).raw(icc.b).raw(segment(sizes, offsets));
    // The first JPEG goes on after its two-byte start marker, which was written ahead of the
    // segments.
    file.raw(std::vector<uint8_t>(jpegs[0].begin() + 2, jpegs[0].end()));
    for (size_t i = 1; i < jpegs.size(); ++i)
        file.raw(jpegs[i]);
    return file.b;
}

// What one frame delivered; ids keeps the order in which the codec reported the properties.
struct FrameRead {
    FrameInfo frame{};
    std::vector<uint8_t> rgb; // converted from blue, green, red
    std::vector<uint8_t> entry;
    std::vector<int32_t> ids;
};

// Outcome of one pass over a file. The error is fetched only when the image info or the start of a
// frame fails, and frames read before that are kept.
struct FileRead {
    bool opened = false;
    ImageInfo info{};
    std::vector<int32_t> imageIds;
    std::vector<FrameRead> frames;
    int32_t error = 0;
};

// Drives the codec in the host's order: image info, image properties, then for each frame its
// start, properties, rows and the step to the next. The caller keeps the stream; the codec is
// closed on each path once created.
FileRead ReadAll(const pbt::Module &m, PlugStream *s, bool loadIndex = true)
{
    FileRead r;
    PlugStruct *c = m.Create(s, 0, PLUG_FORMAT_MPO);
    if (!c)
        return r;
    r.opened = true;
    r.info.size = sizeof r.info;
    if (!c->ReadImageInfo(c, &r.info)) {
        r.error = c->GetLastError(c);
        c->Close(c);
        return r;
    }
    // Enumerating the image properties is what makes the codec read the index, so leaving it out
    // shows the file without one.
    if (loadIndex) {
        c->EnumImageProperties(
            c,
            [](int32_t id, int32_t, const void *, void *user) -> int32_t {
                static_cast<std::vector<int32_t> *>(user)->push_back(id);
                return 1;
            },
            &r.imageIds);
    }
    // The layer count may be just an upper limit, such as 1000, so the loop normally ends when
    // NextFrame returns 0 or a frame cannot be started.
    for (int frame = 0; frame < r.info.layerCount; ++frame) {
        FrameRead f;
        f.frame.size = sizeof f.frame;
        if (!c->BeginReadFrame(c, &f.frame)) {
            r.error = c->GetLastError(c);
            break;
        }
        c->EnumFrameProperties(
            c,
            [](int32_t id, int32_t size, const void *value, void *user) -> int32_t {
                auto *fr = static_cast<FrameRead *>(user);
                fr->ids.push_back(id);
                if (id == PROP_MPF_FRAME_ENTRY)
                    fr->entry.assign(static_cast<const uint8_t *>(value),
                                     static_cast<const uint8_t *>(value) + size);
                return 1;
            },
            &f);
        const int w = f.frame.right - f.frame.left, h = f.frame.bottom - f.frame.top;
        std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
        for (int y = 0; y < h; ++y) {
            uint8_t *plane = row.data();
            // A row that fails leaves rgb short, which the size check in ExpectSamePicture then
            // reports.
            if (c->ReadRows(c, 1, &plane, w * 3) != 1)
                break;
            for (int x = 0; x < w; ++x)
                f.rgb.insert(f.rgb.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
        }
        r.frames.push_back(std::move(f));
        if (!c->NextFrame(c))
            break;
    }
    c->Close(c);
    return r;
}

class MpfTest : public ::testing::Test
{
protected:
    pbt::Module mpf{"libkelMpf.so"};
    pbt::TempDir dir;
    std::vector<std::vector<uint8_t>> jpegs;
    std::vector<std::vector<uint8_t>> decoded;

    void SetUp() override
    {
        ASSERT_TRUE(mpf.ok()) << "libkelMpf.so not loaded";
        if (!pbt::HaveTool("convert"))
            GTEST_SKIP() << "ImageMagick not installed";
        // The three sizes differ, so a frame taken from the wrong picture already fails on its
        // sample count.
        const char *pictures[][2] = {
            {"64x48", "gradient:red-blue"}, {"40x32", "gradient:lime-black"}, {"24x16", "xc:orange"}};
        for (int i = 0; i < 3; ++i) {
            const std::string path = dir.File("p" + std::to_string(i) + ".jpg");
            ASSERT_TRUE(
                pbt::Run({"convert", "-size", pictures[i][0], pictures[i][1], "-quality", "95", path}));
            jpegs.push_back(pbt::ReadFile(path));
            decoded.push_back(pbt::MagickRaw(dir, path, "rgb"));
        }
    }

    // Both decoders are libjpeg; allow for a different inverse transform.
    static void ExpectSamePicture(const std::vector<uint8_t> &ours, const std::vector<uint8_t> &magick)
    {
        // Must stop here on a mismatch, because the loop indexes both buffers by the first one's
        // size.
        ASSERT_EQ(ours.size(), magick.size());
        int worst = 0;
        for (size_t i = 0; i < ours.size(); ++i)
            worst = std::max(worst, std::abs(int(ours[i]) - int(magick[i])));
        // The limit holds for the worst single sample, not for an average.
        EXPECT_LE(worst, 2);
    }
};

TEST_F(MpfTest, TwoPicturesReadAsTwoFramesWithTheirEntries)
{
    const std::vector<uint8_t> file = Assemble({jpegs[0], jpegs[1]}, {{0x20030000, 0}, {0x00020002, 1}});
    const std::string path = dir.File("two.mpo");
    pbt::WriteFile(path, file);

    // exiftool finds the second picture through our index.
    if (pbt::HaveTool("exiftool")) {
        const std::string second = dir.File("second.jpg");
        ASSERT_TRUE(pbt::Run({"exiftool", "-b", "-MPImage2", path}, second));
        // A byte-for-byte match confirms the offset and size Assemble wrote, independently of the
        // codec under test.
        EXPECT_EQ(pbt::ReadFile(second), jpegs[1]);
    }

    pbt::Stream s(kelIOOpenFileStream(path.c_str(), 0));
    const FileRead r = ReadAll(mpf, s.get());
    ASSERT_TRUE(r.opened);
    EXPECT_EQ(r.info.layerCount, 1000) << "the count is known only from the index";
    EXPECT_EQ(r.info.width, 64);
    for (int32_t id : r.imageIds) {
        EXPECT_TRUE(id != PROP_MPF_VERSION && id != PROP_MPF_COUNT && id != PROP_MPF_ENTRIES &&
                    id != PROP_MPF_BYTEORDER)
            << "the index is the codec's own: " << id;
    }
    ASSERT_EQ(r.frames.size(), 2u);
    ExpectSamePicture(r.frames[0].rgb, decoded[0]);
    ExpectSamePicture(r.frames[1].rgb, decoded[1]);
    EXPECT_EQ(r.frames[1].frame.right, 40);
    EXPECT_EQ(r.frames[1].frame.bottom, 32);
    for (const FrameRead &f : r.frames) {
        ASSERT_FALSE(f.ids.empty());
        EXPECT_EQ(f.ids.front(), PROP_MPF_FRAME_ENTRY);
    }
    // The second entry in host order, its offset turned into a file position.
    ASSERT_EQ(r.frames[1].entry.size(), 16u);
    uint32_t fields[3];
    std::memcpy(fields, r.frames[1].entry.data(), 12);
    EXPECT_EQ(fields[0], 0x00020002u);
    EXPECT_EQ(fields[1], jpegs[1].size());
    // The last picture starts at the file size less its own size. The index stores that position
    // less 10, so the codec must have added the place of the byte-order mark.
    EXPECT_EQ(fields[2], file.size() - jpegs[1].size());
}

TEST_F(MpfTest, EntriesWithoutOffsetAfterTheFirstAreSkipped)
{
    // Three entries for two pictures: the middle one has neither offset nor size, and the
    // placeholder in the third takes the orange picture.
    const std::vector<uint8_t> file = Assemble({jpegs[0], jpegs[2]}, {{0, 0}, {0, 0}, {0, 1}});
    pbt::Stream s(kelIOOpenMemoryStream(file.data(), file.size()));
    const FileRead r = ReadAll(mpf, s.get());
    ASSERT_EQ(r.frames.size(), 2u);
    ExpectSamePicture(r.frames[0].rgb, decoded[0]);
    ExpectSamePicture(r.frames[1].rgb, decoded[2]);
}

TEST_F(MpfTest, WithoutItsIndexTheFileIsItsFirstPicture)
{
    const std::vector<uint8_t> file = Assemble({jpegs[0], jpegs[1]}, {{0, 0}, {0, 1}});
    pbt::Stream s(kelIOOpenMemoryStream(file.data(), file.size()));
    const FileRead r = ReadAll(mpf, s.get(), false);
    ASSERT_EQ(r.frames.size(), 1u);
    ExpectSamePicture(r.frames[0].rgb, decoded[0]);
    EXPECT_EQ(r.frames[0].ids.empty() || r.frames[0].ids.front() != PROP_MPF_FRAME_ENTRY, true);
}

TEST_F(MpfTest, EntryPastTheEndFailsWithTheHostsCode)
{
    std::vector<uint8_t> file = Assemble({jpegs[0], jpegs[1]}, {{0, 0}, {0, 1}});
    // The index still gives the full size, so the second entry starts inside the file, 10 bytes
    // before its end, and runs past it.
    file.resize(file.size() - jpegs[1].size() + 10); // the second picture is cut off
    pbt::Stream s(kelIOOpenMemoryStream(file.data(), file.size()));
    const FileRead r = ReadAll(mpf, s.get());
    // One frame together with an error means that the first picture was read whole and the step to
    // the second worked, but starting it failed.
    ASSERT_EQ(r.frames.size(), 1u);
    EXPECT_NE(r.error, 0);
    EXPECT_NE(r.error, -1) << "the host's code, not the default";
}

TEST_F(MpfTest, ProbeTakesOnlyAMultiPictureSegmentAsFirstApp2)
{
    // Here the multi-picture segment is still present, but as the second APP2, behind the profile.
    const std::vector<uint8_t> icc = Assemble({jpegs[0], jpegs[1]}, {{0, 0}, {0, 1}}, true);
    const std::vector<uint8_t> good = Assemble({jpegs[0], jpegs[1]}, {{0, 0}, {0, 1}});
    struct Case {
        const char *name;
        const std::vector<uint8_t> *bytes;
        int32_t formatId;
        bool taken;
    } cases[] = {{"plain JPEG", &jpegs[0], 0, false},
                 {"colour profile first", &icc, 0, false},
                 {"multi-picture", &good, 0, true},
                 {"multi-picture as MPO", &good, PLUG_FORMAT_MPO, true},
                 {"asked for PSD", &good, PLUG_FORMAT_PSD, false}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        pbt::Stream s(kelIOOpenMemoryStream(k.bytes->data(), k.bytes->size()));
        PlugStruct *c = mpf.Create(s.get(), 0, k.formatId);
        EXPECT_EQ(c != nullptr, k.taken);
        if (c) {
            // A codec that has just been created reports -1, the default that the cut-off test
            // tells apart from a real error.
            EXPECT_EQ(c->GetLastError(c), -1);
            EXPECT_EQ(c->BeginWrite, nullptr);
            c->Close(c);
        }
    }
    // Every prefix of the file is refused or read, never over-read.
    for (size_t n = 0; n < good.size(); n += 5) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<ptrdiff_t>(n));
        pbt::Stream s(kelIOOpenMemoryStream(cut.data(), cut.size()));
        // The result is dropped on purpose: lengths 0, 5, 10 and so on may fail or succeed, and
        // only a crash or a memory checker's report would show here.
        ReadAll(mpf, s.get());
    }
}

} // namespace
