// minidlna as a peer: its configuration written into the test's folder, then
// minidlnad in the foreground with a fresh database, on a host of the test
// LAN (host 1 is the test's own network namespace, also outside the LAN).
#ifndef VELTO_TESTS_SUPPORT_MINIDLNAPEER_H
#define VELTO_TESTS_SUPPORT_MINIDLNAPEER_H

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "netns.h"

namespace velto::test
{

class MinidlnaPeer
{
public:
    struct Config {
        std::string interface = "eth0";
        std::string mediaDir;
        std::string friendlyName;
        std::string uuid;   // empty: minidlna makes its own
        std::string logDir; // empty: the folder itself
        std::string extra;  // further lines of the configuration, each ending in '\n'
    };

    // Writes dir/minidlna.conf (database in dir/db) and starts minidlnad on
    // host with its output in logPath; false when it cannot be started. The
    // media scan runs in the background: the test waits for what it needs.
    bool Start(int host, const std::filesystem::path &dir, const Config &config, const std::string &logPath)
    {
        onHost = host;
        folder = dir;
        std::ofstream(dir / "minidlna.conf")
            << "port=8200\nnetwork_interface=" << config.interface << "\nmedia_dir=" << config.mediaDir
            << "\ndb_dir=" << (dir / "db").string()
            << "\nlog_dir=" << (config.logDir.empty() ? dir.string() : config.logDir)
            << "\nfriendly_name=" << config.friendlyName << "\n"
            << (config.uuid.empty() ? std::string() : "uuid=" + config.uuid + "\n") << "inotify=no\n"
            << config.extra;
        return Run(logPath, true);
    }
    // Starts it again from the same folder without a rescan, so that the
    // object ids stay those of the first run.
    bool Restart(const std::string &logPath) { return Run(logPath, false); }
    int Stop(int waitMs = 5000) { return process.Stop(waitMs); }

private:
    bool Run(const std::string &logPath, bool rescan)
    {
        std::vector<std::string> argv = {"/usr/sbin/minidlnad",
                                         "-f",
                                         (folder / "minidlna.conf").string(),
                                         "-P",
                                         (folder / "minidlna.pid").string(),
                                         "-S"};
        if (rescan)
            argv.push_back("-R");
        return process.Start(onHost, argv, logPath);
    }

    LanProcess process;
    int onHost = 1;
    std::filesystem::path folder;
};

} // namespace velto::test

#endif
