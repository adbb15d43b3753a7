// The stack component through its one export and its function table, in a
// private network with only loopback (and the addresses the tests put on
// it): the factory bound in the runtime's context, initialisation and its
// parameter block, the status values of every slot, the working addresses in
// manual and automatic mode, and the file-server, DIDL-Lite and renderer
// slots that need no renderer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "netns.h"
#include "runtime/mmemory.h"
#include "stacktesthost.h"
#include "waitfor.h"

using namespace stacktest;
using velto::test::WaitFor;

namespace
{

// Initialised at namespace scope, ahead of the tests registered below it, so the process has
// changed network before a test body opens a socket or reads an interface. The result is kept
// because a test that depends on an empty network asserts it first.
const bool kPrivate = velto::test::EnterPrivateNetwork();

// Puts an address on loopback; false when the namespace does not allow it.
bool AddLoopbackAddress(const std::string &address)
{
    // The child shell inherits this process's network namespace, so the address lands on the
    // private loopback. The address goes into the command unquoted, so callers pass plain
    // literals. A prefix of /32 covers just that one address, and the exit status is the whole
    // answer because the error text is dropped.
    std::string command = "ip addr add " + address + "/32 dev lo 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

// The counterpart of AddLoopbackAddress. The exit status is deliberately thrown away, so removing
// an address that is already gone does not fail a test.
void RemoveLoopbackAddress(const std::string &address)
{
    std::string command = "ip addr del " + address + "/32 dev lo 2>/dev/null";
    (void)!std::system(command.c_str());
}

// Gives a fresh, empty directory. The process id keeps parallel runs apart, and the removal before
// creation clears what an earlier run with the same id may have left. The caller removes the
// directory when done.
std::filesystem::path Scratch(const std::string &name)
{
    auto dir =
        std::filesystem::temp_directory_path() / ("velto-stack-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

TEST(StackComponent, FactoryThroughTheContextFillsTheTable)
{
    Host host;
    ASSERT_NE(host.C(), nullptr);
    // The table sits inside the component block itself, so it shares the block's lifetime and
    // needs no separate release.
    ASSERT_EQ(host.C()->pFuncTable, &host.C()->funcTable);
    EXPECT_EQ(host.C()->pContext, host.Context());
    // Every word of the table is a slot except 41, 62 and 63.
    const void *const *words = reinterpret_cast<const void *const *>(host.C()->pFuncTable);
    // Reads the table as a plain array of pointers, so a slot is identified by its position.
    // Inserting or dropping a slot in the struct shifts the later ones and shows up here as a gap
    // in the wrong place.
    for (int i = 0; i < UPNP_FUNC_TABLE_SLOTS; ++i) {
        bool empty = i == 41 || i == 62 || i == 63;
        EXPECT_EQ(words[i] == nullptr, empty) << "slot " << i;
    }
    uint32_t type = 0;
    // The out pointer is required here, and null answers 2, whereas the version slot below takes
    // null for all three of its outputs and still answers 0.
    EXPECT_EQ(host.F().DOZUZA_StackGetTypeID(host.C(), nullptr), 2);
    EXPECT_EQ(host.F().DOZUZA_StackGetTypeID(host.C(), &type), 0);
    EXPECT_EQ(type, 0x74657860u);
    uint32_t major = 9, minor = 9, build = 9;
    EXPECT_EQ(host.F().DOZUZA_StackGetVersionInfo(host.C(), nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(host.F().DOZUZA_StackGetVersionInfo(host.C(), &major, &minor, &build), 0);
    // Folds the three parts into one number: 1, 0 and 1 give 101. Outputs left at their starting
    // 9s would give 999.
    EXPECT_EQ(major * 100 + minor * 10 + build, 101u);

    // A missing argument makes nothing and says so: success would leave the
    // host with a component it never got.
    void *untouched = &type;
    EXPECT_EQ(YRGUPNP_CreateUpnpComponent(nullptr, &untouched),
              static_cast<uint32_t>(UPNP_STATUS_BAD_ARGUMENT));
    // The out pointer was preset to the address of a local as a marker, so a factory that wrote
    // even null before refusing would be noticed.
    EXPECT_EQ(untouched, &type);
    EXPECT_EQ(YRGUPNP_CreateUpnpComponent(host.Context(), nullptr),
              static_cast<uint32_t>(UPNP_STATUS_BAD_ARGUMENT));
}

TEST(StackComponent, BlockLivesInTheContextsPool)
{
    // Static storage keeps 64 KiB off the stack and lets the memory outlast the Host that lives in
    // it. The alignment makes the start of the pool suitable for any ordinary block.
    alignas(16) static unsigned char buffer[64 * 1024];
    MemoryContext pool = MPoolInit(buffer, sizeof buffer);
    ASSERT_NE(pool, nullptr);
    Host host(pool);
    ASSERT_NE(host.C(), nullptr);
    auto *at = reinterpret_cast<unsigned char *>(host.C());
    // Checks both ends, since a block that starts inside the buffer could still run past it.
    EXPECT_TRUE(at >= buffer && at + sizeof(UpnpComponent) <= buffer + sizeof buffer);
    StackInitParams p = Params(0, "127.0.0.1");
    EXPECT_EQ(host.F().DOZUZA_InitStack(host.C(), &p), 0);
    // Destroy gives the block back to the pool (the C heap's free on a pool
    // block would fail under ASan); the pool then holds it again.
    EXPECT_EQ(host.Destroy(), 0);
    // Asks for the same size again. Getting the very same address shows that Destroy returned the
    // block, because a block still in use could not be handed out twice.
    void *again = MPoolAlloc(pool, sizeof(UpnpComponent));
    EXPECT_EQ(again, static_cast<void *>(at));
    MPoolFree(pool, again);
}

TEST(StackComponent, InitialisationPortsAddressesAndTables)
{
    struct PortCase {
        uint16_t base;
        uint16_t dms;
        uint16_t spare;
    };
    // The two ports are the base plus one and plus two, in 16-bit arithmetic. Base 0 gives the
    // same ports as 8564, so it selects the default, 1000 gives 1001 and 1002, and 65535 wraps
    // round to 0 and 1.
    const PortCase cases[] = {{0, 8565, 8566}, {8564, 8565, 8566}, {1000, 1001, 1002}, {65535, 0, 1}};
    for (const PortCase &k : cases) {
        Host host;
        StackInitParams p = Params(0, "10.1.2.3", k.base);
        p.renderCallbacks.pUserData = &host;
        // A lambda without captures converts to a plain function pointer. The test never needs it
        // called: it serves as a recognisable value to compare with the copy in the component.
        p.fileServerCallbacks.OnGetThumbnail = [](int, const char *, void **, size_t *) { return 1; };
        ASSERT_EQ(host.F().DOZUZA_InitStack(host.C(), &p), 0);
        EXPECT_EQ(host.C()->nDmsPort, k.dms) << k.base;
        EXPECT_EQ(host.C()->nSparePort, k.spare) << k.base;
        ASSERT_NE(host.C()->szOwnIp, nullptr);
        EXPECT_STREQ(host.C()->szOwnIp, "10.1.2.3");
        // The callback blocks are compared member by member with what was passed in, which shows
        // that initialisation carries the host's pointers over unchanged.
        EXPECT_EQ(host.C()->renderCallbacks.pUserData, &host);
        EXPECT_EQ(host.C()->fileServerCallbacks.OnGetThumbnail, p.fileServerCallbacks.OnGetThumbnail);
        EXPECT_EQ(host.C()->nNextListenerId, 0);
    }
    // Only loopback: no own address; the file server then needs one given.
    ASSERT_TRUE(kPrivate);
    Host host;
    StackInitParams p = Params(0, nullptr);
    ASSERT_EQ(host.F().DOZUZA_InitStack(host.C(), &p), 0);
    EXPECT_EQ(host.C()->szOwnIp, nullptr);
    // An empty address and a null one both mean the component's own address. There is none here,
    // so both are refused with 1 and the file server stays off.
    EXPECT_EQ(host.F().DOZUZA_EnableFileServer(host.C(), "", 1), 1);
    EXPECT_EQ(host.F().DOZUZA_EnableFileServer(host.C(), nullptr, 1), 1);
    // Answers 5 because the file server is off. The same call further down answers 1, when the
    // file server runs but the own address is still missing, so the two causes can be told apart.
    EXPECT_EQ(host.F().DOZUZA_EnableDMS(host.C(), 1, nullptr), 5);
    EXPECT_EQ(host.F().DOZUZA_EnableFileServer(host.C(), "127.0.0.1", 1), 0);
    // Enabling a file server that is already running counts as success.
    EXPECT_EQ(host.F().DOZUZA_EnableFileServer(host.C(), "127.0.0.1", 1), 0);
    // The local media server needs the own address even with a file server.
    EXPECT_EQ(host.F().DOZUZA_EnableDMS(host.C(), 1, nullptr), 1);
    EXPECT_EQ(host.F().DOZUZA_EnableFileServer(host.C(), nullptr, 0), 0);
}

TEST(StackComponent, LogLevelSixIsSilent)
{
    struct LevelCase {
        intptr_t level;
        bool printed;
    };
    // Levels 6 and 100 are both silent, so 6 acts as a threshold and not as one special value.
    // Level 0 is the control case: without it, a log that was broken altogether would pass.
    for (LevelCase k : {LevelCase{6, false}, LevelCase{100, false}, LevelCase{0, true}}) {
        Host host;
        StackInitParams p = Params(0, "127.0.0.1", 0, k.level);
        // The capture begins before initialisation and ends after Destroy, so output from start-up
        // and teardown is examined together with that of the slot call.
        testing::internal::CaptureStderr();
        ASSERT_EQ(host.F().DOZUZA_InitStack(host.C(), &p), 0);
        uint32_t type = 0;
        host.F().DOZUZA_StackGetTypeID(host.C(), &type);
        host.Destroy();
        std::string out = testing::internal::GetCapturedStderr();
        EXPECT_EQ(out.find("test LOG_LOG_ERROR") != std::string::npos, k.printed) << k.level << ": " << out;
        EXPECT_EQ(out.find("StackGetTypeID") != std::string::npos, k.printed) << k.level << ": " << out;
    }
}

TEST(StackComponent, SlotStatusValuesWithNothingEnabled)
{
    Host host;
    StackInitParams p = Params(0, "127.0.0.1");
    ASSERT_EQ(host.F().DOZUZA_InitStack(host.C(), &p), 0);
    UpnpComponent *c = host.C();
    const UpnpFuncTable &f = host.F();
    char buffer[256];
    char *text = nullptr;
    uint64_t length = 0;
    uint32_t handle = 0, id = 0;
    uint64_t sent = 0, total = 0;
    // Starts at a non-zero value so that the check after the loop can see the subscribe slots
    // clear it.
    YRGUPNP_UpdateId update = 7;
    YRGUPNP_MediaRenderDesc *renders = nullptr;
    YRGUPNP_MediaServerDesc *servers = nullptr;
    PresentItem item{};
    // One row is one slot call with its expected status. The calls sit in lambdas, so nothing runs
    // while the table is being built. They capture by reference, which lets the checks after the
    // loop see what the slots wrote to the shared locals.
    struct SlotCase {
        const char *name;
        std::function<int32_t()> call;
        int32_t expected;
    };
    // Each name starts with the slot's number in the function table. The status for "not enabled"
    // differs between groups: the list slots answer 4, subscribe and unsubscribe -1, the upload
    // slots 3, and most other requests 1. Callers therefore cannot compare against one common
    // value.
    const SlotCase cases[] = {
        // Services not enabled.
        {"19 renderer list", [&] { return f.DOZUZA_MrcpGetMediaRenders(c, &renders); }, 4},
        {"20 free renderers", [&] { return f.DOZUZA_MrcpFreeMediaRenders(c, nullptr); }, 1},
        {"17 subscribe", [&] { return f.DOZUZA_MrcpSubscribe(c, "x", &update); }, -1},
        {"17 subscribe, null out", [&] { return f.DOZUZA_MrcpSubscribe(c, "x", nullptr); }, -1},
        {"18 unsubscribe", [&] { return f.DOZUZA_MrcpUnsubscribe(c, "x"); }, -1},
        {"21 transport info", [&] { return f.DOZUZA_MrcpGetTransportInfo(c, "x", 0, 1, &handle); }, 1},
        {"25 present item",
         [&] { return f.DOZUZA_MrcpSetAVTransportURI_PresentItem(c, "x", 0, "u", &item, 1, &handle); }, 1},
        {"26 play", [&] { return f.DOZUZA_MrcpPlay(c, "x", 0, "1", 1, &handle); }, 1},
        {"39 vendor command", [&] { return f.DOZUZA_MrcpXVroCommand(c, "x", "cmd", 1, &handle); }, 1},
        {"40 controller uuid", [&] { return f.DOZUZA_MrcpSetDmcUuid(c, "uuid"); }, 1},
        {"42 url, server off",
         [&] { return f.DOZUZA_MSLocalPath2Url(c, "/tmp/a.jpg", buffer, sizeof buffer); }, 1},
        {"43 url ex, server off",
         [&] { return f.DOZUZA_MSLocalPath2UrlEx(c, "/tmp/a.jpg", "&&x", 3, buffer, sizeof buffer); }, 1},
        {"44 path, server off",
         [&] { return f.DOZUZA_MSUrl2LocalPath(c, "http://a/b", buffer, sizeof buffer); }, 1},
        {"65 fetch count, server off",
         [&] {
             uint32_t fetches = 0;
             return f.DOZUZA_MSGetFetchCount(c, "/tmp/a.jpg", &fetches);
         },
         1},
        // Media-server control point not enabled.
        {"4 server list", [&] { return f.DOZUZA_MscpGetMediaServers(c, &servers); }, 4},
        {"5 free servers", [&] { return f.DOZUZA_MscpFreeMediaServers(c, nullptr); }, 1},
        {"6 browse",
         [&] { return f.DOZUZA_MscpBrowseDirectory(c, "x", "0", "*", 0, 10, "", "", 0, nullptr, &id); }, 1},
        {"7 search", [&] { return f.DOZUZA_MscpSearch(c, "x", "0", "*", "*", 0, 10, "", "", nullptr, &id); },
         1},
        {"8 cancel browse", [&] { return f.DOZUZA_MscpCancelBrowseorSearch(c, 1); }, 1},
        {"9 create object", [&] { return f.DOZUZA_MscpCreateObject(c, "x", "0", "t", "/tmp/a", 1, &handle); },
         1},
        {"10 destroy object", [&] { return f.DOZUZA_MscpDestroyObject(c, "x", "1", 1, &handle); }, 1},
        {"11 sort caps", [&] { return f.DOZUZA_MscpGetSortCapabilities(c, "x", 1, &handle); }, 1},
        {"12 search caps", [&] { return f.DOZUZA_MscpGetSearchCapabilities(c, "x", 1, &handle); }, 1},
        {"13 upload profiles", [&] { return f.DOZUZA_MscpXGetDLNAUploadProfiles(c, "x", 1, &handle); }, 1},
        {"14 server protocol info", [&] { return f.DOZUZA_MscpGetProtocolInfo(c, "x", 1, &handle); }, 1},
        {"15 server subscribe", [&] { return f.DOZUZA_MscpSubscribe(c, "x", &update); }, -1},
        {"15 server subscribe, null out", [&] { return f.DOZUZA_MscpSubscribe(c, "x", nullptr); }, -1},
        {"16 server unsubscribe", [&] { return f.DOZUZA_MscpUnsubscribe(c, "x"); }, -1},
        {"48 disable server control point", [&] { return f.DOZUZA_EnableMSCP(c, 0); }, 0},
        {"48 null block", [&] { return f.DOZUZA_EnableMSCP(nullptr, 1); }, 1},
        // Local media server without the file server; uploads while the
        // uploader is off.
        {"45 local server, file server off", [&] { return f.DOZUZA_EnableDMS(c, 1, nullptr); }, 5},
        {"45 disable local server", [&] { return f.DOZUZA_EnableDMS(c, 0, nullptr); }, 0},
        {"49 browse verdict", [&] { return f.DOZUZA_ValidateBrowseReq(c, 1, 1); }, 5},
        {"49 browse verdict, null block", [&] { return f.DOZUZA_ValidateBrowseReq(nullptr, 1, 1); }, 2},
        {"53 upload", [&] { return f.DOZUZA_UploadFile(c, "x", "0", "t", "/tmp/a", nullptr, &id); }, 3},
        {"54 upload cancel", [&] { return f.DOZUZA_UploadCancel(c, 1); }, 3},
        {"55 upload progress", [&] { return f.DOZUZA_GetUploadProgress(c, 1, &sent, &total); }, 3},
        {"56 enable uploader", [&] { return f.DOZUZA_EnableUploader(c, 1); }, 0},
        {"56 disable uploader", [&] { return f.DOZUZA_EnableUploader(c, 0); }, 0},
        {"57 uploader support", [&] { return f.DOZUZA_IsSupportUploader(c, "x"); }, 0},
        // Null arguments.
        {"50 null length", [&] { return f.DOZUZA_GetLocalMediaDidlData(c, "/tmp/a.wav", &text, nullptr); },
         2},
        {"50 null path", [&] { return f.DOZUZA_GetLocalMediaDidlData(c, nullptr, &text, &length); }, 2},
        {"51 null item", [&] { return f.DOZUZA_GetRemoteMediaDidlData(c, nullptr, &text, &length); }, 2},
        {"52 null out", [&] { return f.DOZUZA_GetFileProtocolInfo(c, "/tmp/a.wav", nullptr, &length); }, 2},
        {"46 null block", [&] { return f.DOZUZA_EnableFileServer(nullptr, "127.0.0.1", 1); }, 1},
        {"47 null block", [&] { return f.DOZUZA_EnableMRCP(nullptr, 1); }, 1},
        {"64 no item in the text",
         [&] {
             // The text is well-formed DIDL-Lite, but it holds a container and no item. That gives
             // the same status 4 as the next row, where the text is not XML at all.
             PresentItem *out = nullptr;
             return f.DOZUZA_Pomar5906ExtractMediaItem(
                 c,
                 "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
                 "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                 "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\">"
                 "<container id=\"1\" parentID=\"0\" restricted=\"1\"><dc:title>Music</dc:title>"
                 "<upnp:class>object.container</upnp:class></container></DIDL-Lite>",
                 &out);
         },
         4},
        {"64 not DIDL-Lite",
         [&] {
             PresentItem *out = nullptr;
             return f.DOZUZA_Pomar5906ExtractMediaItem(c, "no xml", &out);
         },
         4},
    };
    // The rows run in table order on one component, so a row that switches something on has to be
    // followed by one that switches it off, as the two uploader rows do. EXPECT lets the remaining
    // rows run after a mismatch, and the name tells which one failed.
    for (const SlotCase &k : cases)
        EXPECT_EQ(k.call(), k.expected) << k.name;
    EXPECT_EQ(update, 0u) << "the subscribe slot clears the update id first";
    EXPECT_EQ(renders, nullptr);
    EXPECT_EQ(servers, nullptr) << "the server list slot leaves the out pointer alone";
}

TEST(StackWorkingAddresses, ManualMode)
{
    Host host;
    StackInitParams p = Params(0, "127.0.0.1");
    ASSERT_EQ(host.F().DOZUZA_InitStack(host.C(), &p), 0);
    UpnpComponent *c = host.C();
    EXPECT_EQ(WorkingAddresses(c), "");
    EXPECT_EQ(host.F().DOZUZA_AddWorkingIpAddr(c, "10.0.0.1"), 0);
    EXPECT_EQ(host.F().DOZUZA_AddWorkingIpAddr(c, "10.0.0.2"), 0);
    // A duplicate is accepted with 0 but not stored again, as the next check shows: two entries
    // after three calls, in the order in which they were first added.
    EXPECT_EQ(host.F().DOZUZA_AddWorkingIpAddr(c, "10.0.0.1"), 0);
    EXPECT_EQ(WorkingAddresses(c), "10.0.0.1,10.0.0.2");
    // Removing an address that is not in the list also answers 0 and changes nothing, so the
    // status does not tell whether something was removed.
    EXPECT_EQ(host.F().DOZUZA_RemoveWorkingIpAddr(c, "10.0.0.9"), 0);
    EXPECT_EQ(host.F().DOZUZA_RemoveWorkingIpAddr(c, "10.0.0.1"), 0);
    EXPECT_EQ(WorkingAddresses(c), "10.0.0.2");
    EXPECT_EQ(host.F().DOZUZA_AddWorkingIpAddr(c, nullptr), 2);
    EXPECT_EQ(host.F().DOZUZA_GetWorkingIpAddrs(c, nullptr), 2);
    // The list goes with the block.
    host.Destroy();
    // A second component built from the same parameters starts with an empty list, so the
    // addresses belong to the component and not to the process.
    Host next;
    ASSERT_EQ(next.F().DOZUZA_InitStack(next.C(), &p), 0);
    EXPECT_EQ(WorkingAddresses(next.C()), "");
}

TEST(StackWorkingAddresses, AutomaticModeFollowsTheInterfaces)
{
    ASSERT_TRUE(kPrivate);
    const std::string first = "10.93.0.1", second = "10.93.0.2", third = "10.93.0.3";
    // A system that forbids changing addresses, or lacks the ip tool, cannot run this scenario, so
    // the test is skipped and not failed.
    if (!AddLoopbackAddress(first))
        GTEST_SKIP() << "addresses cannot be added in this namespace";
    Host host;
    StackInitParams p = Params(1, nullptr);
    ASSERT_EQ(host.F().DOZUZA_InitStack(host.C(), &p), 0);
    UpnpComponent *c = host.C();
    ASSERT_NE(c->szOwnIp, nullptr);
    EXPECT_STREQ(c->szOwnIp, first.c_str());
    EXPECT_EQ(WorkingAddresses(c), first);
    // In automatic mode the list follows the interfaces, so changes by hand are refused with 5,
    // even for an address that is in the list.
    EXPECT_EQ(host.F().DOZUZA_AddWorkingIpAddr(c, "10.0.0.1"), 5);
    EXPECT_EQ(host.F().DOZUZA_RemoveWorkingIpAddr(c, first.c_str()), 5);
    // Switching on a mode that is already on succeeds and does not enter the present address a
    // second time.
    EXPECT_EQ(host.F().DOZUZA_EnableAutoMonitorNetIf(c, 1), 0);
    EXPECT_EQ(WorkingAddresses(c), first);

    // The poll reports an address that comes and one that goes.
    ASSERT_TRUE(AddLoopbackAddress(second));
    // The change is picked up by a poll some time after the command, so the test waits for the
    // list with a generous limit. The comparison also fixes the order: a new address goes to the
    // end.
    EXPECT_TRUE(WaitFor([&] { return WorkingAddresses(c) == first + "," + second; }, 6000))
        << WorkingAddresses(c);
    RemoveLoopbackAddress(first);
    EXPECT_TRUE(WaitFor([&] { return WorkingAddresses(c) == second; }, 6000)) << WorkingAddresses(c);

    // Manual mode: the poll stops, the list stays, the slots work again.
    EXPECT_EQ(host.F().DOZUZA_EnableAutoMonitorNetIf(c, 0), 0);
    ASSERT_TRUE(AddLoopbackAddress(third));
    // Here the wait is expected to run out. It has to be long enough for a poll that was still
    // running to have found the third address, so this step takes its full time on every
    // successful run.
    EXPECT_FALSE(WaitFor([&] { return WorkingAddresses(c).find(third) != std::string::npos; }, 3000));
    EXPECT_EQ(host.F().DOZUZA_AddWorkingIpAddr(c, "10.0.0.1"), 0);
    EXPECT_EQ(WorkingAddresses(c), second + ",10.0.0.1");

    // Back to automatic: the present addresses once each, and a poll again.
    EXPECT_EQ(host.F().DOZUZA_EnableAutoMonitorNetIf(c, 1), 0);
    // The refresh merges and does not rebuild. The second address is present and already listed,
    // so it is not repeated, the one added by hand stays, and the third, which arrived while the
    // poll was off, is appended.
    EXPECT_EQ(WorkingAddresses(c), second + ",10.0.0.1," + third);
    RemoveLoopbackAddress(third);
    EXPECT_TRUE(WaitFor([&] { return WorkingAddresses(c) == second + ",10.0.0.1"; }, 6000))
        << WorkingAddresses(c);
    host.Destroy();
    // The private network is shared by the whole process. An address left behind would be found by
    // later components, and the initialisation test expects no own address when none is given.
    RemoveLoopbackAddress(second);
}

TEST(StackFileServer, UrlsDidlAndItemThroughTheSlots)
{
    Host host;
    StackInitParams p = Params(0, "127.0.0.1");
    ASSERT_EQ(host.F().DOZUZA_InitStack(host.C(), &p), 0);
    UpnpComponent *c = host.C();
    const UpnpFuncTable &f = host.F();
    // With a null address the file server takes the own address from the parameters, which is why
    // the URLs below start with 127.0.0.1.
    ASSERT_EQ(f.DOZUZA_EnableFileServer(c, nullptr, 1), 0);

    auto dir = Scratch("urls");
    // The space in the name makes the round trip from path to URL and back meaningful, since a
    // space cannot stand in a URL as it is.
    const std::string path = (dir / "Quiet tune.wav").string();
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // slots below see the complete file.
    std::ofstream(path, std::ios::binary) << SilentWav(1);

    char url[1024];
    ASSERT_EQ(f.DOZUZA_MSLocalPath2Url(c, path.c_str(), url, sizeof url), 0);
    // Searching backwards from position 0 can match at the very start alone, so this is a prefix
    // test: 0 means the URL begins with the text.
    EXPECT_EQ(std::string(url).rfind("http://127.0.0.1:25554/", 0), 0u) << url;
    const std::string tail = "&&screenMode=0&presenterMode=1";
    char withTail[1024];
    // The count of 64 is larger than the 30 characters of the tail, and the result still ends
    // exactly with the tail. The count is thus an upper limit, and the terminator ends the copy
    // earlier.
    ASSERT_EQ(f.DOZUZA_MSLocalPath2UrlEx(c, path.c_str(), tail.c_str(), 64, withTail, sizeof withTail), 0);
    EXPECT_EQ(std::string(withTail), std::string(url) + tail);
    // A null tail of length 0 gives the plain URL. The buffer still holds the longer text from the
    // call before, so the comparison also proves that the new text is terminated.
    ASSERT_EQ(f.DOZUZA_MSLocalPath2UrlEx(c, path.c_str(), nullptr, 0, withTail, sizeof withTail), 0);
    EXPECT_STREQ(withTail, url);
    char back[1024];
    ASSERT_EQ(f.DOZUZA_MSUrl2LocalPath(c, url, back, sizeof back), 0);
    EXPECT_EQ(back, path);
    // A buffer one byte short is refused, not filled with a cut URL.
    const uint64_t exact = std::strlen(url) + 1;
    char tight[1024];
    // Fills the buffer with a known character so that a refused call that wrote anything at the
    // start would show.
    std::memset(tight, 'x', sizeof tight);
    EXPECT_EQ(f.DOZUZA_MSLocalPath2Url(c, path.c_str(), tight, exact - 1), 1);
    EXPECT_EQ(tight[0], 'x');
    EXPECT_EQ(f.DOZUZA_MSLocalPath2Url(c, path.c_str(), tight, exact), 0);
    EXPECT_STREQ(tight, url);
    // The address is the right host but another port, so it is not a URL of this file server and
    // does not map back to a path.
    EXPECT_NE(f.DOZUZA_MSUrl2LocalPath(c, "http://127.0.0.1:9999/41.wav", back, sizeof back), 0);
    // A file handed out and not fetched yet; a missing argument is refused.
    uint32_t fetches = 7;
    EXPECT_EQ(f.DOZUZA_MSGetFetchCount(c, path.c_str(), &fetches), 0);
    EXPECT_EQ(fetches, 0u);
    EXPECT_EQ(f.DOZUZA_MSGetFetchCount(c, nullptr, &fetches), 1);
    EXPECT_EQ(f.DOZUZA_MSGetFetchCount(c, path.c_str(), nullptr), 1);

    // The DIDL-Lite of the file names its URL; the item extracted from it
    // carries the same resource, and goes back into DIDL-Lite.
    char *didl = nullptr;
    uint64_t length = 0;
    // The text comes back in memory that the caller owns and releases with free. The reported
    // length leaves out the terminator.
    ASSERT_EQ(f.DOZUZA_GetLocalMediaDidlData(c, path.c_str(), &didl, &length), 0);
    ASSERT_NE(didl, nullptr);
    EXPECT_EQ(length, std::strlen(didl));
    EXPECT_NE(std::string(didl).find(url), std::string::npos) << didl;
    PresentItem *item = nullptr;
    ASSERT_EQ(f.DOZUZA_Pomar5906ExtractMediaItem(c, didl, &item), 0);
    // The text is released before the item is read, so the item must hold its own copies. An item
    // pointing into the text would be caught under ASan.
    std::free(didl);
    ASSERT_NE(item, nullptr);
    ASSERT_NE(item->pDetails, nullptr);
    EXPECT_EQ(item->pDetails->nKind, PRESENT_KIND_AUDIO);
    // Fatal on purpose, because the next lines read the first entry of the resource array.
    ASSERT_GE(item->pDetails->nResCount, 1u);
    EXPECT_STREQ(item->pDetails->ppRes[0]->szUri, url);
    EXPECT_NE(std::string(item->pDetails->ppRes[0]->szProtocolInfo).find("audio/"), std::string::npos);
    char *again = nullptr;
    ASSERT_EQ(f.DOZUZA_GetRemoteMediaDidlData(c, item, &again, &length), 0);
    EXPECT_NE(std::string(again).find(url), std::string::npos) << again;
    std::free(again);
    // The item is a tree of separate parts, with details, resources and strings below it, so it
    // goes through the helper and not through a single free.
    FreeHostItem(item);

    char *info = nullptr;
    ASSERT_EQ(f.DOZUZA_GetFileProtocolInfo(c, path.c_str(), &info, &length), 0);
    EXPECT_EQ(std::string(info).rfind("http-get:*:audio/", 0), 0u) << info;
    std::free(info);

    // Off again: the URL slots answer 1.
    EXPECT_EQ(f.DOZUZA_EnableFileServer(c, nullptr, 0), 0);
    EXPECT_EQ(f.DOZUZA_MSLocalPath2Url(c, path.c_str(), url, sizeof url), 1);
    std::filesystem::remove_all(dir);
}

TEST(StackRenderer, SwitchesAndRequestsWithoutRenderers)
{
    Host host;
    StackInitParams p = Params(0, "127.0.0.1");
    ASSERT_EQ(host.F().DOZUZA_InitStack(host.C(), &p), 0);
    UpnpComponent *c = host.C();
    const UpnpFuncTable &f = host.F();
    ASSERT_EQ(f.DOZUZA_EnableMRCP(c, 1), 0);
    // Remembered so that the second enable can be shown to keep the same controller. Both the
    // pointer and the listener id have to stay as they are.
    void *controller = c->pRenderController;
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(c->nNextListenerId, 1);
    EXPECT_EQ(f.DOZUZA_EnableMRCP(c, 1), 0);
    EXPECT_EQ(c->pRenderController, controller);
    EXPECT_EQ(c->nNextListenerId, 1);

    // A marker that is not null and is never dereferenced. With no renderers known the slot has to
    // overwrite it with null, whereas a variable that began as null would prove nothing.
    YRGUPNP_MediaRenderDesc *renders = reinterpret_cast<YRGUPNP_MediaRenderDesc *>(1);
    EXPECT_EQ(f.DOZUZA_MrcpGetMediaRenders(c, &renders), 0);
    EXPECT_EQ(renders, nullptr);
    EXPECT_EQ(f.DOZUZA_MrcpFreeMediaRenders(c, nullptr), 0);
    uint32_t handle = 0;
    // With the controller on, an unknown renderer answers -10200 and leaves the handle at 0. The
    // same call further down answers 1 once the controller is off, so a caller can tell the two
    // apart.
    EXPECT_EQ(f.DOZUZA_MrcpPlay(c, "no-such-renderer", 0, "1", 5, &handle), -10200);
    EXPECT_EQ(handle, 0u);
    YRGUPNP_UpdateId update = 3;
    EXPECT_EQ(f.DOZUZA_MrcpSubscribe(c, "no-such-renderer", &update), -1);
    EXPECT_EQ(update, 0u);
    EXPECT_EQ(f.DOZUZA_MrcpSubscribe(c, "no-such-renderer", nullptr), -1);
    EXPECT_EQ(f.DOZUZA_MrcpSetDmcUuid(c, "7a3c91e2-5b4d-4f86-a1c3-000000000001"), 0);

    EXPECT_EQ(f.DOZUZA_EnableMRCP(c, 0), 0);
    // The controller was the sole user of the control point, so switching it off releases both.
    EXPECT_EQ(c->pRenderController, nullptr);
    EXPECT_EQ(c->pCtrlPoint, nullptr);
    EXPECT_EQ(f.DOZUZA_MrcpFreeMediaRenders(c, nullptr), 1);
    EXPECT_EQ(f.DOZUZA_MrcpPlay(c, "no-such-renderer", 0, "1", 5, &handle), 1);
    // A new controller takes the next listener id.
    ASSERT_EQ(f.DOZUZA_EnableMRCP(c, 1), 0);
    // Ids are not reused: the first controller took 1, and its replacement takes 2 although the
    // first is gone.
    EXPECT_EQ(c->nNextListenerId, 2);
}

// The media-server slots with the control point on and no server on the
// network (the private namespace has only loopback): every request is
// refused by the controller, not by the "not enabled" path, and the
// switches share one control point with the renderer side.
TEST(StackServer, SwitchSharesTheControlPointAndRequestsAnswerOneWithoutServers)
{
    Host host;
    StackInitParams p = Params(0, "127.0.0.1");
    ASSERT_EQ(host.F().DOZUZA_InitStack(host.C(), &p), 0);
    UpnpComponent *c = host.C();
    const UpnpFuncTable &f = host.F();

    ASSERT_EQ(f.DOZUZA_EnableMRCP(c, 1), 0);
    void *cp = c->pCtrlPoint;
    ASSERT_NE(cp, nullptr);
    ASSERT_EQ(f.DOZUZA_EnableMSCP(c, 1), 0);
    void *controller = c->pServerController;
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(c->pCtrlPoint, cp) << "one control point for both controllers";
    // Each controller registers under its own id, so the renderer side and the server side
    // together bring the counter to 2.
    EXPECT_EQ(c->nNextListenerId, 2);
    EXPECT_EQ(f.DOZUZA_EnableMSCP(c, 1), 0);
    EXPECT_EQ(c->pServerController, controller);
    EXPECT_EQ(c->nNextListenerId, 2) << "a second enable makes nothing";

    YRGUPNP_MediaServerDesc *servers = reinterpret_cast<YRGUPNP_MediaServerDesc *>(1);
    // A null out pointer answers 2 while the control point is on, which sets a bad argument apart
    // from the 4 that the slot gives when it is off.
    EXPECT_EQ(f.DOZUZA_MscpGetMediaServers(c, nullptr), 2);
    EXPECT_EQ(f.DOZUZA_MscpGetMediaServers(c, &servers), 0);
    EXPECT_EQ(servers, nullptr);
    EXPECT_EQ(f.DOZUZA_MscpFreeMediaServers(c, nullptr), 0);

    uint32_t handle = 0, id = 0;
    YRGUPNP_UpdateId update = 7;
    struct SlotCase {
        const char *name;
        std::function<int32_t()> call;
        int32_t expected;
    };
    // Most rows expect the same values as with the control point off, so the status alone does not
    // show which path refused. The last row does: unsubscribing from an unknown server answers 0
    // here and -1 when the control point is off.
    const SlotCase cases[] = {
        {"6 browse, unknown server",
         [&] { return f.DOZUZA_MscpBrowseDirectory(c, "none", "0", "*", 0, 10, "", "", 0, nullptr, &id); },
         1},
        {"6 browse, null udn",
         [&] { return f.DOZUZA_MscpBrowseDirectory(c, nullptr, "0", "*", 0, 10, "", "", 0, nullptr, &id); },
         1},
        {"7 search, unknown server",
         [&] { return f.DOZUZA_MscpSearch(c, "none", "0", "*", "*", 0, 10, "", "", nullptr, &id); }, 1},
        {"8 cancel, no such request", [&] { return f.DOZUZA_MscpCancelBrowseorSearch(c, 12345); }, 1},
        {"9 create object, unknown server",
         [&] { return f.DOZUZA_MscpCreateObject(c, "none", "0", "t", "/tmp/a.jpg", 1, &handle); }, 1},
        {"9 create object, null path",
         [&] { return f.DOZUZA_MscpCreateObject(c, "none", "0", "t", nullptr, 1, &handle); }, 1},
        {"10 destroy object", [&] { return f.DOZUZA_MscpDestroyObject(c, "none", "1", 1, &handle); }, 1},
        {"11 sort caps", [&] { return f.DOZUZA_MscpGetSortCapabilities(c, "none", 1, &handle); }, 1},
        {"12 search caps", [&] { return f.DOZUZA_MscpGetSearchCapabilities(c, "none", 1, &handle); }, 1},
        {"13 upload profiles", [&] { return f.DOZUZA_MscpXGetDLNAUploadProfiles(c, "none", 1, &handle); }, 1},
        {"14 protocol info", [&] { return f.DOZUZA_MscpGetProtocolInfo(c, "none", 1, &handle); }, 1},
        {"15 subscribe, unknown server", [&] { return f.DOZUZA_MscpSubscribe(c, "none", &update); }, -1},
        {"15 subscribe, null udn", [&] { return f.DOZUZA_MscpSubscribe(c, nullptr, &update); }, -1},
        {"15 subscribe, null out", [&] { return f.DOZUZA_MscpSubscribe(c, "none", nullptr); }, -1},
        {"16 unsubscribe, null udn", [&] { return f.DOZUZA_MscpUnsubscribe(c, nullptr); }, -1},
        // Nothing subscribed: nothing to cancel.
        {"16 unsubscribe, not subscribed", [&] { return f.DOZUZA_MscpUnsubscribe(c, "none"); }, 0},
    };
    for (const SlotCase &k : cases)
        EXPECT_EQ(k.call(), k.expected) << k.name;
    EXPECT_EQ(update, 0u);

    // The renderer side goes; the server side keeps the control point.
    EXPECT_EQ(f.DOZUZA_EnableMRCP(c, 0), 0);
    // The control point is released with its last user, so while the server controller remains it
    // must be the same object and still answer requests.
    EXPECT_EQ(c->pCtrlPoint, cp);
    EXPECT_EQ(f.DOZUZA_MscpGetMediaServers(c, &servers), 0);
    // The last controller takes it with it.
    EXPECT_EQ(f.DOZUZA_EnableMSCP(c, 0), 0);
    EXPECT_EQ(c->pServerController, nullptr);
    EXPECT_EQ(c->pCtrlPoint, nullptr);
    servers = reinterpret_cast<YRGUPNP_MediaServerDesc *>(1);
    EXPECT_EQ(f.DOZUZA_MscpGetMediaServers(c, &servers), 4);
    // When switched off, the slot returns 4 without touching the out pointer, so the marker
    // survives. A caller must look at the status before using the list.
    EXPECT_EQ(servers, reinterpret_cast<YRGUPNP_MediaServerDesc *>(1));
    EXPECT_EQ(f.DOZUZA_MscpFreeMediaServers(c, nullptr), 1);

    // Teardown with the server side on releases it (the ASan build sees a
    // leak otherwise).
    ASSERT_EQ(f.DOZUZA_EnableMSCP(c, 1), 0);
    // The third controller made on this component takes the third id, after the renderer side took
    // 1 and the first server controller took 2.
    EXPECT_EQ(c->nNextListenerId, 3);
    EXPECT_EQ(host.Destroy(), 0);
}

} // namespace
