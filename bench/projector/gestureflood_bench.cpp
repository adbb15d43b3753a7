// What a hostile projector on the LAN costs the program: the simulated
// projector floods the gesture port while the gesture client listens with
// gestures enabled, and answers the name question with a huge name. For each
// case the window's figures:
//
//   CPU      the program's CPU (all its threads, user + system) as a share of
//            one core
//   log      lines and bytes of the program's debug log, written to a file as
//            the default handler would write them
//   actions  gestures the facade passed on to the pages
//   flooded  bytes the projector got onto the wire
//
// Cases: no flood (the program's own traffic, for comparison);
// "GESTURE KEY MESSAGE 39" as fast as TCP takes it (no line breaks, as the
// projector writes a gesture); the same text with a line break after each
// one; a 4 MB line that starts with a gesture text every 2 s; one name
// answer of 1,000,000 bytes.
//
//   build/bench/projector_gestureflood_bench [window seconds, default 30]
#include "dmcagentimpl.h"
#include "gesturekeyclient.h"
#include "mediainfo.h"
#include "nativemessage/nativemessage.h"

#include "../timing.h"
#include "debugcategoryon.h"
#include "remotelan.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

using velto::test::ProjectorSim;

namespace
{

const bool kInLan = velto::test::EnterTestLan(2);

// The debug log, counted while a window runs.
QFile *g_log = nullptr;
bool g_counting = false;
long g_lines = 0;
long g_bytes = 0;

void LogHandler(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (!g_counting || !g_log)
        return;
    const QByteArray line = message.toLocal8Bit() + '\n';
    g_log->write(line);
    ++g_lines;
    g_bytes += line.size();
}

using velto::bench::CpuSeconds;

void Run(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool RunUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        Run(20);
    }
    return true;
}

// Hands the socket notifications to the client, as the main window does.
class Receiver : public QObject
{
public:
    GestureKeyClient client;

protected:
    bool event(QEvent *e) override
    {
        if (e->type() != nativemsg::NativeMessageEvent::eventType())
            return QObject::event(e);
        const nativemsg::NativeMessage &m = static_cast<nativemsg::NativeMessageEvent *>(e)->message();
        client.onSocketEvent(m.lParam, asyncsock::Socket(m.wParam), m.message);
        return true;
    }
};

struct Figures {
    double cpu = 0;
    long lines = 0;
    long bytes = 0;
    long actions = 0;
    long flooded = 0;
};

void Print(const char *name, const Figures &f)
{
    std::printf("%-44s | %6.1f%% | %9ld | %12ld | %7ld | %12ld\n", name, f.cpu * 100.0, f.lines, f.bytes,
                f.actions, f.flooded);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (!kInLan) {
        std::fprintf(stderr, "no test LAN\n");
        return 70;
    }
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    remotelan::World world;
    if (!world.Start("velto-gestureflood-bench")) {
        std::fprintf(stderr, "set-up failed: %s\n", world.failure.c_str());
        return 1;
    }
    QFile log(QString::fromStdString((world.dir / "program.log").string()));
    if (!log.open(QIODevice::WriteOnly))
        return 1;
    g_log = &log;
    velto::test::DebugCategoryOn category;
    qInstallMessageHandler(LogHandler);

    // Gestures reach the pages only for a push in one-way display.
    const QString picture = QString::fromStdString((world.dir / "slide.png").string());
    QImage(32, 32, QImage::Format_RGB32).save(picture);
    LocalMediaInfo media(PhotoMedia);
    media.m_path = picture;
    media.m_width = media.m_height = 32;
    world.hub->setDisplayMode(0);
    if (!world.facade->open(&media, false, 0, 0) || !world.facade->gestureEnabled()) {
        std::fprintf(stderr, "gestures not enabled\n");
        return 1;
    }
    long actions = 0;
    QObject::connect(world.facade, &DMRPlayerController::sigGesture, [&](int) { ++actions; });

    auto peers = [&] {
        return remotelan::Json(world.sim.Command(R"({"op": "gesture_peers"})"))
            .value(QStringLiteral("peers"))
            .toInt();
    };
    auto measure = [&](const std::string &flood) -> Figures {
        Receiver receiver;
        receiver.client.connect(&receiver);
        if (!RunUntil([&] { return peers() == 1; }, 10000)) {
            std::fprintf(stderr, "the gesture client did not connect\n");
            std::exit(1);
        }
        Run(200);
        const long actionsBefore = actions;
        g_lines = g_bytes = 0;
        g_counting = true;
        const double cpu = CpuSeconds();
        QElapsedTimer wall;
        wall.start();
        if (!flood.empty() && !ProjectorSim::Ok(world.sim.Command(flood)))
            std::exit(1);
        Run(seconds * 1000);
        const std::string stopped = world.sim.Command(R"({"op": "gesture_flood_stop"})");
        Figures f;
        f.cpu = (CpuSeconds() - cpu) / (double(wall.elapsed()) / 1000.0);
        receiver.client.close();
        g_counting = false;
        f.lines = g_lines;
        f.bytes = g_bytes;
        f.actions = actions - actionsBefore;
        f.flooded = long(remotelan::Json(stopped).value(QStringLiteral("flood_bytes")).toDouble());
        RunUntil([&] { return peers() == 0; }, 10000);
        return f;
    };

    std::printf("hostile projector, window %d s\n", seconds);
    std::printf("%-44s | %7s | %9s | %12s | %7s | %12s\n", "case", "CPU", "log lines", "log bytes", "actions",
                "flooded");
    const std::string window = std::to_string(seconds + 5);
    Print("no flood", measure(""));
    Print("\"GESTURE KEY MESSAGE 39\" as fast as TCP takes",
          measure(R"({"op": "gesture_flood", "text": "GESTURE KEY MESSAGE 39", "repeat": 256, "seconds": )" +
                  window + "}"));
    Print(
        "the same, a line break after each",
        measure(R"({"op": "gesture_flood", "text": "GESTURE KEY MESSAGE 39\n", "repeat": 256, "seconds": )" +
                window + "}"));
    const std::string longLine = "GESTURE KEY MESSAGE 39" + std::string(4 * 1024 * 1024 - 23, 'x') + "\n";
    Print("a 4 MB line every 2 s",
          measure(R"({"op": "gesture_flood", "text": )" + ProjectorSim::Quote(longLine) +
                  R"(, "every_ms": 2000, "seconds": )" + window + "}"));

    // One name answer of 1,000,000 bytes, for the bound projector.
    {
        const std::string name(1000000, 'N');
        if (!ProjectorSim::Ok(
                world.sim.Command(R"({"op": "configure", "name": )" + ProjectorSim::Quote(name) + "}")))
            return 1;
        long answers = 0;
        QObject::connect(world.hub->dmcAgent(), &DMCAgentImpl::sigDmrNameRet,
                         [&](const QStringList &) { ++answers; });
        g_lines = g_bytes = 0;
        g_counting = true;
        const double cpu = CpuSeconds();
        QElapsedTimer wall;
        wall.start();
        world.hub->dmcAgent()->sendGetDmrName(remotelan::Udn().c_str());
        RunUntil([&] { return answers >= 1; }, 30000);
        Run(500);
        g_counting = false;
        Figures f;
        f.cpu = (CpuSeconds() - cpu) / (double(wall.elapsed()) / 1000.0);
        f.lines = g_lines;
        f.bytes = g_bytes;
        f.actions = answers;
        Print("one name answer of 1,000,000 bytes", f);
    }

    qInstallMessageHandler(nullptr);
    g_log = nullptr;
    log.close();
    world.Stop();
    return 0;
}
