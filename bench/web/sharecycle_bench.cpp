// One share cycle of a projected 1920 x 1080 web page: the grab of the
// browser view's own pixels, the PNG at the capture writer's level and its
// digest (the web page's whole capture path), with time and file size,
// beside the player page's capture tick of a document page of the same size;
// and, in a test LAN of its own, the time from the end of a navigation to the
// simulated projector's fetch of the new picture, less the share delay.
//
// Usage: bench_web_sharecycle [--no-lan]
#include "appmodule.h"
#include "benchdocumentpage.h"
#include "browser/browserview.h"
#include "capturewriter.h"
#include "dmrdevicemanager.h"
#include "dmrplayercontroller.h"
#include "mainbrowserview.h"
#include "ui_mainbrowserview.h"
#include "utilities.h"

#include "../timing.h"
#include "netns.h"
#include "pageserver.h"
#include "projectorsim.h"
#include "projectorsimreplies.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace
{

using velto::bench::Best;
using velto::bench::Median;
using velto::bench::MonotonicSeconds;
using velto::bench::Stopwatch;
using velto::bench::TimeRounds;
using velto::bench::Worst;

constexpr int kRuns = 9;
constexpr int kWaitMs = 30000;

// A page as people project them: a heading, paragraphs, a coloured panel and
// a gradient picture. tone changes the colours, so each page is new.
QByteArray webPage(int tone)
{
    QByteArray body = "<html><head><title>Report</title><style>"
                      "body{margin:0;font-family:sans-serif;background:#f4f4f0}"
                      "h1{margin:0;padding:40px 80px;color:#fff;background:hsl(" +
                      QByteArray::number(tone * 37 % 360) +
                      ",55%,45%)}"
                      "p{margin:12px 80px;font-size:18px;line-height:1.5}"
                      ".pic{margin:20px 80px;height:380px;background:linear-gradient(135deg,#4678be,#f0c878)}"
                      "</style></head><body><h1>Quarterly review " +
                      QByteArray::number(tone) + "</h1>";
    for (int i = 0; i < 12; ++i)
        body += "<p>Paragraph " + QByteArray::number(i) +
                ": the figures of the quarter, set against the plan and the year before, with notes on the "
                "regions and the outlook for the next months.</p>";
    body += "<div class=pic></div></body></html>";
    return body;
}

bool load(browser::BrowserView &view, const QString &url)
{
    QSignalSpy done(&view, &browser::BrowserView::documentComplete);
    view.navigate(url);
    return done.wait(kWaitMs);
}

void shareCycles(const QString &folder)
{
    velto::test::PageServer server;
    server.setPage("/page", webPage(1));
    browser::BrowserView view;
    view.resize(1920, 1080);
    view.show();
    if (!load(view, server.url(QStringLiteral("/page")))) {
        std::printf("share cycle: the page did not load\n");
        return;
    }
    // Let the first frames settle.
    QTest::qWait(500);
    CaptureWriter writer(folder + QStringLiteral("web/"), CaptureWriter::kDefaultLevel);
    QDir().mkpath(writer.folder());
    std::vector<double> grabs, cycles;
    qint64 size = 0;
    QSize pixels;
    for (int i = 0; i < kRuns; ++i) {
        Stopwatch t;
        const QImage image = view.capture();
        grabs.push_back(t.ElapsedMs());
        const CaptureWriter::Capture shot = writer.write(image);
        cycles.push_back(t.ElapsedMs());
        size = QFile(shot.path).size();
        pixels = image.size();
    }
    writer.removeAll();

    BenchDocumentPage document;
    CaptureWriter documentWriter(folder, CaptureWriter::kDefaultLevel);
    qint64 documentSize = 0;
    const std::vector<double> ticks = TimeRounds(kRuns, [&](Stopwatch &watch) {
        const CaptureWriter::Capture shot = documentWriter.capture(&document, QRect(0, 0, -1, -1));
        watch.Stop();
        documentSize = QFile(shot.path).size();
    });
    documentWriter.removeAll();

    std::printf("share cycle (grab + PNG level %d + file + MD5), median of %d:\n",
                CaptureWriter::kDefaultLevel, kRuns);
    std::printf("  web page %dx%d:      %8.1f ms (grab %.1f ms), %lld bytes\n", pixels.width(),
                pixels.height(), Median(cycles), Median(grabs), static_cast<long long>(size));
    std::printf("  document page 1920x1080: %8.1f ms, %lld bytes (the player page's capture tick)\n",
                Median(ticks), static_cast<long long>(documentSize));
}

// The page projected to the simulated projector: each run loads another
// page and measures from the end of its load to the projector's fetch.
void navigationToFetch(const QString &folder)
{
    velto::test::ProjectorSim sim;
    if (!sim.Start(2, velto::test::ProjectorUdn(2),
                   {"--name", "Hall", "--fetch-dir", (folder + QStringLiteral("fetched")).toStdString()},
                   (folder + QStringLiteral("sim.log")).toStdString())) {
        std::printf("navigation to fetch: the simulator did not start\n");
        return;
    }
    QDir().mkpath(folder + QStringLiteral("fetched"));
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
    if (!QTest::qWaitFor([&] { return devices.device(udn) != nullptr; }, kWaitMs)) {
        std::printf("navigation to fetch: the simulator was not found\n");
        return;
    }
    facade->bindRenderer(devices.device(udn)->renderer());

    velto::test::PageServer server(QHostAddress(localIPv4Addresses().value(0)));
    for (int i = 0; i <= kRuns; ++i)
        server.setPage("/p" + QByteArray::number(i), webPage(i));
    auto doneFetches = [&] { return velto::test::FinishedFetches(sim); };
    {
        MainBrowserView page(nullptr);
        page.resize(1920, 1080);
        page.show();
        // The browser area itself 1920 x 1080, under the page's bar.
        page.resize(1920, 1080 + page.height() - page.form()->contentWidget->height());
        browser::BrowserView *view = page.browserView();
        if (!view || !load(*view, server.url(QStringLiteral("/p0")))) {
            std::printf("navigation to fetch: the page did not load\n");
            return;
        }
        page.onStartorStopShare();
        if (!QTest::qWaitFor([&] { return doneFetches().size() == 1; }, kWaitMs)) {
            std::printf("navigation to fetch: the first picture did not arrive\n");
            return;
        }
        std::vector<double> toStart, toDone;
        for (int i = 1; i <= kRuns; ++i) {
            const int before = int(doneFetches().size());
            double loaded = 0;
            QMetaObject::Connection c = QObject::connect(view, &browser::BrowserView::documentComplete, view,
                                                         [&] { loaded = MonotonicSeconds(); });
            page.onNavigate(server.url(QStringLiteral("/p%1").arg(i)));
            const bool fetched =
                QTest::qWaitFor([&] { return int(doneFetches().size()) == before + 1; }, kWaitMs);
            QObject::disconnect(c);
            if (!fetched || loaded == 0) {
                std::printf("navigation to fetch: run %d did not reach the projector\n", i);
                break;
            }
            const QJsonObject last = doneFetches().last().toObject();
            const double delay = MainBrowserView::kShareDelayMs / 1000.0;
            toStart.push_back((last.value(QStringLiteral("t")).toDouble() - loaded - delay) * 1000.0);
            toDone.push_back((last.value(QStringLiteral("done")).toDouble() - loaded - delay) * 1000.0);
        }
        if (!toDone.empty()) {
            // The share timer is a coarse one: it may fire up to 5 % (150 ms)
            // before its 3000 ms, so a figure below zero is that slack.
            std::printf(
                "navigation end to the simulated projector, less the %d ms share delay, median of %zu:\n",
                MainBrowserView::kShareDelayMs, toDone.size());
            std::printf("  to the push (SetAVTransportURI): %8.1f ms (best %.1f, worst %.1f)\n",
                        Median(toStart), Best(toStart), Worst(toStart));
            std::printf("  to the fetched file:            %8.1f ms (best %.1f, worst %.1f)\n",
                        Median(toDone), Best(toDone), Worst(toDone));
            std::vector<double> fetch;
            for (size_t i = 0; i < toDone.size(); ++i)
                fetch.push_back(toDone[i] - toStart[i]);
            std::printf("  push to fetched file alone:     %8.1f ms\n", Median(fetch));
        }
        page.onStartorStopShare();
    }
    facade->unbindRenderer(facade->boundRenderer(), false);
    sim.Stop();
}

} // namespace

int main(int argc, char **argv)
{
    const bool lan = !(argc > 1 && std::strcmp(argv[1], "--no-lan") == 0) && velto::test::EnterTestLan(2);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The engine cannot start its sandbox as root; the benchmark, like the
    // tests, runs it without one (the program itself never does).
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox");
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    // The program's folders stay out of the user's own.
    for (const char *sub : {"home", "data", "tmp"})
        QDir(folder).mkpath(QLatin1String(sub));
    qputenv("HOME", QFile::encodeName(folder + QStringLiteral("home")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(folder + QStringLiteral("data")));
    qputenv("TMPDIR", QFile::encodeName(folder + QStringLiteral("tmp")));
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    shareCycles(folder);
    if (lan)
        navigationToFetch(folder);
    else
        std::printf("navigation to fetch: skipped (no test LAN)\n");
    return 0;
}
