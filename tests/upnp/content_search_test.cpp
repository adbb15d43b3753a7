// Search over the content tree: the criteria grammar and its class mask,
// the answer chosen by the mask and the container, the breadth-first walk
// of a search for every class, and the Windows Media Connect variant.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "baseutility/dmshelper.h"
#include "contenttestfolders.h"

using content_test::Answer;
using content_test::Id;
using content_test::MediaFolders;

namespace
{

// Checks searches through tables of inputs and expected answers, from the criteria text to the
// records that come back. Criteria are first reduced to a mask of object classes, audio 1, video
// 2, image 4 and container 8, and the mask then decides the answer. A single class is listed from
// its own place, 0 finds nothing, 15 walks everything below the starting container, and mixes such
// as 3 and 7 are refused. The fixture fills the media folders before a test runs, and expected
// identifiers are built from folder path and index, so the file counts in SetUp and the numbers in
// the tables must change together.
constexpr const char *kAudio = "\"object.item.audioItem\"";
constexpr const char *kVideo = "\"object.item.videoItem\"";
constexpr const char *kImage = "\"object.item.imageItem\"";
constexpr const char *kContainer = "\"object.container\"";

std::string Term(const char *op, const char *value)
{
    // The value goes in as it stands, so a row must bring its own quotes; that is how the tables
    // can also pass unquoted or unclosed values.
    return std::string("upnp:class ") + op + " " + value;
}

TEST(SearchCriteria, MaskOfCriteria)
{
    // The mask behaves as a set of bits: "and" intersects, "or" unites, and a negative operator
    // takes bits away from 15. So "!=" with the container class is 15 - 8 = 7, and joined by "and"
    // with video it is 7 & 2 = 2, while audio and video leave 1 & 2 = 0. A mask of 0 is still a
    // success; -10904 marks text outside the grammar, and the mask column of those rows is not
    // compared.
    struct Row {
        std::string criteria;
        int32_t rc;
        int32_t mask;
    } rows[] = {
        {Term("derivedfrom", kAudio), 0, 1},
        {Term("=", kContainer), 0, 8},
        {Term("contains", kImage), 0, 4},
        {Term("derivedFrom", "\"object.item.audioItem.musicTrack\""), 0, 1},
        {"UPNP:CLASS DERIVEDFROM \"OBJECT.ITEM.VIDEOITEM\"", 0, 2},
        {"upnp:class=\"object.container.storageFolder\"", 0, 8},
        {" \t\r\n\fupnp:class\t=\r\n\"object.item.videoItem\"\f", 0, 2},
        // Negative operators give the other three classes.
        {Term("!=", kContainer), 0, 7},
        {Term("doesNotContain", kImage), 0, 11},
        // One logical operator joins two terms.
        {Term("!=", kContainer) + " and " + Term("=", kVideo), 0, 2},
        {Term("=", kAudio) + " AND " + Term("=", kVideo), 0, 0},
        {Term("=", kAudio) + " or " + Term("=", kVideo), 0, 3},
        {Term("!=", kAudio) + " Or " + Term("=", kAudio), 0, 15},
        // exists: every object has a class, none is a reference.
        {"upnp:class exists true", 0, 15},
        {"upnp:class exists FALSE", 0, 0},
        {"@refId exists true", 0, 0},
        {"@refID exists false", 0, 15},
        {"upnp:class exists true and @refId exists false", 0, 15},
        {"upnp:class exists true and @refId exists true", 0, 0},
        // One pair of parentheses around the whole text.
        {"(" + Term("derivedfrom", kImage) + ")", 0, 4},
        {"(upnp:class exists true)", 0, 15},
        // Criteria may stop anywhere; what is complete counts.
        {Term("=", kAudio) + " and", 0, 1},
        {Term("=", kAudio) + " or upnp:class", 0, 1},
        {"upnp:class derivedfrom", 0, 0},
        {"upnp:class", 0, 0},
        {"", 0, 0},
        {"   ", 0, 0},
        {"()", 0, 0},

        {Term("=", kAudio) + " and " + Term("=", kVideo) + " or " + Term("=", kImage), -10904, 0},
        {Term("=", kAudio) + " and (" + Term("=", kVideo) + ")", -10904, 0},
        {"((" + Term("=", kAudio) + "))", -10904, 0},
        {"(" + Term("=", kAudio) + ") ", -10904, 0},
        {"dc:title contains \"x\"", -10904, 0},
        {"@refId = \"object.container\"", -10904, 0},
        {"@refId exists maybe", -10904, 0},
        {Term("<", kAudio), -10904, 0},
        {Term(">=", kAudio), -10904, 0},
        {Term("=", "\"\""), -10904, 0},
        {Term("=", "\"object.item\""), -10904, 0},
        {Term("=", "\"object\""), -10904, 0},
        {Term("=", "object.container"), -10904, 0},
        {Term("=", "\"object.container"), -10904, 0}, // no closing quote
        {Term("=", "\""), -10904, 0},
        {Term("=", kAudio) + " " + Term("=", kAudio), -10904, 0},
        {Term("=", kAudio) + " and and", -10904, 0},
        {"and " + Term("=", kAudio), -10904, 0},
        {"*", -10904, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.criteria);
        // No row expects -1, so a successful parse that leaves the mask unwritten shows up as a
        // mismatch.
        int32_t mask = -1;
        EXPECT_EQ(Dms_helper_ParseSearchCriteria(row.criteria.c_str(), &mask), row.rc);
        if (row.rc == 0) {
            EXPECT_EQ(mask, row.mask);
        }
    }
    // Null criteria count as empty text: success with a mask of 0, the same as the row for the
    // empty string.
    int32_t mask = -1;
    EXPECT_EQ(Dms_helper_ParseSearchCriteria(nullptr, &mask), 0);
    EXPECT_EQ(mask, 0);
}

// Runs searches against real files. The folders are a member, so they live as long as the test
// that searches them, and audio_ keeps the song names in listing order for comparing titles by
// position.
class ContentSearch : public ::testing::Test
{
protected:
    // The three counts differ, so an answer drawn from the wrong folder has the wrong length as
    // well as the wrong identifiers. The size is asserted here because a fatal failure in SetUp
    // keeps the test body from running on an incomplete folder.
    void SetUp() override
    {
        folders_.AddFiles(MEDIA_TYPE_AUDIO, 5, "song", "mp3");
        folders_.AddFiles(MEDIA_TYPE_VIDEO, 2, "clip", "mkv");
        folders_.AddFiles(MEDIA_TYPE_IMAGE, 3, "photo", "png");
        audio_ = MediaFolders::Listing(MEDIA_TYPE_AUDIO);
        ASSERT_EQ(audio_.size(), 5u);
    }

    // The criteria travel as the first string of the pair and the sort order as the second.
    // a.count goes both ways: the call reads from it the number of records wanted and leaves there
    // the number returned, so it has to be set before the call.
    static void Search(Answer &a, const std::string &container, const std::string &criteria, int32_t start,
                       int32_t count)
    {
        StringPair pair;
        pair.first.Construct(criteria.c_str());
        pair.second.Construct("+dc:title");
        a.count = count;
        a.rc = Dms_helper_SearchMediaObject(container.c_str(), &pair, start, &a.records, &a.count, &a.total);
    }

    // Builds the expected identifiers for the positions from "from" up to but not including "to".
    // Items('1', "301", 1, 2) therefore gives just the one for 301/1.
    static std::vector<std::string> Items(char type, const char *path, int from, int to)
    {
        std::vector<std::string> ids;
        for (int i = from; i < to; ++i)
            ids.push_back(Id(type, std::string(path) + "/" + std::to_string(i)));
        return ids;
    }

    MediaFolders folders_{"search"};
    std::vector<std::string> audio_;
};

TEST_F(ContentSearch, AnswerByMaskAndContainer)
{
    const std::vector<std::string> allAudio = Items('2', "101", 0, 5);
    // start and count choose a page, while total is the number of matches before paging: images
    // from 1, one at most, give one identifier and a total of 3. A count of 0 brings everything
    // from the start on. Bad criteria win over a bad container: 0zz gives -10904 with a refused
    // mask, but -10200 with an audio mask. A start of 6 on five songs is an error, not an empty
    // page.
    struct Row {
        std::string container;
        std::string criteria;
        int32_t start;
        int32_t count;
        int32_t rc;
        std::vector<std::string> ids;
        int32_t total;
    } rows[] = {
        {"0", Term("derivedfrom", kAudio), 0, 0, 0, allAudio, 5},
        {"0", Term("=", kVideo), 0, 0, 0, Items('3', "201", 0, 2), 2},
        {"0", Term("=", kImage), 1, 1, 0, Items('1', "301", 1, 2), 3},
        {"0", Term("=", kAudio), 1, 2, 0, Items('2', "101", 1, 3), 5},
        {"0", Term("=", kContainer), 0, 0, 0, {"031", "032", "033"}, 3},
        {"0", Term("=", kContainer), 2, 0, 0, {"033"}, 3},
        // Whatever the searchable container, a class is listed from its
        // own folder.
        {"032", Term("=", kAudio), 0, 0, 0, allAudio, 5},
        {"0333031", Term("=", kAudio), 0, 0, 0, allAudio, 5},
        {"0313031", Term("=", kContainer), 0, 0, 0, {"031", "032", "033"}, 3},
        // Containers outside the searchable set find nothing.
        {"0313032", Term("=", kAudio), 0, 0, 0, {}, 0},
        {"0313035", Term("=", kAudio), 0, 0, 0, {}, 0},
        {Id('2', "101/1"), Term("=", kAudio), 0, 0, 0, {}, 0},
        {"0zz", Term("=", kAudio), 0, 0, -10200, {}, 0},
        {"1", Term("=", kAudio), 0, 0, -10200, {}, 0},
        // Masks of nothing, of several classes and of bad criteria.
        {"0", Term("=", kAudio) + " and " + Term("=", kVideo), 0, 0, 0, {}, 0},
        {"0", Term("=", kAudio) + " or " + Term("=", kVideo), 0, 0, -10904, {}, 0},
        {"0", Term("!=", kContainer), 0, 0, -10904, {}, 0},
        {"0zz", Term("!=", kContainer), 0, 0, -10904, {}, 0},
        {"0", Term("!=", kContainer) + " and " + Term("=", kVideo), 0, 0, 0, Items('3', "201", 0, 2), 2},
        {"0", "@refId exists true", 0, 0, 0, {}, 0},
        {"0", "dc:title = \"x\"", 0, 0, -10904, {}, 0},
        {"0", Term("=", "\"object.container"), 0, 0, -10904, {}, 0},
        {"0", Term("=", kAudio), 6, 1, -10200, {}, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.container + " | " + row.criteria + " | start " + std::to_string(row.start));
        Answer a;
        Search(a, row.container, row.criteria, row.start, row.count);
        ASSERT_EQ(a.rc, row.rc);
        EXPECT_EQ(a.Ids(), row.ids);
        EXPECT_EQ(a.total, row.total);
        // An answer without records must carry a null array, for refused searches as well as for
        // empty ones.
        if (a.count == 0) {
            EXPECT_EQ(a.records, nullptr);
        }
    }
    // A class below audioItem still selects the whole audio folder. The records name that folder,
    // 101, as their parent although the search began at the root.
    Answer audioTitles;
    Search(audioTitles, "0", Term("=", "\"object.item.audioItem.musicTrack\""), 0, 0);
    EXPECT_EQ(audioTitles.Titles(), audio_);
    for (int32_t i = 0; i < audioTitles.count; ++i)
        EXPECT_EQ(audioTitles.records[i].szParentId, Id('0', "101"));
}

// The order of a search for every class: containers level by level, then
// the items of the folders, Albums and Artists passed over.
std::vector<std::string> BreadthFirstBelowRoot()
{
    // Ten containers come first, three of the top level and seven below them, so the items begin
    // at position 10: songs 10 to 14, clips 15 and 16, photos 17 to 19. The paging rows rely on
    // these positions and on the length of 20.
    std::vector<std::string> ids = {"031",     "032",     "033",     "0313031", "0313032",
                                    "0313033", "0323031", "0323032", "0323033", "0333031"};
    for (int i = 0; i < 5; ++i)
        ids.push_back(Id('2', "101/" + std::to_string(i)));
    for (int i = 0; i < 2; ++i)
        ids.push_back(Id('3', "201/" + std::to_string(i)));
    for (int i = 0; i < 3; ++i)
        ids.push_back(Id('1', "301/" + std::to_string(i)));
    return ids;
}

TEST_F(ContentSearch, AllClassesWalkBreadthFirst)
{
    const std::vector<std::string> below = BreadthFirstBelowRoot();
    // The upper bound is cut to the length of the list, so a row may ask past the end; the lower
    // bound is not cut and must not exceed 20.
    auto slice = [&](size_t from, size_t to) {
        return std::vector<std::string>(below.begin() + static_cast<long>(from),
                                        below.begin() + static_cast<long>(std::min(to, below.size())));
    };
    // Paging runs over the joined walk, not within one container: start 9 with count 3 takes the
    // last container, 0333031, and the first two songs. Starts outside the walk, 20 or -5, give an
    // empty answer with code 0, unlike a search for one class, where a start beyond the files
    // fails with -10200.
    struct Row {
        std::string container;
        std::string criteria;
        int32_t start;
        int32_t count;
        std::vector<std::string> ids;
    } rows[] = {
        {"0", "upnp:class exists true", 0, 0, below},
        {"0", "@refId exists false", 0, 0, below},
        {"0", "(upnp:class exists true)", 0, 4, slice(0, 4)},
        {"0", "upnp:class exists true", 9, 3, slice(9, 12)},
        {"0", "upnp:class exists true", 18, 10, slice(18, 20)},
        {"0", "upnp:class exists true", 20, 10, {}},
        {"0", "upnp:class exists true", -5, 10, {}},
        // Music: its three sub-containers, then the audio files.
        {"031", "upnp:class exists true", 2, 3, {"0313033", Id('2', "101/0"), Id('2', "101/1")}},
        {"031",
         "upnp:class exists true",
         0,
         0,
         {"0313031", "0313032", "0313033", Id('2', "101/0"), Id('2', "101/1"), Id('2', "101/2"),
          Id('2', "101/3"), Id('2', "101/4")}},
        {"0333031", "upnp:class exists true", 1, 0, {Id('1', "301/1"), Id('1', "301/2")}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.container + " start " + std::to_string(row.start) + " count " +
                     std::to_string(row.count));
        Answer a;
        Search(a, row.container, row.criteria, row.start, row.count);
        ASSERT_EQ(a.rc, 0);
        EXPECT_EQ(a.Ids(), row.ids);
        EXPECT_EQ(a.total, 0) << "the number of all matches is not known";
    }

    // Pages of any size join to the whole walk, each object once.
    for (int32_t page : {1, 3, 7}) {
        SCOPED_TRACE(page);
        std::vector<std::string> joined;
        // With total at 0 the only sign of the end is an empty page, so the loop goes on past a
        // short one. Pages of 7 start at 0, 7, 14 and 21 and return 7, 7, 6 and 0 objects.
        for (int32_t start = 0;; start += page) {
            Answer a;
            Search(a, "0", "upnp:class exists true", start, page);
            ASSERT_EQ(a.rc, 0);
            if (a.count == 0)
                break;
            // A page longer than asked for would overlap the next one, since start moves by the
            // page size and not by the number received.
            ASSERT_LE(a.count, page);
            for (const std::string &id : a.Ids())
                joined.push_back(id);
        }
        EXPECT_EQ(joined, below);
    }
}

// The walk from the root includes Albums, 0313032, and goes on without an error although it cannot
// list what is below it. Asked to start at that container, the walk fails with -10200 and hands
// out no records.
TEST_F(ContentSearch, AllClassesBelowAContainerThatCannotList)
{
    Answer albums;
    albums.rc = Dms_helper_BrowseAllDescendants("0313032", 0, &albums.records, &albums.count, &albums.total);
    EXPECT_EQ(albums.rc, -10200);
    EXPECT_EQ(albums.count, 0);
    EXPECT_EQ(albums.records, nullptr);
}

// The container alone picks the answer here: 16 returns photos although its criteria ask for
// audio, and a dc:title term, which the ordinary search refuses with -10904, changes nothing.
TEST_F(ContentSearch, WindowsMediaConnectSearchIgnoresTheCriteria)
{
    struct Row {
        const char *container;
        const char *criteria;
        int32_t count;
        std::vector<std::string> ids;
    } rows[] = {
        {"14", "dc:title = \"anything\"", 0, Items('2', "101", 0, 5)},
        {"15", "", 0, Items('3', "201", 0, 2)},
        {"16", "upnp:class = \"object.item.audioItem\"", 2, Items('1', "301", 0, 2)},
        {"4", "((", 0, Items('2', "101", 0, 5)},
        {"0", "x", 0, {"031", "032", "033"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.container);
        StringPair pair;
        pair.first.Construct(row.criteria);
        Answer a;
        // The count still limits the answer: 2 cuts the three photos of container 16 to the first
        // two, and 0 brings the whole folder.
        a.count = row.count;
        a.rc = WMC_SearchMediaObject(row.container, &pair, 0, &a.records, &a.count, &a.total);
        ASSERT_EQ(a.rc, 0);
        EXPECT_EQ(a.Ids(), row.ids);
    }
    // An identifier that leads nowhere fails with -10900, here with no criteria pair passed at
    // all.
    Answer unknown;
    unknown.rc = WMC_SearchMediaObject("11", nullptr, 0, &unknown.records, &unknown.count, &unknown.total);
    EXPECT_EQ(unknown.rc, -10900);
}

} // namespace
