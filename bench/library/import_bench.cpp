// The import as a user meets it, beside a media server's full scan of the
// same folders in the same run.
//
// Our side takes the Import dialog's road: a fresh "Velto.db", the services
// hub, the library page shown, and DataManager::onScanImportFiles with every
// picked path; it ends when the page has been told of the scan's end (every
// record reached the GUI thread before that). The GUI thread's longest stall
// is the longest gap between two ticks of a 4 ms timer during the import.
// The other side is minidlnad -R with a private configuration and database,
// in a network namespace of the benchmark's own with only loopback, from its
// start until its log says the scan finished.
//
// The folders hold a user's mix, 250 files to a folder: 70 % photos (JPEG
// with and without EXIF, PNG, GIF, BMP), 8 % videos (MP4, some of them a
// phone's portrait clip), 12 % songs (MP3, tagged or not, a fifth with a
// 600 x 600 cover), 10 % documents (PDF, Word, Excel, PowerPoint, text). The
// media are small real files made once by ffmpeg, ImageMagick, exiftool and
// LibreOffice under the build tree; the files of the folders are hard links
// to them (each path is read all the same, from the page cache as copies
// would be after the first run).
//
// Usage: library_import_bench [-r repeats] [files ...]
//        (default: 3 repeats of 1000 10000 100000 files)
// Run it under taskset on a fixed set of cores; both sides get the same ones.
#include "appmodule.h"
#include "datamanager.h"
#include "localdatamanager.h"
#include "mainpageview.h"
#include "scanimportthread.h"
#include "utilities.h"

#include "docfixtures.h"
#include "librarytestenv.h"
#include "minidlnapeer.h"
#include "netns.h"
#include "shelltestenv.h"

#include "../timing.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <random>
#include <sched.h>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace
{

using librarytest::run;

constexpr int kPerFolder = 250;

QString benchDir()
{
    const QString dir = QStringLiteral(VELTO_BINARY_DIR "/bench/library-import");
    QDir().mkpath(dir);
    return dir;
}

// The sources of each kind, and how often each comes in that kind's share.
struct Source {
    QString path;
    int weight;
};
struct Sources {
    std::vector<Source> photos, videos, songs, documents;
};

bool ffmpeg(const QStringList &args)
{
    QStringList all{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")};
    all += args;
    return !run(QStringLiteral("ffmpeg"), all).isNull();
}

bool exiftool(const QStringList &args)
{
    QStringList all{QStringLiteral("-q"), QStringLiteral("-overwrite_original")};
    all += args;
    return !run(QStringLiteral("exiftool"), all).isNull();
}

// A photo from ffmpeg's test pattern (each with its own pattern and noise),
// in the format its name says.
bool photo(const QString &path, const QString &size, int seed)
{
    return ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                   QStringLiteral("testsrc2=s=%1,noise=alls=%2:allf=t").arg(size).arg(4 + seed * 3),
                   QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-q:v"),
                   QStringLiteral("3"), path});
}

bool camera(const QString &path, int orientation, bool littleEndian)
{
    QStringList args{QStringLiteral("-Make=Brindle"), QStringLiteral("-Model=BX-%1").arg(orientation),
                     QStringLiteral("-DateTimeOriginal=2023:06:%1 10:11:12").arg(10 + orientation),
                     QStringLiteral("-Orientation#=%1").arg(orientation)};
    if (littleEndian)
        args << QStringLiteral("-ExifByteOrder=II");
    args << path;
    return exiftool(args);
}

bool video(const QString &path, const QString &size, int seconds)
{
    QStringList args{
        QStringLiteral("-f"),        QStringLiteral("lavfi"),
        QStringLiteral("-i"),        QStringLiteral("testsrc=s=%1:r=25:d=%2").arg(size).arg(seconds),
        QStringLiteral("-f"),        QStringLiteral("lavfi"),
        QStringLiteral("-i"),        QStringLiteral("sine=d=%1").arg(seconds),
        QStringLiteral("-c:v"),      QStringLiteral("libx264"),
        QStringLiteral("-preset"),   QStringLiteral("veryfast"),
        QStringLiteral("-pix_fmt"),  QStringLiteral("yuv420p"),
        QStringLiteral("-c:a"),      QStringLiteral("aac"),
        QStringLiteral("-shortest"), path};
    return ffmpeg(args);
}

// A phone's portrait clip: stored on its side with a display rotation (the
// tag is written when the stream is copied).
bool portrait(const QString &path, const QString &stored)
{
    return video(stored, QStringLiteral("640x360"), 2) &&
           ffmpeg({QStringLiteral("-i"), stored, QStringLiteral("-c"), QStringLiteral("copy"),
                   QStringLiteral("-metadata:s:v:0"), QStringLiteral("rotate=90"), path});
}

// An album cover as shops sell them: 600 x 600, about 80 KB.
bool cover(const QString &path)
{
    return ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                   QStringLiteral("testsrc2=s=600x600,noise=alls=8:allf=t"), QStringLiteral("-frames:v"),
                   QStringLiteral("1"), QStringLiteral("-q:v"), QStringLiteral("3"), path});
}

bool song(const QString &path, int seconds, const QString &title, const QString &cover)
{
    QStringList args{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("sine=f=%1:d=%2").arg(220 + seconds * 20).arg(seconds)};
    if (!cover.isEmpty())
        args << QStringLiteral("-i") << cover << QStringLiteral("-map") << QStringLiteral("0")
             << QStringLiteral("-map") << QStringLiteral("1") << QStringLiteral("-c:v")
             << QStringLiteral("copy") << QStringLiteral("-id3v2_version") << QStringLiteral("3");
    if (!title.isEmpty())
        args << QStringLiteral("-metadata") << QStringLiteral("title=%1").arg(title)
             << QStringLiteral("-metadata") << QStringLiteral("album=Bench Album")
             << QStringLiteral("-metadata") << QStringLiteral("artist=Bench Band");
    args << QStringLiteral("-c:a") << QStringLiteral("libmp3lame") << QStringLiteral("-b:a")
         << QStringLiteral("128k") << path;
    return ffmpeg(args);
}

bool makeSources(Sources &out, QString &error)
{
    const QString dir = benchDir() + QStringLiteral("/sources");
    const QString done = dir + QStringLiteral("/done");
    const auto at = [&](const char *name) { return dir + QLatin1Char('/') + QLatin1String(name); };
    out.photos = {{at("camera.jpg"), 9}, {at("turned.jpg"), 7}, {at("plain.jpg"), 8}, {at("phone.jpg"), 10},
                  {at("screen.png"), 4}, {at("anim.gif"), 1},   {at("icon.bmp"), 1}};
    out.videos = {{at("clip.mp4"), 3}, {at("hd.mp4"), 2}, {at("portrait.mp4"), 2}};
    out.songs = {{at("tagged.mp3"), 5}, {at("plain.mp3"), 3}, {at("cover.mp3"), 2}};
    velto::test::DocFixtures docs;
    if (!velto::test::EnsureDocFixtures(&docs, &error))
        return false;
    out.documents = {{docs.pdf, 4}, {docs.docx, 2}, {docs.xlsx, 1}, {docs.pptx, 1}, {docs.text, 2}};
    if (QFileInfo::exists(done))
        return true;
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    const QString png = at("source.png");
    const bool made =
        photo(at("camera.jpg"), QStringLiteral("1600x1200"), 0) && camera(at("camera.jpg"), 1, false) &&
        photo(at("turned.jpg"), QStringLiteral("1600x1200"), 1) && camera(at("turned.jpg"), 6, false) &&
        photo(at("plain.jpg"), QStringLiteral("1024x768"), 2) &&
        photo(at("phone.jpg"), QStringLiteral("1280x960"), 3) && camera(at("phone.jpg"), 8, true) &&
        photo(png, QStringLiteral("800x600"), 4) &&
        !run(QStringLiteral("convert"),
             {png, QStringLiteral("-colors"), QStringLiteral("64"), at("screen.png")})
             .isNull() &&
        !run(QStringLiteral("convert"),
             {png, QStringLiteral("-resize"), QStringLiteral("320x240"), at("anim.gif")})
             .isNull() &&
        !run(QStringLiteral("convert"), {png, QStringLiteral("-resize"), QStringLiteral("256x192!"),
                                         QStringLiteral("BMP3:") + at("icon.bmp")})
             .isNull() &&
        video(at("clip.mp4"), QStringLiteral("640x360"), 3) &&
        video(at("hd.mp4"), QStringLiteral("1280x720"), 2) &&
        portrait(at("portrait.mp4"), at("stored.mp4")) &&
        song(at("tagged.mp3"), 8, QStringLiteral("Tagged"), QString()) &&
        song(at("plain.mp3"), 5, QString(), QString()) && cover(at("cover.jpg")) &&
        song(at("cover.mp3"), 6, QStringLiteral("Covered"), at("cover.jpg"));
    for (const char *scratch : {"source.png", "stored.mp4", "cover.jpg"})
        QFile::remove(at(scratch));
    if (!made) {
        error = QStringLiteral("cannot make the media (ffmpeg, ImageMagick, exiftool)");
        return false;
    }
    return librarytest::writeBytes(done, 1);
}

// The kind of each place in a run of 50 files: 35 photos, 4 videos, 6 songs,
// 5 documents, shuffled once with a fixed seed.
std::vector<int> kindPattern()
{
    std::vector<int> pattern;
    pattern.insert(pattern.end(), 35, PhotoMedia);
    pattern.insert(pattern.end(), 4, VideoMedia);
    pattern.insert(pattern.end(), 6, MusicMedia);
    pattern.insert(pattern.end(), 5, DocumentMedia);
    std::mt19937 shuffle(54);
    std::shuffle(pattern.begin(), pattern.end(), shuffle);
    return pattern;
}

// The i-th source of a kind by the weights, spread evenly.
const Source &pick(const std::vector<Source> &sources, int i)
{
    int total = 0;
    for (const Source &s : sources)
        total += s.weight;
    int slot = i % total;
    for (const Source &s : sources) {
        if (slot < s.weight)
            return s;
        slot -= s.weight;
    }
    return sources.front();
}

struct Library {
    QString folder;
    QStringList paths; // folder by folder, in name order, as picked
};

bool makeLibrary(const Sources &sources, int files, Library &out)
{
    out.folder = benchDir() + QStringLiteral("/files-%1").arg(files);
    const QString done = out.folder + QStringLiteral("/.done");
    const bool exists = QFileInfo::exists(done);
    if (!exists) {
        QDir(out.folder).removeRecursively();
        QDir().mkpath(out.folder);
    }
    const std::vector<int> pattern = kindPattern();
    int seen[6] = {};
    for (int i = 0; i < files; ++i) {
        const QString sub =
            out.folder + QStringLiteral("/folder-%1").arg(i / kPerFolder, 4, 10, QLatin1Char('0'));
        const int kind = pattern[size_t(i % int(pattern.size()))];
        const std::vector<Source> &list = kind == PhotoMedia   ? sources.photos
                                          : kind == VideoMedia ? sources.videos
                                          : kind == MusicMedia ? sources.songs
                                                               : sources.documents;
        const Source &source = pick(list, seen[kind]++);
        const QString name = QStringLiteral("%1/%2-%3.%4")
                                 .arg(sub, kind == PhotoMedia   ? QStringLiteral("IMG")
                                           : kind == VideoMedia ? QStringLiteral("VID")
                                           : kind == MusicMedia ? QStringLiteral("Track")
                                                                : QStringLiteral("Doc"))
                                 .arg(i, 6, 10, QLatin1Char('0'))
                                 .arg(QFileInfo(source.path).suffix());
        if (!exists) {
            if (i % kPerFolder == 0)
                QDir().mkpath(sub);
            if (::link(QFile::encodeName(source.path).constData(), QFile::encodeName(name).constData()) != 0)
                return false;
        }
        out.paths << name;
    }
    std::sort(out.paths.begin(), out.paths.end());
    return exists || librarytest::writeBytes(done, 1);
}

int cores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return 0;
    return CPU_COUNT(&set);
}

qint64 threadCpuNs()
{
    timespec now = {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

struct OurRun {
    double seconds = -1;
    double cpuSeconds = 0;
    double stallMs = 0;    // the longest gap between two ticks
    double stallCpuMs = 0; // how much of it the GUI thread itself ran
    qlonglong listed = 0;
};

OurRun importOnce(const QStringList &paths)
{
    OurRun out;
    QDir(appDataFolder()).removeRecursively();
    AppModule hub;
    hub.init();
    MainPageView page;
    page.resize(1000, 620);
    page.show();
    QCoreApplication::processEvents();
    DataManager *data = hub.dataManager();

    QEventLoop loop;
    QObject::connect(data->localDataManager()->scanThread(), &ScanImportThread::scanFinished, &loop,
                     &QEventLoop::quit, Qt::QueuedConnection);
    QElapsedTimer tick;
    qint64 lastCpu = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const double gap = tick.nsecsElapsed() / 1e6;
        tick.restart();
        const qint64 cpu = threadCpuNs();
        if (gap > out.stallMs) {
            out.stallMs = gap;
            out.stallCpuMs = double(cpu - lastCpu) / 1e6;
        }
        lastCpu = cpu;
    });
    QTimer limit;
    limit.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });

    const double cpuBefore = velto::bench::CpuSeconds();
    QElapsedTimer clock;
    clock.start();
    tick.start();
    lastCpu = threadCpuNs();
    probe.start(4);
    limit.start(40 * 60 * 1000);
    data->onScanImportFiles(paths);
    loop.exec();
    const double seconds = clock.nsecsElapsed() / 1e9;
    probe.stop();
    out.cpuSeconds = velto::bench::CpuSeconds() - cpuBefore;
    if (!timedOut)
        out.seconds = seconds;
    out.listed = data->mediaList(LocalMediaSource, AllMedia).size();
    return out;
}

// A process's niceness and processor time from /proc; false when it is gone.
bool processStat(pid_t pid, int &nice, double &cpuSeconds)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    // After the name in parentheses: the state (field 3), ..., user and
    // system time (14, 15), ..., the niceness (19).
    const size_t close = line.rfind(')');
    if (close == std::string::npos)
        return false;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    for (int i = 3; i < 14 && fields >> field; ++i) {
    }
    double user = 0, system = 0;
    if (!(fields >> user >> system))
        return false;
    for (int i = 16; i < 19 && fields >> field; ++i) {
    }
    if (!(fields >> nice))
        return false;
    cpuSeconds = (user + system) / double(::sysconf(_SC_CLK_TCK));
    return true;
}

struct TheirRun {
    double seconds = -1;
    double cpuSeconds = 0; // the scanner's, as last seen before it ended
    qlonglong indexed = 0;
};

// minidlna's full scan of the folder, from the start of minidlnad until its
// log says that the scan finished (every file is in files.db by then). Its
// scanner lowers its own priority; it gets the benchmark's back, so that on a
// busy machine both compete for the processor alike.
TheirRun minidlnaScan(const QString &folder)
{
    TheirRun out;
    QTemporaryDir work;
    if (!work.isValid())
        return out;
    velto::test::MinidlnaPeer::Config config;
    config.interface = "lo";
    config.mediaDir = folder.toStdString();
    config.friendlyName = "bench";
    const std::filesystem::path dir = work.path().toStdString();
    velto::test::MinidlnaPeer peer;
    const int ownNice = ::getpriority(PRIO_PROCESS, 0);
    QFile log(work.filePath(QStringLiteral("minidlna.log")));
    QElapsedTimer clock;
    clock.start();
    if (!peer.Start(1, dir, config, (dir / "minidlnad.out").string()))
        return out;
    pid_t server = 0;
    bool done = false;
    qint64 logRead = 0;
    while (!done && clock.elapsed() < 40 * 60 * 1000) {
        QThread::usleep(2000);
        if (server <= 0) {
            std::ifstream(work.filePath(QStringLiteral("minidlna.pid")).toStdString()) >> server;
            continue;
        }
        std::ifstream children("/proc/" + std::to_string(server) + "/task/" + std::to_string(server) +
                               "/children");
        for (pid_t child = 0; children >> child;) {
            int nice = ownNice;
            double cpu = 0;
            if (!processStat(child, nice, cpu))
                continue;
            if (nice != ownNice)
                ::setpriority(PRIO_PROCESS, id_t(child), ownNice);
            out.cpuSeconds = std::max(out.cpuSeconds, cpu);
        }
        if (log.open(QIODevice::ReadOnly)) {
            log.seek(std::max<qint64>(0, logRead - 16));
            const QByteArray tail = log.readAll();
            logRead = log.pos();
            done = tail.contains("finished (");
            log.close();
        }
    }
    const double seconds = clock.nsecsElapsed() / 1e9;
    peer.Stop();
    if (!done)
        return out;
    out.seconds = seconds;
    out.indexed = librarytest::sqlite(work.filePath(QStringLiteral("db/files.db")),
                                      QStringLiteral("SELECT count(*) FROM DETAILS WHERE MIME IS NOT NULL"))
                      .toLongLong();
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Before anything else: the media server must not be seen on the
    // machine's networks (the benchmark starts again inside its namespace).
    const bool privateNetwork = velto::test::EnterPrivateNetwork();
    int repeats = 3;
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "-r" && i + 1 < argc)
            repeats = std::max(1, std::atoi(argv[++i]));
        else
            sizes.push_back(std::max(1, std::atoi(argv[i])));
    }
    if (sizes.empty())
        sizes = {1000, 10000, 100000};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    shelltest::enterProgram();
    if (!privateNetwork) {
        std::fprintf(stderr, "no private network namespace here: minidlna cannot run beside the import\n");
        return 1;
    }
    Sources sources;
    QString error;
    if (!makeSources(sources, error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }

    std::printf("import through the Import dialog's road beside minidlnad -R, %d cores, %d runs each "
                "(medians)\n",
                cores(), repeats);
    std::printf("%8s %9s %9s %8s %6s %9s %9s %11s %11s %9s %9s\n", "files", "ours s", "minidlna", "ratio",
                "cores", "ours CPU", "its CPU", "GUI stall", "(max, ms)", "listed", "indexed");
    for (int files : sizes) {
        Library library;
        if (!makeLibrary(sources, files, library)) {
            std::fprintf(stderr, "cannot make the folders of %d files\n", files);
            return 1;
        }
        // The folders' entries and the sources into the caches, for both.
        for (const QString &path : std::as_const(library.paths))
            (void)QFileInfo(path).size();
        std::vector<double> ours, theirs, cpu, theirCpu, stalls, stallCpu;
        qlonglong listed = 0, indexed = 0;
        for (int r = 0; r < repeats; ++r) {
            const OurRun a = importOnce(library.paths);
            const TheirRun b = minidlnaScan(library.folder);
            if (a.seconds < 0 || b.seconds < 0) {
                std::fprintf(stderr, "a run did not finish (%d files)\n", files);
                return 1;
            }
            ours.push_back(a.seconds);
            theirs.push_back(b.seconds);
            cpu.push_back(a.cpuSeconds);
            theirCpu.push_back(b.cpuSeconds);
            stalls.push_back(a.stallMs);
            stallCpu.push_back(a.stallCpuMs);
            listed = a.listed;
            indexed = b.indexed;
            std::printf(
                "   run %d: ours %.2f s (CPU %.1f s, GUI stall %.1f ms, the thread ran %.1f ms of it), "
                "minidlna %.2f s (CPU %.1f s)\n",
                r + 1, a.seconds, a.cpuSeconds, a.stallMs, a.stallCpuMs, b.seconds, b.cpuSeconds);
        }
        const double mine = velto::bench::Median(ours);
        const double server = velto::bench::Median(theirs);
        std::printf("%8d %9.2f %9.2f %7.2fx %6d %9.1f %9.1f %11.1f %11.1f %9lld %9lld\n", files, mine, server,
                    mine / server, cores(), velto::bench::Median(cpu), velto::bench::Median(theirCpu),
                    velto::bench::Median(stalls), velto::bench::Worst(stalls), listed, indexed);
        std::printf("         per 1000 files: ours %.3f s, minidlna %.3f s\n", mine * 1000 / files,
                    server * 1000 / files);
    }
    std::printf("ratio: ours / minidlna (goal at most 1.00 at every size); GUI stall goal under 16 ms\n");
    return 0;
}
