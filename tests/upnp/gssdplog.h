// Reading what gssdp-discover printed: the suites that run it against a
// device of ours in the test LAN check its reports in its log.
#ifndef VELTO_TESTS_UPNP_GSSDPLOG_H
#define VELTO_TESTS_UPNP_GSSDPLOG_H

#include <string>
#include <vector>

namespace gssdplog
{

// The USNs of "resource available" or "resource unavailable" reports in a
// gssdp-discover log, in the order printed.
inline std::vector<std::string> Reported(const std::string &log, const std::string &kind)
{
    std::vector<std::string> out;
    const std::string head = "resource " + kind + "\n  USN:      ";
    for (size_t at = log.find(head); at != std::string::npos; at = log.find(head, at + 1)) {
        const size_t from = at + head.size();
        out.push_back(log.substr(from, log.find('\n', from) - from));
    }
    return out;
}

} // namespace gssdplog

#endif
