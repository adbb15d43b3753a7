#pragma once
// Examines the picked files on several threads at once and hands them back
// in the order they were picked. Reading a file's facts is what an import
// spends its time on (a song or a clip takes the MediaInfo library
// milliseconds), while storing a record is a matter of microseconds; so the
// readers share the cores and the one writer, the caller, stores and reports
// the records in the picked order.
//
// The readers stay at most a window ahead of what the caller took, so that a
// stop wastes little reading. They take no file once the stop flag is set or
// the object goes; its destructor waits for the files under way and frees
// what was examined but not taken.

#include "importfile.h"

#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class ImportReadAhead
{
public:
    // `kinds` and `stop` must outlive the object.
    ImportReadAhead(const QStringList &files, const ImportKinds &kinds, const std::atomic<bool> &stop,
                    int readers);
    ~ImportReadAhead();
    ImportReadAhead(const ImportReadAhead &) = delete;
    ImportReadAhead &operator=(const ImportReadAhead &) = delete;

    // Waits until the next file in picked order is examined, then appends it
    // and those right after it that are examined too, at most `most` in all.
    // False when every file was taken, or when the stop flag ended the
    // reading before the next file.
    bool take(std::vector<ExaminedFile> &out, size_t most);

    // The number of reading threads for this machine: every core the process
    // may run on but one, which stays for the GUI thread and the writer.
    static int readersForThisMachine();

    // How far the readers may run ahead of what the caller took.
    static constexpr size_t kWindow = 1024;

private:
    void read();

    const QStringList m_files;
    const ImportKinds &m_kinds;
    const std::atomic<bool> &m_stop;

    std::mutex m_mutex;
    std::condition_variable m_examined; // a file was examined, or a reader left
    std::condition_variable m_room;     // the caller took files, or the end came
    std::vector<std::optional<ExaminedFile>> m_slots;
    size_t m_nextToRead = 0;
    size_t m_nextToTake = 0;
    int m_readersLeft = 0;
    bool m_ending = false;
    std::vector<std::thread> m_readers;
};
