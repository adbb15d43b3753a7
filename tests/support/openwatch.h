// Tells when a file is opened: the file server opens a shared file only to
// answer a request for it, so an open is a renderer's fetch.
#ifndef VELTO_TESTS_SUPPORT_OPENWATCH_H
#define VELTO_TESTS_SUPPORT_OPENWATCH_H

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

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

// Ends the test process at the first open of a file, from a thread of its
// own, saying why. Text read as markup loads the files it names; a picture
// named first trips the wire before /dev/zero, which a reader never
// finishes, so such a fault fails the suite instead of eating the machine's
// memory.
class OpenTripwire
{
public:
    OpenTripwire(const std::string &path, const char *what) : m_what(what)
    {
        m_fd = inotify_init1(IN_CLOEXEC);
        armed = m_fd >= 0 && pipe(m_stop) == 0 && inotify_add_watch(m_fd, path.c_str(), IN_OPEN) >= 0;
        if (armed)
            m_thread = std::thread([this] { watch(); });
    }
    ~OpenTripwire()
    {
        if (m_thread.joinable()) {
            const char stop = 0;
            (void)!write(m_stop[1], &stop, 1);
            m_thread.join();
        }
        for (int fd : {m_fd, m_stop[0], m_stop[1]})
            if (fd >= 0)
                ::close(fd);
    }
    OpenTripwire(const OpenTripwire &) = delete;
    OpenTripwire &operator=(const OpenTripwire &) = delete;
    bool armed = false;

private:
    void watch()
    {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
        while (poll(fds, 2, -1) < 0) {
        }
        if (fds[1].revents)
            return;
        std::fprintf(stderr, "%s\n", m_what);
        std::fflush(stderr);
        _exit(3);
    }

    const char *m_what;
    int m_fd = -1;
    int m_stop[2] = {-1, -1};
    std::thread m_thread;
};

} // namespace velto::test

#endif
