// Rygel's playbin renderer as a peer of the test LAN: started on a host with
// a given UDN, its own configuration and home in a private folder (nothing of
// the user's is read or written), sinks that play at the clock's pace and
// make no sound, and its media server plug-ins off.
#ifndef VELTO_TESTS_SUPPORT_RYGELRENDERERPEER_H
#define VELTO_TESTS_SUPPORT_RYGELRENDERERPEER_H

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "netns.h"
#include "waitfor.h"

namespace velto::test
{

class RygelRendererPeer
{
public:
    // Starts it on host (eth0 of that host) under folder; false when it is
    // not installed or not up within waitMs. Rygel makes up its UDN at
    // the first start and keeps it in its description: that first start
    // writes the description, which then gets the given UDN, and the second
    // start serves it.
    bool Start(int host, const std::string &udn, const std::string &name, const std::filesystem::path &folder,
               int waitMs = 30000)
    {
        this->host = host;
        this->folder = folder;
        std::filesystem::create_directories(folder / "home" / ".config");
        std::filesystem::create_directories(folder / "home" / ".cache");
        {
            std::ofstream conf(folder / "rygel.conf");
            conf << "[general]\nipv6=false\nenable-transcoding=false\ninterface=eth0\nlog-level=*:4\n"
                    "allow-upload=false\nallow-deletion=false\nacl-fallback-policy=true\n"
                    "[Playbin]\nenabled=true\ntitle="
                 << name
                 << "\naudio-sink=fakesink sync=true\nvideo-sink=fakesink sync=true\n"
                    "[MediaExport]\nenabled=false\n[Tracker]\nenabled=false\n[Tracker3]\nenabled=false\n"
                    "[LMS]\nenabled=false\n[External]\nenabled=false\n[MPRIS]\nenabled=false\n"
                    "[GstLaunch]\nenabled=false\n[Test]\nenabled=false\n";
        }
        const std::filesystem::path description = folder / "home" / ".config" / "Rygel" / "Playbin.xml";
        if (!std::filesystem::exists(description)) {
            if (!Launch("first.log"))
                return false;
            const bool written = WaitFor([&] { return HasUdn(description); }, waitMs);
            process.Stop();
            if (!written)
                return false;
        }
        for (const auto &entry : std::filesystem::directory_iterator(description.parent_path())) {
            const std::string file = entry.path().filename().string();
            if (file.rfind("Playbin", 0) == 0 && entry.path().extension() == ".xml")
                SetUdn(entry.path(), udn);
        }
        if (!Launch("rygel.log"))
            return false;
        // The renderer is up once its plug-in is; the control point then finds
        // it by its announcements.
        return WaitFor(
            [&] {
                const std::string text = Log();
                for (size_t at = text.find("New plugin"); at != std::string::npos;
                     at = text.find("New plugin", at + 1))
                    if (text.substr(at, 24).find("Playbin") != std::string::npos)
                        return true;
                return false;
            },
            waitMs);
    }
    void Stop() { process.Stop(); }
    std::string Log() const
    {
        std::ifstream in(folder / "rygel.log");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

private:
    // GStreamer's plug-ins without those that show pictures or sound on a
    // device or a display. Where a sink cannot be had the renderer's
    // automatic sinks fall back to ones that show nothing; a test host has
    // none of those devices, and with them the renderer hangs (the Wayland
    // and GL sinks, waiting for a display) or crashes (DirectFB's thread)
    // a few seconds into its first picture. The rest are linked into a
    // folder of the run's own, with a registry of its own beside it.
    std::string PluginFolder() const
    {
        static const std::set<std::string> kShowing = {
            "libgstaasink.so",      "libgstcacasink.so",   "libgstdirectfb.so",    "libgstfbdevsink.so",
            "libgstgtkwayland.so",  "libgstkms.so",        "libgstopengl.so",      "libgstvulkan.so",
            "libgstwaylandsink.so", "libgstximagesink.so", "libgstxvimagesink.so", "libgstjack.so",
            "libgstgtk.so",         "libgstqml6.so",       "libgstqmlgl.so",       "libgstsdl.so"};
        const std::filesystem::path mine = folder / "gst-plugins";
        std::error_code error;
        std::filesystem::create_directories(mine, error);
        for (const char *system : {"/usr/lib/x86_64-linux-gnu/gstreamer-1.0",
                                   "/usr/lib/aarch64-linux-gnu/gstreamer-1.0", "/usr/lib/gstreamer-1.0"}) {
            if (!std::filesystem::is_directory(system, error))
                continue;
            for (const auto &entry : std::filesystem::directory_iterator(system, error)) {
                const std::string file = entry.path().filename().string();
                if (entry.path().extension() != ".so" || kShowing.count(file))
                    continue;
                std::filesystem::create_symlink(entry.path(), mine / file, error);
            }
            break;
        }
        return mine.string();
    }
    bool Launch(const char *logName)
    {
        const std::string home = (folder / "home").string();
        return process.Start(host,
                             {"env", "-i", "PATH=/usr/bin:/bin", "HOME=" + home,
                              "GST_PLUGIN_SYSTEM_PATH_1_0=" + PluginFolder(),
                              "GST_REGISTRY_1_0=" + (folder / "gst-registry.bin").string(),
                              "XDG_CONFIG_HOME=" + home + "/.config", "XDG_CACHE_HOME=" + home + "/.cache",
                              "XDG_DATA_HOME=" + home + "/.local", "XDG_RUNTIME_DIR=" + home, "rygel", "-c",
                              (folder / "rygel.conf").string(), "-d", "MediaExport"},
                             (folder / logName).string());
    }
    static std::string Read(const std::filesystem::path &path)
    {
        std::ifstream in(path);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    static bool HasUdn(const std::filesystem::path &path)
    {
        return Read(path).find("<UDN>uuid:") != std::string::npos;
    }
    static void SetUdn(const std::filesystem::path &path, const std::string &udn)
    {
        const std::string text =
            std::regex_replace(Read(path), std::regex("<UDN>[^<]*</UDN>"), "<UDN>uuid:" + udn + "</UDN>");
        std::ofstream(path, std::ios::trunc) << text;
    }

    LanProcess process;
    int host = 0;
    std::filesystem::path folder;
};

} // namespace velto::test

#endif
