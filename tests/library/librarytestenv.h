#pragma once
// What the media library's tests share: media files made at test time with
// the usual command-line tools, and the sqlite3 tool's view of a database.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace librarytest
{

// Runs a program without a shell; its standard output, or a null string when
// it failed.
inline QString run(const QString &program, const QStringList &args, int timeoutMs = 60000)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, args);
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return QString();
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    return out.isNull() ? QStringLiteral("") : out;
}

// The sqlite3 tool's answer to one statement (rows on lines, columns by "|").
inline QString sqlite(const QString &dbPath, const QString &statement)
{
    return run(QStringLiteral("sqlite3"), {dbPath, statement}).trimmed();
}

// A video of the given size, display aspect ratio and play time in seconds
// (H.264 in MP4 unless the name says otherwise).
inline bool makeVideo(const QString &path, const QString &size, const QString &aspect, const QString &seconds)
{
    return !run(QStringLiteral("ffmpeg"),
                {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                 QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                 QStringLiteral("testsrc=size=%1:rate=25").arg(size), QStringLiteral("-t"), seconds,
                 QStringLiteral("-vf"), QStringLiteral("setdar=%1").arg(aspect), QStringLiteral("-pix_fmt"),
                 QStringLiteral("yuv420p"), path})
                .isNull();
}

// An MP3 of the given play time, with a title and album tag when not empty.
inline bool makeMp3(const QString &path, const QString &seconds, const QString &title = QString(),
                    const QString &album = QString())
{
    QStringList args{QStringLiteral("-loglevel"),
                     QStringLiteral("error"),
                     QStringLiteral("-y"),
                     QStringLiteral("-f"),
                     QStringLiteral("lavfi"),
                     QStringLiteral("-i"),
                     QStringLiteral("sine=d=%1").arg(seconds)};
    if (!title.isEmpty())
        args << QStringLiteral("-metadata") << QStringLiteral("title=%1").arg(title);
    if (!album.isEmpty())
        args << QStringLiteral("-metadata") << QStringLiteral("album=%1").arg(album);
    args << QStringLiteral("-c:a") << QStringLiteral("libmp3lame") << path;
    return !run(QStringLiteral("ffmpeg"), args).isNull();
}

// An MP3 of the given play time whose tag carries `cover` (a JPEG) as its
// front cover. A large cover takes the MediaInfo library long to read past,
// so such a song is a file whose facts come last.
inline bool makeCoveredMp3(const QString &path, const QString &seconds, const QString &cover)
{
    return !run(QStringLiteral("ffmpeg"), {QStringLiteral("-loglevel"),
                                           QStringLiteral("error"),
                                           QStringLiteral("-y"),
                                           QStringLiteral("-f"),
                                           QStringLiteral("lavfi"),
                                           QStringLiteral("-i"),
                                           QStringLiteral("sine=d=%1").arg(seconds),
                                           QStringLiteral("-i"),
                                           cover,
                                           QStringLiteral("-map"),
                                           QStringLiteral("0"),
                                           QStringLiteral("-map"),
                                           QStringLiteral("1"),
                                           QStringLiteral("-c:v"),
                                           QStringLiteral("copy"),
                                           QStringLiteral("-id3v2_version"),
                                           QStringLiteral("3"),
                                           QStringLiteral("-c:a"),
                                           QStringLiteral("libmp3lame"),
                                           path})
                .isNull();
}

// A noisy JPEG of the given size: a few megabytes at 2000 x 2000.
inline bool makeNoisyJpeg(const QString &path, int width, int height)
{
    return !run(QStringLiteral("ffmpeg"),
                {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                 QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                 QStringLiteral("testsrc2=s=%1x%2,noise=alls=40:allf=t").arg(width).arg(height),
                 QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-q:v"),
                 QStringLiteral("2"), path})
                .isNull();
}

// One frame of an ID3v2 tag that a test builds: no tool of the distribution
// writes version 2.2 tags, unsynchronised frames or extended headers.
struct Id3Frame {
    QByteArray id;
    QByteArray payload;
    uint16_t flags = 0; // versions 2.3 and 2.4 only
};

inline QByteArray id3BigEndian(uint32_t n, int bytes)
{
    QByteArray out;
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char((n >> (8 * i)) & 0xFF));
    return out;
}

inline QByteArray id3Synchsafe(uint32_t n)
{
    QByteArray out;
    for (int shift : {21, 14, 7, 0})
        out.append(char((n >> shift) & 0x7F));
    return out;
}

// An ID3v2 tag of `version` (2, 3 or 4) with the tag flags, `head` (an
// extended header) and the frames, then `padding` zero bytes; `sizeExtra`
// makes its header claim that many bytes more (or fewer) than it holds.
inline QByteArray id3Tag(int version, uint8_t flags, const std::vector<Id3Frame> &frames, int padding = 0,
                         int sizeExtra = 0, const QByteArray &head = QByteArray())
{
    QByteArray body = head;
    for (const Id3Frame &f : frames) {
        body += f.id;
        const uint32_t size = uint32_t(f.payload.size());
        if (version == 2) {
            body += id3BigEndian(size, 3);
        } else {
            body += version == 3 ? id3BigEndian(size, 4) : id3Synchsafe(size);
            body += id3BigEndian(f.flags, 2);
        }
        body += f.payload;
    }
    body += QByteArray(padding, '\0');
    return QByteArray("ID3", 3) + char(version) + char(0) + char(flags) +
           id3Synchsafe(uint32_t(body.size() + sizeExtra)) + body;
}

// A WAV of the given play time in milliseconds.
inline bool makeWav(const QString &path, int ms)
{
    return !run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                                        path, QStringLiteral("synth"), QString::number(ms / 1000.0, 'f', 3),
                                        QStringLiteral("sine"), QStringLiteral("440")})
                .isNull();
}

// A picture of the given size (format by the suffix).
inline bool makePicture(const QString &path, int width, int height)
{
    return !run(QStringLiteral("convert"),
                {QStringLiteral("-size"), QStringLiteral("%1x%2").arg(width).arg(height),
                 QStringLiteral("gradient:red-blue"), path})
                .isNull();
}

// Writes the EXIF orientation tag, in big-endian or little-endian order.
inline bool setOrientation(const QString &path, int orientation, bool littleEndian = false)
{
    QStringList args{QStringLiteral("-q"), QStringLiteral("-overwrite_original"), QStringLiteral("-n"),
                     QStringLiteral("-Orientation=%1").arg(orientation)};
    if (littleEndian)
        args << QStringLiteral("-ExifByteOrder=II");
    args << path;
    return !run(QStringLiteral("exiftool"), args).isNull();
}

// The same for many files in one run of the tool: (path, orientation,
// little-endian) each.
struct OrientationJob {
    QString path;
    int orientation;
    bool littleEndian;
};
inline bool setOrientations(const QList<OrientationJob> &jobs)
{
    QStringList args;
    for (const OrientationJob &job : jobs) {
        if (!args.isEmpty())
            args << QStringLiteral("-execute");
        args << QStringLiteral("-q") << QStringLiteral("-overwrite_original") << QStringLiteral("-n")
             << QStringLiteral("-Orientation=%1").arg(job.orientation);
        if (job.littleEndian)
            args << QStringLiteral("-ExifByteOrder=II");
        args << job.path;
    }
    return !run(QStringLiteral("exiftool"), args).isNull();
}

inline bool writeBytes(const QString &path, qint64 size, char fill = 'x')
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(QByteArray(size, fill)) == size;
}

// Special files under media names.
inline bool makeFifo(const QString &path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

inline bool makeSocketFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (size_t(name.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd); // the name stays
    return bound;
}

// Lets go of a reader stuck in opening a FIFO (the fault a test looks for),
// so that the test fails instead of hanging: while it lives it opens each
// FIFO's writing end and closes it again, which ends the reader's wait and
// gives it an empty file.
class FifoReleaser
{
public:
    explicit FifoReleaser(const QStringList &fifos)
        : m_thread([this, fifos] {
              while (!m_stop) {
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
    ~FifoReleaser()
    {
        m_stop = true;
        m_thread.join();
    }
    FifoReleaser(const FifoReleaser &) = delete;
    FifoReleaser &operator=(const FifoReleaser &) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace librarytest
