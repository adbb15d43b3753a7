// gmediarender as a peer of the test LAN: started on a host with a given UDN
// and name, sinks that play at the clock's pace and make no sound, and a
// wait until it says it is ready.
#ifndef VELTO_TESTS_SUPPORT_GMEDIARENDERPEER_H
#define VELTO_TESTS_SUPPORT_GMEDIARENDERPEER_H

#include <fstream>
#include <iterator>
#include <string>

#include "netns.h"
#include "waitfor.h"

namespace velto::test
{

class GmediarenderPeer
{
public:
    // Starts it on host (eth0 of that host) and waits until it renders;
    // false when it is not installed or not ready within waitMs.
    bool Start(int host, const std::string &udn, const std::string &name, const std::string &logPath,
               int waitMs = 15000)
    {
        log = logPath;
        // Its HTTP source (souphttpsrc) takes libsoup 3 unless libsoup 2.4
        // is already in the process. On libsoup 3, on a loaded machine, the
        // renderer now and then crashed in the library (a null read) as a
        // stream started, and a suite waited for a renderer that was gone.
        if (!process.Start(host,
                           {"env", "LD_PRELOAD=libsoup-2.4.so.1", "gmediarender", "-I", "eth0", "-p", "49494",
                            "-u", udn, "-f", name, "--gstout-audiopipe=fakesink sync=true",
                            "--gstout-videopipe=fakesink sync=true", "--logfile=stdout"},
                           logPath))
            return false;
        // It announces itself before it has finished starting; a request in
        // between may find it deaf.
        return WaitFor([&] { return Log().find("Ready for rendering") != std::string::npos; }, waitMs);
    }
    // Whether it is still there: a renderer that crashed has ended.
    bool Running() { return process.Running(); }
    void Stop() { process.Stop(); }
    // The same, waiting up to waitMs for it to end (it says byebye first).
    void Stop(int waitMs) { process.Stop(waitMs); }
    std::string Log() const
    {
        std::ifstream in(log);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

private:
    LanProcess process;
    std::string log;
};

} // namespace velto::test

#endif
