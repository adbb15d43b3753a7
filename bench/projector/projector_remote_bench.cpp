// The projector remote's costs, medians over several runs:
//
//   md5        the MD5 class on 10 MB, beside QCryptographicHash and
//              "openssl speed -evp md5" (goal: at least half of OpenSSL's
//              throughput)
//   thumbnail  one cover thumbnail of the file server (an MP3 with an ID3v2
//              cover, and a WAV with the default cover): the time the stack's
//              global lock is held for it
//   press      a Remote button press to its frame arriving at the simulated
//              projector, on a fresh connection (connect, volume query and
//              reply, then the 500 ms wait before the buffered command) and on
//              a warm one
//
//   sudo build/bench/projector_remote_bench [runs]
#include "cnetctrl.h"
#include "dmcagentimpl.h"
#include "md5.h"
#include "nativemessage/nativemessage.h"

#include "../timing.h"
#include "remotelan.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <vector>

using velto::bench::Median;
using velto::bench::MonotonicSeconds;
using velto::bench::TimeRounds;

namespace
{

// Evaluated during static initialisation, before main runs; main only tests the result and gives
// up when it is false.
const bool kInLan = velto::test::EnterTestLan(2);

// Starts argv[0] directly with the rest as its arguments, no shell between, so paths need no
// quoting. True needs both an end within 60 s and exit code 0; a program that cannot be started
// gives false too.
bool Tool(const QStringList &argv)
{
    QProcess p;
    p.start(argv.first(), argv.mid(1));
    return p.waitForFinished(60000) && p.exitCode() == 0;
}

// Returns 0 when openssl cannot be started, takes longer than 60 s or prints no matching line, so
// callers must treat 0 as "no figure".
double OpensslMBps()
{
    QProcess p;
    p.start(QStringLiteral("openssl"),
            {QStringLiteral("speed"), QStringLiteral("-seconds"), QStringLiteral("2"),
             QStringLiteral("-bytes"), QStringLiteral("1048576"), QStringLiteral("-evp"),
             QStringLiteral("md5")});
    if (!p.waitForFinished(60000))
        return 0;
    const QString out = QString::fromLatin1(p.readAllStandardOutput());
    // openssl prints thousands of bytes per second with a trailing k. A single block size is asked
    // for, so the md5 row has one column: "700000.00k" becomes 700000 * 1000 / 1e6 = 700 MB/s.
    const auto m = QRegularExpression(QStringLiteral("md5\\s+([0-9.]+)k")).match(out);
    return m.hasMatch() ? m.captured(1).toDouble() * 1000.0 / 1e6 : 0;
}

void BenchMd5(int runs)
{
    std::vector<uint8_t> data(10 * 1000 * 1000);
    // i * 131 alone would repeat every 256 bytes; i >> 9 shifts the pattern by one every 512
    // bytes. Byte 0 is 0, byte 512 is 0 + 1 = 1.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 131 + (i >> 9));
    QString a, b;
    const double own = Median(TimeRounds(runs, [&] {
        // A new object each round, since the digest must cover these 10 MB alone. Making the text
        // is timed here and for Qt below, which keeps the two comparable.
        MD5 md5;
        md5.update(data.data(), data.size());
        a = md5.toString();
    }));
    // fromRawData wraps the vector without copying, so no 10 MB copy enters Qt's time; data must
    // stay alive and unresized while view is used.
    const QByteArray view =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data.data()), qsizetype(data.size()));
    const double qt = Median(TimeRounds(runs, [&] {
        b = QString::fromLatin1(QCryptographicHash::hash(view, QCryptographicHash::Md5).toHex());
    }));
    const double mb = data.size() / 1e6;
    const double ssl = OpensslMBps();
    // mb is 10, so a median of 20 ms prints as 10 / 0.02 = 500 MB/s. The ratio is printed as 0
    // when openssl gave no figure, which avoids dividing by zero. Comparing the digests shows
    // whether both sides did the same work.
    std::printf("md5 10 MB: MD5 class %.1f ms (%.0f MB/s), QCryptographicHash %.1f ms (%.0f MB/s), openssl "
                "%.0f MB/s; "
                "class/openssl %.2f; digests %s\n",
                own, mb / (own / 1000), qt, mb / (qt / 1000), ssl, ssl > 0 ? (mb / (own / 1000)) / ssl : 0,
                a == b ? "agree" : "DIFFER");
}

void BenchThumbnail(const std::filesystem::path &dir, int runs)
{
    const QString cover = QString::fromStdString((dir / "cover.jpg").string());
    QImage(500, 500, QImage::Format_RGB32).save(cover, "JPG");
    const QString mp3 = QString::fromStdString((dir / "song.mp3").string());
    const QString wav = QString::fromStdString((dir / "tone.wav").string());
    // The order matters: eyeD3 adds the cover to the MP3 that the first ffmpeg call writes. ID3v2
    // version 0 stops ffmpeg from writing a tag of its own, so the one eyeD3 adds is the only one.
    // The first failure skips the remaining tools.
    if (!Tool({QStringLiteral("ffmpeg"), QStringLiteral("-v"), QStringLiteral("error"),
               QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-f"),
               QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=d=3"),
               QStringLiteral("-id3v2_version"), QStringLiteral("0"), mp3}) ||
        !Tool({QStringLiteral("eyeD3"), QStringLiteral("-Q"), QStringLiteral("-t"), QStringLiteral("Song"),
               QStringLiteral("--add-image"), cover + QStringLiteral(":FRONT_COVER"), mp3}) ||
        !Tool({QStringLiteral("ffmpeg"), QStringLiteral("-v"), QStringLiteral("error"),
               QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-f"),
               QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=d=3"), wav})) {
        std::printf("thumbnail: ffmpeg or eyeD3 missing\n");
        return;
    }
    for (const QString &file : {mp3, wav}) {
        size_t bytes = 0;
        // Each round frees its picture, so the free is part of the time. data starts as null,
        // which free accepts, and bytes keeps the last round's length for the line printed below.
        const double ms = Median(TimeRounds(runs, [&] {
            void *data = nullptr;
            size_t length = 0;
            DMCAgentImpl::makeFileThumbnail(file, &data, &length);
            bytes = length;
            std::free(data);
        }));
        std::printf("thumbnail %s: %.1f ms per picture (%zu bytes)\n", qPrintable(QFileInfo(file).suffix()),
                    ms, bytes);
    }
}

class Window : public QObject
{
public:
    bool event(QEvent *e) override
    {
        // Other event types must still reach QObject, which handles timers, deferred deletes and
        // the like.
        if (e->type() != nativemsg::NativeMessageEvent::eventType())
            return QObject::event(e);
        const nativemsg::NativeMessage &m = static_cast<nativemsg::NativeMessageEvent *>(e)->message();
        // The message is unpacked as a window procedure would do it: wParam carries the socket,
        // lParam the socket event. Messages that come before BenchPress has set channel are
        // dropped, yet still reported as handled.
        if (channel)
            channel->onSocketEvent(m.lParam, asyncsock::Socket(m.wParam), m.message, nullptr);
        return true;
    }
    CNetCtrl *channel = nullptr;
};

void BenchPress(remotelan::World &world, int runs)
{
    world.Script();
    Window window;
    CNetCtrl channel(&window);
    window.channel = &channel;
    // The time is the projector's own stamp, taken from the same monotonic clock as
    // MonotonicSeconds(). The polling steps of qWaitFor therefore do not add to the measured
    // latency.
    auto lastFrameTime = [&] {
        const QJsonArray frames = world.Log().value(QStringLiteral("frames")).toArray();
        return frames.isEmpty() ? 0.0 : frames.last().toObject()["t"].toDouble();
    };
    auto frameCount = [&] { return world.Log().value(QStringLiteral("frames")).toArray().size(); };
    std::vector<double> fresh, warm;
    for (int i = 0; i < runs; ++i) {
        channel.closeConnection();
        QTest::qWait(1600); // the closed connection's timers run out
        qsizetype before = frameCount();
        double pressed = MonotonicSeconds();
        channel.hdmi();
        // A fresh connection brings two frames, the volume query and then the buffered command, so
        // the last frame is the command's. With 4 frames logged before, the wait ends at 6. A warm
        // press below adds only one.
        if (!QTest::qWaitFor([&] { return frameCount() >= before + 2; }, 15000))
            break;
        fresh.push_back((lastFrameTime() - pressed) * 1000);
        before = frameCount();
        pressed = MonotonicSeconds();
        channel.usbA();
        // A timeout here ends all runs after fresh has already got its value, so warm can be one
        // shorter; the medians are taken separately.
        if (!QTest::qWaitFor([&] { return frameCount() >= before + 1; }, 15000))
            break;
        warm.push_back((lastFrameTime() - pressed) * 1000);
    }
    std::printf("press to frame: fresh connection %.1f ms, warm connection %.2f ms (%zu runs)\n",
                Median(fresh), Median(warm), fresh.size());
}

} // namespace

int main(int argc, char **argv)
{
    if (!kInLan) {
        std::fprintf(stderr, "needs the test LAN (run as root)\n");
        return 1;
    }
    // atoi gives 0 for text that is no number, and max lifts that and negative counts to 1.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    remotelan::World world;
    if (!world.Start("velto-remote-bench")) {
        std::fprintf(stderr, "set-up failed: %s\n", world.failure.c_str());
        return 1;
    }
    BenchMd5(runs);
    BenchThumbnail(world.dir, runs);
    BenchPress(world, runs);
    world.Stop();
    return 0;
}
