// Tells when a file is opened: the file server opens a shared file only to
// answer a request for it, so an open is a renderer's fetch.
#ifndef VELTO_TESTS_SUPPORT_OPENWATCH_H
#define VELTO_TESTS_SUPPORT_OPENWATCH_H

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <string>

namespace velto::test
{

class OpenWatch
{
public:
    explicit OpenWatch(const std::string &path)
    {
        fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd >= 0)
            inotify_add_watch(fd, path.c_str(), IN_OPEN);
    }
    ~OpenWatch()
    {
        if (fd >= 0)
            ::close(fd);
    }
    OpenWatch(const OpenWatch &) = delete;
    OpenWatch &operator=(const OpenWatch &) = delete;

    // Whether an open was seen, waiting up to `ms` for one.
    bool Opened(int ms)
    {
        pollfd p{fd, POLLIN, 0};
        return fd >= 0 && ::poll(&p, 1, ms) == 1;
    }

private:
    int fd = -1;
};

} // namespace velto::test

#endif
