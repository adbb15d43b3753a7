// The simulated projector of tests/support/projectorsim.py, started on a host
// of the test LAN and scripted through its control port.
#ifndef VELTO_TESTS_SUPPORT_PROJECTORSIM_H
#define VELTO_TESTS_SUPPORT_PROJECTORSIM_H

#include <cstdio>
#include <string>
#include <vector>

#include "netns.h"

namespace velto::test
{

class ProjectorSim
{
public:
    static constexpr int kHttpPort = 49152;
    static constexpr int kControlPort = 49153;

    ProjectorSim() = default;
    ~ProjectorSim();
    ProjectorSim(const ProjectorSim &) = delete;
    ProjectorSim &operator=(const ProjectorSim &) = delete;

    // Starts the simulator on a LAN host and waits until its control port
    // answers; extra: further command-line options ("--no-vro" ...).
    bool Start(int host, const std::string &uuid, const std::vector<std::string> &extra = {},
               const std::string &logPath = "");
    void Stop();

    // Sends one JSON command line and returns the reply line ("" when the
    // simulator did not answer within waitMs).
    std::string Command(const std::string &json, int waitMs = 15000);
    // True when the reply says {"ok": true, ...}.
    static bool Ok(const std::string &reply);

    // How many requests named a screen position the projector does not have
    // (an InstanceID other than 0 to 3); -1 when the simulator did not say.
    // Stop() fails the running suite when there were any.
    int WrongPositions(int waitMs = 15000);

    // A JSON string literal of a text.
    static std::string Quote(const std::string &text);

private:
    bool Connect();

    LanProcess process;
    int host = 0;
    int fd = -1;
    std::string pending;
};

#ifdef VELTO_DEVICE_UDN_FRAGMENT
// The device name a peer on test host `host` announces: the vendor's fragment
// the program looks for, then the host number.
inline std::string ProjectorUdn(int host)
{
    char tail[16];
    std::snprintf(tail, sizeof tail, "-%012d", host);
    return std::string(VELTO_DEVICE_UDN_FRAGMENT) + tail;
}
#endif

} // namespace velto::test

#endif
