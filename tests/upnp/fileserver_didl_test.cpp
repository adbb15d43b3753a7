// DIDL-Lite objects of local files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "runtime/mmemory.h"
#include "upnp/didl.h"
#include "upnp/httpmediaserver.h"
#include "upnp/protocolinfo.h"
#include "upnp/serverdelegate.h"

namespace fs = std::filesystem;

namespace
{

std::string S(const UString &s)
{
    return s.c_str() ? std::string(s.c_str(), static_cast<size_t>(s.GetSize())) : "";
}

// Copies a literal into memory of the allocator that the metadata structures use, so that
// FreeAudio can release a string set by the test; the extra byte holds the terminator.
char *Text(const char *t)
{
    auto *copy = static_cast<char *>(MMemAlloc(M_DEFAULT_MEMORY_CONTEXT, std::strlen(t) + 1));
    std::strcpy(copy, t);
    return copy;
}

class DidlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        root = fs::path(VELTO_BINARY_DIR) / ("fileserver-didl-" + std::to_string(::getpid()));
        fs::create_directories(root);
        // The server is never started: these tests need it only to turn paths into URLs and back,
        // so no connection is made to the address or port.
        server.reset(HttpMediaServer::Create("10.0.0.5", nullptr, 25554));
        ASSERT_NE(server, nullptr);
    }
    void TearDown() override { fs::remove_all(root); }

    // Only the length of the file matters to the tests, so the content is one repeated letter. The
    // full path is returned because the calls under test take local paths.
    std::string Write(const std::string &name, size_t bytes)
    {
        fs::path p = root / name;
        FILE *f = std::fopen(p.c_str(), "wb");
        std::string data(bytes, 'd');
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
        return p.string();
    }

    std::string UrlOf(const std::string &path)
    {
        UString local, url;
        local.Construct(path.c_str());
        server->LocalPathToUrl(local, url, 1);
        return S(url);
    }

    fs::path root;
    std::unique_ptr<HttpMediaServer> server;
};

TEST_F(DidlTest, DocumentOfAJpegFile)
{
    std::string path = Write("beach.jpg", 2048);
    UString in;
    in.Construct(path.c_str());
    // GetDidl hands over a new string that the caller must delete, hence the unique_ptr; null
    // means that there is no document for the file.
    std::unique_ptr<UString> didl(ServerDelegate::GetDidl(in, server.get()));
    ASSERT_NE(didl, nullptr);
    // Asked for after the document was built: the comparison holds only if the same path gives the
    // same URL on both calls.
    std::string url = UrlOf(path);
    // The whole text is compared, so the order of elements and attributes and the empty
    // identifiers are fixed too. The album art of an image is its own URL with the class query
    // added, while the resource carries the plain URL.
    std::string expected = std::string(kDidlLiteHeader) +
                           "<item id=\"\" parentID=\"\" restricted=\"1\">"
                           "<dc:title>beach.jpg</dc:title>"
                           "<upnp:albumArtURI>" +
                           url +
                           "?class=image</upnp:albumArtURI>"
                           "<res size=\"2048\" rotate=\"0\" protocolInfo=\"http-get:*:image/jpeg:" +
                           GetDlnaFieldsFromMime("image/jpeg") + "\">" + url +
                           "</res>"
                           "<upnp:class>object.item.imageItem</upnp:class>"
                           "</item></DIDL-Lite>";
    EXPECT_EQ(S(*didl), expected);
    // The URL in the document is shared from now on.
    UString back;
    UString urlText;
    urlText.Construct(url.c_str());
    EXPECT_EQ(server->UrlToLocalPath(urlText, back), 0);
    EXPECT_EQ(S(back), path);
}

TEST_F(DidlTest, DocumentsByMediaClass)
{
    // The class follows from the file name, since every row writes the same ten bytes. A type
    // outside the media classes gives no document rather than one with a general class.
    struct Row {
        std::string name;
        const char *itemClass; // null: no document
    } rows[] = {
        {"clip.mp4", "object.item.videoItem"},
        {"song.mp3", "object.item.audioItem"},
        {"notes.txt", nullptr},
    };
    for (const Row &row : rows) {
        UString in;
        in.Construct(Write(row.name, 10).c_str());
        std::unique_ptr<UString> didl(ServerDelegate::GetDidl(in, server.get()));
        if (!row.itemClass) {
            EXPECT_EQ(didl, nullptr) << row.name;
            continue;
        }
        ASSERT_NE(didl, nullptr) << row.name;
        std::string text = S(*didl);
        // The closing tag is left out of the search, so a more specific class that begins with the
        // expected one would pass as well.
        EXPECT_NE(text.find(std::string("<upnp:class>") + row.itemClass), std::string::npos) << text;
        EXPECT_NE(text.find("size=\"10\""), std::string::npos) << text;
        EXPECT_EQ(text.find("duration="), std::string::npos) << text; // not known: left out
    }
    // Without a file server: no resource and no album art, still a document.
    UString in;
    in.Construct(Write("other.mp3", 10).c_str());
    std::unique_ptr<UString> bare(ServerDelegate::GetDidl(in, nullptr));
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(S(*bare).find("<res"), std::string::npos);
    EXPECT_EQ(S(*bare).find("albumArtURI"), std::string::npos);
}

TEST_F(DidlTest, ObjectsOfRecords)
{
    // Value initialisation leaves the metadata pointer null, so this shows that type 0 is built as
    // a container from the title and child count alone.
    MediaRecord container{};
    container.nType = 0;
    // The field is a plain char pointer but is given a literal here, so nothing may write to this
    // title or free it.
    container.szTitle = const_cast<char *>("Videos");
    container.nChildCount = 4;
    std::unique_ptr<MediaObject> c(ServerDelegate::BuildMediaObject(&container, server.get()));
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->AsContainer(), nullptr);
    EXPECT_EQ(c->AsContainer()->m_ChildCount, 4);
    EXPECT_EQ(S(c->m_strClass), "object.container");
    EXPECT_EQ(c->m_Resources.GetSize(), 0);

    MediaRecord negative{};
    // A type below zero yields no object at all, not an empty one, so callers have to check for
    // null.
    negative.nType = -1;
    EXPECT_EQ(ServerDelegate::BuildMediaObject(&negative, server.get()), nullptr);

    std::string path = Write("track.mp3", 5);
    // Each row sets the metadata by hand and names the resource values expected from it. The file
    // on disk has 5 bytes throughout, yet the last two rows expect no size and 5 GiB, which shows
    // that the size comes from the record and not from the disk.
    struct Row {
        const char *name;
        int32_t duration;
        int64_t size;
        const char *artist;
        const char *album;
        int32_t seconds;  // expected m_Duration
        uint64_t resSize; // expected m_Size
        int artists;
    } rows[] = {
        // Remainders of 300 ms and more round up: 999 ms is 1 s.
        {"999 ms", 999, 5, "", "LP", 1, 5, 0},
        {"1299 ms", 1299, 5, "Someone", nullptr, 1, 5, 1},
        {"1300 ms", 1300, 5, nullptr, nullptr, 2, 5, 0},
        {"no duration, no size", -1, kMediaSizeUnknown, nullptr, nullptr, -1, kDidlSizeAbsent, 0},
        {"beyond 4 GiB", -1, 5ll << 30, nullptr, nullptr, -1, 5ull << 30, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        AudioMetaData *audio = AllocAudio(path.c_str());
        audio->nDuration = row.duration;
        // The last row is 5368709120 bytes, past the 4294967296 that 32 bits can count, so a
        // narrowing anywhere on the way to m_Size would show.
        audio->nSize = row.size;
        // An empty artist and a null one are different inputs with the same result: neither adds
        // an entry to the artist list.
        audio->szArtist = row.artist ? Text(row.artist) : nullptr;
        audio->szAlbum = row.album ? Text(row.album) : nullptr;
        MediaRecord record{};
        record.nType = MEDIA_TYPE_AUDIO;
        record.pMetadata = audio;
        std::unique_ptr<MediaObject> item(ServerDelegate::BuildMediaObject(&record, server.get()));
        ASSERT_NE(item, nullptr);
        MediaItemResource *res = item->GetResource(0);
        ASSERT_NE(res, nullptr);
        // Milliseconds become seconds with the limit at 300: 1299 leaves 299 and stays at 1, 1300
        // leaves 300 and becomes 2. An unknown duration of -1 passes through unchanged.
        EXPECT_EQ(res->m_Duration, row.seconds);
        EXPECT_EQ(res->m_Size, row.resSize);
        EXPECT_EQ(item->m_Artists.GetCount(), row.artists);
        // The album fills two fields of the object, and a null album leaves both as empty strings.
        EXPECT_EQ(S(item->m_strAlbum), row.album ? row.album : "");
        EXPECT_EQ(S(item->m_strSummaryAlbum), row.album ? row.album : "");
        // The item outlives the metadata until the end of the loop body, so it must not reach into
        // the record when it is destroyed.
        FreeAudio(audio);
    }

    // The resolution is left out only when both sides are 0; a single missing side is still
    // written, as in "0x480".
    struct Size {
        int32_t w;
        int32_t h;
        const char *resolution;
    } sizes[] = {{0, 0, ""}, {0, 480, "0x480"}, {640, 480, "640x480"}};
    for (const Size &size : sizes) {
        ImageMetaData *image = AllocImage(path.c_str());
        image->nWidth = size.w;
        image->nHeight = size.h;
        MediaRecord record{};
        record.nType = MEDIA_TYPE_IMAGE;
        record.pMetadata = image;
        std::unique_ptr<MediaObject> item(ServerDelegate::BuildMediaObject(&record, server.get()));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(S(item->GetResource(0)->m_Resolution), size.resolution);
        FreeImage(image);
    }

    // With a file server, an item needs a file path.
    VideoMetaData *pathless = AllocVideo(path.c_str());
    // The path is freed before the pointer is cleared, since nothing else would release it
    // afterwards. Clearing it keeps FreeVideo at the end from being handed a pointer to freed
    // memory.
    MMemFree(M_DEFAULT_MEMORY_CONTEXT, pathless->szFilePath);
    pathless->szFilePath = nullptr;
    MediaRecord record{};
    record.nType = MEDIA_TYPE_VIDEO;
    record.pMetadata = pathless;
    EXPECT_EQ(ServerDelegate::BuildMediaObject(&record, server.get()), nullptr);
    // The same record is accepted without a server: no URL has to be made then, so the missing
    // path does no harm and the item simply has no resource.
    std::unique_ptr<MediaObject> noServer(ServerDelegate::BuildMediaObject(&record, nullptr));
    ASSERT_NE(noServer, nullptr);
    EXPECT_EQ(noServer->m_Resources.GetSize(), 0);
    FreeVideo(pathless);
}

} // namespace
