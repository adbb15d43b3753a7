// Opens a 500-page PDF and a 100-slide presentation through the document
// host in a 1280 x 720 area and reports, for each: the time to the first page
// on screen, the longest stall of the GUI thread while opening and while
// paging through 20 pages, the peak resident memory of the process, and the
// first page beside poppler-utils' pdftoppm -f 1 -l 1 at the same size. For
// the presentation also: its first page when it is the first office document
// of the run (cold: the host starts the office it keeps) and when the office
// is kept already (warm: the same document opened again), beside LibreOffice's
// own "soffice --convert-to pdf" alone (a fresh profile, and a profile made
// before), and how long the kept office takes to be ready on a fresh
// profile; a two-page Word document cold and warm as well. Every measured
// run is a process of its own, so that the peaks do not mix; the median of
// three runs is shown. Built, not run by CI.
//
// Usage: bench_player_documentpreview              (makes the documents once)
//        bench_player_documentpreview --open FILE  (one open; used by the above)
//        bench_player_documentpreview --again FILE (an open, then the same again)
//        bench_player_documentpreview --office     (the kept office's start)
#include "previewhost.h"

#include "../timing.h"
#include "docfixtures.h"
#include "preview/officeconverter.h"
#include "preview/officeinstance.h"
#include "preview/pdfdocument.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using velto::bench::Median;

namespace
{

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

// Opens file in the host and runs the event loop until it is shown or has
// failed: the milliseconds it took, -1 on failure.
double openAndWait(Probe &probe, PreviewHost *host, const QString &file)
{
    probe.shownAt = -1;
    const qint64 start = probe.clock.nsecsElapsed();
    host->open(file);
    QEventLoop loop;
    QTimer wait;
    QObject::connect(&wait, &QTimer::timeout, [&] {
        if (probe.shownAt >= 0 || probe.failed)
            loop.quit();
    });
    wait.start(1);
    loop.exec();
    return probe.failed ? -1.0 : (probe.shownAt - start) / 1e6;
}

// The host in a window of the page's area, the probe watching the GUI
// thread; body runs once the loop turns. 1 when an open failed.
int inHost(int argc, char **argv, const std::function<void(Probe &, PreviewHost *)> &body)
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
    QTimer::singleShot(50, [&] {
        body(probe, host);
        std::fflush(stdout);
        app.quit();
    });
    app.exec();
    app.removeEventFilter(&probe);
    delete host;
    return probe.failed ? 1 : 0;
}

// One open: prints "first_ms open_stall_ms paging_stall_ms paging_ms".
int openOnce(int argc, char **argv, const QString &file)
{
    return inHost(argc, argv, [&](Probe &probe, PreviewHost *host) {
        probe.resetStall();
        const double firstMs = openAndWait(probe, host, file);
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
    });
}

// An open, then the same document again as soon as the first is shown (the
// office to keep may still be starting), then once more (it is kept): prints
// "first_ms second_ms third_ms".
int openAgain(int argc, char **argv, const QString &file)
{
    return inHost(argc, argv, [&](Probe &probe, PreviewHost *host) {
        const double first = openAndWait(probe, host, file);
        const double second = openAndWait(probe, host, file);
        const double third = openAndWait(probe, host, file);
        std::printf("%.1f %.1f %.1f\n", first, second, third);
    });
}

// The kept office's start: an empty text file converted on a fresh profile
// (by itself; the office to keep starts after it), then again at once, which
// waits until the kept office takes it: prints "first_ms handed_ms".
int startOffice(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir work;
    const QString text = work.filePath(QStringLiteral("empty.txt"));
    QFile(text).open(QIODevice::WriteOnly);
    QDir().mkpath(work.filePath(QStringLiteral("profile")));
    QDir().mkpath(work.filePath(QStringLiteral("out")));
    preview::OfficeInstance office(work.filePath(QStringLiteral("profile")));
    QString pdf;
    QElapsedTimer clock;
    clock.start();
    const auto first = office.convert(text, work.filePath(QStringLiteral("out")), {}, &pdf);
    const double firstMs = clock.nsecsElapsed() / 1e6;
    clock.restart();
    const auto handed = office.convert(text, work.filePath(QStringLiteral("out")), {}, &pdf);
    std::printf("%.1f %.1f\n", firstMs, clock.nsecsElapsed() / 1e6);
    using Result = preview::OfficeConverter::Result;
    return first == Result::Converted && handed == Result::Converted ? 0 : 1;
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

// pdftoppm's page 1 of `pdf` at the size the host renders it, median ms.
double pdftoppmFirstPage(const QString &pdf)
{
    preview::PdfDocument doc;
    doc.load(pdf);
    const QSize size = preview::PdfDocument::fittedSize(doc.pageSize(0), kArea);
    QTemporaryDir out;
    std::vector<double> reference;
    for (int i = 0; i < 3; ++i) {
        const Run run =
            measure({"pdftoppm", "-f", "1", "-l", "1", "-scale-to-x", std::to_string(size.width()),
                     "-scale-to-y", std::to_string(size.height()), "-png", "-singlefile", pdf.toStdString(),
                     (out.path() + QStringLiteral("/ref")).toStdString()});
        reference.push_back(run.seconds * 1000.0);
    }
    return Median(reference);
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
    const double reference = pdftoppmFirstPage(pdfForReference);
    std::printf("%-28s first page %8.1f ms (pdftoppm page 1: %7.1f ms, x%.2f)\n", name, Median(first),
                reference, Median(first) / reference);
    std::printf(
        "%-28s longest GUI stall: opening %6.1f ms, paging %6.1f ms; %5.1f ms a page; peak %6.1f MB\n", "",
        Median(openStall), Median(pagingStall), Median(paging), Median(peak));
}

// LibreOffice's own "soffice --convert-to pdf" of `document` into `out` with
// the profile `profile` (made by the run when it does not exist yet).
Run sofficeAlone(const QString &document, const QString &out, const QString &profile)
{
    const QString soffice = preview::OfficeConverter::program();
    const QString url = QUrl::fromLocalFile(profile).toString(QUrl::FullyEncoded);
    return measure({soffice.toStdString(), "--headless", "--norestore", "--nologo", "--nodefault",
                    "--nolockcheck", ("-env:UserInstallation=" + url).toStdString(), "--convert-to", "pdf",
                    "--outdir", out.toStdString(), document.toStdString()});
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::string(argv[1]) == "--open")
        return openOnce(argc, argv, QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && std::string(argv[1]) == "--again")
        return openAgain(argc, argv, QString::fromLocal8Bit(argv[2]));
    if (argc == 2 && std::string(argv[1]) == "--office")
        return startOffice(argc, argv);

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

    // The presentation's PDF, for the reference.
    QTemporaryDir work;
    if (!sofficeAlone(pptx, work.path(), work.filePath(QStringLiteral("reference"))).ok) {
        std::printf("conversion failed\n");
        return 1;
    }
    const QString deckPdf = work.filePath(QStringLiteral("deck.pdf"));

    std::printf("area %dx%d, medians of three runs\n", kArea.width(), kArea.height());
    report("500-page PDF", self, pdf, pdf);
    report("100-slide presentation", self, pptx, deckPdf);
    report("the same, converted to PDF", self, deckPdf, deckPdf);

    // The presentation as the first office document of a run and again with
    // the office kept, beside LibreOffice converting it alone (on a fresh
    // profile, and on the one made by the first run); the kept office's start
    // by itself. One round measures each once, so that a busy machine weighs
    // on all of them alike.
    std::vector<double> cold, starting, warm, emptyFirst, emptyHanded, fresh, made, freshPeak;
    for (int i = 0; i < 3; ++i) {
        const Run alone = sofficeAlone(pptx, work.path(), work.filePath(QStringLiteral("fresh-%1").arg(i)));
        const Run again = sofficeAlone(pptx, work.path(), work.filePath(QStringLiteral("fresh-0")));
        if (!alone.ok || !again.ok) {
            std::printf("conversion failed\n");
            return 1;
        }
        fresh.push_back(alone.seconds * 1000.0);
        freshPeak.push_back(double(alone.peakKb) / 1024.0);
        made.push_back(again.seconds * 1000.0);
        const Run run = measure({self, "--again", pptx.toStdString()});
        double c = 0, s = 0, w = 0;
        if (!run.ok || std::sscanf(run.out.c_str(), "%lf %lf %lf", &c, &s, &w) != 3) {
            std::printf("presentation: open failed\n");
            return 1;
        }
        cold.push_back(c);
        starting.push_back(s);
        warm.push_back(w);
        const Run office = measure({self, "--office"});
        double f = 0, h = 0;
        if (office.ok && std::sscanf(office.out.c_str(), "%lf %lf", &f, &h) == 2) {
            emptyFirst.push_back(f);
            emptyHanded.push_back(h);
        }
    }
    // A two-page Word document the same way.
    std::vector<double> wordCold, wordWarm;
    velto::test::DocFixtures fixtures;
    QString fixtureError;
    if (velto::test::EnsureDocFixtures(&fixtures, &fixtureError)) {
        for (int i = 0; i < 3; ++i) {
            const Run run = measure({self, "--again", fixtures.docx.toStdString()});
            double c = 0, s = 0, w = 0;
            if (run.ok && std::sscanf(run.out.c_str(), "%lf %lf %lf", &c, &s, &w) == 3) {
                wordCold.push_back(c);
                wordWarm.push_back(w);
            }
        }
    }
    const double reference = pdftoppmFirstPage(deckPdf);
    const double alone = Median(fresh);
    std::printf("100-slide presentation, first page:\n");
    std::printf("  %-52s %8.1f ms\n", "first office document of the run (cold)", Median(cold));
    std::printf("  %-52s %8.1f ms\n", "again at once, the kept office still starting", Median(starting));
    std::printf("  %-52s %8.1f ms\n", "again, with the office kept (warm)", Median(warm));
    std::printf("  %-52s %8.1f ms, peak %.1f MB\n", "soffice --convert-to pdf alone, fresh profile", alone,
                Median(freshPeak));
    std::printf("  %-52s %8.1f ms\n", "soffice --convert-to pdf alone, profile made", Median(made));
    std::printf("  %-52s %8.1f ms\n", "pdftoppm page 1 of its PDF", reference);
    std::printf("two-page Word document, first page:\n");
    std::printf("  %-52s %8.1f ms\n", "first office document of the run (cold)", Median(wordCold));
    std::printf("  %-52s %8.1f ms\n", "again, with the office kept (warm)", Median(wordWarm));
    std::printf("an empty text file:\n");
    std::printf("  %-52s %8.1f ms\n", "converted on a fresh profile (first of the run)", Median(emptyFirst));
    std::printf("  %-52s %8.1f ms\n", "again at once, waiting for the kept office", Median(emptyHanded));
    std::printf("  ratios: cold/soffice x%.2f, warm/soffice x%.2f, cold/pdftoppm x%.1f, warm/pdftoppm x%.1f, "
                "warm/cold x%.2f\n",
                Median(cold) / alone, Median(warm) / alone, Median(cold) / reference,
                Median(warm) / reference, Median(warm) / Median(cold));
    return 0;
}
