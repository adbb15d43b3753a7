// The content tree of the embedded media server: identifier coding, the
// fixed containers, paging of folder listings, items found by index, the
// date containers and the Windows Media Connect identifiers and classes.
// The media folders are filled with files made at test time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "baseutility/dmshelper.h"
#include "contenttestfolders.h"
#include "runtime/mmemory.h"
#include "upnp/mediaitem.h"

using content_test::Answer;
using content_test::Browse;
using content_test::Id;
using content_test::MediaFolders;

namespace
{

// Browses a content tree laid over three media folders and compares the records with the files
// that lie there. An object identifier is a type character followed by the hex digits of a path,
// and the path leads to a fixed container, a folder listing or a file by its index. The first
// tests check that coding and the splitting of paths. The fixture tests then send identifiers
// through Browse and read records, counts and codes from an Answer. Windows Media Connect has
// identifiers of its own, which are translated into the same tree, and class names that depend on
// the container browsed.
constexpr int32_t kMeta = DMS_BROWSE_METADATA;
constexpr int32_t kChildren = DMS_BROWSE_DIRECT_CHILDREN;

// Takes over a string the helpers allocated: copies it, then gives it back to the default memory
// context, so the caller must not use or free the pointer afterwards. Null turns into the text
// "(null)", which makes a failed comparison readable.
std::string Take(char *text)
{
    std::string out = text ? text : "(null)";
    MMemFree(M_DEFAULT_MEMORY_CONTEXT, text);
    return out;
}

TEST(ContentIds, CodingTable)
{
    // A path byte becomes two lower-case hex digits behind the type character: "101/7" with type 2
    // is 2, then 31 30 31 2f 37. The table is run in both directions, so a change to the coding
    // has to keep encoding and decoding in step.
    struct Row {
        const char *path;
        char type;
        const char *id;
    } rows[] = {
        {"1", '0', "031"},
        {"101", '0', "0313031"},
        {"101/7", '2', "23130312f37"},
        {"302/2024/05/01", '0', "03330322f323032342f30352f3031"},
        {"", '1', "1"},
        // Bytes above 127 (a UTF-8 album name) code as two digits each.
        {"102/\xc3\xa9", '0', "03130322fc3a9"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path);
        char *id = nullptr;
        ASSERT_EQ(Dms_helper_MakeObjectId(row.path, &id, row.type), 0);
        EXPECT_EQ(Take(id), row.id);
        // The empty path codes to the type character alone, and Dms_helper_ParseObjectId refuses
        // anything shorter than two characters, so this row cannot be decoded again.
        if (*row.path == 0)
            continue;
        char *path = nullptr;
        char type = 0;
        ASSERT_EQ(Dms_helper_ParseObjectId(row.id, &path, &type), 0);
        EXPECT_EQ(type, row.type);
        EXPECT_EQ(Take(path), row.path);
    }
    // The pointer starts out as a non-null dummy, so the test can tell that a null path sets the
    // output to null instead of leaving it alone. The dummy is only compared, never read or freed.
    char *id = reinterpret_cast<char *>(1);
    EXPECT_EQ(Dms_helper_MakeObjectId(nullptr, &id, '0'), 0);
    EXPECT_EQ(id, nullptr);
}

// Identifiers come from clients: only the tree's own form decodes.
TEST(ContentIds, ParseRejectsWhatTheTreeNeverMakes)
{
    // One type character and two digits for each of kDmsPathBytes - 12 path bytes, the longest
    // path that still decodes. The digit 3 serves as type and as hex, since 33 is the code of the
    // character 3; one more pair puts the path a byte over the limit.
    std::string longest(1 + 2 * (kDmsPathBytes - 12), '3');
    // A null path beside the code 0 means that decoding must succeed but the text is not compared,
    // as for the longest identifier. 0313A31 splits into 31 3A 31, which is "1:1", and 03100 holds
    // the byte 00 that is refused.
    struct Row {
        std::string id;
        int32_t rc;
        const char *path;
    } rows[] = {
        {"0313031", 0, "101"},       {"0313A31", 0, "1:1"}, // upper-case digits are hex too
        {"1", -10900, nullptr},                             // shorter than two characters
        {"031303", -10900, nullptr},                        // odd number of hex digits
        {"0zz", -10900, nullptr},                           // not hex
        {"03g", -10900, nullptr},    {"0 3", -10900, nullptr},
        {"03100", -10900, nullptr},                                     // a zero byte would cut the path
        {longest, 0, nullptr},       {longest + "33", -10900, nullptr}, // no room for an index behind it
    };
    for (const Row &row : rows) {
        // The trace is cut to 16 characters because the longest identifiers would flood the
        // output.
        SCOPED_TRACE(row.id.substr(0, 16));
        char *path = nullptr;
        char type = 0;
        ASSERT_EQ(Dms_helper_ParseObjectId(row.id.c_str(), &path, &type), row.rc);
        if (row.rc != 0) {
            // After a refusal the path must be null, so a caller has nothing to free on the error
            // path.
            EXPECT_EQ(path, nullptr);
            continue;
        }
        // The decoded string is taken before the check of row.path, so it is freed for the row
        // that does not compare it too.
        std::string decoded = Take(path);
        if (row.path) {
            EXPECT_EQ(decoded, row.path);
        }
    }
    char *path = nullptr;
    char type = 0;
    EXPECT_EQ(Dms_helper_ParseObjectId(nullptr, &path, &type), -10900);
}

TEST(ContentIds, TableAndCategoryOfPaths)
{
    // The number before the first slash selects table and category, and everything behind it is
    // the value, further slashes included: "202/a/b" gives "a/b". A known number without a value,
    // "101" or "101/", fails with -10200, while an unknown number fails with -10900 whether or not
    // a value follows.
    struct Row {
        const char *path;
        int32_t rc;
        int32_t table;
        int32_t category;
        const char *value;
    } rows[] = {
        {"101/7", 0, MEDIA_TYPE_AUDIO, DMS_CATEGORY_ALL, "7"},
        {"102/Blue", 0, MEDIA_TYPE_AUDIO, DMS_CATEGORY_ALBUM, "Blue"},
        {"103/x", 0, MEDIA_TYPE_AUDIO, DMS_CATEGORY_ARTIST, "x"},
        {"104/x", 0, MEDIA_TYPE_AUDIO, DMS_CATEGORY_GENRE, "x"},
        {"201/0", 0, MEDIA_TYPE_VIDEO, DMS_CATEGORY_ALL, "0"},
        {"202/a/b", 0, MEDIA_TYPE_VIDEO, DMS_CATEGORY_ALBUM, "a/b"},
        {"203/x", 0, MEDIA_TYPE_VIDEO, DMS_CATEGORY_ARTIST, "x"},
        {"204/x", 0, MEDIA_TYPE_VIDEO, DMS_CATEGORY_GENRE, "x"},
        {"301/3", 0, MEDIA_TYPE_IMAGE, DMS_CATEGORY_ALL, "3"},
        {"302/2024/05/01", 0, MEDIA_TYPE_IMAGE, DMS_CATEGORY_DATE, "2024/05/01"},
        {"101/", -10200, 0, 0, nullptr},
        {"101", -10200, 0, 0, nullptr},
        {"999", -10900, 0, 0, nullptr},
        {"105/1", -10900, 0, 0, nullptr},
        {"1010/3", -10900, 0, 0, nullptr}, // the prefix must be a whole step
        {"", -10900, 0, 0, nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path);
        int32_t table = -1;
        int32_t category = -1;
        char *value = nullptr;
        ASSERT_EQ(ExtractTableAndCategory(row.path, &table, &category, &value), row.rc);
        if (row.rc != 0) {
            EXPECT_EQ(value, nullptr);
            continue;
        }
        EXPECT_EQ(table, row.table);
        EXPECT_EQ(category, row.category);
        EXPECT_EQ(Take(value), row.value);
    }
}

// Gives the tests a tree over five songs, two clips and three photos. The expected titles come
// from the listing of the folders and not from the names passed to AddFiles, because a record's
// index is its position in that listing.
class ContentTree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folders_.AddFiles(MEDIA_TYPE_AUDIO, 5, "song", "mp3");
        folders_.AddFiles(MEDIA_TYPE_VIDEO, 2, "clip", "mp4");
        folders_.AddFiles(MEDIA_TYPE_IMAGE, 3, "photo", "jpg");
        // Sub-folders and files of other kinds in a media folder are never
        // listed as folders; every regular file counts as the folder's type.
        std::filesystem::create_directories(folders_.Folder(MEDIA_TYPE_AUDIO) / "sub");
        audio_ = MediaFolders::Listing(MEDIA_TYPE_AUDIO);
        video_ = MediaFolders::Listing(MEDIA_TYPE_VIDEO);
        image_ = MediaFolders::Listing(MEDIA_TYPE_IMAGE);
        // Later tests index these lists directly, for example audio_[3] and image_[2], so a wrong
        // size must stop the test here. The five songs also show that the folder "sub" is left out
        // of the listing.
        ASSERT_EQ(audio_.size(), 5u);
        ASSERT_EQ(video_.size(), 2u);
        ASSERT_EQ(image_.size(), 3u);
    }

    MediaFolders folders_{"tree"};
    std::vector<std::string> audio_, video_, image_;
};

TEST_F(ContentTree, MetadataOfFixedContainers)
{
    // The child count of a folder container is its number of files, so it follows SetUp: 5, 2 and
    // 3. Genres and Date taken answer here although the listings of Music and Pictures leave them
    // out. In the last row the identifier comes back with type 0, so the objectId column differs
    // from the one asked for.
    struct Row {
        std::string id;
        const char *title;
        std::string objectId;
        std::string parentId;
        int32_t childCount;
    } rows[] = {
        {"0", "root", "0", "-1", 3},
        {"031", "Music", "031", "0", 3},
        {"032", "Videos", "032", "0", 3},
        {"033", "Pictures", "033", "0", 1},
        {"0313031", "All Music", "0313031", "031", 5},
        {"0323031", "All Videos", "0323031", "032", 2},
        {"0333031", "All Pictures", "0333031", "033", 3},
        // Category listings do not exist on this media source: count 0.
        {"0313032", "Albums", "0313032", "031", 0},
        {"0313033", "Artists", "0313033", "031", 0},
        {"0313034", "Genres", "0313034", "031", 0},
        {"0323032", "Albums", "0323032", "032", 0},
        {"0323033", "Artists", "0323033", "032", 0},
        {"0333032", "Date taken", "0333032", "033", 0},
        // A fixed container answers whatever its type character.
        {"2313031", "All Music", "0313031", "031", 5},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.id);
        Answer a;
        Browse(a, row.id, kMeta, 0, 0);
        ASSERT_EQ(a.rc, 0);
        ASSERT_EQ(a.count, 1);
        EXPECT_EQ(a.total, 1);
        const MediaRecord &r = a.records[0];
        EXPECT_EQ(r.nType, 0);
        EXPECT_STREQ(r.szTitle, row.title);
        EXPECT_EQ(r.szObjectId, row.objectId);
        EXPECT_EQ(r.szParentId, row.parentId);
        EXPECT_EQ(r.nChildCount, row.childCount);
        EXPECT_EQ(r.pMetadata, nullptr);
    }
}

TEST_F(ContentTree, ChildrenOfFixedContainersArePaged)
{
    // total stays the number of all children whatever the page, and a start at or past the end
    // gives an empty page with code 0. The count is cut to what is left: start 2 with count 5
    // returns one container. For the second level the listing reports a child count of -1, while
    // the metadata of 0313031 itself reports 5.
    struct Row {
        const char *id;
        int32_t start;
        int32_t count;
        std::vector<std::string> ids;
        std::vector<int32_t> childCounts;
        int32_t total;
    } rows[] = {
        {"0", 0, 0, {"031", "032", "033"}, {3, 3, 2}, 3},
        {"0", 2, 5, {"033"}, {2}, 3},
        {"0", 1, 1, {"032"}, {3}, 3},
        {"0", 3, 1, {}, {}, 3},
        // An unsigned starting index beyond 2^31 arrives negative.
        {"0", -1, 10, {}, {}, 3},
        {"031", 0, 0, {"0313031", "0313032", "0313033"}, {-1, -1, -1}, 3},
        {"032", 0, 0, {"0323031", "0323032", "0323033"}, {-1, -1, -1}, 3},
        {"033", 0, 0, {"0333031"}, {-1}, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.id) + " start " + std::to_string(row.start));
        Answer a;
        Browse(a, row.id, kChildren, row.start, row.count);
        ASSERT_EQ(a.rc, 0);
        EXPECT_EQ(a.Ids(), row.ids);
        EXPECT_EQ(a.total, row.total);
        for (int32_t i = 0; i < a.count; ++i) {
            EXPECT_EQ(a.records[i].nChildCount, row.childCounts[static_cast<size_t>(i)]);
            EXPECT_STREQ(a.records[i].szParentId, row.id);
        }
        if (a.count == 0) {
            EXPECT_EQ(a.records, nullptr);
        }
    }
    // The order counts as well as the names, since clients page through the children by position.
    Answer music;
    Browse(music, "031", kChildren, 0, 0);
    EXPECT_EQ(music.Titles(), (std::vector<std::string>{"All Music", "Albums", "Artists"}));
}

TEST_F(ContentTree, EmptyContainersErrorsAndFlags)
{
    // Two codes tell the failures apart. -10900 is for an identifier that does not decode or leads
    // to no known path: 0313 is sound hex but decodes to "13". -10200 is for a known place that
    // cannot answer, because of a missing listing, an unsupported flag or a step without a value.
    // The empty container 0323035 succeeds even with the flag 7, whereas the root refuses the flag
    // 2.
    struct Row {
        std::string id;
        int32_t flag;
        int32_t rc;
    } rows[] = {
        {"0313035", kMeta, 0}, // 105, 204, 205, 303: no objects
        {"0323034", kChildren, 0},
        {"0323035", 7, 0},
        {"0333033", kMeta, 0},
        {"0313032", kChildren, -10200}, // Albums: no category listings
        {"0323033", kChildren, -10200},
        {"0333032", kChildren, -10200}, // Date taken
        {"0", 2, -10200},
        {"031", -1, -10200},
        {"0313031", 5, -10200},
        {"1", kMeta, -10900},
        {"0313", kMeta, -10900},
        {"0zz", kChildren, -10900},
        {Id('0', "999"), kMeta, -10900},
        {Id('2', "101/"), kMeta, -10200},
        {Id('2', "1010/1"), kMeta, -10900},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.id + " flag " + std::to_string(row.flag));
        Answer a;
        Browse(a, row.id, row.flag, 0, 0);
        EXPECT_EQ(a.rc, row.rc);
        EXPECT_EQ(a.count, 0);
        EXPECT_EQ(a.records, nullptr);
    }
    // BrowseMetadata needs somewhere to put the record.
    int32_t count = 1;
    int32_t total = 0;
    // The container exists and the flag is valid, so the null record pointer alone causes the
    // error.
    EXPECT_EQ(Dms_helper_BrowseDispatch("031", kMeta, 0, nullptr, &count, &total), -10200);
}

TEST_F(ContentTree, AllMusicListsTheAudioFolderInPages)
{
    // A start equal to the number of files is a valid empty page, while one step further fails: 5
    // gives code 0 and a total of 5, 6 gives -10200. That differs from the fixed containers, where
    // a start past the end or below zero succeeds with nothing. The indexes column holds positions
    // in the whole folder, so start 4 with count 10 expects only 4.
    struct Row {
        int32_t start;
        int32_t count;
        int32_t rc;
        std::vector<int> indexes;
    } rows[] = {
        {0, 0, 0, {0, 1, 2, 3, 4}},                                 // 0 asks for 1024
        {1, 2, 0, {1, 2}},          {4, 10, 0, {4}}, {5, 3, 0, {}}, // at the end: empty, with the total
        {6, 1, -10200, {}}, // beyond the files: the media source has no listing
        {-1, 1, -10200, {}},
    };
    const std::string parent = Id('0', "101");
    for (const Row &row : rows) {
        SCOPED_TRACE("start " + std::to_string(row.start) + " count " + std::to_string(row.count));
        Answer a;
        Browse(a, "0313031", kChildren, row.start, row.count);
        ASSERT_EQ(a.rc, row.rc);
        // This has to be fatal, because the loop below reads as many records as the row has
        // indexes.
        ASSERT_EQ(a.count, static_cast<int32_t>(row.indexes.size()));
        if (row.rc == 0) {
            EXPECT_EQ(a.total, 5);
        }
        for (size_t i = 0; i < row.indexes.size(); ++i) {
            const MediaRecord &r = a.records[i];
            const int index = row.indexes[i];
            EXPECT_EQ(r.nType, MEDIA_TYPE_AUDIO);
            EXPECT_EQ(r.szTitle, audio_[static_cast<size_t>(index)]);
            EXPECT_EQ(r.szObjectId, Id('2', "101/" + std::to_string(index)));
            EXPECT_EQ(r.szParentId, parent);
            EXPECT_EQ(r.nChildCount, 0);
            ASSERT_NE(r.pMetadata, nullptr);
            // nIndex is the position in the folder, not in the page: with start 1 the first record
            // carries 1. The type was checked above, which is what makes the cast to AudioMetaData
            // fit.
            EXPECT_EQ(static_cast<AudioMetaData *>(r.pMetadata)->nIndex, index);
        }
    }
}

TEST_F(ContentTree, PagesJoinToTheWholeListingOfEveryTable)
{
    // The titles are held by pointer to the fixture's lists, whose sizes also set how far the
    // paging loop runs.
    struct Row {
        const char *container;
        char type;
        const char *path;
        const std::vector<std::string> *titles;
    } rows[] = {
        {"0313031", '2', "101", &audio_},
        {"0323031", '3', "201", &video_},
        {"0333031", '1', "301", &image_},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.container);
        std::vector<std::string> titles;
        std::vector<std::string> ids;
        const auto size = static_cast<int32_t>(row.titles->size());
        // The step equals the page size, so the five songs arrive as pages of 2, 2 and 1. A lost,
        // repeated or reordered file shows up when the joined titles are compared with the
        // listing.
        for (int32_t start = 0; start < size; start += 2) {
            Answer a;
            Browse(a, row.container, kChildren, start, 2);
            ASSERT_EQ(a.rc, 0);
            ASSERT_EQ(a.total, size);
            ASSERT_GT(a.count, 0);
            for (const std::string &t : a.Titles())
                titles.push_back(t);
            for (const std::string &id : a.Ids())
                ids.push_back(id);
        }
        EXPECT_EQ(titles, *row.titles);
        for (size_t i = 0; i < ids.size(); ++i)
            EXPECT_EQ(ids[i], Id(row.type, std::string(row.path) + "/" + std::to_string(i)));
    }
}

TEST_F(ContentTree, ItemsAreFoundByTypeAndIndex)
{
    // The type character picks the folder and the last step of the path picks the file, so 101/0
    // with type 3 finds the first clip although 101 is the audio folder. An index that is too
    // large or not a plain number is not an error: the code is 0 and there is no record.
    struct Row {
        std::string id;
        int32_t nType;
        std::string title; // empty: no object
    } rows[] = {
        {Id('2', "101/3"), MEDIA_TYPE_AUDIO, audio_[3]},
        {Id('2', "101/0"), MEDIA_TYPE_AUDIO, audio_[0]},
        {Id('3', "201/1"), MEDIA_TYPE_VIDEO, video_[1]},
        {Id('1', "301/2"), MEDIA_TYPE_IMAGE, image_[2]},
        // Only the type character and the index choose the file.
        {Id('3', "101/0"), MEDIA_TYPE_VIDEO, video_[0]},
        {Id('2', "101/7"), 0, ""},
        {Id('1', "301/3"), 0, ""},
        {Id('2', "101/x"), 0, ""},
        {Id('2', "101/3abc"), 0, ""},        // the index is the whole step
        {Id('2', "101/99999999999"), 0, ""}, // beyond 32 bits
        {Id('9', "101/1"), 0, ""},           // no kind of object
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.id);
        Answer a;
        Browse(a, row.id, kMeta, 0, 0);
        ASSERT_EQ(a.rc, 0);
        if (row.title.empty()) {
            EXPECT_EQ(a.count, 0);
            EXPECT_EQ(a.records, nullptr);
            continue;
        }
        ASSERT_EQ(a.count, 1);
        const MediaRecord &r = a.records[0];
        EXPECT_EQ(r.nType, row.nType);
        EXPECT_EQ(r.szTitle, row.title);
        EXPECT_EQ(r.szObjectId, row.id);
        ASSERT_NE(r.pMetadata, nullptr);
        // Drops the type character and then four hex digits, which are the slash and a one-digit
        // index: 23130312f33 becomes 313031, and the parent 0313031. Rows with an index of two
        // digits would need a longer cut. The parent follows the path and not the type, so the
        // clip found through 101/0 has the audio folder as parent.
        std::string parent = row.id.substr(1);
        EXPECT_EQ(std::string(r.szParentId), "0" + parent.substr(0, parent.size() - 4))
            << "parent is the folder";
    }
}

TEST_F(ContentTree, ContainersBelowAListing)
{
    // A category sub-container of an album: its child count comes from a
    // listing that this media source does not have.
    Answer album;
    // SetUp makes no album of this name; the title and the parent are read off the identifier, the
    // last step giving "Blue" and the rest 102.
    Browse(album, Id('0', "102/Blue"), kMeta, 0, 0);
    ASSERT_EQ(album.rc, 0);
    ASSERT_EQ(album.count, 1);
    EXPECT_STREQ(album.records[0].szTitle, "Blue");
    EXPECT_EQ(album.records[0].szParentId, Id('0', "102"));
    EXPECT_EQ(album.records[0].nChildCount, 0);

    // The same container that answers for its metadata fails when its children are asked for, so a
    // client can see the album but not open it.
    Answer albumChildren;
    Browse(albumChildren, Id('0', "102/Blue"), kChildren, 0, 0);
    EXPECT_EQ(albumChildren.rc, -10200);
}

TEST_F(ContentTree, DateTakenContainers)
{
    // A year, month or day is told by the length of the value, 4, 7 or 10 characters; the title is
    // the last step and the parent is what stands before it. Behind a day the last step is an
    // index into the whole picture folder, so 302/2024/05/01/2 finds the same photo as 301/2. A
    // year with the audio type 2 names nothing and succeeds without a record.
    struct Row {
        std::string id;
        int32_t flag;
        int32_t rc;
        const char *title; // null: no record
        std::string parent;
    } rows[] = {
        {Id('0', "302"), kMeta, 0, "Date taken", "033"},
        {Id('0', "302/2024"), kMeta, 0, "2024", Id('0', "302")},
        {Id('0', "302/2024/05"), kMeta, 0, "05", Id('0', "302/2024")},
        {Id('0', "302/2024/05/01"), kMeta, 0, "01", Id('0', "302/2024/05")},
        // A day is named by the length of its value, whatever the type.
        {Id('1', "302/2024/05/01"), kMeta, 0, "01", Id('0', "302/2024/05")},
        // An image below a day is found by its index.
        {Id('1', "302/2024/05/01/2"), kMeta, 0, image_[2].c_str(), Id('0', "302/2024/05/01")},
        {Id('2', "302/2024"), kMeta, 0, nullptr, ""},
        {Id('0', "302/2024"), kChildren, -10200, nullptr, ""},
        {Id('0', "302/2024/05/01"), kChildren, -10200, nullptr, ""},
        {Id('0', "302/2024"), 9, -10200, nullptr, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.id);
        Answer a;
        Browse(a, row.id, row.flag, 0, 0);
        ASSERT_EQ(a.rc, row.rc);
        if (!row.title) {
            EXPECT_EQ(a.count, 0);
            continue;
        }
        ASSERT_EQ(a.count, 1);
        EXPECT_STREQ(a.records[0].szTitle, row.title);
        EXPECT_EQ(a.records[0].szParentId, row.parent);
        EXPECT_EQ(a.records[0].nChildCount, 0);
    }
}

TEST_F(ContentTree, EmptyAndMissingFoldersGiveEmptyListings)
{
    // The folder goes away after SetUp has listed it, so the empty answers also show that a browse
    // reflects the folder as it is at that moment. A missing folder is not an error: the listing
    // has code 0 and a total of 0, and an item in it is simply not found.
    std::filesystem::remove_all(folders_.Folder(MEDIA_TYPE_VIDEO));
    Answer videos;
    Browse(videos, "0323031", kChildren, 0, 0);
    EXPECT_EQ(videos.rc, 0);
    EXPECT_EQ(videos.count, 0);
    EXPECT_EQ(videos.total, 0);
    Answer meta;
    Browse(meta, "0323031", kMeta, 0, 0);
    ASSERT_EQ(meta.count, 1);
    EXPECT_EQ(meta.records[0].nChildCount, 0);
    Answer item;
    Browse(item, Id('3', "201/0"), kMeta, 0, 0);
    EXPECT_EQ(item.rc, 0);
    EXPECT_EQ(item.count, 0);
}

TEST_F(ContentTree, LinksCountAsTheFilesTheyNameOnly)
{
    namespace fs = std::filesystem;
    const fs::path music = folders_.Folder(MEDIA_TYPE_AUDIO);
    // Three links are added and only the first may be listed, which takes the songs from 5 to 6.
    // The second leads to the sub-folder from SetUp, and the third to a name that does not exist.
    fs::create_symlink(music / audio_[0], music / "link-to-file.mp3");
    fs::create_symlink(music / "sub", music / "link-to-folder");
    fs::create_symlink(music / "gone.mp3", music / "dangling.mp3");
    // Listed again after the links are made, because the new entry can shift the positions that
    // audio_ still holds.
    const std::vector<std::string> listing = MediaFolders::Listing(MEDIA_TYPE_AUDIO);
    ASSERT_EQ(listing.size(), 6u);
    EXPECT_NE(std::find(listing.begin(), listing.end(), "link-to-file.mp3"), listing.end());

    Answer all;
    Browse(all, "0313031", kChildren, 0, 0);
    ASSERT_EQ(all.rc, 0);
    EXPECT_EQ(all.total, 6);
    EXPECT_EQ(all.Titles(), listing);
    // The size of each record is the size of the file behind the link.
    for (int32_t i = 0; i < all.count; ++i)
        EXPECT_EQ(static_cast<AudioMetaData *>(all.records[i].pMetadata)->nSize, 1);
}

// The counterpart of Browse for Windows Media Connect identifiers. As there, a.count carries the
// wanted number in and the returned number out.
void WmcBrowse(Answer &a, const std::string &id, int32_t flag, int32_t start, int32_t count)
{
    a.count = count;
    a.rc = WMC_BrowseMediaObject(id.c_str(), flag, start, &a.records, &a.count, &a.total);
}

TEST_F(ContentTree, WindowsMediaConnectIdentifiers)
{
    // Client identifiers go through a translation table first, and the records then carry the
    // ordinary identifiers. For example, 7 alone would be too short to decode and give -10900, but
    // it fails with -10200, as the children of a category without a listing do. An identifier
    // outside the table, such as 0, is used as an ordinary one.
    struct Row {
        const char *clientId;
        int32_t flag;
        int32_t rc;
        std::vector<std::string> ids; // what the ordinary id answers
    } rows[] = {
        {"1", kMeta, 0, {"031"}},
        {"14", kMeta, 0, {"031"}},
        {"2", kChildren, 0, {"0323031", "0323032", "0323033"}},
        {"15", kMeta, 0, {"032"}},
        {"16", kChildren, 0, {"0333031"}},
        {"5", kMeta, 0, {"0313034"}},
        {"C", kMeta, 0, {"0333032"}}, // Date taken itself
        {"F", kChildren, 0, {}},
        {"10", kMeta, 0, {}},
        {"D", kChildren, 0, {}},
        {"7", kChildren, -10200, {}},
        {"11", kChildren, -10900, {}},
        {"D2", kMeta, -10900, {}},
        {"0", kChildren, 0, {"031", "032", "033"}}, // not in the table
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.clientId);
        Answer a;
        WmcBrowse(a, row.clientId, row.flag, 0, 0);
        EXPECT_EQ(a.rc, row.rc);
        EXPECT_EQ(a.Ids(), row.ids);
    }

    // "4", "8" and "B" list the folders as All Music, All Videos and All
    // Pictures do.
    struct Listing {
        const char *clientId;
        const char *ordinary;
    } listings[] = {{"4", "0313031"}, {"8", "0323031"}, {"B", "0333031"}};
    for (const Listing &l : listings) {
        SCOPED_TRACE(l.clientId);
        Answer wmc;
        // Starting at 1 shows that the start is passed on, and it still leaves one of the two
        // clips. The check for a count above 0 keeps two empty answers from passing as equal.
        WmcBrowse(wmc, l.clientId, kChildren, 1, 0);
        Answer ordinary;
        Browse(ordinary, l.ordinary, kChildren, 1, 0);
        ASSERT_EQ(wmc.rc, 0);
        EXPECT_GT(wmc.count, 0);
        EXPECT_EQ(wmc.Ids(), ordinary.Ids());
        EXPECT_EQ(wmc.total, ordinary.total);
    }
}

TEST(ContentWmcClasses, ClassOfEachObject)
{
    // A container is given a class by the identifier browsed only while its class is exactly
    // object.container; a more specific one such as object.container.album stays. Identifiers
    // without a class of their own, and null, give storageFolder. For items the identifier plays
    // no part in these rows: imageItem becomes imageItem.photo and audioItem is left alone.
    struct Row {
        const char *browsedId;
        bool container;
        const char *before;
        const char *after;
    } rows[] = {
        {"7", true, "object.container", "object.container.album.musicAlbum"},
        {"1", true, "object.container", "object.container"},
        {"4", true, "object.container", "object.item.audioItem.musicTrack"},
        {"5", true, "object.container", "object.container.genre.musicGenre"},
        {"6", true, "object.container", "object.container.person.musicArtist"},
        {"E", true, "object.container", "object.container.person.movieActor"},
        {"C", true, "object.container", "object.container.album.photoAlbum"},
        {"13", true, "object.container", "object.container.playlistContainer"},
        {"16", true, "object.container", "object.container.storageFolder"},
        {"0", true, "object.container", "object.container.storageFolder"},
        {"0", true, "object.container.album", "object.container.album"},
        {nullptr, true, "object.container", "object.container.storageFolder"},
        {"7", false, "object.item.imageItem", "object.item.imageItem.photo"},
        {"0", false, "object.item.imageItem.photo", "object.item.imageItem.photo"},
        {"7", false, "object.item.audioItem", "object.item.audioItem"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.browsedId ? row.browsedId : "(null)") + " " + row.before);
        // Both branches are cast to the base type because the conditional operator needs one
        // common pointer type. The object is later deleted through that pointer, which requires a
        // virtual destructor in MediaObject.
        MediaObject *object = row.container ? static_cast<MediaObject *>(new MediaContainer())
                                            : static_cast<MediaObject *>(new MediaItem());
        object->m_strClass.Construct(row.before);
        // The checks are non-fatal, so the loop reaches the delete even when a row fails.
        EXPECT_EQ(WMC_FixObjectClass(row.browsedId, object), 0);
        EXPECT_STREQ(object->m_strClass.c_str(), row.after);
        delete object;
    }
    // A null object is refused with -10200 even though the identifier is a known one.
    EXPECT_EQ(WMC_FixObjectClass("7", nullptr), -10200);
}

} // namespace
