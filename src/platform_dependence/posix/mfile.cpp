/*
 * Opens, reads, writes, seeks and lists local files over POSIX descriptors, and passes file bytes
 * straight to a socket. A write-behind file owns a Writer, whose thread empties a ring of buffers
 * to disk; writes to such a file go through the ring, while reads, seeks and socket sends refuse
 * it, and its size and position come from a count of accepted bytes. MFileClose has to end each
 * opened file, since it flushes the ring and joins the thread before the descriptor goes. Listings
 * run from MFindFirst through repeated MFindNext calls to MFindClose. MHTTPStreamClose stores a
 * stream's leftover bytes through the same write path.
 */
#include "platform_dependence/posix/mfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <pthread.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "platform_dependence/posix/msocket.h"
#include "runtime/mmemory.h"

namespace
{

constexpr int32_t kTypePlain = 1;
constexpr int32_t kTypeWriteBehind = 3;
constexpr size_t kRingBufferSize = 131072;
constexpr int kRingBuffers = 3;

// The background writer of a write-behind file: three buffers used as a
// ring. The caller fills the current one; the writer empties full ones in
// order.
struct Writer {
    // Guards the flags, indexes and fill counts below. The contents of a full buffer are read
    // without it, because the caller leaves a buffer alone from the moment it is marked full until
    // the writer clears the mark.
    std::mutex lock;
    // Serves both directions: the writer waits on it for a full buffer, the caller for an emptied
    // one, so each change of a flag is announced with notify_all.
    std::condition_variable wake;
    std::thread thread;
    uint8_t *buffers[kRingBuffers] = {};
    size_t fill[kRingBuffers] = {};
    // Full buffers form an unbroken run from next up to the one before current. The caller
    // therefore blocks only when all three are full, which is 3 * 131072 = 393216 bytes waiting.
    bool full[kRingBuffers] = {};
    int current = 0;
    int next = 0;
    bool stop = false;
    // Once set it stays set. The writer thread is then gone or about to be of no use, so every
    // wait of the caller also ends on this flag.
    bool error = false;
};

// Repeats `step` (a read or write of the bytes from `done` on) until n bytes
// have moved, retrying interrupted calls; stops early at the end of the file
// or on an error and returns how many bytes moved.
template <typename Step> size_t TransferFully(size_t n, Step step)
{
    size_t done = 0;
    while (done < n) {
        ssize_t r = step(done);
        // An interrupted call moved nothing, so the same offset is tried again.
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        done += static_cast<size_t>(r);
    }
    return done;
}

// True only when all n bytes were written; on false, a leading part of them may already be in the
// file.
bool WriteAll(int fd, const uint8_t *bytes, size_t n)
{
    return TransferFully(n, [&](size_t done) { return ::write(fd, bytes + done, n - done); }) == n;
}

} // namespace

struct MFile {
    int fd = -1;
    int32_t type = kTypePlain;
    // Owned by the file and null for plain files; MFileClose frees it through StopWriter.
    Writer *writer = nullptr;
    uint64_t logicalSize = 0; // bytes handed to a write-behind file
};

namespace
{

// Body of the writer thread. A stop request ends it only when the next buffer is not full, so
// buffers already queued are still written first.
void WriterLoop(MFile *file)
{
    Writer &w = *file->writer;
    std::unique_lock<std::mutex> guard(w.lock);
    for (;;) {
        w.wake.wait(guard, [&] { return w.stop || w.full[w.next]; });
        if (!w.full[w.next]) {
            if (w.stop)
                return;
            continue;
        }
        int i = w.next;
        // The lock is released during the disk write so that the caller can go on filling another
        // buffer meanwhile.
        guard.unlock();
        bool ok = WriteAll(file->fd, w.buffers[i], w.fill[i]);
        guard.lock();
        if (!ok) {
            // A short write ends the writer; later writes are dropped.
            w.error = true;
            w.wake.notify_all();
            return;
        }
        w.fill[i] = 0;
        w.full[i] = false;
        w.next = (i + 1) % kRingBuffers;
        w.wake.notify_all();
    }
}

// Waits until the writer has emptied every full buffer (or failed).
void DrainRing(Writer &w, std::unique_lock<std::mutex> &guard)
{
    w.wake.notify_all();
    w.wake.wait(guard, [&] {
        // Tested first because a failed writer leaves its buffer marked full; without this the
        // wait would never end.
        if (w.error)
            return true;
        for (bool f : w.full)
            if (f)
                return false;
        return true;
    });
}

// Also fits a half-built Writer, as entries not yet allocated are null and std::free ignores null.
// The thread must be joined or never started: destroying a joinable std::thread terminates the
// process.
void FreeWriter(Writer *w)
{
    for (uint8_t *b : w->buffers)
        std::free(b);
    delete w;
}

bool StartWriter(MFile *file)
{
    auto *w = new (std::nothrow) Writer();
    if (!w)
        return false;
    for (auto &b : w->buffers) {
        b = static_cast<uint8_t *>(std::malloc(kRingBufferSize));
        if (!b) {
            FreeWriter(w);
            return false;
        }
    }
    // Set before the thread starts, because WriterLoop reads file->writer as its first step.
    file->writer = w;
    try {
        w->thread = std::thread(WriterLoop, file);
    } catch (...) {
        file->writer = nullptr;
        FreeWriter(w);
        return false;
    }
    return true;
}

// Flushes and ends the writer in a fixed order: full buffers by the thread, then the partly filled
// one here, then stop and join. The lock is dropped before the join, since the thread needs it to
// wake up and leave.
void StopWriter(MFile *file)
{
    Writer &w = *file->writer;
    {
        std::unique_lock<std::mutex> guard(w.lock);
        DrainRing(w, guard);
        // Nothing is full after the drain, so the thread is idle and this last write cannot
        // overtake an earlier buffer.
        if (!w.error && w.fill[w.current] > 0 && !w.full[w.current]) {
            if (!WriteAll(file->fd, w.buffers[w.current], w.fill[w.current]))
                w.error = true;
            w.fill[w.current] = 0;
        }
        w.stop = true;
        w.wake.notify_all();
    }
    // Joined, not abandoned: the writer must be gone before its buffers are.
    w.thread.join();
    ::fsync(file->fd);
    FreeWriter(file->writer);
    file->writer = nullptr;
}

// Returns n once the bytes are taken over, which does not mean they are on disk, or 0 after a
// write error. logicalSize grows only when the whole block was accepted.
int32_t WriteBehind(MFile *file, const uint8_t *bytes, int32_t n)
{
    Writer &w = *file->writer;
    std::unique_lock<std::mutex> guard(w.lock);
    if (w.error)
        return 0;
    // A block larger than one buffer skips the ring. Queued buffers and the partly filled one are
    // written first, to keep the bytes in order; a block of exactly 131072 still takes the ring.
    if (static_cast<size_t>(n) > kRingBufferSize) {
        DrainRing(w, guard);
        if (w.error)
            return 0;
        if (w.fill[w.current] > 0) {
            if (!WriteAll(file->fd, w.buffers[w.current], w.fill[w.current])) {
                w.error = true;
                return 0;
            }
            w.fill[w.current] = 0;
        }
        if (!WriteAll(file->fd, bytes, static_cast<size_t>(n))) {
            w.error = true;
            return 0;
        }
        file->logicalSize += static_cast<uint64_t>(n);
        return n;
    }
    size_t left = static_cast<size_t>(n);
    while (left > 0) {
        int c = w.current;
        // Never 0, because a buffer that fills up is left at once. With 131000 bytes in the buffer
        // and n = 200, room is 72: 72 bytes complete this buffer and the other 128 open the next
        // one.
        size_t room = kRingBufferSize - w.fill[c];
        size_t take = left < room ? left : room;
        std::memcpy(w.buffers[c] + w.fill[c], bytes, take);
        w.fill[c] += take;
        bytes += take;
        left -= take;
        if (w.fill[c] == kRingBufferSize) {
            w.full[c] = true;
            w.current = (c + 1) % kRingBuffers;
            w.wake.notify_all();
            // Waits even when no bytes are left, so that the current buffer is free whenever this
            // method returns without error. The next call and StopWriter rely on that.
            w.wake.wait(guard, [&] { return w.error || !w.full[w.current]; });
            if (w.error)
                return 0;
        }
    }
    file->logicalSize += static_cast<uint64_t>(n);
    return n;
}

std::string WideToUtf8(const MWChar *path)
{
    if (!path)
        return std::string();
    // The first call only measures and the second converts. Cutting at the first zero byte
    // afterwards keeps a counted terminator out of the string's length.
    int needed = MWideToMultiByte(0, path, -1, nullptr, 0);
    if (needed <= 0)
        return std::string();
    std::string out(static_cast<size_t>(needed), '\0');
    if (MWideToMultiByte(0, path, -1, out.data(), needed) <= 0)
        return std::string();
    out.resize(std::strlen(out.c_str()));
    return out;
}

// Shared by both open calls; null on any failure, with the descriptor closed again. Only the low
// 16 bits of mode choose the access, and an unlisted value opens for reading.
MFile *OpenFile(const char *path, uint32_t mode, bool ansi)
{
    if (!path || !*path)
        return nullptr;
    int flags;
    bool toEnd = false;
    switch (mode & 0xFFFF) {
    case MFILE_MODE_READ:
        flags = O_RDONLY;
        break;
    case MFILE_MODE_WRITE:
    case MFILE_MODE_WRITE_BEHIND:
        flags = O_WRONLY | O_CREAT | O_TRUNC;
        break;
    case MFILE_MODE_APPEND:
        // With O_APPEND the kernel puts every write at the end, whatever was sought before.
        // Without it the file merely starts at its end, and a later seek moves where writes go.
        flags = O_WRONLY | O_CREAT | (ansi ? O_APPEND : 0);
        toEnd = true;
        break;
    case MFILE_MODE_READ_WRITE:
        flags = O_RDWR;
        break;
    case MFILE_MODE_READ_WRITE_NEW:
        flags = O_RDWR | O_CREAT | O_TRUNC;
        break;
    case MFILE_MODE_READ_APPEND:
        flags = O_RDWR | O_CREAT | (ansi ? O_APPEND : 0);
        toEnd = true;
        break;
    default:
        flags = O_RDONLY;
        break;
    }
    int fd = ::open(path, flags | O_CLOEXEC, 0644);
    if (fd < 0)
        return nullptr;
    struct stat st;
    // Opening a directory for reading succeeds on Linux, so directories have to be turned away
    // here.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    if (toEnd && ::lseek(fd, 0, SEEK_END) < 0) {
        ::close(fd);
        return nullptr;
    }
    auto *file = new (std::nothrow) MFile();
    if (!file) {
        ::close(fd);
        return nullptr;
    }
    file->fd = fd;
    if ((mode & 0xFFFF) == MFILE_MODE_WRITE_BEHIND) {
        file->type = kTypeWriteBehind;
        if (!StartWriter(file)) {
            ::close(fd);
            delete file;
            return nullptr;
        }
    }
    return file;
}

} // namespace

MFile *MFileOpenA(const char *path, uint32_t mode)
{
    return OpenFile(path, mode, true);
}

MFile *MFileOpenW(const MWChar *path, uint32_t mode)
{
    std::string utf8 = WideToUtf8(path);
    return OpenFile(utf8.c_str(), mode, false);
}

MFile *MFileOpenWrapperW(const MWChar *path, uint32_t mode)
{
    return MFileOpenW(path, mode);
}

// Frees the file in every case, so the pointer is dead afterwards. 1 means the descriptor closed
// without error; 0 stands for a failed close or a null file.
int32_t MFileClose(MFile *file)
{
    if (!file)
        return 0;
    // Must come before the close, as the writer thread and the final flush still use the
    // descriptor.
    if (file->type == kTypeWriteBehind && file->writer)
        StopWriter(file);
    int rc = ::close(file->fd);
    delete file;
    return rc == 0 ? 1 : 0;
}

int32_t MFileCloseWrapper(MFile *file)
{
    return file ? MFileClose(file) : 0;
}

// Keeps reading until n bytes have arrived, so a smaller count means the end of the file or an
// error, not a momentary shortage.
int32_t MFileRead(MFile *file, void *buffer, int32_t n)
{
    if (!file || !buffer || n <= 0 || file->type == kTypeWriteBehind)
        return 0;
    auto *out = static_cast<uint8_t *>(buffer);
    size_t total = static_cast<size_t>(n);
    return static_cast<int32_t>(
        TransferFully(total, [&](size_t done) { return ::read(file->fd, out + done, total - done); }));
}

int32_t MFileReadWrapper(MFile *file, void *buffer, int32_t n)
{
    return file ? MFileRead(file, buffer, n) : 0;
}

int32_t MFileWrite(MFile *file, const void *bytes, int32_t n)
{
    if (!file || !bytes || n <= 0)
        return 0;
    if (file->type == kTypeWriteBehind)
        return WriteBehind(file, static_cast<const uint8_t *>(bytes), n);
    auto *in = static_cast<const uint8_t *>(bytes);
    size_t total = static_cast<size_t>(n);
    return static_cast<int32_t>(
        TransferFully(total, [&](size_t done) { return ::write(file->fd, in + done, total - done); }));
}

uint64_t MFileGetSize64(MFile *file)
{
    if (!file)
        return 0;
    if (file->type == kTypeWriteBehind)
        return file->logicalSize;
    struct stat st;
    if (::fstat(file->fd, &st) != 0 || st.st_size < 0)
        return 0;
    return static_cast<uint64_t>(st.st_size);
}

// Keeps the low 32 bits only: a file of 4294967301 bytes answers 5. Use MFileGetSize64 where files
// may reach 4 GiB.
uint32_t MFileGetSize(MFile *file)
{
    return static_cast<uint32_t>(MFileGetSize64(file));
}

int32_t MFileSeek64(MFile *file, int32_t origin, int64_t position)
{
    if (!file || file->type == kTypeWriteBehind)
        return -1;
    int whence;
    switch (origin) {
    case MFILE_SEEK_BEGIN:
        whence = SEEK_SET;
        break;
    case MFILE_SEEK_END:
        whence = SEEK_END;
        break;
    case MFILE_SEEK_CURRENT:
        whence = SEEK_CUR;
        break;
    default:
        return -1;
    }
    return ::lseek(file->fd, static_cast<off_t>(position), whence) < 0 ? -1 : 0;
}

// Takes position before origin, the reverse of MFileSeek64, and the compiler accepts swapped
// integers silently. It answers the new position rather than 0, and 0xFFFFFFFF on failure.
uint32_t MFileSeek(MFile *file, int32_t position, int32_t origin)
{
    if (!file || file->type == kTypeWriteBehind)
        return 0xFFFFFFFFu;
    int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
    if (whence < 0)
        return 0xFFFFFFFFu;
    off_t at = ::lseek(file->fd, static_cast<off_t>(position), whence);
    return at < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(at);
}

int64_t MFileTell64(MFile *file)
{
    if (!file)
        return -1;
    if (file->type == kTypeWriteBehind)
        return static_cast<int64_t>(file->logicalSize);
    off_t at = ::lseek(file->fd, 0, SEEK_CUR);
    return at < 0 ? -1 : static_cast<int64_t>(at);
}

// Follows symbolic links, so a dangling link answers 0; anything that is not a directory counts as
// existing.
int32_t MFileExists(const char *path)
{
    if (!path || !*path)
        return 0;
    struct stat st;
    return ::stat(path, &st) == 0 && !S_ISDIR(st.st_mode) ? 1 : 0;
}

// On entry *n is the number of bytes wanted, on return the number sent: asking for 1000 may give
// MSOCKET_OK with 400. MSOCKET_OK with 0 after a nonzero request means the socket cannot take
// bytes now, while MFILE_SEND_END means the file has no more.
int32_t MFileSendToSocket(MFile *file, MSocket *socket, int32_t *n)
{
    if (!n)
        return MSOCKET_E_ARGUMENT;
    if (!file || file->type != kTypePlain || !socket || socket->handle < 0 || *n < 0) {
        *n = 0;
        return MSOCKET_E_ARGUMENT;
    }
    if (*n == 0)
        return MSOCKET_OK;
    // sendfile has no MSG_NOSIGNAL: a peer that has gone would raise SIGPIPE
    // and end the process. The signal is held back on this thread for the
    // call, and one that the call raised is taken off again before it is let
    // through. The call may also fail after moving some bytes, answering
    // their count with the signal already raised, so any short answer is
    // checked.
    sigset_t pipeOnly;
    sigset_t previous;
    sigset_t pending;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    sigemptyset(&pending);
    ::sigpending(&pending);
    // A SIGPIPE that was pending before the call belongs to someone else and must not be swallowed
    // below.
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    ::pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
    ssize_t r;
    do {
        // The null offset makes sendfile use and advance the file's own position, so the next call
        // continues where this one stopped.
        r = ::sendfile(socket->handle, file->fd, nullptr, static_cast<size_t>(*n));
    } while (r < 0 && errno == EINTR);
    // Saved at once, because the signal calls below may overwrite errno.
    const int e = errno;
    if (!wasPending && r < static_cast<ssize_t>(*n)) {
        sigemptyset(&pending);
        ::sigpending(&pending);
        if (sigismember(&pending, SIGPIPE) == 1) {
            const timespec now = {0, 0};
            ::sigtimedwait(&pipeOnly, nullptr, &now);
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (r < 0) {
        *n = 0;
        if (e == EAGAIN || e == EWOULDBLOCK)
            return MSOCKET_OK;
        // A file system that cannot hand its pages over: the caller reads
        // the file instead.
        if (e == EINVAL || e == ENOSYS || e == EOPNOTSUPP)
            return MSOCKET_E_ARGUMENT;
        return e == ETIMEDOUT ? MSOCKET_E_TIMEOUT : MSOCKET_E_SEND;
    }
    *n = static_cast<int32_t>(r);
    if (r == 0)
        return MFILE_SEND_END;
    return MSOCKET_OK;
}

// ---------------------------------------------------------------- listings

struct MFindFile {
    int32_t mode = MFIND_FILES;
    DIR *dir = nullptr;
    std::string directory; // the searched path up to and including its last separator
    std::string pattern;   // empty: everything
};

MFindFile *MFindFirst(const char *path, int32_t mode)
{
    auto *find = new (std::nothrow) MFindFile();
    if (!find)
        return nullptr;
    find->mode = mode;
    std::string p = path ? path : "";
    size_t cut = p.find_last_of("/\\");
    if (cut != std::string::npos) {
        find->directory = p.substr(0, cut + 1);
        find->pattern = p.substr(cut + 1);
    } else {
        find->pattern = p;
    }
    // "*.*" is the match-everything pattern of the listing's callers; an
    // empty pattern (a path ending in a separator) means the same.
    if (find->pattern == "*.*" || find->pattern == "*")
        find->pattern.clear();
    std::string open = find->directory.empty() ? std::string(".") : find->directory;
    if (!open.empty() && open.size() > 1 && (open.back() == '\\'))
        open.back() = '/';
    find->dir = ::opendir(open.c_str());
    return find;
}

// Returns 1 with the next match, or 0 at the end; outPath and isDirectory are written only with 1.
int32_t MFindNext(MFindFile *find, char *outPath, size_t outSize, int32_t *isDirectory)
{
    if (!find || !find->dir || !outPath)
        return 0;
    while (struct dirent *entry = ::readdir(find->dir)) {
        const char *name = entry->d_name;
        // The folder itself and its parent are never listed.
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        // Upper and lower case are treated alike, so "*.JPG" finds "a.jpg". As FNM_PERIOD is not
        // given, "*" also matches names that begin with a dot.
        if (!find->pattern.empty() && ::fnmatch(find->pattern.c_str(), name, FNM_CASEFOLD) != 0)
            continue;
        std::string full = find->directory + name;
        struct stat st;
        // stat follows links, so a link is listed as what it points to and a dangling one is
        // skipped.
        if (::stat((find->directory.empty() ? std::string(name) : full).c_str(), &st) != 0)
            continue;
        bool dir = S_ISDIR(st.st_mode);
        bool file = S_ISREG(st.st_mode);
        bool wanted = find->mode == MFIND_DIRECTORIES ? dir : find->mode == MFIND_BOTH ? (dir || file) : file;
        // A path that does not fit with its terminator is left out rather than cut short: 10
        // characters need an outSize of 11.
        if (!wanted || full.size() + 1 > outSize)
            continue;
        std::memcpy(outPath, full.c_str(), full.size() + 1);
        if (isDirectory)
            *isDirectory = dir ? 1 : 0;
        return 1;
    }
    return 0;
}

int32_t MFindClose(MFindFile *find)
{
    if (!find)
        return 0;
    if (find->dir)
        ::closedir(find->dir);
    delete find;
    return 0;
}

// Ends the stream and frees it, so the pointer must not be used again. The leftover bytes go out
// before MFileClose, which for a write-behind file is what flushes them, and before their buffer
// is freed.
int32_t MHTTPStreamClose(MHTTPStream *stream)
{
    if (!stream)
        return 0;
    if (stream->socket)
        MBSocketClose(stream->socket);
    // Bytes received but not yet stored still belong in the output file.
    if (stream->outputFile && stream->received && stream->receivedCount > 0)
        MFileWrite(stream->outputFile, stream->received, stream->receivedCount);
    MFileClose(stream->outputFile);
    MMemFree(0, stream->received);
    MMemFree(0, stream);
    return 0;
}
