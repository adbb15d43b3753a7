// One capture tick of a projected 1920 x 1080 page: the grab of our own page
// widget, the PNG written at zlib levels 0, 1, 6 and 9 and its digest (the
// capture writer's whole path), with time and file size per level; the PNG
// encode alone beside netpbm's pnmtopng on the same pixels; and, in a test
// LAN of its own, the time from the capture to gmediarender's fetch of the
// file through our file server.
//
// Usage: bench_player_capturetick [--no-lan]
#include "appmodule.h"
#include "capturewriter.h"
#include "dmrdevicemanager.h"
#include "dmrplayercontroller.h"
#include "mediainfo.h"
#include "utilities.h"

#include "../timing.h"
#include "benchdocumentpage.h"
#include "gmediarenderpeer.h"
#include "netns.h"
#include "openwatch.h"
#include "projectorsim.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

using velto::bench::Best;
using velto::bench::Median;
using velto::bench::Stopwatch;
using velto::bench::TimeRounds;

constexpr int kRuns = 9;

void captureTicks(QWidget &page, const QString &folder)
{
    std::printf("capture tick of a 1920 x 1080 page (grab + PNG + file + MD5), median of %d:\n", kRuns);
    std::printf("  %-6s %12s %12s %14s\n", "level", "tick ms", "encode ms", "size bytes");
    const QImage pixels = page.grab().toImage();
    for (int level : {0, 1, 6, 9}) {
        CaptureWriter writer(folder, level);
        std::vector<double> ticks, encodes;
        qint64 size = 0;
        for (int i = 0; i < kRuns; ++i) {
            Stopwatch t;
            const CaptureWriter::Capture shot = writer.capture(&page, QRect(0, 0, -1, -1));
            ticks.push_back(t.ElapsedMs());
            size = QFile(shot.path).size();
            QBuffer out;
            out.open(QIODevice::WriteOnly);
            t.Restart();
            CaptureWriter::encodePng(pixels, level, &out);
            encodes.push_back(t.ElapsedMs());
        }
        writer.removeAll();
        std::printf("  %-6d %12.1f %12.1f %14lld\n", level, Median(ticks), Median(encodes),
                    static_cast<long long>(size));
    }

    // The same pixels through pnmtopng (its default level), timed as a
    // process and beside the time of a process that does nothing.
    const QString ppm = folder + QStringLiteral("page.ppm");
    {
        QFile f(ppm);
        if (!f.open(QIODevice::WriteOnly))
            return;
        const QImage rgb = pixels.convertToFormat(QImage::Format_RGB888);
        f.write(QStringLiteral("P6\n%1 %2\n255\n").arg(rgb.width()).arg(rgb.height()).toLatin1());
        for (int y = 0; y < rgb.height(); ++y)
            f.write(reinterpret_cast<const char *>(rgb.constScanLine(y)), rgb.width() * 3);
    }
    auto timeProcess = [&](const QString &program, const QStringList &args, const QString &in,
                           const QString &out) {
        const std::vector<double> runs = TimeRounds(kRuns, [&](Stopwatch &watch) {
            QProcess p;
            if (!in.isEmpty())
                p.setStandardInputFile(in);
            if (!out.isEmpty())
                p.setStandardOutputFile(out);
            watch.Restart();
            p.start(program, args);
            if (!p.waitForFinished(60000) || p.exitCode() != 0)
                return false;
            watch.Stop();
            return true;
        });
        return int(runs.size()) < kRuns ? -1.0 : Median(runs);
    };
    const QString png = folder + QStringLiteral("page-netpbm.png");
    const double netpbm = timeProcess(QStringLiteral("pnmtopng"), {}, ppm, png);
    const double empty = timeProcess(QStringLiteral("true"), {}, QString(), QString());
    if (netpbm < 0) {
        std::printf("  pnmtopng: not available\n");
        return;
    }
    std::printf("  pnmtopng (default level): %.1f ms as a process (an empty process: %.1f ms), %lld bytes\n",
                netpbm, empty, static_cast<long long>(QFile(png).size()));
}

// Capture, push through the facade, and wait until gmediarender fetches the
// file from our server: the time a changed page takes to reach a projector.
void captureToFetch(QWidget &page, const QString &folder)
{
    velto::test::GmediarenderPeer renderer;
    if (!renderer.Start(2, velto::test::ProjectorUdn(2), "Renderer",
                        (folder + QStringLiteral("gmediarender.log")).toStdString())) {
        std::printf("capture to fetch: gmediarender did not start\n");
        return;
    }
    QDir(appDataFolder()).removeRecursively();
    AppModule hub;
    if (!hub.init())
        return;
    hub.setDisplayMode(0);
    hub.setScreenIndex(0);
    DMRPlayerController *facade = DMRPlayerController::instance();
    CDMRDeviceManager devices;
    hub.startDmcAgent();
    const QString udn = QString::fromStdString(velto::test::ProjectorUdn(2));
    if (!QTest::qWaitFor([&] { return devices.device(udn) != nullptr; }, 20000)) {
        std::printf("capture to fetch: gmediarender not found\n");
        return;
    }
    facade->bindRenderer(devices.device(udn)->renderer());
    CaptureWriter writer(folder, CaptureWriter::kDefaultLevel);
    LocalMediaInfo record(5);
    const std::vector<double> runs = TimeRounds(kRuns, [&](Stopwatch &stopwatch) {
        page.update();
        stopwatch.Restart();
        const CaptureWriter::Capture shot = writer.capture(&page, QRect(0, 0, -1, -1));
        velto::test::OpenWatch watch(shot.path.toStdString());
        record.m_path = shot.path;
        facade->open(&record, false, 0, 0);
        if (!QTest::qWaitFor([&] { return watch.Opened(0); }, 15000)) {
            std::printf("capture to fetch: not fetched\n");
            return false;
        }
        stopwatch.Stop();
        QTest::qWait(300);
        return true;
    });
    if (!runs.empty())
        std::printf("capture to fetch on gmediarender (level %d): median %.1f ms, best %.1f ms of %zu\n",
                    CaptureWriter::kDefaultLevel, Median(runs), Best(runs), runs.size());
    facade->unbindRenderer(facade->boundRenderer(), false);
    renderer.Stop();
}

} // namespace

int main(int argc, char **argv)
{
    const bool lan = !(argc > 1 && std::strcmp(argv[1], "--no-lan") == 0) && velto::test::EnterTestLan(2);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    BenchDocumentPage page;
    captureTicks(page, folder);
    if (lan)
        captureToFetch(page, folder);
    else
        std::printf("capture to fetch: skipped (no test LAN)\n");
    return 0;
}
