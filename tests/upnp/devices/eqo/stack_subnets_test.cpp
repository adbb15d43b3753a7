// The file server of a stack with one address in each of two subnets,
// through the function table only, in the test LAN: a renderer is found in
// each subnet, and the file server switched on for the local address that
// faces one renderer and then the other serves both: each URL made after a
// switch names the address that faces that renderer, the renderer's host
// fetches the file there, a URL handed out before the switch keeps working
// (and names the address it reached in its ifo answer), and a peer of
// neither subnet is refused. The embedded media server answers a client in
// each subnet with URLs on the address that client reached.
//
// Hosts: 1 the stack (10.77.0.1 on br0, 10.78.0.1 on br1), 2 a simulated
// projector in 10.77.0.0/24, 3 a peer on the same link with an address of a
// third subnet, 4 a simulated projector in 10.78.0.0/24.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "dmstesthost.h"
#include "netns.h"
#include "projectorsim.h"
#include "renderertesthost.h"
#include "stacktesthost.h"
#include "waitfor.h"

using namespace renderertest;
using namespace stacktest;
using velto::test::ProjectorSim;
using velto::test::ProjectorUdn;
using velto::test::RunOnHost;
using velto::test::TestLanProgramAddress;
using velto::test::WaitFor;

namespace
{

const bool kInLan = velto::test::EnterTestLan(4, 4);

constexpr int kOutsider = 3;
const std::string kOutsiderAddress = "10.79.0.3";

// What a GET of url from a host answers: "status size", as curl writes it.
std::string Fetch(int host, const std::string &url, const std::string &from = "")
{
    std::vector<std::string> argv = {"curl", "-s",        "--max-time", "10",
                                     "-o",   "/dev/null", "-w",         "%{http_code} %{size_download}"};
    if (!from.empty())
        argv.insert(argv.end(), {"--interface", from});
    argv.push_back(url);
    std::string out;
    RunOnHost(host, argv, &out);
    return out;
}

TEST(StackSubnets, EachRendererGetsAUrlOfTheAddressFacingIt)
{
    ASSERT_TRUE(kInLan);
    const auto dir = std::filesystem::temp_directory_path() / ("velto-subnets-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "tone.wav").string();
    std::ofstream(file, std::ios::binary) << SilentWav(1);
    const std::string served = "200 " + std::to_string(std::filesystem::file_size(file));

    ProjectorSim near, far;
    ASSERT_TRUE(near.Start(2, ProjectorUdn(2), {}, (dir / "sim2.log").string()));
    ASSERT_TRUE(far.Start(4, ProjectorUdn(4), {}, (dir / "sim4.log").string()));
    ClearCalls();
    Host host;
    const UpnpFuncTable &f = host.F();
    UpnpComponent *c = host.C();
    StackInitParams p = Params(1, nullptr, 8564, 6);
    p.renderCallbacks = HostTable();
    ASSERT_EQ(f.DOZUZA_InitStack(c, &p), 0);
    ASSERT_EQ(f.DOZUZA_EnableMRCP(c, 1), 0);

    // The local address through which the stack reached each renderer.
    std::map<std::string, std::string> facing;
    ASSERT_TRUE(WaitFor(
        [&] {
            YRGUPNP_MediaRenderDesc *first = nullptr;
            if (f.DOZUZA_MrcpGetMediaRenders(c, &first) != 0)
                return false;
            for (auto *r = first; r; r = *reinterpret_cast<YRGUPNP_MediaRenderDesc **>(r + 1))
                if (r->szLocalIpAddr)
                    facing[T(r->szUDN)] = r->szLocalIpAddr;
            f.DOZUZA_MrcpFreeMediaRenders(c, first);
            return facing.size() == 2;
        },
        30000));

    // The renderers in turn, and back to the first: the file server stays
    // on through every switch and serves what it handed out before.
    const int turns[] = {2, 4, 2};
    std::map<int, std::string> urls;
    for (int renderer : turns) {
        SCOPED_TRACE(renderer);
        const std::string local = facing[ProjectorUdn(renderer)];
        ASSERT_EQ(local, TestLanProgramAddress(renderer));
        ASSERT_EQ(f.DOZUZA_EnableFileServer(c, local.c_str(), 1), 0);
        char url[1024] = {};
        ASSERT_EQ(f.DOZUZA_MSLocalPath2UrlEx(c, file.c_str(), "&&screenMode=0&presenterMode=0", 30, url,
                                             sizeof url),
                  0);
        EXPECT_EQ(std::string(url).rfind("http://" + local + ":25554/", 0), 0u) << url;
        urls[renderer] = url;
        EXPECT_EQ(Fetch(renderer, url), served) << url;
        for (const auto &[owner, earlier] : urls) {
            EXPECT_EQ(Fetch(owner, earlier), served) << earlier;
            // The host's fields are the renderer's, not part of the file's URL.
            const std::string own = earlier.substr(0, earlier.find("&&"));
            char path[1024] = {};
            EXPECT_EQ(f.DOZUZA_MSUrl2LocalPath(c, own.c_str(), path, sizeof path), 0) << own;
            EXPECT_EQ(std::string(path), file);
        }
    }

    // URLs now name the first renderer's address; the second renderer,
    // asking for the ifo file of what it was given, is told the address
    // it reached, the only one it can fetch from.
    std::ofstream(dir / "tone.ifo") << "ifo";
    std::string head;
    RunOnHost(4,
              {"curl", "-s", "--max-time", "10", "-o", "/dev/null", "-D", "-", "-H",
               "PRAGMA: getIfoFileURI.dlna.org", urls[4]},
              &head);
    EXPECT_NE(head.find("ifoFileURI.dlna.org=\"http://" + TestLanProgramAddress(4) + ":25554/"),
              std::string::npos)
        << head;

    // A peer beside the first renderer but in a subnet of neither address.
    ASSERT_EQ(RunOnHost(kOutsider, {"ip", "addr", "add", kOutsiderAddress + "/24", "dev", "eth0"}), 0);
    ASSERT_EQ(RunOnHost(1, {"ip", "route", "add", "10.79.0.0/24", "dev", "br0"}), 0);
    EXPECT_EQ(Fetch(kOutsider, urls[2], kOutsiderAddress), "403 0");
    // From its address in the first subnet it is served.
    EXPECT_EQ(Fetch(kOutsider, urls[2]), served);

    EXPECT_EQ(f.DOZUZA_EnableFileServer(c, nullptr, 0), 0);
    if (!HasFailure())
        std::filesystem::remove_all(dir);
}

// The first text between open and close after from in body, or "".
std::string Between(const std::string &body, const std::string &open, const std::string &close,
                    size_t from = 0)
{
    const size_t at = body.find(open, from);
    const size_t end = at == std::string::npos ? at : body.find(close, at + open.size());
    return end == std::string::npos ? "" : body.substr(at + open.size(), end - at - open.size());
}

// Two clients, one in each subnet, browse the same photo and search for it:
// each is handed URLs on the address its requests reached, and fetches the
// photo there; the file server's URLs name the first subnet all along.
TEST(StackSubnets, EachMediaServerClientGetsUrlsOnTheAddressItReached)
{
    ASSERT_TRUE(kInLan);
    dmstest::MediaFolders folders("subnets");
    folders.AddFiles(dmstest::kImage, 1, "photo", "jpg");
    Host host;
    const UpnpFuncTable &f = host.F();
    UpnpComponent *c = host.C();
    StackInitParams p = Params(1);
    ASSERT_EQ(f.DOZUZA_InitStack(c, &p), 0);
    ASSERT_EQ(f.DOZUZA_EnableFileServer(c, TestLanProgramAddress(2).c_str(), 1), 0);
    DmsSettings none{};
    ASSERT_EQ(f.DOZUZA_EnableDMS(c, 1, &none), 0);

    const std::string allPictures = "0333031";
    for (int client : {2, 4}) {
        SCOPED_TRACE(client);
        const std::string local = TestLanProgramAddress(client);
        const std::string base = "http://" + local + ":" + std::to_string(dmstest::kDmsPort);
        std::string description;
        ASSERT_EQ(RunOnHost(client, {"curl", "-s", "--max-time", "10", base + "/DeviceDescription.xml"},
                            &description),
                  0);
        const std::string control = dmstest::ControlPath(description, dmstest::kDirectory);
        ASSERT_FALSE(control.empty()) << description;
        const std::string other = TestLanProgramAddress(client == 2 ? 4 : 2);
        EXPECT_EQ(description.find(other), std::string::npos) << description;

        const struct {
            const char *action;
            std::vector<std::pair<std::string, std::string>> args;
        } requests[] = {
            {"Browse", dmstest::BrowseArgs(allPictures, "BrowseDirectChildren")},
            {"Search",
             {{"ContainerID", "0"},
              {"SearchCriteria", "upnp:class derivedfrom \"object.item.imageItem\""},
              {"Filter", "*"},
              {"StartingIndex", "0"},
              {"RequestedCount", "0"},
              {"SortCriteria", ""}}},
        };
        for (const auto &r : requests) {
            SCOPED_TRACE(r.action);
            std::string answer;
            ASSERT_EQ(RunOnHost(client,
                                {"curl", "-s", "--max-time", "10", "-H",
                                 "Content-Type: text/xml; charset=\"utf-8\"", "-H",
                                 std::string("SOAPAction: \"") + dmstest::kDirectory + "#" + r.action + "\"",
                                 "--data-binary", dmstest::Envelope(r.action, dmstest::kDirectory, r.args),
                                 base + control},
                                &answer),
                      0);
            const std::string url = Between(answer, "&gt;", "&lt;/res&gt;", answer.find("&lt;res "));
            EXPECT_EQ(url.rfind("http://" + local + ":25554/", 0), 0u) << answer;
            // Nor does the album art name the other address.
            EXPECT_EQ(answer.find(other), std::string::npos) << answer;
            EXPECT_EQ(Fetch(client, url), "200 1") << url;
        }
    }
}

} // namespace
