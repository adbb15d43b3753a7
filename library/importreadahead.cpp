#include "importreadahead.h"

#include <QThread>

#include <algorithm>
#include <pthread.h>
#include <system_error>

ImportReadAhead::ImportReadAhead(const QStringList &files, const ImportKinds &kinds,
                                 const std::atomic<bool> &stop, int readers)
    : m_files(files), m_kinds(kinds), m_stop(stop), m_slots(size_t(files.size()))
{
    // The readers wait for this lock before they take their first file.
    std::lock_guard<std::mutex> guard(m_mutex);
    const int wanted = std::clamp(readers, 1, int(std::max<qsizetype>(1, files.size())));
    for (int i = 0; i < wanted; ++i) {
        // Without a thread the caller examines the files itself (take()).
        try {
            m_readers.emplace_back([this] { read(); });
        } catch (const std::system_error &) {
            break;
        }
        ++m_readersLeft;
    }
}

ImportReadAhead::~ImportReadAhead()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_ending = true;
    }
    m_room.notify_all();
    for (std::thread &reader : m_readers)
        reader.join();
}

int ImportReadAhead::readersForThisMachine()
{
    // Counts the cores of the process's affinity mask, not the machine's.
    return std::max(1, QThread::idealThreadCount() - 1);
}

void ImportReadAhead::read()
{
    pthread_setname_np(pthread_self(), "ImportReader");
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_room.wait(lock, [this] {
            return m_ending || m_stop || m_nextToRead >= m_slots.size() ||
                   m_nextToRead < m_nextToTake + kWindow;
        });
        if (m_ending || m_stop || m_nextToRead >= m_slots.size())
            break;
        const size_t index = m_nextToRead++;
        lock.unlock();
        ExaminedFile examined = examineImportFile(m_files.at(qsizetype(index)), m_kinds);
        lock.lock();
        m_slots[index] = std::move(examined);
        if (index == m_nextToTake)
            m_examined.notify_one();
    }
    --m_readersLeft;
    m_examined.notify_one();
}

bool ImportReadAhead::take(std::vector<ExaminedFile> &out, size_t most)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_nextToTake >= m_slots.size() || most == 0)
        return false;
    // The next file is examined, under way, or (once no reader is left) not
    // begun: a stop ended the reading, or no reader could be started.
    m_examined.wait(lock, [this] { return m_slots[m_nextToTake].has_value() || m_readersLeft == 0; });
    if (!m_slots[m_nextToTake].has_value()) {
        if (m_stop || m_nextToRead > m_nextToTake)
            return false;
        // The reading falls to this thread.
        ++m_nextToRead;
        lock.unlock();
        ExaminedFile examined = examineImportFile(m_files.at(qsizetype(m_nextToTake)), m_kinds);
        lock.lock();
        m_slots[m_nextToTake] = std::move(examined);
    }
    const size_t before = m_nextToTake;
    while (m_nextToTake < m_slots.size() && m_nextToTake - before < most &&
           m_slots[m_nextToTake].has_value()) {
        out.push_back(std::move(*m_slots[m_nextToTake]));
        m_slots[m_nextToTake].reset();
        ++m_nextToTake;
    }
    lock.unlock();
    m_room.notify_all();
    return true;
}
