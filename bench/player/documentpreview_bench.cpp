// Opens a 500-page PDF and a 100-slide presentation through the document
// host in a 1280 x 720 area and reports, for each: the time to the first page
// on screen, the longest stall of the GUI thread while opening and while
// paging through 20 pages, the peak resident memory of the process, the
// LibreOffice conversion alone (presentation), and the first page beside
// poppler-utils' pdftoppm -f 1 -l 1 at the same size. Every measured run is a
// process of its own, so that the peaks do not mix; the median of three runs
// is shown. Built, not run by CI.
//
// Usage: bench_player_documentpreview             (makes the documents once)
//        bench_player_documentpreview --open FILE (one open; used by the above)
//        bench_player_documentpreview --convert FILE (one conversion)
#include "previewhost.h"

#include "../timing.h"
#include "docfixtures.h"
#include "preview/officeconverter.h"
#include "preview/pdfdocument.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using velto::bench::Median;

namespace {

const QSize kArea(1280, 720);
constexpr int kPagesTurned = 20;

// Sees the host's messages on their way to the main window and the time
// between two turns of the GUI thread's loop.
class Probe : public QObject
{
public:
    explicit Probe(PreviewHost *host) : host(host)
    {
        tick.setInterval(2);
        connect(&tick, &QTimer::timeout, this, [this] {
            const qint64 now = clock.nsecsElapsed();
            if (last > 0)
                longest = std::max(longest, now - last);
            last = now;
        });
        clock.start();
        tick.start();
    }
    bool eventFilter(QObject *target, QEvent *event) override
    {
        if (target != qApp || event->type() != nativemsg::NativeMessageEvent::eventType())
            return false;
        const nativemsg::NativeMessage msg = static_cast<nativemsg::NativeMessageEvent *>(event)->message();
        if (msg.message == PreviewHost::PreviewMsgReady || msg.message == PreviewHost::PreviewMsgShown)
            shownAt = clock.nsecsElapsed();
        if (msg.message == PreviewHost::PreviewMsgNoHandler || msg.message == PreviewHost::PreviewMsgFailed)
            failed = true;
        qintptr result = 0;
        host->nativeMessage(&msg, &result);
        return true;
    }
    void resetStall()
    {
        longest = 0;
        last = 0;
    }

    PreviewHost *host;
    QElapsedTimer clock;
    QTimer tick;
    qint64 last = 0;
    qint64 longest = 0;
    qint64 shownAt = -1;
    bool failed = false;
};

// One open: prints "first_ms open_stall_ms paging_stall_ms paging_ms".
int openOnce(int argc, char **argv, const QString &file)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QWidget container;
    container.resize(kArea);
    container.show();
    auto *host = new PreviewHost;
    host->create(&container);
    Probe probe(host);
    app.installEventFilter(&probe);
    QEventLoop loop;
    QTimer::singleShot(50, [&] {
        probe.resetStall();
        const qint64 start = probe.clock.nsecsElapsed();
        host->open(file);
        QTimer wait;
        QObject::connect(&wait, &QTimer::timeout, [&] {
            if (probe.shownAt >= 0 || probe.failed)
                loop.quit();
        });
        wait.start(1);
        loop.exec();
        const double firstMs = (probe.shownAt - start) / 1e6;
        const double openStallMs = probe.longest / 1e6;
        // Page through: each Page Down waits for its page before the next.
        probe.resetStall();
        const qint64 pagingStart = probe.clock.nsecsElapsed();
        for (int i = 1; i <= kPagesTurned && !probe.failed; ++i) {
            // The loop turns between two page turns, so that the probe's
            // ticks see a turn that keeps the GUI thread busy.
            QElapsedTimer limit;
            limit.start();
            while (limit.elapsed() < 10)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            host->pageDown();
            while (host->shownPage() != i && limit.elapsed() < 60000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        const double pagingMs = (probe.clock.nsecsElapsed() - pagingStart) / 1e6 - 10.0 * kPagesTurned;
        std::printf("%.1f %.1f %.1f %.1f\n", probe.failed ? -1.0 : firstMs, openStallMs, probe.longest / 1e6,
                    pagingMs);
        std::fflush(stdout);
        app.quit();
    });
    app.exec();
    app.removeEventFilter(&probe);
    delete host;
    return probe.failed ? 1 : 0;
}

int convertOnce(int argc, char **argv, const QString &file)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir out;
    QTemporaryDir profile;
    QString pdf;
    const auto result = preview::OfficeConverter::convert(file, out.path(), profile.path(), {}, &pdf);
    return result == preview::OfficeConverter::Result::Converted ? 0 : 1;
}

struct Run {
    double seconds = 0;
    long peakKb = 0;
    std::string out;
    bool ok = false;
};

Run measure(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {};
    const velto::bench::Clock::time_point start = velto::bench::Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], 1);
        close(pipeFds[0]);
        close(pipeFds[1]);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    Run run;
    char buffer[512];
    ssize_t n = 0;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        run.out.append(buffer, size_t(n));
    close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.seconds = velto::bench::Seconds(velto::bench::Clock::now() - start);
    run.peakKb = usage.ru_maxrss;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

void report(const char *name, const std::string &self, const QString &file, const QString &pdfForReference)
{
    std::vector<double> first, openStall, pagingStall, paging, peak;
    for (int i = 0; i < 3; ++i) {
        const Run run = measure({self, "--open", file.toStdString()});
        double f = 0, os = 0, ps = 0, pg = 0;
        if (!run.ok || std::sscanf(run.out.c_str(), "%lf %lf %lf %lf", &f, &os, &ps, &pg) != 4) {
            std::printf("%s: open failed\n", name);
            return;
        }
        first.push_back(f);
        openStall.push_back(os);
        pagingStall.push_back(ps);
        paging.push_back(pg / kPagesTurned);
        peak.push_back(double(run.peakKb) / 1024.0);
    }
    // The reference at the size the host renders page 1.
    preview::PdfDocument doc;
    doc.load(pdfForReference);
    const QSize size = preview::PdfDocument::fittedSize(doc.pageSize(0), kArea);
    QTemporaryDir out;
    std::vector<double> reference;
    for (int i = 0; i < 3; ++i) {
        const Run run = measure({"pdftoppm", "-f", "1", "-l", "1", "-scale-to-x", std::to_string(size.width()),
                                 "-scale-to-y", std::to_string(size.height()), "-png", "-singlefile",
                                 pdfForReference.toStdString(), (out.path() + QStringLiteral("/ref")).toStdString()});
        reference.push_back(run.seconds * 1000.0);
    }
    std::printf("%-28s first page %8.1f ms (pdftoppm page 1: %7.1f ms, x%.2f)\n", name, Median(first),
                Median(reference), Median(first) / Median(reference));
    std::printf("%-28s longest GUI stall: opening %6.1f ms, paging %6.1f ms; %5.1f ms a page; peak %6.1f MB\n", "",
                Median(openStall), Median(pagingStall), Median(paging), Median(peak));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::string(argv[1]) == "--open")
        return openOnce(argc, argv, QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && std::string(argv[1]) == "--convert")
        return convertOnce(argc, argv, QString::fromLocal8Bit(argv[2]));

    QCoreApplication app(argc, argv);
    const QString folder = QStringLiteral(VELTO_BINARY_DIR "/bench/documents");
    const QString pdf = QDir(folder).filePath(QStringLiteral("long.pdf"));
    const QString pptx = QDir(folder).filePath(QStringLiteral("deck.pptx"));
    if (!QFileInfo::exists(pdf) || !QFileInfo::exists(pptx)) {
        std::printf("making the documents (LibreOffice) ...\n");
        std::fflush(stdout);
        QDir().mkpath(folder);
        QString error, madePdf, madePptx;
        if (!velto::test::MakeLargeDocuments(folder, 500, 100, &madePdf, &madePptx, &error)) {
            std::printf("cannot make the documents: %s\n", qPrintable(error));
            return 1;
        }
    }
    const std::string self = QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath().toStdString();

    // The presentation converted once more, by itself, for the reference and
    // the conversion time.
    std::vector<double> conversion;
    std::vector<double> conversionPeak;
    for (int i = 0; i < 3; ++i) {
        const Run run = measure({self, "--convert", pptx.toStdString()});
        if (!run.ok) {
            std::printf("conversion failed\n");
            return 1;
        }
        conversion.push_back(run.seconds);
        conversionPeak.push_back(double(run.peakKb) / 1024.0);
    }
    QTemporaryDir out, profile;
    QString deckPdf;
    preview::OfficeConverter::convert(pptx, out.path(), profile.path(), {}, &deckPdf);

    std::printf("area %dx%d, medians of three runs\n", kArea.width(), kArea.height());
    report("500-page PDF", self, pdf, pdf);
    report("100-slide presentation", self, pptx, deckPdf);
    report("the same, converted to PDF", self, deckPdf, deckPdf);
    std::printf("%-28s LibreOffice conversion %.2f s (fresh profile), peak of the converting process %.1f MB\n",
                "", Median(conversion), Median(conversionPeak));
    return 0;
}
