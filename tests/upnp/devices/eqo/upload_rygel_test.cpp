// Uploads through the function table to Rygel in the test LAN: the stack
// on host 1, created from the library's one export as the program creates
// it; Rygel on host 2 with this suite's folders and configuration. The
// media-server control point must list Rygel before anything is uploaded.
// Results come back through slot 0 of the host's upload callback table;
// what arrived is read from Rygel's upload folders.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "netns.h"
#include "uploadpeer_rygel.h"
#include "waitfor.h"

using namespace uploadpeer;
using velto::test::WaitFor;

namespace
{

const bool kInLan = velto::test::EnterTestLan(2);

constexpr int kRygelHost = 2;
constexpr const char *kAnyContainer = "DLNA.ORG_AnyContainer";
constexpr const char *kRygelName = "velto-rygel";
// Rygel answers a POST about 5.5 s after its body; a result still missing
// after this long after a cancel is not coming.
constexpr int kQuietMs = 7500;
// Large enough that the body is still going out when the test looks.
constexpr uint64_t kBigFileBytes = 64ull << 20;

void *UserValue(uintptr_t v)
{
    return reinterpret_cast<void *>(v);
}

class UploadToRygel : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!kInLan)
            return;
        udn = new std::string(VendorUdn(412));
        peer = new RygelPeer();
        setupError = peer->Start(kRygelHost, *udn, kRygelName);
        if (!setupError.empty())
            return;
        media = new fs::path(Scratch("media"));
        const std::string d = media->string() + "/";
        const std::pair<const char *, const char *> made[] = {
            {"photo.jpg", "-f lavfi -i testsrc=size=640x480 -frames:v 1"},
            {"song.mp3", "-f lavfi -i sine=frequency=440:duration=2 -c:a libmp3lame -b:a 128k"},
            {"clip.mp4", "-f lavfi -i testsrc=size=320x240:rate=15:duration=2 -f lavfi -i sine=duration=2 "
                         "-c:v libx264 -profile:v baseline -pix_fmt yuv420p -c:a aac -shortest"},
        };
        for (const auto &[name, args] : made) {
            std::string out;
            if (!RunCommand(std::string("ffmpeg -nostdin -loglevel error -y ") + args + " " + d + name,
                            &out)) {
                setupError = std::string("ffmpeg failed on ") + name + ": " + out;
                return;
            }
        }
        std::ofstream(d + "silence.wav", std::ios::binary) << stacktest::SilentWav(1);
        std::ofstream(d + "notes.txt") << "not a media file\n";
    }

    static void TearDownTestSuite()
    {
        delete peer;
        peer = nullptr;
        if (media && !std::getenv("VELTO_KEEP_SCRATCH"))
            fs::remove_all(*media);
        delete media;
        media = nullptr;
        delete udn;
        udn = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(kInLan);
        ASSERT_EQ(setupError, "");
        ASSERT_TRUE(peer->Running()) << peer->Log();
        g_results.Clear();
    }

    // A stack whose media-server control point lists Rygel and whose
    // uploader took that control point.
    static std::unique_ptr<UploadStack> ListingStack()
    {
        auto stack = std::make_unique<UploadStack>();
        EXPECT_TRUE(stack->Ready());
        EXPECT_EQ(stack->F().DOZUZA_EnableMSCP(stack->C(), 1), 0);
        EXPECT_EQ(stack->F().DOZUZA_EnableUploader(stack->C(), 1), 0);
        if (!stack->WaitListed(*udn + " " + kRygelName, 30000)) {
            ADD_FAILURE() << "Rygel was not listed by slot 4; Rygel's log:\n" << peer->Log();
            return nullptr;
        }
        return stack;
    }

    static fs::path Media(const std::string &name) { return *media / name; }

    static fs::path BigFile()
    {
        const fs::path path = Media("big.mp4");
        if (!fs::exists(path) || fs::file_size(path) != kBigFileBytes) {
            EXPECT_TRUE(WritePattern(path, kBigFileBytes));
        }
        return path;
    }

    static inline std::string setupError;
    static inline std::string *udn = nullptr;
    static inline RygelPeer *peer = nullptr;
    static inline fs::path *media = nullptr;
};

TEST_F(UploadToRygel, ListedAndTakesUploads)
{
    auto stack = ListingStack();
    ASSERT_TRUE(stack);
    EXPECT_EQ(stack->Servers(), std::vector<std::string>{*udn + " " + kRygelName});
    EXPECT_EQ(stack->F().DOZUZA_IsSupportUploader(stack->C(), udn->c_str()), 1);
    EXPECT_EQ(stack->F().DOZUZA_IsSupportUploader(stack->C(), VendorUdn(413).c_str()), 0);
}

// Every upload of the table runs at the same time, each with its own id
// and user value; each ends with one result of its own.
TEST_F(UploadToRygel, UploadsEndWithTheirResultAndArriveByteForByte)
{
    struct Row {
        const char *name;
        std::string file;
        std::string server;
        const char *parent;
        uint32_t expected;
    };
    const std::string unknownServer = VendorUdn(414);
    const std::vector<Row> rows = {
        {"jpeg", "photo.jpg", *udn, kAnyContainer, 0},
        {"mp3", "song.mp3", *udn, kAnyContainer, 0},
        // Rygel's Source list carries the profile the stack gives an MP4.
        {"mp4", "clip.mp4", *udn, kAnyContainer, 0},
        // The stack's WAV profile is not in Rygel's Source list.
        {"profile refused", "silence.wav", *udn, kAnyContainer, 2},
        // Neither audio, video nor image.
        {"kind refused", "notes.txt", *udn, kAnyContainer, 2},
        // Uploads go only into the server's any-container.
        {"other container", "photo.jpg", *udn, "0", 1},
        {"server not listed", "photo.jpg", unknownServer, kAnyContainer, 1},
    };
    auto stack = ListingStack();
    ASSERT_TRUE(stack);

    struct Running {
        uint32_t id = 0;
        uintptr_t user = 0;
        std::string title;
        ProgressTrace trace;
    };
    std::vector<Running> runs(rows.size());
    std::set<uint32_t> ids;
    for (size_t i = 0; i < rows.size(); ++i) {
        Running &r = runs[i];
        r.title = "velto-" + std::to_string(::getpid()) + "-" + std::to_string(i);
        // The host's value is pointer-sized: its upper half must survive.
        r.user = (uintptr_t{0x5EED} << 32) + 0xC0DE0000u + i;
        const std::string path = Media(rows[i].file).string();
        ASSERT_EQ(stack->F().DOZUZA_UploadFile(stack->C(), rows[i].server.c_str(), rows[i].parent,
                                               r.title.c_str(), path.c_str(), UserValue(r.user), &r.id),
                  0)
            << rows[i].name;
        EXPECT_NE(r.id, 0u) << rows[i].name;
        ids.insert(r.id);
    }
    EXPECT_EQ(ids.size(), rows.size());

    // Slot 55 for every upload still running, until every result is in.
    WaitFor(
        [&] {
            for (Running &r : runs) {
                if (g_results.Of(r.id).empty())
                    r.trace.Poll(*stack, r.id);
            }
            return g_results.All().size() >= rows.size();
        },
        40000);

    for (size_t i = 0; i < rows.size(); ++i) {
        const Row &row = rows[i];
        const Running &r = runs[i];
        SCOPED_TRACE(row.name);
        const std::vector<Result> results = g_results.Of(r.id);
        ASSERT_EQ(results.size(), 1u) << "Rygel's log:\n" << peer->Log();
        EXPECT_EQ(results[0].state, row.expected);
        EXPECT_EQ(results[0].user, r.user);
        // Gone from the registry with its result.
        uint64_t total = 0, sent = 0;
        EXPECT_EQ(stack->Progress(r.id, &total, &sent), 1);
        EXPECT_EQ(stack->F().DOZUZA_UploadCancel(stack->C(), r.id), 1);

        const std::vector<fs::path> arrived = peer->Arrived(r.title);
        if (row.expected != 0) {
            EXPECT_TRUE(arrived.empty());
            EXPECT_EQ(r.trace.answeredZero, 0) << "a refused upload posted something";
            continue;
        }
        const std::string original = ReadFile(Media(row.file));
        EXPECT_GT(r.trace.answeredZero, 0);
        // 0 until the transfer has opened the file, then the file's size.
        const std::set<uint64_t> sizes = {0, original.size()};
        EXPECT_TRUE(r.trace.totals.count(original.size()) == 1 &&
                    std::includes(sizes.begin(), sizes.end(), r.trace.totals.begin(), r.trace.totals.end()))
            << "totals seen: " << r.trace.totals.size() << ", first " << *r.trace.totals.begin() << ", last "
            << *r.trace.totals.rbegin();
        EXPECT_FALSE(r.trace.sentAboveTotal);
        // Rygel holds its final answer back after the body: every byte was
        // counted as sent before the result.
        EXPECT_EQ(r.trace.maxSent, original.size());
        ASSERT_EQ(arrived.size(), 1u);
        const std::string copy = ReadFile(arrived[0]);
        EXPECT_EQ(copy.size(), original.size());
        EXPECT_TRUE(copy == original) << arrived[0];
    }
}

// A cancelled upload reports nothing and its id is gone at once, whether
// it is cancelled right after slot 53 (before the server's answers are in)
// or while its body goes out; a second cancel of the same id fails.
TEST_F(UploadToRygel, CancelIsSilentAndForgetsTheId)
{
    auto stack = ListingStack();
    ASSERT_TRUE(stack);
    const UpnpFuncTable &f = stack->F();
    const std::string big = BigFile().string();
    const std::string small = Media("photo.jpg").string();
    const std::string tag = std::to_string(::getpid());

    uint32_t atOnce = 0;
    ASSERT_EQ(f.DOZUZA_UploadFile(stack->C(), udn->c_str(), kAnyContainer, ("at-once-" + tag).c_str(),
                                  small.c_str(), UserValue(1), &atOnce),
              0);
    EXPECT_EQ(f.DOZUZA_UploadCancel(stack->C(), atOnce), 0);

    uint32_t inPost = 0;
    ASSERT_EQ(f.DOZUZA_UploadFile(stack->C(), udn->c_str(), kAnyContainer, ("in-post-" + tag).c_str(),
                                  big.c_str(), UserValue(2), &inPost),
              0);
    const ProgressTrace t = TraceProgress(
        *stack, inPost, [](const ProgressTrace &p) { return p.maxSent > 0; }, 30000);
    ASSERT_GT(t.maxSent, 0u) << "the body never started; results: " << ResultsOf(inPost) << "; Rygel's log:\n"
                             << peer->Log();
    EXPECT_EQ(*t.totals.rbegin(), kBigFileBytes);
    EXPECT_EQ(f.DOZUZA_UploadCancel(stack->C(), inPost), 0);

    for (uint32_t id : {atOnce, inPost}) {
        uint64_t total = 0, sent = 0;
        EXPECT_EQ(stack->Progress(id, &total, &sent), 1) << id;
        EXPECT_EQ(f.DOZUZA_UploadCancel(stack->C(), id), 1) << id;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kQuietMs));
    EXPECT_TRUE(g_results.All().empty()) << g_results.All()[0].id;
    EXPECT_TRUE(peer->Arrived("at-once-" + tag).empty());
}

// Switching the uploader off while a body goes out cancels that upload
// before the result listener goes; switched on again, it works anew.
TEST_F(UploadToRygel, DisablingCancelsLiveUploadsAndEnablingAgainWorks)
{
    auto stack = ListingStack();
    ASSERT_TRUE(stack);
    const UpnpFuncTable &f = stack->F();
    const std::string big = BigFile().string();
    const std::string tag = std::to_string(::getpid());

    uint32_t id = 0;
    ASSERT_EQ(f.DOZUZA_UploadFile(stack->C(), udn->c_str(), kAnyContainer, ("live-" + tag).c_str(),
                                  big.c_str(), UserValue(3), &id),
              0);
    const ProgressTrace t = TraceProgress(
        *stack, id, [](const ProgressTrace &p) { return p.maxSent > 0; }, 30000);
    ASSERT_GT(t.maxSent, 0u) << "the body never started; results: " << ResultsOf(id) << "; Rygel's log:\n"
                             << peer->Log();
    EXPECT_EQ(f.DOZUZA_EnableUploader(stack->C(), 0), 0);
    uint64_t total = 0, sent = 0;
    EXPECT_EQ(stack->Progress(id, &total, &sent), 3);
    EXPECT_EQ(f.DOZUZA_UploadCancel(stack->C(), id), 3);

    ASSERT_EQ(f.DOZUZA_EnableUploader(stack->C(), 1), 0);
    // Rygel may announce itself again after the aborted body; the control
    // point then lists it anew once it has read its description.
    ASSERT_TRUE(WaitFor([&] { return f.DOZUZA_IsSupportUploader(stack->C(), udn->c_str()) == 1; }, 10000))
        << "Rygel is no longer listed; its log:\n"
        << peer->Log();
    uint32_t again = 0;
    const std::string title = "again-" + tag;
    ASSERT_EQ(f.DOZUZA_UploadFile(stack->C(), udn->c_str(), kAnyContainer, title.c_str(),
                                  Media("song.mp3").c_str(), UserValue(4), &again),
              0);
    ASSERT_TRUE(WaitFor([&] { return !g_results.Of(again).empty(); }, 30000)) << peer->Log();
    // Nothing of the cancelled upload came, before or after.
    ASSERT_EQ(g_results.All().size(), 1u);
    EXPECT_EQ(g_results.All()[0].state, 0u);
    EXPECT_EQ(g_results.All()[0].user, uintptr_t{4});
    const std::vector<fs::path> arrived = peer->Arrived(title);
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_TRUE(ReadFile(arrived[0]) == ReadFile(Media("song.mp3")));
}

// The upload slots' answers for bad arguments and for services that are not
// switched on.
TEST_F(UploadToRygel, SlotStatusTable)
{
    UploadStack stack;
    ASSERT_TRUE(stack.Ready());
    UpnpComponent *c = stack.C();
    const UpnpFuncTable &f = stack.F();
    const std::string jpeg = Media("photo.jpg").string();
    const char *server = udn->c_str();

    struct Call {
        const char *name;
        std::function<int32_t()> call;
        int32_t expected;
    };
    auto check = [](const char *phase, const std::vector<Call> &calls) {
        for (const Call &k : calls)
            EXPECT_EQ(k.call(), k.expected) << phase << ": " << k.name;
    };
    uint32_t id = 0;
    uint64_t total = 0, sent = 0;
    auto upload = [&](const char *to, const char *parent, const char *title, const char *path) {
        return [&f, c, to, parent, title, path, &id] {
            id = 0;
            return f.DOZUZA_UploadFile(c, to, parent, title, path, UserValue(9), &id);
        };
    };

    const std::vector<Call> notEnabled = {
        {"53 upload", upload(server, kAnyContainer, "t", jpeg.c_str()), 3},
        {"54 cancel", [&] { return f.DOZUZA_UploadCancel(c, 1); }, 3},
        {"55 progress", [&] { return f.DOZUZA_GetUploadProgress(c, 1, &total, &sent); }, 3},
        {"57 server", [&] { return f.DOZUZA_IsSupportUploader(c, server); }, 0},
        {"57 null", [&] { return f.DOZUZA_IsSupportUploader(c, nullptr); }, 0},
        {"56 off while off", [&] { return f.DOZUZA_EnableUploader(c, 0); }, 0},
    };
    check("never enabled", notEnabled);

    // Enabled before the media-server control point: it has no servers to
    // ask, so it takes no upload and supports none.
    ASSERT_EQ(f.DOZUZA_EnableUploader(c, 1), 0);
    check("without control point", {
                                       {"56 on again", [&] { return f.DOZUZA_EnableUploader(c, 1); }, 0},
                                       {"53 upload", upload(server, kAnyContainer, "t", jpeg.c_str()), 1},
                                       {"57 null", [&] { return f.DOZUZA_IsSupportUploader(c, nullptr); }, 0},
                                       {"54 unknown id", [&] { return f.DOZUZA_UploadCancel(c, 77); }, 1},
                                   });
    ASSERT_EQ(f.DOZUZA_EnableUploader(c, 0), 0);

    ASSERT_EQ(f.DOZUZA_EnableMSCP(c, 1), 0);
    ASSERT_EQ(f.DOZUZA_EnableUploader(c, 1), 0);
    check("enabled",
          {
              {"57 null", [&] { return f.DOZUZA_IsSupportUploader(c, nullptr); }, -10200},
              {"57 unknown server", [&] { return f.DOZUZA_IsSupportUploader(c, VendorUdn(415).c_str()); }, 0},
              {"54 unknown id", [&] { return f.DOZUZA_UploadCancel(c, 77); }, 1},
              {"55 unknown id", [&] { return f.DOZUZA_GetUploadProgress(c, 77, &total, &sent); }, 1},
          });

    // A refused upload keeps its idle uploader under the id it was given
    // until the host cancels that id; until then it has no progress.
    struct Refused {
        const char *name;
        const char *udn, *parent, *title, *path;
    };
    for (const Refused &r : std::vector<Refused>{
             {"null server", nullptr, kAnyContainer, "t", jpeg.c_str()},
             {"null parent", server, nullptr, "t", jpeg.c_str()},
             {"null title", server, kAnyContainer, nullptr, jpeg.c_str()},
             {"null path", server, kAnyContainer, "t", nullptr},
         }) {
        EXPECT_EQ(upload(r.udn, r.parent, r.title, r.path)(), 1) << r.name;
        ASSERT_NE(id, 0u) << r.name;
        EXPECT_EQ(f.DOZUZA_GetUploadProgress(c, id, &total, &sent), 1) << r.name;
        EXPECT_EQ(f.DOZUZA_UploadCancel(c, id), 0) << r.name;
        EXPECT_EQ(f.DOZUZA_UploadCancel(c, id), 1) << r.name;
    }

    // The control point goes: the uploader has nothing to ask any more.
    ASSERT_EQ(f.DOZUZA_EnableMSCP(c, 0), 0);
    check("control point switched off",
          {
              {"53 upload", upload(server, kAnyContainer, "t", jpeg.c_str()), 1},
              {"57 server", [&] { return f.DOZUZA_IsSupportUploader(c, server); }, 0},
          });

    EXPECT_EQ(f.DOZUZA_EnableUploader(c, 0), 0);
    check("switched off", notEnabled);
    EXPECT_TRUE(g_results.All().empty());
}

} // namespace
