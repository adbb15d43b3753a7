// Captured DIDL-Lite: Browse results that minidlna sent, and a document of
// a server that answers with paths instead of URLs.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "upnp/didl.h"
#include "upnp/mediaitem.h"

namespace
{

// Reads stored DIDL-Lite documents through Didl::FromDidl and compares the resulting objects,
// field by field, with values known for each document. Every test gets its text from Fixture, lets
// an Objects holder own the parsed list, and reaches the objects in document order through At. The
// last test also writes the objects out with Didl::ObjectToDidl, parses that text again and
// compares the two generations. Text gives a UString without a buffer as an empty string, so an
// absent property compares equal to "".
std::string Text(const UString &s)
{
    return s.c_str() ? s.c_str() : "";
}

// The stream is not tested here: a file that cannot be opened gives an empty string, which
// FromDidl refuses, so the calling test stops at its check of the return code.
std::string Fixture(const char *name)
{
    std::ifstream in(std::string(VELTO_SOURCE_DIR) + "/tests/upnp/data/didl/" + name, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// Owns the parsed objects. The destructor deletes them, so a test that an ASSERT ends early still
// releases what it read.
struct Objects {
    UPtrArray list;
    ~Objects()
    {
        for (int i = 0; i < list.GetSize(); ++i)
            delete At(i);
    }
    // An unchecked cast and index: callers assert the list's size first.
    MediaObject *At(int i) const { return static_cast<MediaObject *>(list.GetAt(i)); }
};

TEST(DidlCapture, MinidlnaRootContainers)
{
    Objects objects;
    ASSERT_EQ(Didl::FromDidl(Fixture("minidlna-browse-0.xml").c_str(), objects.list, nullptr), 0);
    ASSERT_EQ(objects.list.GetSize(), 4);
    // Rows stand in the order of the document, not in the order of the ids.
    struct Row {
        const char *id;
        const char *title;
        int32_t childCount;
    } rows[] = {{"64", "Browse Folders", 3}, {"1", "Music", 7}, {"3", "Pictures", 5}, {"2", "Video", 3}};
    for (int i = 0; i < 4; ++i) {
        const MediaContainer *c = objects.At(i)->AsContainer();
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(Text(c->m_strObjectID), rows[i].id);
        EXPECT_EQ(Text(c->m_strTitle), rows[i].title);
        EXPECT_EQ(c->GetChildCount(), rows[i].childCount);
        EXPECT_EQ(c->GetSearchable(), 1);
        EXPECT_EQ(Text(c->m_strClass), "object.container.storageFolder");
    }
}

TEST(DidlCapture, MinidlnaFolderItems)
{
    Objects objects;
    ASSERT_EQ(Didl::FromDidl(Fixture("minidlna-browse-64.xml").c_str(), objects.list, nullptr), 0);
    ASSERT_EQ(objects.list.GetSize(), 3);
    // Sizes are bytes and durations whole seconds. The picture has no duration and reads as -1;
    // the sound has no resolution and reads as empty.
    struct Row {
        const char *title;
        int resources;
        uint64_t size;
        int32_t duration;
        const char *resolution;
    } rows[] = {
        {"clip", 1, 39670, 2, "320x240"},
        {"photo", 2, 16877, -1, "640x480"},
        {"Tone & Co", 1, 24555, 3, ""},
    };
    for (int i = 0; i < 3; ++i) {
        const MediaObject *o = objects.At(i);
        ASSERT_NE(o->AsItem(), nullptr);
        EXPECT_EQ(Text(o->m_strTitle), rows[i].title);
        ASSERT_EQ(o->m_Resources.GetSize(), rows[i].resources);
        EXPECT_EQ(o->GetResource(0)->m_Size, rows[i].size);
        EXPECT_EQ(o->GetResource(0)->m_Duration, rows[i].duration);
        EXPECT_EQ(Text(o->GetResource(0)->m_Resolution), rows[i].resolution);
        // rfind with start position 0 can match only at the beginning, so a result of 0 means that
        // the URI has this prefix.
        EXPECT_EQ(Text(o->GetResource(0)->m_Uri).rfind("http://127.0.0.1:8200/", 0), 0u);
    }
    // The thumbnail resource has neither size nor duration.
    const MediaItemResource *thumb = objects.At(1)->GetResource(1);
    // The size assertion for row 1 above makes index 1 valid here.
    EXPECT_EQ(thumb->m_Size, kDidlSizeAbsent);
    EXPECT_EQ(Text(thumb->m_Uri), "http://127.0.0.1:8200/Resized/23.jpg?width=160,height=120");
    EXPECT_EQ(objects.At(2)->m_OriginalTrackNumber, 4u);
}

TEST(DidlCapture, PathsJoinTheBaseUrl)
{
    Objects objects;
    ASSERT_EQ(
        Didl::FromDidl(Fixture("relative-resources.xml").c_str(), objects.list, "http://192.0.2.7:49152/"),
        0);
    ASSERT_EQ(objects.list.GetSize(), 3);
    const MediaContainer *folder = objects.At(0)->AsContainer();
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->GetSearchable(), 0);
    EXPECT_EQ(folder->GetChildCount(), 2);
    EXPECT_EQ(folder->m_Restricted, 0);

    const MediaObject *video = objects.At(1);
    EXPECT_EQ(Text(video->GetResource(0)->m_Uri), "http://192.0.2.7:49152/media/v1.mp4");
    EXPECT_EQ(Text(video->GetResource(1)->m_Uri), "http://192.0.2.7:49152/thumbs/v1.jpg");
    // One hour, two minutes and three seconds: 3600 + 120 + 3.
    EXPECT_EQ(video->GetResource(0)->m_Duration, 3723);
    EXPECT_EQ(video->GetResource(0)->m_Size, 1048576u);
    EXPECT_EQ(Text(video->m_strSummaryArtist), "Ann Example");
    EXPECT_EQ(Text(video->m_strSummaryGenre), "Documentary");
    // Album art is taken as written: only resources are completed.
    EXPECT_EQ(Text(video->GetAlbumArt(0)->m_Uri), "thumbs/v1.jpg");

    const MediaObject *photo = objects.At(2);
    EXPECT_EQ(Text(photo->m_strTitle), "Sea & Sky");
    EXPECT_EQ(Text(photo->GetResource(0)->m_Uri), "http://192.0.2.7:49152/p1.jpg");
    EXPECT_EQ(Text(photo->GetResource(0)->m_Rotate), "90");
}

// What the stack reads it can write again, and the text reads back the same.
TEST(DidlCapture, ReadWriteReadKeepsWrittenProperties)
{
    for (const char *name : {"minidlna-browse-0.xml", "minidlna-browse-64.xml", "relative-resources.xml"}) {
        SCOPED_TRACE(name);
        Objects first;
        // The first read completes relative paths with the base URL. The second read gets no base,
        // so equal URIs also show that complete URLs pass through unchanged.
        ASSERT_EQ(Didl::FromDidl(Fixture(name).c_str(), first.list, "http://192.0.2.7:49152/"), 0);
        // ObjectToDidl appends, so one string collects all objects; header and trailer are put
        // around it afterwards to make a document.
        UString body;
        for (int i = 0; i < first.list.GetSize(); ++i)
            ASSERT_EQ(Didl::ObjectToDidl(first.At(i), "*", body), 0);
        std::string document = std::string(kDidlLiteHeader) + Text(body) + kDidlLiteTrailer;
        Objects second;
        ASSERT_EQ(Didl::FromDidl(document.c_str(), second.list, nullptr), 0) << document;
        // Must hold before the loop below indexes both lists with the same i.
        ASSERT_EQ(second.list.GetSize(), first.list.GetSize());
        for (int i = 0; i < first.list.GetSize(); ++i) {
            const MediaObject *a = first.At(i);
            const MediaObject *b = second.At(i);
            EXPECT_EQ(Text(b->m_strObjectID), Text(a->m_strObjectID));
            EXPECT_EQ(Text(b->m_strTitle), Text(a->m_strTitle));
            EXPECT_EQ(Text(b->m_strClass), Text(a->m_strClass));
            EXPECT_EQ(b->m_Restricted, a->m_Restricted);
            EXPECT_EQ(Text(b->m_strAlbum), Text(a->m_strAlbum));
            // Only the number of genres is compared, not their texts.
            EXPECT_EQ(b->m_Genres.GetSize(), a->m_Genres.GetSize());
            ASSERT_EQ(b->m_Resources.GetSize(), a->m_Resources.GetSize());
            for (int r = 0; r < a->m_Resources.GetSize(); ++r) {
                EXPECT_EQ(Text(b->GetResource(r)->m_Uri), Text(a->GetResource(r)->m_Uri));
                EXPECT_EQ(b->GetResource(r)->m_Size, a->GetResource(r)->m_Size);
                EXPECT_EQ(b->GetResource(r)->m_Duration, a->GetResource(r)->m_Duration);
                EXPECT_EQ(Text(b->GetResource(r)->m_Resolution), Text(a->GetResource(r)->m_Resolution));
            }
            if (a->AsContainer()) {
                ASSERT_NE(b->AsContainer(), nullptr);
                EXPECT_EQ(b->AsContainer()->GetChildCount(), a->AsContainer()->GetChildCount());
            }
        }
    }
}

} // namespace
