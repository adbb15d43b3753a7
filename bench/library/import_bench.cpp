// Imports 10,000 photos with EXIF, 200 MP4s, 200 MP3s and 200 documents from
// a fresh "Velto.db" and reports files per second by kind, the database's
// share and the longest stall of the GUI thread. In the same run: the same
// rows through a bare insert loop of Qt's SQLite driver (a commit per row,
// and one for all), the MediaInfo library opening the same files, and a
// media server's full scan of the same folder (minidlnad -R, in a network
// namespace of the benchmark's own with only loopback, its database in a
// temporary folder), against which the import is measured.
//
// The media are made once under the build tree; the copies of one kind are
// hard links of one file each (the readers read every path all the same, from
// the page cache as copies would be after the first run).
//
// Usage: library_import_bench [photos]   (default 10000)
#include "appmodule.h"
#include "datamanager.h"
#include "localdatamanager.h"
#include "mediainfo.h"
#include "mediainfolib.h"
#include "metadatareaders.h"
#include "regularfile.h"
#include "scanimportthread.h"
#include "utilities.h"
#include "zepdb.h"

#include "librarytestenv.h"
#include "minidlnapeer.h"
#include "netns.h"
#include "shelltestenv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

namespace
{

struct Kind {
    const char *name;
    int type;
    QStringList files;
};

QString mediaDir()
{
    const QString dir = QStringLiteral(VELTO_BINARY_DIR "/bench/library-media");
    QDir().mkpath(dir);
    return dir;
}

// count hard links of one source file, named prefix0000.suffix ...
QStringList linkMany(const QString &source, const QString &prefix, const QString &suffix, int count)
{
    QStringList out;
    const QString dir = mediaDir() + QLatin1Char('/') + prefix;
    QDir().mkpath(dir);
    for (int i = 0; i < count; ++i) {
        const QString path =
            QStringLiteral("%1/%2%3.%4").arg(dir, prefix).arg(i, 5, 10, QLatin1Char('0')).arg(suffix);
        if (!QFileInfo::exists(path))
            ::link(QFile::encodeName(source).constData(), QFile::encodeName(path).constData());
        out << path;
    }
    return out;
}

bool makeSources()
{
    using namespace librarytest;
    const QString dir = mediaDir();
    const QString photo = dir + QStringLiteral("/source.jpg");
    if (!QFileInfo::exists(photo) &&
        (run(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=1600x1200",
                                        "-frames:v", "1", "-q:v", "4", photo})
             .isNull() ||
         !setOrientation(photo, 6)))
        return false;
    const QString clip = dir + QStringLiteral("/source.mp4");
    if (!QFileInfo::exists(clip) &&
        !makeVideo(clip, QStringLiteral("640x360"), QStringLiteral("16/9"), QStringLiteral("5")))
        return false;
    const QString song = dir + QStringLiteral("/source.mp3");
    if (!QFileInfo::exists(song) &&
        !makeMp3(song, QStringLiteral("5"), QStringLiteral("Song"), QStringLiteral("Album")))
        return false;
    const QString doc = dir + QStringLiteral("/source.pdf");
    if (!QFileInfo::exists(doc) && !writeBytes(doc, 20000))
        return false;
    return true;
}

// Processor time of the calling thread.
qint64 threadCpuNs()
{
    timespec now = {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool waitFor(const std::function<bool()> &condition, int ms)
{
    // The event loop sleeps between events; the condition is looked at every
    // few milliseconds.
    if (condition())
        return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    poll.start(5);
    loop.exec();
    return condition();
}

void freshDataFolder()
{
    QDir(appDataFolder()).removeRecursively();
}

// What the scan thread reads of one file besides the database.
void readLikeTheScan(int type, const QString &path, QMimeDatabase &mimes)
{
    int w = 1, h = 1, seconds = 0;
    RegularFile::isRegular(path);
    if (type == PhotoMedia) {
        readPhotoFacts(path, w, h);
    } else if (type == VideoMedia) {
        readVideoFacts(path, w, h, seconds);
    } else if (type == MusicMedia) {
        readPlayerMusicDuration(path, seconds);
    }
    const QFileInfo info(path);
    (void)info.lastModified();
    (void)info.size();
    (void)mimes.mimeTypeForFile(path).comment();
}

// The library alone: open each file and read the fields the readers read.
double mediaInfoOnly(const Kind &kind)
{
    QElapsedTimer clock;
    clock.start();
    for (const QString &path : kind.files) {
        if (kind.type == DocumentMedia)
            continue;
        auto file = MediaInfoFile::open(path.toUtf8().toStdString());
        if (!file)
            continue;
        if (kind.type == PhotoMedia) {
            file->fieldByName(5, 0, "Width");
            file->fieldByName(5, 0, "Height");
        } else if (kind.type == VideoMedia) {
            file->fieldByName(1, 0, "DisplayAspectRatio");
            file->fieldByName(1, 0, "Height");
            file->fieldByName(0, 0, "Duration");
        } else {
            file->fieldByName(0, 0, "Duration");
        }
    }
    return clock.nsecsElapsed() / 1e9;
}

// The bare loop: the same columns through Qt's driver.
double bareInsert(const QString &file, int rows, bool commitEach, bool walNormal)
{
    QFile::remove(file);
    double seconds = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bare"));
        db.setDatabaseName(file);
        db.open();
        QSqlQuery query(db);
        if (walNormal) {
            query.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
            query.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
        }
        query.exec(QStringLiteral(
            "CREATE TABLE MediaClip (id INTEGER NOT NULL PRIMARY KEY, filePath TEXT NOT NULL, "
            "fileName TEXT NOT NULL, mediaSource INTEGER NOT NULL, mediaType INTEGER NOT NULL, "
            "width INTEGER NOT NULL, height INTEGER NOT NULL, vDuration INTEGER, IsValid "
            "BOOLEAN, lastModifiedTime TIMESTAMP, reserved1 TEXT)"));
        query.exec(QStringLiteral("CREATE INDEX i ON MediaClip (filePath)"));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QElapsedTimer clock;
        clock.start();
        if (!commitEach)
            db.transaction();
        query.prepare(
            QStringLiteral("INSERT INTO MediaClip (filePath, fileName, mediaSource, mediaType, width, "
                           "height, lastModifiedTime, IsValid, vDuration, reserved1) "
                           "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        for (int i = 0; i < rows; ++i) {
            if (commitEach)
                db.transaction();
            query.addBindValue(QStringLiteral("/media/library/photo%1.jpg").arg(i));
            query.addBindValue(QStringLiteral("photo%1.jpg").arg(i));
            query.addBindValue(1);
            query.addBindValue(4);
            query.addBindValue(1200);
            query.addBindValue(1600);
            query.addBindValue(now);
            query.addBindValue(true);
            query.addBindValue(0);
            query.addBindValue(6);
            query.exec();
            if (commitEach)
                db.commit();
        }
        if (!commitEach)
            db.commit();
        seconds = clock.nsecsElapsed() / 1e9;
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bare"));
    return seconds;
}

// The niceness of a process from /proc; false when it is gone.
bool processNice(pid_t pid, int &nice)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    // After the name in parentheses: the state and 15 more fields, then the
    // niceness.
    const size_t close = line.rfind(')');
    if (close == std::string::npos)
        return false;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    for (int i = 0; i < 16 && fields >> field; ++i) {
    }
    return bool(fields >> nice);
}

// minidlna's full scan of the folder, from the start of minidlnad until its log
// says that the scan finished (every file is in files.db by then: it commits
// each one). Its scanner lowers its own priority; it gets the benchmark's back,
// so that on a busy machine both compete for the processor alike. The number
// of files it indexed is counted in files.db afterwards; -1 seconds when it
// could not be run.
double minidlnaScan(const QString &folder, qlonglong &indexed, bool &reniced)
{
    indexed = 0;
    reniced = false;
    QTemporaryDir work;
    if (!work.isValid())
        return -1;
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
        return -1;
    pid_t server = 0;
    bool done = false;
    while (!done && clock.elapsed() < 600000) {
        QThread::usleep(2000);
        if (server <= 0) {
            std::ifstream(work.filePath(QStringLiteral("minidlna.pid")).toStdString()) >> server;
            continue;
        }
        std::ifstream children("/proc/" + std::to_string(server) + "/task/" + std::to_string(server) +
                               "/children");
        for (pid_t child = 0; children >> child;) {
            int nice = ownNice;
            if (processNice(child, nice) && nice != ownNice &&
                ::setpriority(PRIO_PROCESS, id_t(child), ownNice) == 0)
                reniced = true;
        }
        if (log.open(QIODevice::ReadOnly)) {
            done = log.readAll().contains("finished (");
            log.close();
        }
    }
    const double seconds = clock.nsecsElapsed() / 1e9;
    peer.Stop();
    if (!done)
        return -1;
    indexed = librarytest::sqlite(work.filePath(QStringLiteral("db/files.db")),
                                  QStringLiteral("SELECT count(*) FROM DETAILS WHERE MIME IS NOT NULL"))
                  .toLongLong();
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Before anything else: the media server below must not be seen on the
    // machine's networks (the benchmark starts again inside its namespace).
    const bool privateNetwork = velto::test::EnterPrivateNetwork();
    const int photos = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    shelltest::app();
    if (!makeSources()) {
        std::fprintf(stderr, "cannot make the media (ffmpeg, exiftool)\n");
        return 1;
    }
    const QString dir = mediaDir();
    QList<Kind> kinds = {
        {"photos", PhotoMedia, linkMany(dir + "/source.jpg", "photo", "jpg", photos)},
        {"MP4s", VideoMedia, linkMany(dir + "/source.mp4", "clip", "mp4", 200)},
        {"MP3s", MusicMedia, linkMany(dir + "/source.mp3", "song", "mp3", 200)},
        {"documents", DocumentMedia, linkMany(dir + "/source.pdf", "doc", "pdf", 200)},
    };
    int total = 0;
    for (const Kind &kind : kinds)
        total += int(kind.files.size());

    // Load the library and warm the page cache (one inode per kind).
    {
        QMimeDatabase mimes;
        for (const Kind &kind : kinds)
            readLikeTheScan(kind.type, kind.files.first(), mimes);
    }

    // 1. The pipeline, kind by kind, from a fresh database.
    freshDataFolder();
    std::printf("import of %d files from a fresh Velto.db\n", total);
    // "not readers": the share of the import that is not the readers' own
    // work (database, file facts, thread hand-over); the database alone is
    // measured below.
    std::printf("%-10s %7s %9s %10s %10s %11s\n", "kind", "files", "seconds", "files/s", "readers s",
                "not readers");
    double pipelineTotal = 0;
    double readersTotal = 0;
    qint64 worstStallMs = 0;
    double worstStallCpuMs = 0;
    {
        AppModule hub;
        hub.init();
        DataManager *data = hub.dataManager();
        int finished = 0;
        QObject context;
        QObject::connect(data->localDataManager()->scanThread(), &ScanImportThread::scanFinished, &context,
                         [&] { ++finished; });
        // The GUI thread's longest gap between two ticks of a 4 ms timer, and
        // how much of that gap the thread itself was running: on a busy
        // machine a gap is mostly the thread waiting for a processor.
        QElapsedTimer tick;
        qint64 stall = 0;
        qint64 lastCpu = threadCpuNs();
        qint64 stallCpuNs = 0;
        QTimer probe;
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 gap = tick.restart();
            const qint64 cpu = threadCpuNs();
            if (gap > stall) {
                stall = gap;
                stallCpuNs = cpu - lastCpu;
            }
            lastCpu = cpu;
        });
        for (const Kind &kind : kinds) {
            const int target = finished + 1;
            stall = 0;
            stallCpuNs = 0;
            lastCpu = threadCpuNs();
            tick.start();
            probe.start(4);
            QElapsedTimer clock;
            clock.start();
            data->onScanImportFiles(kind.files);
            waitFor([&] { return finished >= target; }, 600000);
            const double seconds = clock.nsecsElapsed() / 1e9;
            probe.stop();
            if (stall > worstStallMs) {
                worstStallMs = stall;
                worstStallCpuMs = double(stallCpuNs) / 1e6;
            }

            QMimeDatabase mimes;
            QElapsedTimer readers;
            readers.start();
            for (const QString &path : kind.files)
                readLikeTheScan(kind.type, path, mimes);
            const double readerSeconds = readers.nsecsElapsed() / 1e9;
            pipelineTotal += seconds;
            readersTotal += readerSeconds;
            std::printf("%-10s %7lld %9.2f %10.0f %10.2f %10.0f%%\n", kind.name, qlonglong(kind.files.size()),
                        seconds, kind.files.size() / seconds, readerSeconds,
                        100.0 * std::max(0.0, seconds - readerSeconds) / seconds);
        }
        std::printf("%-10s %7d %9.2f %10.0f %10.2f %10.0f%%\n", "all", total, pipelineTotal,
                    total / pipelineTotal, readersTotal,
                    100.0 * std::max(0.0, pipelineTotal - readersTotal) / pipelineTotal);
        std::printf("listed: %lld records\n", qlonglong(data->mediaList(1, 1).size()));
        std::printf("longest GUI-thread stall during the imports: %lld ms (the thread ran %.1f ms of it)\n",
                    worstStallMs, worstStallCpuMs);
    }

    // 2. The database part alone: the scan thread's one-record batches.
    freshDataFolder();
    double ourInsert = 0;
    {
        ZEPDB db;
        db.open();
        db.createTables();
        QList<LocalMediaInfo *> records;
        for (const Kind &kind : kinds)
            for (const QString &path : kind.files) {
                auto *r = new LocalMediaInfo(kind.type);
                r->m_path = path;
                r->m_lastModified = QDateTime::currentDateTimeUtc();
                records.append(r);
            }
        const std::atomic<bool> stop{false};
        QElapsedTimer clock;
        clock.start();
        for (LocalMediaInfo *r : records) {
            QList<MediaInfo *> added, modified, unchanged;
            db.importMedia({r}, added, modified, unchanged, &stop);
        }
        ourInsert = clock.nsecsElapsed() / 1e9;
        qDeleteAll(records);
        db.close();
    }

    // 3. The bare loops and the library alone.
    const QString bareFile = QDir::tempPath() + QStringLiteral("/velto-bare-%1.db").arg(::getpid());
    const double barePerRow = bareInsert(bareFile, total, true, false);
    const double barePerRowWal = bareInsert(bareFile, total, true, true);
    const double bareOne = bareInsert(bareFile, total, false, false);
    QFile::remove(bareFile);
    QFile::remove(bareFile + QStringLiteral("-wal"));
    QFile::remove(bareFile + QStringLiteral("-shm"));
    double library = 0;
    for (const Kind &kind : kinds)
        library += mediaInfoOnly(kind);

    std::printf("\n%d rows through the database\n", total);
    std::printf("  importMedia, one record per batch (WAL, synchronous=NORMAL): %7.2f s\n", ourInsert);
    std::printf("  bare loop, commit per row (default journal):                 %7.2f s\n", barePerRow);
    std::printf("  bare loop, commit per row (WAL, synchronous=NORMAL):         %7.2f s\n", barePerRowWal);
    std::printf("  bare loop, one commit for all:                               %7.2f s\n", bareOne);
    std::printf("MediaInfo library opening the same files:                      %7.2f s\n", library);
    const double budget = 1.5 * (barePerRow + library);
    std::printf(
        "\npipeline %.2f s against the goal 1.5 x (bare per-row %.2f s + library %.2f s) = %.2f s: %s\n",
        pipelineTotal, barePerRow, library, budget, pipelineTotal <= budget ? "met" : "missed");
    const double budgetWal = 1.5 * (barePerRowWal + library);
    std::printf("  with the bare loop in WAL mode: 1.5 x (%.2f s + %.2f s) = %.2f s: %s\n", barePerRowWal,
                library, budgetWal, pipelineTotal <= budgetWal ? "met" : "missed");
    std::printf("GUI thread never blocked over 16 ms: %s (%lld ms)\n", worstStallMs <= 16 ? "met" : "missed",
                worstStallMs);

    // 4. The media server's scan of the same folder.
    if (!privateNetwork) {
        std::printf("\nminidlna: no private network namespace here; its scan is left out\n");
        return 0;
    }
    qlonglong indexed = 0;
    bool reniced = false;
    const double server = minidlnaScan(dir, indexed, reniced);
    if (server <= 0) {
        std::printf("\nminidlna: the scan could not be run or did not finish\n");
        return 1;
    }
    std::printf("\nminidlnad -R, full scan of the same folder: %.2f s (%lld files in files.db; scanner %s)\n",
                server, indexed, reniced ? "at the benchmark's priority" : "at its own priority");
    std::printf("import %.2f s / minidlna %.2f s = %.2f (goal at most 1.0): %s\n", pipelineTotal, server,
                pipelineTotal / server, pipelineTotal <= server ? "met" : "missed");
    return 0;
}
