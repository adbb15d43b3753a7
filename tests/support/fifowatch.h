#pragma once
// Watches a step that must not wait on a FIFO (an open on the GUI thread, or
// on the stack's thread behind a request), where the test itself cannot wait
// with a limit. Past the limit the watch keeps opening each FIFO's writing
// end and closing it again, which ends a reader's wait with an empty file,
// and remembers that it had to: the test then fails instead of hanging.

#include <QFile>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace velto::test
{

class FifoWatch
{
public:
    FifoWatch(const QStringList &fifos, std::chrono::milliseconds limit)
        : m_thread([this, fifos, limit] {
              {
                  std::unique_lock<std::mutex> lock(m_mutex);
                  if (m_changed.wait_for(lock, limit, [this] { return m_stop; }))
                      return;
              }
              m_fired = true;
              while (!stopped()) {
                  for (const QString &fifo : fifos) {
                      const int fd =
                          ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                      if (fd >= 0)
                          ::close(fd);
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          })
    {
    }
    ~FifoWatch()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    FifoWatch(const FifoWatch &) = delete;
    FifoWatch &operator=(const FifoWatch &) = delete;

    // Whether the limit passed with the step still running.
    bool fired() const { return m_fired; }

private:
    bool stopped()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stop;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stop = false;
    std::atomic<bool> m_fired{false};
    std::thread m_thread; // last: it starts once the members it uses exist
};

} // namespace velto::test
