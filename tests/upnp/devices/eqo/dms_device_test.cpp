// The embedded media server as a device, driven through the function table
// in the test LAN: its description with the defaults and with the host's
// identity, its icons (built-in and the host's) on its own port, the form
// that media-receiver consoles get, who it answers, the two slots that
// switch it and answer approvals, and the share rules it adds and takes away.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "dmstesthost.h"
#include "netns.h"

using namespace dmstest;
namespace fs = std::filesystem;

namespace
{

const bool kInLan = velto::test::EnterTestLan(2);

std::string Element(const std::string &text, const std::string &name)
{
    Reply r;
    r.body = text;
    return r.Field(name);
}

// The file server's URL path of a local path: hex of the bytes before the
// last dot, then the dot and the (plain ASCII) rest.
std::string FileUrlPath(const std::string &path)
{
    size_t dot = path.rfind('.');
    std::string hex = "/";
    for (size_t i = 0; i < dot; ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(path[i]));
        hex += two;
    }
    return hex + path.substr(dot);
}

TEST(DmsLan, RunsInTheTestLan)
{
    ASSERT_TRUE(kInLan && velto::test::InTestLan());
}

TEST(DmsDescription, DefaultsGiveThisMachinesIdentity)
{
    ASSERT_TRUE(kInLan);
    MediaFolders folders("desc-defaults");
    Stack s;
    DmsSettings none{};
    ASSERT_EQ(s.Enable(&none), 0);
    const std::string d = Description();
    EXPECT_EQ(Element(d, "friendlyName"), "Nerith Media Server");
    EXPECT_EQ(Element(d, "manufacturer"), "Nerith");
    EXPECT_EQ(Element(d, "manufacturerURL"), VELTO_MAKER_URL);
    EXPECT_EQ(Element(d, "modelURL"), VELTO_MAKER_URL);
    EXPECT_EQ(Element(d, "modelName"), "Nerith Mobile DLNA solution");
    EXPECT_EQ(Element(d, "modelDescription"), "Nerith Mobile DLNA solution");
    EXPECT_EQ(Element(d, "modelNumber"), "1.0");
    EXPECT_EQ(Element(d, "deviceType"), "urn:schemas-upnp-org:device:MediaServer:1");
    const std::string udn = Element(d, "UDN");
    // No fixed identity shared by every installation: the vendor prefix and
    // a per-machine tail, with the serial number made from the same UUID.
    const std::regex form(std::string("uuid:") + VELTO_DEVICE_UDN_FRAGMENT + "-[0-9a-f]{12}");
    EXPECT_TRUE(std::regex_match(udn, form)) << udn;
    EXPECT_EQ(Element(d, "serialNumber"), "{" + udn.substr(5) + "}");
    EXPECT_NE(d.find("DMS-1.50"), std::string::npos);
    EXPECT_NE(ControlPath(d, kDirectory), "");
    EXPECT_NE(ControlPath(d, kConnections), "");
    EXPECT_EQ(d.find(kRegistrar), std::string::npos);

    // The same machine gives the same UDN at the next start.
    ASSERT_EQ(s.Disable(), 0);
    ASSERT_EQ(s.Enable(&none), 0);
    EXPECT_EQ(Element(Description(), "UDN"), udn);
}

TEST(DmsDescription, HostSettingsWinAndIconsAreServedOnTheDevicesPort)
{
    ASSERT_TRUE(kInLan);
    MediaFolders folders("desc-settings");
    const fs::path dir = fs::path(VELTO_BINARY_DIR) / ("dms-icons-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string pngBytes = "\x89PNG\r\n\x1a\nhost-icon-png";
    const std::string jpgBytes = "\xff\xd8\xff\xe0host-icon-jpeg";
    std::ofstream(dir / "host.png", std::ios::binary) << pngBytes;
    std::ofstream(dir / "host.jpg", std::ios::binary) << jpgBytes;
    std::string pngPath = (dir / "host.png").string(), jpgPath = (dir / "host.jpg").string();
    YRGUPNP_DeviceIcon png{nullptr, 32, 32, 24, pngPath.data()};
    YRGUPNP_DeviceIcon jpg{nullptr, 64, 64, 24, jpgPath.data()};
    YRGUPNP_DeviceIcon *icons[] = {&png, &jpg};
    char udn[] = "0badc0de-1111-2222-3333-444455556666";
    char name[] = "Studio Shelf", maker[] = "Velto tests", makerUrl[] = "http://tests.invalid/";
    char model[] = "Shelf", description[] = "Test shelf", number[] = "7",
         modelUrl[] = "http://tests.invalid/m";
    DmsSettings settings{udn,      name,    maker,   makerUrl, model, description, number,
                         modelUrl, nullptr, nullptr, 2,        icons, nullptr};

    Stack s;
    ASSERT_EQ(s.Enable(&settings), 0);
    const std::string d = Description();
    const struct {
        const char *element;
        std::string expected;
    } identity[] = {
        {"UDN", std::string("uuid:") + udn},
        {"friendlyName", name},
        {"manufacturer", maker},
        {"manufacturerURL", makerUrl},
        {"modelName", model},
        {"modelDescription", description},
        {"modelNumber", number},
        {"modelURL", modelUrl},
        // A host that names the UDN but no serial number gets the serial of
        // its own UDN.
        {"serialNumber", std::string("{") + udn + "}"},
    };
    for (const auto &f : identity)
        EXPECT_EQ(Element(d, f.element), f.expected) << f.element;

    // Four built-in icons, then the host's two; every URL is a path on the
    // device's own port, and each one answers with its image.
    std::vector<std::string> urls, mimes;
    for (size_t at = d.find("<icon>"); at != std::string::npos; at = d.find("<icon>", at + 1)) {
        std::string one = d.substr(at, d.find("</icon>", at) - at);
        urls.push_back(Element(one, "url"));
        mimes.push_back(Element(one, "mimetype"));
    }
    ASSERT_EQ(urls.size(), 6u) << d;
    EXPECT_EQ(mimes, (std::vector<std::string>{"image/jpeg", "image/jpeg", "image/png", "image/png",
                                               "image/png", "image/jpeg"}));
    const char *magic[] = {"\xff\xd8\xff", "\xff\xd8\xff", "\x89PNG", "\x89PNG"};
    for (size_t i = 0; i < urls.size(); ++i) {
        ASSERT_EQ(urls[i].rfind("/", 0), 0u) << urls[i];
        Reply r = Exchange(kLocal, kDmsPort, Get(HostHeader(), urls[i]));
        EXPECT_EQ(r.status, 200) << urls[i];
        EXPECT_EQ(r.headers["Content-Type"], mimes[i]) << urls[i];
        if (i < 4) {
            EXPECT_EQ(r.body.rfind(magic[i], 0), 0u) << urls[i];
        }
    }
    EXPECT_EQ(Exchange(kLocal, kDmsPort, Get(HostHeader(), urls[4])).body, pngBytes);
    EXPECT_EQ(Exchange(kLocal, kDmsPort, Get(HostHeader(), urls[5])).body, jpgBytes);
    EXPECT_NE(d.find("<width>32</width>"), std::string::npos);
    EXPECT_NE(d.find("<width>120</width>"), std::string::npos);
    ASSERT_EQ(s.Disable(), 0);
    fs::remove_all(dir);
}

TEST(DmsDescription, MediaConnectFormOnlyForConsoles)
{
    ASSERT_TRUE(kInLan);
    MediaFolders folders("desc-wmc");
    Stack s;
    DmsSettings none{};
    ASSERT_EQ(s.Enable(&none), 0);
    const struct {
        const char *userAgent;
        bool console;
    } cases[] = {
        {"", false},
        {"User-Agent: Platinum/1.0 DLNADOC/1.50\r\n", false},
        {"User-Agent: Xbox/2.0.4548.0 UPnP/1.0 Xbox/2.0.4548.0\r\n", true},
        {"User-Agent: XBOX\r\n", true},
        {"User-Agent: some xBoX client\r\n", true},
    };
    for (const auto &c : cases) {
        const std::string d = Description(c.userAgent);
        if (c.console) {
            EXPECT_EQ(Element(d, "friendlyName"), "Nerith Media Server:Windows Media Connect") << c.userAgent;
            EXPECT_EQ(Element(d, "modelName"), "Windows Media Connect") << c.userAgent;
            EXPECT_NE(ControlPath(d, kRegistrar), "") << c.userAgent;
        } else {
            EXPECT_EQ(Element(d, "friendlyName"), "Nerith Media Server") << c.userAgent;
            EXPECT_EQ(d.find(kRegistrar), std::string::npos) << c.userAgent;
        }
    }
    // The registrar's SCPD lists its three actions.
    const std::string wmc = Description("User-Agent: Xbox\r\n");
    size_t at = wmc.find(kRegistrar);
    std::string scpd = wmc.substr(wmc.find("<SCPDURL>", at) + 9);
    scpd = "/" + scpd.substr(0, scpd.find("</SCPDURL>"));
    Reply r = Exchange(kLocal, kDmsPort, Get(HostHeader(), scpd));
    EXPECT_EQ(r.status, 200) << scpd;
    for (const char *action : {"IsAuthorized", "RegisterDevice", "IsValidated"})
        EXPECT_NE(r.body.find(std::string("<name>") + action + "</name>"), std::string::npos) << action;
}

// The service descriptions that clients fetch: every action, and which
// state variables are evented.
TEST(DmsDescription, ServiceDescriptionsListActionsAndEvents)
{
    ASSERT_TRUE(kInLan);
    MediaFolders folders("scpd");
    Stack s;
    DmsSettings none{};
    ASSERT_EQ(s.Enable(&none), 0);
    const std::string d = Description("User-Agent: Xbox\r\n");
    const struct {
        const char *type;
        std::vector<std::string> actions;
        std::vector<std::string> evented;
        std::vector<std::string> quiet;
    } services[] = {
        {kDirectory,
         {"Browse", "GetSortCapabilities", "GetSystemUpdateID", "GetSearchCapabilities", "Search"},
         {"ContainerUpdateIDs", "SystemUpdateID"},
         {"A_ARG_TYPE_BrowseFlag", "A_ARG_TYPE_Count", "A_ARG_TYPE_SortCriteria", "A_ARG_TYPE_SearchCriteria",
          "SortCapabilities", "A_ARG_TYPE_Index", "A_ARG_TYPE_ObjectID", "A_ARG_TYPE_UpdateID",
          "A_ARG_TYPE_Result", "SearchCapabilities", "A_ARG_TYPE_Filter"}},
        {kConnections,
         {"GetCurrentConnectionInfo", "GetProtocolInfo", "GetCurrentConnectionIDs"},
         {"SourceProtocolInfo", "SinkProtocolInfo", "CurrentConnectionIDs"},
         {"A_ARG_TYPE_ProtocolInfo", "A_ARG_TYPE_ConnectionStatus", "A_ARG_TYPE_AVTransportID",
          "A_ARG_TYPE_RcsID", "A_ARG_TYPE_ConnectionID", "A_ARG_TYPE_ConnectionManager",
          "A_ARG_TYPE_Direction"}},
        {kRegistrar,
         {"IsAuthorized", "RegisterDevice", "IsValidated"},
         {"AuthorizationGrantedUpdateID", "AuthorizationDeniedUpdateID", "ValidationSucceededUpdateID",
          "ValidationRevokedUpdateID"},
         {"A_ARG_TYPE_DeviceID", "A_ARG_TYPE_Result", "A_ARG_TYPE_RegistrationReqMsg",
          "A_ARG_TYPE_RegistrationRespMsg"}},
    };
    for (const auto &svc : services) {
        size_t at = d.find(std::string("<serviceType>") + svc.type + "</serviceType>");
        ASSERT_NE(at, std::string::npos) << svc.type;
        std::string path = d.substr(d.find("<SCPDURL>", at) + 9);
        path = path.substr(0, path.find("</SCPDURL>"));
        if (path.rfind("/", 0) != 0)
            path = "/" + path;
        Reply r = Exchange(kLocal, kDmsPort, Get(HostHeader(), path));
        ASSERT_EQ(r.status, 200) << svc.type;
        for (const auto &a : svc.actions)
            EXPECT_NE(r.body.find("<name>" + a + "</name>"), std::string::npos) << svc.type << " " << a;
        auto eventedOf = [&](const std::string &name) {
            size_t n = r.body.find("<name>" + name + "</name>");
            if (n == std::string::npos)
                return std::string("absent");
            size_t open = r.body.rfind("<stateVariable", n);
            std::string tag = r.body.substr(open, r.body.find('>', open) - open);
            return std::string(tag.find("\"yes\"") != std::string::npos ? "yes" : "no");
        };
        for (const auto &v : svc.evented)
            EXPECT_EQ(eventedOf(v), "yes") << svc.type << " " << v;
        for (const auto &v : svc.quiet)
            EXPECT_EQ(eventedOf(v), "no") << svc.type << " " << v;
    }
}

// Only hosts in the subnet of the server's working addresses are served;
// a peer elsewhere (here: the loopback address) gets 403 for every kind of
// request, before anything is parsed.
TEST(DmsPeers, HostsOutsideTheServedSubnetsAreRefused)
{
    ASSERT_TRUE(kInLan);
    MediaFolders folders("peers");
    Stack s;
    DmsSettings none{};
    ASSERT_EQ(s.Enable(&none), 0);
    const std::string d = Description();
    const std::string control = ControlPath(d, kDirectory);
    const std::string icon = "/icons/dms-48.png";
    const std::string browse = Soap("", control, kDirectory, "Browse", BrowseArgs("0", "BrowseMetadata"));
    const std::string subscribe = "SUBSCRIBE /ContentDirectory/x/event.xml HTTP/1.1\r\nHost: %h\r\nCALLBACK: "
                                  "<http://127.0.0.1:9/>\r\nNT: upnp:event\r\nTIMEOUT: Second-300\r\n\r\n";
    const struct {
        const char *name;
        std::string request;
    } kinds[] = {
        {"description", Get("%h", "/DeviceDescription.xml")},
        {"icon", Get("%h", icon)},
        {"SOAP", browse},
        {"GENA", subscribe},
    };
    for (const auto &k : kinds) {
        for (const char *address : {kLocal, "127.0.0.1"}) {
            std::string text = k.request;
            std::string host = std::string(address) + ":" + std::to_string(kDmsPort);
            for (size_t at; (at = text.find("%h")) != std::string::npos;)
                text.replace(at, 2, host);
            if (text.find("Host: \r\n") != std::string::npos)
                text.replace(text.find("Host: \r\n"), 8, "Host: " + host + "\r\n");
            Reply r = Exchange(address, kDmsPort, text);
            const bool outside = std::strcmp(address, "127.0.0.1") == 0;
            if (outside) {
                EXPECT_EQ(r.status, 403) << k.name;
                EXPECT_EQ(r.body, "") << k.name;
            } else {
                EXPECT_NE(r.status, 403) << k.name;
                EXPECT_NE(r.status, 0) << k.name;
            }
        }
    }
}

int OnBrowseAllow(DmsBrowseRequestInfo *, void **answer, void *)
{
    auto *block = static_cast<int32_t *>(std::malloc(sizeof(int32_t)));
    *block = 1;
    *answer = block;
    return 0;
}

TEST(DmsSlots, EnableAndValidateAnswers)
{
    ASSERT_TRUE(kInLan);
    MediaFolders folders("slots");
    DmsSettings none{};
    {
        stacktest::Host bare;
        StackInitParams p = stacktest::Params(0, kLocal);
        ASSERT_EQ(bare.F().DOZUZA_InitStack(bare.C(), &p), 0);
        EXPECT_EQ(bare.F().DOZUZA_EnableDMS(nullptr, 1, &none), 1);
        EXPECT_EQ(bare.F().DOZUZA_ValidateBrowseReq(nullptr, 1, 1), 2);
        // The server serves through the file server: not without it.
        EXPECT_EQ(bare.F().DOZUZA_EnableDMS(bare.C(), 1, &none), 5);
        EXPECT_EQ(bare.C()->pMediaServer, nullptr);
        EXPECT_EQ(bare.F().DOZUZA_ValidateBrowseReq(bare.C(), 1, 1), 5);
        EXPECT_EQ(bare.F().DOZUZA_EnableDMS(bare.C(), 0, nullptr), 0);
    }
    {
        Stack s;
        EXPECT_EQ(s.Enable(nullptr), 4);
        EXPECT_EQ(s.host.C()->pMediaServer, nullptr);
        ASSERT_EQ(s.Enable(&none), 0);
        void *first = s.host.C()->pMediaServer;
        EXPECT_NE(first, nullptr);
        EXPECT_EQ(s.Enable(&none), 0);
        EXPECT_EQ(s.host.C()->pMediaServer, first);
        EXPECT_EQ(s.Validate(12345, 1), 0); // no request with that handle
        EXPECT_EQ(s.Validate(0, 0), 0);
        EXPECT_EQ(Exchange(kLocal, kDmsPort, Get(HostHeader(), "/DeviceDescription.xml")).status, 200);
        EXPECT_EQ(s.Disable(), 0);
        EXPECT_EQ(s.host.C()->pMediaServer, nullptr);
        EXPECT_EQ(s.Validate(1, 1), 5);
        EXPECT_EQ(Exchange(kLocal, kDmsPort, Get(HostHeader(), "/DeviceDescription.xml")).status, 0);
        EXPECT_EQ(s.Disable(), 0);

        // A port that cannot be bound is a failed start, not a server that
        // announces a description nobody can fetch.
        {
            int busy = ::socket(AF_INET, SOCK_STREAM, 0);
            int on = 1; // the earlier server's connections may linger in TIME_WAIT
            ::setsockopt(busy, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            sockaddr_in at{};
            at.sin_family = AF_INET;
            at.sin_port = htons(kDmsPort);
            ::inet_pton(AF_INET, kLocal, &at.sin_addr);
            ASSERT_EQ(::bind(busy, reinterpret_cast<sockaddr *>(&at), sizeof at), 0);
            ASSERT_EQ(::listen(busy, 1), 0);
            EXPECT_EQ(s.Enable(&none), 1);
            EXPECT_EQ(s.host.C()->pMediaServer, nullptr);
            ::close(busy);
        }

        // The server stands on the file server: switching that off takes
        // the server with it instead of leaving it on a deleted one.
        ASSERT_EQ(s.Enable(&none), 0);
        EXPECT_EQ(s.host.F().DOZUZA_EnableFileServer(s.host.C(), nullptr, 0), 0);
        EXPECT_EQ(s.host.C()->pMediaServer, nullptr);
        EXPECT_EQ(s.Validate(1, 1), 5);
        EXPECT_EQ(Exchange(kLocal, kDmsPort, Get(HostHeader(), "/DeviceDescription.xml")).status, 0);
    }

    // A server with an approval callback goes with the stack as well.
    DmsCallbackTable table{reinterpret_cast<YRGUPNP_HostCallback>(OnBrowseAllow), nullptr, nullptr, nullptr};
    Stack approving(&table);
    ASSERT_EQ(approving.Enable(&none), 0);
    EXPECT_EQ(approving.host.Destroy(), 0);
}

// While the server runs, its three media folders are prefix rules of the
// file server, so their files are served without having been handed out;
// switching the server off takes exactly those rules away.
TEST(DmsShareRules, MediaFoldersAreSharedOnlyWhileEnabled)
{
    ASSERT_TRUE(kInLan);
    MediaFolders folders("share");
    folders.AddFiles(kImage, 1, "photo", "jpg");
    folders.AddFiles(kAudio, 1, "song", "mp3");
    folders.AddFiles(kVideo, 1, "clip", "mp4");
    const fs::path outside =
        fs::path(VELTO_BINARY_DIR) / ("dms-outside-" + std::to_string(getpid()) + ".jpg");
    std::ofstream(outside, std::ios::binary) << "x";
    const std::string fileHost = std::string(kLocal) + ":" + std::to_string(kFilePort);
    auto status = [&](const fs::path &path) {
        return Exchange(kLocal, kFilePort, Get(fileHost, FileUrlPath(path.string()))).status;
    };
    const fs::path files[] = {folders.Folder(kImage) / "photo00000.jpg",
                              folders.Folder(kAudio) / "song00000.mp3",
                              folders.Folder(kVideo) / "clip00000.mp4"};
    Stack s;
    int32_t before = s.host.C()->pFileServer ? 0 : -1;
    ASSERT_EQ(before, 0);
    for (const auto &f : files)
        EXPECT_EQ(status(f), 404) << f;
    DmsSettings none{};
    ASSERT_EQ(s.Enable(&none), 0);
    for (const auto &f : files)
        EXPECT_EQ(status(f), 200) << f;
    EXPECT_EQ(status(outside), 404);
    ASSERT_EQ(s.Disable(), 0);
    for (const auto &f : files)
        EXPECT_EQ(status(f), 404) << f;
    // Enabled again, the rules come back once.
    ASSERT_EQ(s.Enable(&none), 0);
    EXPECT_EQ(status(files[0]), 200);
    ASSERT_EQ(s.Disable(), 0);
    EXPECT_EQ(status(files[0]), 404);
    fs::remove(outside);
}

} // namespace
