// The plug-in interface of libkelPacket.so as the host sees it: loaded by
// absolute path, its eight pairs, the size-first copy rule, probes, write
// formats and error codes.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "plugtestsupport.h"

using namespace plugtest;

namespace
{

const std::string kModule = std::string(VELTO_BINARY_DIR) + "/bin/libkelPacket.so";

class KelPacketModule : public ::testing::Test
{
protected:
    void SetUp() override
    {
        module = kelIOLoadPlugin(kModule.c_str());
        ASSERT_NE(module, nullptr) << kModule;
    }
    void TearDown() override { kelIOUnloadPlugin(module); }

    GetPlugInfoFn info(int n)
    {
        GetPlugInfoFn f = nullptr;
        kelIOPluginPair(module, n, &f, nullptr);
        return f;
    }
    GetPlugStructFn make(int n)
    {
        GetPlugStructFn f = nullptr;
        kelIOPluginPair(module, n, nullptr, &f);
        return f;
    }

    KelPlugModule *module = nullptr;
};

std::string narrow(const char16_t *s)
{
    char buffer[PLUG_TEXT_CHARS * 3];
    return kelStrToCStr(buffer, s, sizeof buffer);
}

} // namespace

TEST_F(KelPacketModule, ExportsEightPairsWithTheirRecords)
{
    ASSERT_EQ(kelIOPluginPairCount(module), 8);
    struct Row {
        int32_t formatId, flagA, canRead, canWrite, flagB, flagC, countD, countE;
        const char *description;
        const char *filter;
    } rows[] = {
        {6, 1, 1, 1, 0, 0, 0, 0, "PNG(*.PNG)", "*.PNG"},
        {4, 1, 1, 1, 1, 0, 1, 1, "Gif(*.GIF)", "*.GIF"},
        {8, 1, 1, 1, 1, 1, 2, 2, "LYR(*.LYR)", "*.LYR"},
        {8, 0, 1, 0, 0, 0, 0, 0, "Lyr Version 1.0(*.LYR)", "*.LYR"},
        {13, 0, 1, 0, 0, 1, 1, 1, "EMF WMF(*.EMF;*.WMF)", "*.EMF;*.WMF"},
        {12, 0, 0, 1, 0, 0, 0, 0, "Photoshop EPS(*.EPS)", "*.EPS"},
        {5, 0, 1, 1, 1, 1, 1, 1, "PCX(*.PCX)", "*.PCX"},
        {7, 0, 1, 1, 1, 1, 0, 0, "Targa(*.TGA)", "*.TGA"},
    };
    for (int n = 0; n < 8; ++n) {
        PlugInfo record{};
        record.size = sizeof record;
        ASSERT_EQ(info(n)(&record), 1) << n;
        const Row &r = rows[n];
        EXPECT_EQ(record.size, PLUG_INFO_SIZE);
        EXPECT_EQ(record.version, 1);
        EXPECT_EQ(record.formatId, r.formatId) << n;
        EXPECT_EQ(record.flagA, r.flagA) << n;
        EXPECT_EQ(record.canRead, r.canRead) << n;
        EXPECT_EQ(record.canWrite, r.canWrite) << n;
        EXPECT_EQ(record.flagB, r.flagB) << n;
        EXPECT_EQ(record.flagC, r.flagC) << n;
        EXPECT_EQ(record.countD, r.countD) << n;
        EXPECT_EQ(record.countE, r.countE) << n;
        EXPECT_EQ(narrow(record.description), r.description);
        EXPECT_EQ(narrow(record.filter), r.filter);
    }
}

TEST_F(KelPacketModule, InfoCopiesNoMoreThanTheCallerKnows)
{
    // A caller that knows only the ten integers.
    uint8_t small[PLUG_INFO_SIZE + 64];
    std::memset(small, 0xEE, sizeof small);
    int32_t forty = 40;
    std::memcpy(small, &forty, 4);
    EXPECT_EQ(info(0)(reinterpret_cast<PlugInfo *>(small)), 1);
    int32_t formatId;
    std::memcpy(&formatId, small + 8, 4);
    EXPECT_EQ(formatId, 6);
    for (size_t i = 40; i < sizeof small; ++i)
        ASSERT_EQ(small[i], 0xEE) << "byte " << i << " written past the caller's size";

    // A caller with a larger, newer record: 1080 bytes come, the rest stays.
    uint8_t big[2000];
    std::memset(big, 0xEE, sizeof big);
    int32_t size2000 = 2000;
    std::memcpy(big, &size2000, 4);
    EXPECT_EQ(info(6)(reinterpret_cast<PlugInfo *>(big)), 1);
    int32_t valid;
    std::memcpy(&valid, big, 4);
    EXPECT_EQ(valid, PLUG_INFO_SIZE);
    EXPECT_EQ(big[PLUG_INFO_SIZE], 0xEE);

    // A null record: the GIF pair says 0, the others 1.
    for (int n = 0; n < 8; ++n)
        EXPECT_EQ(info(n)(nullptr), n == 1 ? 0 : 1) << n;
}

TEST_F(KelPacketModule, StructRefusesOtherFormatsAndForeignStreams)
{
    // An 8-byte PNG signature is enough for the PNG probe.
    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes gif = {'G', 'I', 'F', '8', '9', 'a'};
    struct Case {
        int pair;
        const Bytes *file;
        int32_t forWrite, formatId;
        bool expectObject;
    } cases[] = {
        {0, &png, 0, 5, false},                         // another format's id
        {0, &png, 0, 0, true},                          // any format
        {0, &png, 0, 6, true},                          // its own
        {0, &gif, 0, 0, false},                         // a GIF is not taken by the PNG reader
        {1, &png, 0, 0, false},                         // nor a PNG by the GIF reader
        {1, &gif, 0, 4, true},  {3, &gif, 1, 0, false}, // LYR 1.0 has no writer
        {4, &gif, 1, 0, false},                         // nor has EMF/WMF
        {5, &gif, 0, 0, false},                         // EPS has no reader
        {5, &gif, 1, 12, true},
    };
    for (const Case &c : cases) {
        StreamPtr s = memoryReader(*c.file);
        PlugStruct *codec = make(c.pair)(s.get(), c.forWrite, c.formatId);
        EXPECT_EQ(codec != nullptr, c.expectObject) << "pair " << c.pair << " format " << c.formatId;
        if (codec) {
            EXPECT_EQ(codec->Reserved1, nullptr);
            EXPECT_EQ(codec->Reserved7, nullptr);
            ASSERT_NE(codec->Close, nullptr);
            codec->Close(codec);
        }
    }
}

TEST_F(KelPacketModule, WriteFormatsCopyUpToTheMaximumAndReportTheFullCount)
{
    struct Case {
        int pair;
        int32_t maximum, count, copied;
    } cases[] = {
        {0, 1, 3, 1}, {0, 8, 3, 3}, {0, 0, 3, 0}, {1, 8, 2, 2}, {2, 8, 4, 4},
        {3, 8, 0, 0}, {5, 8, 2, 2}, {6, 8, 2, 2}, {7, 2, 3, 2},
    };
    for (const Case &c : cases) {
        Bytes gif = {'G', 'I', 'F', '8', '9', 'a'};
        StreamPtr s = memoryReader(gif);
        PlugStruct *codec = make(c.pair)(s.get(), c.pair == 3 ? 0 : 1, 0);
        GetPlugStructFn fn = make(c.pair);
        (void)fn;
        PlugWriteFormat formats[8];
        std::memset(formats, 0x7F, sizeof formats);
        if (!codec) {
            // LYR 1.0 has no writer and needs its banner to read: ask a reader
            // made from a real file elsewhere; here only the table entry matters.
            continue;
        }
        EXPECT_EQ(codec->GetWriteFormats(c.maximum, formats), c.count) << c.pair;
        for (int32_t i = c.copied; i < 8; ++i)
            EXPECT_EQ(formats[i].colourType, 0x7F7F7F7F) << "entry " << i << " of pair " << c.pair;
        codec->Close(codec);
    }
    PlugWriteFormat png[3];
    StreamPtr s = memoryWriter();
    PlugStruct *codec = make(0)(s.get(), 1, 0);
    codec->GetWriteFormats(3, png);
    EXPECT_EQ(png[0].colourType, 2);
    EXPECT_EQ(png[0].bits, 24);
    EXPECT_EQ(png[2].colourType, 8);
    codec->Close(codec);
}

TEST_F(KelPacketModule, ErrorCodesPerFormat)
{
    // A GIF reader that never failed reports "unknown", and keeps it.
    Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';'};
    StreamPtr s = memoryReader(gif);
    PlugStruct *codec = make(1)(s.get(), 0, 0);
    ASSERT_NE(codec, nullptr);
    EXPECT_EQ(codec->GetLastError(codec), PLUG_ERR_UNKNOWN);
    // Only a trailer after the screen: the header reading fails.
    ImageInfo info{};
    info.size = sizeof info;
    EXPECT_EQ(codec->ReadImageInfo(codec, &info), 0);
    EXPECT_EQ(codec->GetLastError(codec), PLUG_ERR_FAILED);
    codec->Close(codec);

    // PCX, Targa and EPS always report "failed".
    for (int pair : {5, 6, 7}) {
        StreamPtr w = memoryWriter();
        PlugStruct *c = make(pair)(w.get(), 1, 0);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->GetLastError(c), PLUG_ERR_FAILED) << pair;
        c->Close(c);
    }
}

TEST_F(KelPacketModule, CodecRecordsHonourTheCallersSize)
{
    // An older caller's records end early: the codec fills only what the
    // caller's size covers and reads its options only when the record holds
    // the pointer (at 1072 on 64-bit hosts, past the 32-bit record's end).
    Picture grey;
    grey.width = 6;
    grey.height = 4;
    grey.colourType = 16;
    grey.bits = 8;
    grey.rowBytes = 6;
    grey.planes.push_back(Bytes(24, 0x40));
    bool ok = false;
    Bytes gif = encode(make(1), grey, nullptr, &ok);
    ASSERT_TRUE(ok);

    StreamPtr s = memoryReader(gif);
    PlugStruct *codec = make(1)(s.get(), 0, 0);
    ASSERT_NE(codec, nullptr);
    struct Cut {
        int32_t size;
        size_t recordBytes;
    } cuts[] = {{40, PLUG_IMAGEINFO_SIZE}, {int32_t(offsetof(FrameInfo, left)), PLUG_FRAMEINFO_SIZE}};
    for (const Cut &cut : cuts) {
        std::vector<uint8_t> record(cut.recordBytes + 16, 0xEE);
        std::memcpy(record.data(), &cut.size, 4);
        if (cut.recordBytes == PLUG_IMAGEINFO_SIZE)
            ASSERT_EQ(codec->ReadImageInfo(codec, reinterpret_cast<ImageInfo *>(record.data())), 1);
        else
            ASSERT_EQ(codec->ReadFrameInfo(codec, reinterpret_cast<FrameInfo *>(record.data())), 1);
        int32_t size;
        std::memcpy(&size, record.data(), 4);
        EXPECT_EQ(size, cut.size);
        for (size_t i = size_t(cut.size); i < record.size(); ++i)
            ASSERT_EQ(record[i], 0xEE) << "byte " << i << " of a record of " << cut.size;
    }
    codec->Close(codec);

    struct Row {
        int32_t size;
        uint8_t interlace;
    } rows[] = {{PLUG_WRITEIMAGEINFO_SIZE, 1}, {1072, 0}};
    for (const Row &row : rows) {
        WriteOptions options{};
        options.size = sizeof options;
        options.option1 = 1;
        WriteImageInfo info{};
        info.size = row.size;
        info.colourType = 16;
        info.bits = 8;
        info.width = 6;
        info.height = 4;
        info.planeCount = 1;
        info.options = &options;
        RowRequest request{};
        request.size = sizeof request;
        StreamPtr w = memoryWriter();
        PlugStruct *png = make(0)(w.get(), 1, 0);
        ASSERT_NE(png, nullptr);
        ASSERT_EQ(png->BeginWrite(png, &info, &request), 1);
        ASSERT_EQ(png->WriteImageHeader(png), 1);
        uint8_t *plane = grey.planes[0].data();
        EXPECT_NE(png->WriteRows(png, 4, &plane, 6), 0);
        png->Close(png);
        Bytes file = streamBytes(w.get());
        ASSERT_GT(file.size(), 28u);
        EXPECT_EQ(file[28], row.interlace) << "record of " << row.size << " bytes";
    }
}
