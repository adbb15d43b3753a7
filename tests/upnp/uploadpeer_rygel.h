// Rygel as the upload target of the upload suites and benchmark: one
// instance on a host of the test LAN, with folders and a configuration
// of its own, and the host side of the stack's upload callback table.
//
// Rygel 0.42 takes its settings from $XDG_CONFIG_HOME/rygel.conf over
// /etc/rygel.conf and ignores --config, so the configuration is written
// there (and named on the command line as well). It needs no D-Bus: the
// session bus is kept away from it so that it never meets another Rygel
// of the machine. The media-export plug-in serves the three upload folders
// and stays inactive when they hold nothing, hence a seed picture. Rygel
// answers a POST only once it gave up waiting for its folder to change,
// about five and a half seconds after the body.
#ifndef VELTO_TESTS_UPNP_UPLOADPEER_RYGEL_H
#define VELTO_TESTS_UPNP_UPLOADPEER_RYGEL_H

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "netns.h"
#include "stacktesthost.h"
#include "upnphostrecords.h"
#include "upnpserverrecords.h"
#include "waitfor.h"

namespace uploadpeer
{

namespace fs = std::filesystem;

inline std::string Text(const char *s)
{
    return s ? s : "";
}

inline std::string ReadFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string Tail(const std::string &text, size_t n = 4000)
{
    return text.size() > n ? text.substr(text.size() - n) : text;
}

// Runs a local command (no network) to completion; its output on failure.
inline bool RunCommand(const std::string &command, std::string *output = nullptr)
{
    std::string out;
    FILE *pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return false;
    char piece[4096];
    size_t n;
    while ((n = std::fread(piece, 1, sizeof piece, pipe)) > 0)
        out.append(piece, n);
    const int rc = ::pclose(pipe);
    if (output)
        *output = out;
    return WIFEXITED(rc) && WEXITSTATUS(rc) == 0;
}

// A UUID that our control point accepts: the vendor fragment and a tail.
inline std::string VendorUdn(int n)
{
    char tail[16];
    std::snprintf(tail, sizeof tail, "-%012d", n);
    return std::string(VELTO_DEVICE_UDN_FRAGMENT) + tail;
}

inline fs::path Scratch(const std::string &name)
{
    fs::path dir = fs::temp_directory_path() / ("velto-upload-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Writes `bytes` bytes of a repeating, position-dependent pattern.
inline bool WritePattern(const fs::path &path, uint64_t bytes)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>((i * 131 + 7) ^ (i >> 11));
    bool ok = true;
    for (uint64_t left = bytes; left > 0 && ok;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
        ok = std::fwrite(block.data(), 1, n, f) == n;
        left -= n;
    }
    return std::fclose(f) == 0 && ok;
}

class RygelPeer
{
public:
    ~RygelPeer() { Stop(); }

    // Starts Rygel on `host` announcing `udn`; "" or what went wrong.
    std::string Start(int host, const std::string &udn, const std::string &title = "velto-rygel")
    {
        for (const char *tool : {"/usr/bin/rygel", "/usr/bin/ffmpeg"}) {
            if (::access(tool, X_OK) != 0)
                return std::string(tool) + " is not installed";
        }
        root = Scratch("rygel");
        for (const char *d : {"home", "config", "cache", "data", "runtime", "uploads/music",
                              "uploads/pictures", "uploads/videos"})
            fs::create_directories(root / d);
        fs::permissions(root / "runtime", fs::perms::owner_all);
        std::string out;
        if (!RunCommand("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=160x120 -frames:v 1 " +
                            (root / "uploads/pictures/seed.jpg").string(),
                        &out))
            return "ffmpeg failed: " + out;
        const fs::path conf = root / "config" / "rygel.conf";
        std::ofstream(conf) << "[general]\n"
                               "ipv6=false\n"
                               "enable-transcoding=false\n"
                               "interface="
                            << velto::test::TestLanInterface(host)
                            << "\n"
                               "port=0\n"
                               "log-level=*:3\n"
                               "allow-upload=true\n"
                               "allow-deletion=false\n"
                               "acl-fallback-policy=true\n"
                               "music-upload-folder="
                            << Folder("music").string()
                            << "\npicture-upload-folder=" << Folder("pictures").string()
                            << "\nvideo-upload-folder=" << Folder("videos").string()
                            << "\n\n[MediaExport]\n"
                               "enabled=true\n"
                               "title="
                            << title << "\nuuid=" << udn << "\nuris=" << Folder("pictures").string() << ";"
                            << Folder("music").string() << ";" << Folder("videos").string()
                            << "\n"
                               "extract-metadata=false\n"
                               "monitor-changes=true\n"
                               "virtual-folders=false\n\n";
        for (const char *plugin : {"Tracker3", "Tracker", "LMS", "Playbin", "GstLaunch", "MPRIS", "External",
                                   "Ruih", "Test", "ExampleServerPluginVala", "ExampleServerPluginC",
                                   "ExampleRendererPluginVala", "ExampleRendererPluginC"})
            std::ofstream(conf, std::ios::app) << "[" << plugin << "]\nenabled=false\n\n";
        const fs::path home = root / "home";
        if (!process.Start(host,
                           {"env", "-u", "DBUS_SESSION_BUS_ADDRESS", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY",
                            "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (root / "config").string(),
                            "XDG_CACHE_HOME=" + (root / "cache").string(),
                            "XDG_DATA_HOME=" + (root / "data").string(),
                            "XDG_RUNTIME_DIR=" + (root / "runtime").string(), "/usr/bin/rygel",
                            "--config=" + conf.string()},
                           LogPath().string()))
            return "rygel could not be started";
        return "";
    }

    void Stop()
    {
        process.Stop(3000);
        if (!root.empty() && !std::getenv("VELTO_KEEP_SCRATCH"))
            fs::remove_all(root);
        root.clear();
    }

    bool Running() { return process.Running(); }

    fs::path Folder(const std::string &kind) const { return root / "uploads" / kind; }
    fs::path LogPath() const { return root / "rygel.log"; }
    std::string Log() const { return Tail(ReadFile(LogPath())); }

    // Rygel names an uploaded file "<its own id>-<title>".
    std::vector<fs::path> Arrived(const std::string &title) const
    {
        std::vector<fs::path> found;
        for (const char *kind : {"music", "pictures", "videos"}) {
            std::error_code ec;
            for (const auto &entry : fs::directory_iterator(Folder(kind), ec)) {
                const std::string name = entry.path().filename().string();
                const std::string tail = "-" + title;
                if (name.size() > tail.size() &&
                    name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
                    found.push_back(entry.path());
            }
        }
        return found;
    }

    void RemoveArrived(const std::string &title)
    {
        for (const fs::path &p : Arrived(title))
            fs::remove(p);
    }

private:
    fs::path root;
    velto::test::LanProcess process;
};

// ------------------------------------------------------------ host side

struct Result {
    uint32_t id = 0;
    uint32_t state = 0;
    uintptr_t user = 0;
};

// What reached slot 0 of the upload callback table (on the timer thread).
class Results
{
public:
    void Add(const Result &r)
    {
        std::lock_guard<std::mutex> guard(mutex);
        all.push_back(r);
    }
    std::vector<Result> All()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return all;
    }
    std::vector<Result> Of(uint32_t id)
    {
        std::vector<Result> out;
        for (const Result &r : All())
            if (r.id == id)
                out.push_back(r);
        return out;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(mutex);
        all.clear();
    }

private:
    std::mutex mutex;
    std::vector<Result> all;
};

inline Results g_results;

// Slot 0: (uploader id, result state, the value given to slot 53).
inline void OnUploadResult(uint32_t id, uint32_t state, void *user)
{
    g_results.Add({id, state, reinterpret_cast<uintptr_t>(user)});
}

// The host's upload callback table with slot 0 set.
inline UploadCallbackTable HostUploadTable()
{
    UploadCallbackTable table{};
    table.OnUploadResult = reinterpret_cast<YRGUPNP_HostCallback>(&OnUploadResult);
    return table;
}

// The stack on host 1 of the LAN, made through the library's export and
// initialised with the upload table (and the given server table); the
// services are switched by the caller.
class UploadStack
{
public:
    explicit UploadStack(const ServerCallbackTable *servers = nullptr)
    {
        const std::string own = velto::test::TestLanAddress(1);
        StackInitParams params = stacktest::Params(0, own.c_str());
        params.uploadCallbacks = HostUploadTable();
        if (servers)
            params.serverCallbacks = *servers;
        initResult = F().DOZUZA_InitStack(C(), &params);
        if (initResult == 0)
            addressResult = F().DOZUZA_AddWorkingIpAddr(C(), own.c_str());
    }

    bool Ready() const { return initResult == 0 && addressResult == 0; }
    UpnpComponent *C() const { return host.C(); }
    const UpnpFuncTable &F() const { return host.F(); }

    // The servers of slot 4, "udn name" each; "(status)" when it fails.
    std::vector<std::string> Servers() const
    {
        YRGUPNP_MediaServerDesc *first = nullptr;
        const int32_t r = F().DOZUZA_MscpGetMediaServers(C(), &first);
        if (r != 0)
            return {"(" + std::to_string(r) + ")"};
        std::vector<std::string> out;
        for (auto *n = reinterpret_cast<YRGUPNP_MediaServerNode *>(first); n; n = n->pNext)
            out.push_back(Text(n->desc.szUDN) + " " + Text(n->desc.szFriendlyName));
        F().DOZUZA_MscpFreeMediaServers(C(), first);
        return out;
    }

    bool WaitListed(const std::string &entry, int ms) const
    {
        return velto::test::WaitFor(
            [&] {
                for (const std::string &s : Servers())
                    if (s == entry)
                        return true;
                return false;
            },
            ms);
    }

    // Slot 55 hands the sizes back as total first, then sent.
    int32_t Progress(uint32_t id, uint64_t *total, uint64_t *sent) const
    {
        return F().DOZUZA_GetUploadProgress(C(), id, total, sent);
    }

private:
    stacktest::Host host;
    int32_t initResult = -1;
    int32_t addressResult = -1;
};

// What slot 55 answered for one upload.
struct ProgressTrace {
    std::set<uint64_t> totals; // every total of an answer 0
    uint64_t maxSent = 0;      // the largest count sent seen
    bool sentAboveTotal = false;
    int answeredZero = 0; // polls that answered 0

    void Poll(const UploadStack &stack, uint32_t id)
    {
        uint64_t total = 0, sent = 0;
        if (stack.Progress(id, &total, &sent) != 0)
            return;
        ++answeredZero;
        totals.insert(total);
        maxSent = std::max(maxSent, sent);
        sentAboveTotal = sentAboveTotal || sent > total;
    }
};

// Polls slot 55 until `done` holds, the upload's result is in, or `ms` are up.
template <class Done> ProgressTrace TraceProgress(const UploadStack &stack, uint32_t id, Done done, int ms)
{
    ProgressTrace t;
    velto::test::WaitFor(
        [&] {
            t.Poll(stack, id);
            return done(t) || !g_results.Of(id).empty();
        },
        ms);
    return t;
}

// The results that reached slot 0 for `id`, as "state/user" words.
inline std::string ResultsOf(uint32_t id)
{
    std::string out;
    for (const Result &r : g_results.Of(id))
        out += std::to_string(r.state) + "/" + std::to_string(r.user) + " ";
    return out.empty() ? "none" : out;
}

} // namespace uploadpeer

#endif
