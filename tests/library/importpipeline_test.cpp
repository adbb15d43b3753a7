// The import pipeline on a folder made at test time: what is listed, in which
// order and with which facts, what is skipped, the warning for large text
// files, a re-import, and new imports while a scan is running.
#include "appmodule.h"
#include "datamanager.h"
#include "localdatamanager.h"
#include "mediainfo.h"
#include "metadatareaders.h"
#include "scanimportthread.h"
#include "uistringtable.h"
#include "utilities.h"
#include "zepdb.h"

#include "librarytestenv.h"
#include "shelltestenv.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace
{

using namespace librarytest;

// Runs the calling thread's event loop until the condition holds or ms milliseconds have passed,
// and tells whether it holds. Queued signals are delivered meanwhile, which is how the counters of
// the fixture change while a test waits.
bool waitUntil(const std::function<bool()> &condition, int ms)
{
    // The event loop sleeps between events; the condition is looked at every
    // few milliseconds.
    if (condition())
        return true;
    // Reached only if the condition did not hold at once, so a wait that is already met handles no
    // events.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    // The loop is the receiver, so a timeout still pending when the wait ends early is dropped
    // with the loop.
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    poll.start(5);
    loop.exec();
    // Both the poll and the timeout end the loop the same way, so the condition is asked once more
    // to tell them apart.
    return condition();
}

// Gives each test a fresh AppModule on an empty data folder, while the media files, slow to make,
// are built once and shared by the tests of the suite. Tests must therefore leave the shared
// folder as they found it. The signals of the import are recorded in counters and lists that the
// tests compare with the data manager's own lists.
class ImportTest : public ::testing::Test
{
protected:
    // Runs once before the first test. The application object comes first, since the string table
    // and the picture helpers are used after it.
    static void SetUpTestSuite()
    {
        shelltest::app();
        loadStringTable(QStringLiteral("AppRes.xml"), shelltest::programFolder());
        folder = new QTemporaryDir;
        makeFolder(folder->path());
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }

    // The order matters: the old data folder goes before the AppModule is made, so that each test
    // starts with an empty table and can count its rows exactly.
    void SetUp() override
    {
        QDir(appDataFolder()).removeRecursively();
        hub = std::make_unique<AppModule>();
        ASSERT_NE(hub->database(), nullptr);
        ASSERT_TRUE(hub->init());
        // The data manager is reached through the hub, so this pointer must not be used once the
        // hub is reset.
        data = hub->dataManager();
        ScanImportThread *scan = data->localDataManager()->scanThread();
        // Queued to this thread, so a finished scan is seen after its records.
        QObject::connect(scan, &ScanImportThread::scanStart, &context, [this] { ++started; });
        QObject::connect(scan, &ScanImportThread::scanFinished, &context, [this] { ++finished; });
        // The position here is the record's index in the list of all media. The signal connected
        // below gives its index in the list of its own kind.
        QObject::connect(data, &DataManager::mediaAddedForAllList, &context,
                         [this](MediaInfo *record, int position) {
                             all.append({record, position});
                         });
        QObject::connect(data, &DataManager::mediaAdded, &context, [this](MediaInfo *record, int position) {
            kinds.append({record, position});
        });
    }
    // Ends the import before the counters, lists and context object go, since the connected
    // lambdas write to them.
    void TearDown() override { hub.reset(); }

    static QString file(const QString &name) { return folder->path() + QLatin1Char('/') + name; }

    // Starts an import and waits until the given number of further scans has finished. False means
    // that the time ran out, not that a file was refused: skipped files do not show in the result.
    bool importAndWait(const QStringList &paths, int scans = 1, int ms = 60000)
    {
        // Taken before the import starts and relative to the scans so far, so that a second import
        // in the same test does not count the first one's end.
        const int target = finished + scans;
        data->onScanImportFiles(paths);
        return waitUntil([&] { return finished >= target; }, ms);
    }

    // Names without folders, in the order of the data manager's list, so that a failed comparison
    // stays readable.
    QStringList listedNames() const
    {
        QStringList names;
        for (MediaInfo *record : data->mediaList(LocalMediaSource, AllMedia))
            names << QFileInfo(record->path()).fileName();
        return names;
    }

    // Builds the shared files. The fatal checks leave only this function, and they need it to
    // return void.
    static void makeFolder(const QString &dir)
    {
        const auto path = [&](const char *name) { return dir + QLatin1Char('/') + QString::fromUtf8(name); };
        ASSERT_TRUE(makePicture(path("plain.jpg"), 64, 48));
        // 400x300 with orientation 6 should be listed as 300x400, which shows whether the sides
        // were swapped.
        ASSERT_TRUE(makePicture(path("turned.jpg"), 400, 300));
        ASSERT_TRUE(setOrientation(path("turned.jpg"), 6));
        // Differs from the next file only in case, and in width so that the two records can be
        // told apart. This needs a file system that respects case.
        ASSERT_TRUE(makePicture(path("a.jpg"), 20, 10));
        ASSERT_TRUE(makePicture(path("A.jpg"), 30, 10));
        // A backslash is an ordinary character in a file name here, so an import that turned it
        // into a slash would look for a file that does not exist.
        ASSERT_TRUE(QFile::copy(path("plain.jpg"), path("back\\slash.jpg")));
        ASSERT_TRUE(QFile::copy(path("plain.jpg"), path("fötö café.jpg")));
        ASSERT_TRUE(makeVideo(path("clip.mp4"), QStringLiteral("640x360"), QStringLiteral("16/9"),
                              QStringLiteral("2")));
        ASSERT_TRUE(QFile::copy(path("clip.mp4"), path("clip2.mp4")));
        ASSERT_TRUE(writeBytes(path("silent.mp4"), 4096)); // no play time to be read
        ASSERT_TRUE(makeMp3(path("SONG.MP3"), QStringLiteral("1.5")));
        ASSERT_TRUE(writeBytes(path("report.pdf"), 2048));
        // Exactly at the limit and still imported. The next file is one byte larger and is
        // refused, and its name holds markup to show whether the warning displays it literally.
        ASSERT_TRUE(writeBytes(path("exact.txt"), ScanImportThread::kTextLimit));
        ASSERT_TRUE(writeBytes(path("<b>big.txt"), ScanImportThread::kTextLimit + 1));
        for (const char *ignored : {"movie.wmv", "movie.avi", "noext"})
            ASSERT_TRUE(writeBytes(path(ignored), 100));
        // Songs whose large covers take the MediaInfo library a tenth of a
        // second or more: files the readers finish last.
        ASSERT_TRUE(makeNoisyJpeg(path("cover.jpg"), 2000, 2000));
        ASSERT_TRUE(makeCoveredMp3(path("slow1.mp3"), QStringLiteral("1"), path("cover.jpg")));
        ASSERT_TRUE(QFile::copy(path("slow1.mp3"), path("slow2.mp3")));
        QDir().mkpath(dir + QStringLiteral("/many"));
        // Names are padded to three digits, p000.jpg to p149.jpg, so that they sort the way they
        // count.
        for (int i = 0; i < 150; ++i)
            ASSERT_TRUE(QFile::copy(path("plain.jpg"),
                                    dir + QStringLiteral("/many/p%1.jpg").arg(i, 3, 10, QLatin1Char('0'))));
    }

    static QTemporaryDir *folder;
    // Owns everything the test imports into. Tests may reset it early to end the import's threads
    // before their own locals go.
    std::unique_ptr<AppModule> hub;
    DataManager *data = nullptr;
    // Receiver of the connections. It lives in the test's thread, so signals from the scan thread
    // arrive through this thread's event loop and the counters need no lock.
    QObject context;
    int started = 0;
    int finished = 0;
    // Each mediaAddedForAllList signal in order of arrival, as the record and its announced
    // position.
    QList<QPair<MediaInfo *, int>> all;
    // The same for mediaAdded, with positions counted within the record's kind.
    QList<QPair<MediaInfo *, int>> kinds;
};
QTemporaryDir *ImportTest::folder = nullptr;

// Of 15 files asked for, 10 are listed. The two movies of other formats, the file without an
// extension, the video without play time and the text file over the limit are left out, and the
// rest keep their order.
TEST_F(ImportTest, AFolderIsListedInOrderWithItsFacts)
{
    const QStringList request = {
        file("plain.jpg"), file("movie.wmv"),  file("clip.mp4"),        file("noext"),
        file("SONG.MP3"),  file("turned.jpg"), file("silent.mp4"),      file("report.pdf"),
        file("exact.txt"), file("<b>big.txt"), file("back\\slash.jpg"), file("fötö café.jpg"),
        file("a.jpg"),     file("A.jpg"),      file("movie.avi"),
    };

    // The warning of the large text file, closed as soon as it shows.
    QString warning;
    // Starts with a value other than the expected one, so the check further down also fails if no
    // box was ever seen.
    Qt::TextFormat format = Qt::AutoText;
    QTimer closer;
    // The timer also fires inside the event loop of a modal box, where nobody would press the
    // button and the import would wait. It keeps running for the second import below, which asks
    // for the large file again.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (box && box->isVisible()) {
                warning = box->text();
                format = box->textFormat();
                box->done(QMessageBox::Ok);
            }
        }
    });
    closer.start(20);

    ASSERT_TRUE(importAndWait(request));
    const QStringList expected = {"plain.jpg", "clip.mp4",        "SONG.MP3",      "turned.jpg", "report.pdf",
                                  "exact.txt", "back\\slash.jpg", "fötö café.jpg", "a.jpg",      "A.jpg"};
    EXPECT_EQ(listedNames(), expected);

    // The signals: every record at the end of the all list and of its kind's.
    ASSERT_EQ(all.size(), expected.size());
    ASSERT_EQ(kinds.size(), expected.size());
    QMap<int, int> perKind;
    for (int i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].second, i);
        EXPECT_EQ(kinds[i].first, all[i].first);
        // A missing key starts at 0, so this counts up separately per kind. plain.jpg, clip.mp4
        // and SONG.MP3 are each expected at 0 and turned.jpg, the second photo, at 1.
        EXPECT_EQ(kinds[i].second, perKind[all[i].first->type()]++);
    }
    EXPECT_EQ(data->mediaList(LocalMediaSource, PhotoMedia).size(), 6);
    EXPECT_EQ(data->mediaList(LocalMediaSource, VideoMedia).size(), 1);
    EXPECT_EQ(data->mediaList(LocalMediaSource, MusicMedia).size(), 1);
    EXPECT_EQ(data->mediaList(LocalMediaSource, DocumentMedia).size(), 2);
    // Kinds without records, and below a source other than the local one, give an empty list
    // rather than the list of everything.
    for (int kind : {0, 6})
        EXPECT_TRUE(data->mediaList(LocalMediaSource, kind).isEmpty());
    EXPECT_TRUE(data->mediaList(2, AllMedia).isEmpty());

    // The facts of the records.
    const QList<MediaInfo *> listed = data->mediaList(LocalMediaSource, AllMedia);
    // The cast is unchecked and relies on the local source holding LocalMediaInfo records. The
    // indexes follow the expected list above, not the request, which also has the skipped files.
    const auto at = [&](int i) { return static_cast<LocalMediaInfo *>(listed.at(i)); };
    EXPECT_EQ(at(0)->path(), file("plain.jpg")); // separators kept as they are
    EXPECT_EQ(at(0)->width(), 64);
    EXPECT_EQ(at(0)->height(), 48);
    EXPECT_GT(at(0)->m_id, 0);
    EXPECT_EQ(at(0)->size(), QFileInfo(file("plain.jpg")).size());
    EXPECT_EQ(at(0)->lastModified(), QFileInfo(file("plain.jpg")).lastModified().toUTC());
    EXPECT_EQ(at(0)->typeName(), QStringLiteral("JPEG image"));
    EXPECT_EQ(at(1)->width(), 640);
    EXPECT_EQ(at(1)->height(), 360);
    EXPECT_EQ(at(1)->m_duration, 2);
    // The song was made 1.5 seconds long, and the record holds whole seconds, rounded down.
    EXPECT_EQ(at(2)->m_duration, 1);
    EXPECT_EQ(at(2)->type(), MusicMedia);
    EXPECT_EQ(at(3)->orientation(), 6); // turned: its sides swap
    EXPECT_EQ(at(3)->width(), 300);
    EXPECT_EQ(at(3)->height(), 400);
    // Icons have no comparison of their own, so both sides are compared as images.
    EXPECT_EQ(at(4)->icon().pixmap(64).toImage(),
              QPixmap(QStringLiteral(":/PC_Project/images/PC_Project/PDF.PNG")).toImage());
    // A text file is listed without an icon, unlike the PDF before it.
    EXPECT_TRUE(at(5)->icon().isNull());
    EXPECT_EQ(at(6)->path(), file("back\\slash.jpg"));
    EXPECT_EQ(at(7)->path(), file("fötö café.jpg"));
    EXPECT_EQ(at(8)->width(), 20); // a.jpg and A.jpg: two files, two rows
    EXPECT_EQ(at(9)->width(), 30);
    EXPECT_NE(at(8)->m_id, at(9)->m_id);
    // Reads the database file itself rather than the lists in memory, so it shows that the records
    // were really stored.
    EXPECT_EQ(sqlite(hub->database()->databasePath(), QStringLiteral("SELECT count(*) FROM MediaClip")),
              QStringLiteral("10"));

    // The warning names the file as plain text.
    EXPECT_EQ(format, Qt::PlainText);
    // The quotes and the tag must come through unchanged. With the plain text format checked
    // above, the user sees the name as it is on disk.
    EXPECT_TRUE(warning.contains(QStringLiteral("\"<b>big.txt\""))) << warning.toStdString();

    // The same files again: nothing new is listed.
    ASSERT_TRUE(importAndWait(request));
    EXPECT_EQ(listedNames(), expected);
    // No signal came for the repeated files either. The scan still has to report its end, or the
    // wait above would time out.
    EXPECT_EQ(all.size(), expected.size());
}

// The facts of a record as the full readers give them for its file, and the
// name of each file they would not import.
QString fullReadersRecord(const QString &path, int type)
{
    const QFileInfo info(path);
    // Documents and songs keep the 1x1 and orientation 0, which is also what their records are
    // expected to hold.
    int width = 1, height = 1, seconds = 0, orientation = 0;
    if (type == PhotoMedia) {
        readImageSize(path, width, height);
        orientation = readPhotoOrientation(path);
        // Orientations 5 to 8 include a quarter turn, so width and height trade places. The 90x30
        // picture with orientation 5 becomes 30x90.
        if (orientation >= 5 && orientation <= 8)
            std::swap(width, height);
    } else if (type == VideoMedia) {
        readVideoSize(path, width, height);
        readPlayerVideoDuration(path, seconds);
        // A video needs a play time and both sides. One value of 0 is enough to leave it out.
        if (seconds == 0 || width == 0 || height == 0)
            return QStringLiteral("not imported: ") + info.fileName();
    } else if (type == MusicMedia) {
        readPlayerMusicDuration(path, seconds);
        // The time is in whole seconds, so a song of half a second counts as 0 and is left out.
        if (seconds == 0)
            return QStringLiteral("not imported: ") + info.fileName();
    } else if (documentKind(path) == 4 && info.size() > ScanImportThread::kTextLimit) {
        // Kind 4 is the one the size limit applies to. A file of exactly the limit passes.
        return QStringLiteral("not imported: ") + info.fileName();
    }
    const char *icons[] = {"WORD", "EXCEL", "PPT", "PDF"};
    // Kinds 0 to 3 index the icon names above. Kind 4 has no entry there, so the index must be
    // guarded by the check below.
    const int kind = documentKind(path);
    const QString icon =
        type == DocumentMedia && kind < 4 ? QLatin1String(icons[kind]) : QStringLiteral("none");
    // Must stay the same text as in listedRecord(), as the two strings are compared whole. Qt
    // reads %10 as marker ten, not as %1 and a zero, and the last three values are filled in
    // together.
    return QStringLiteral("%1: type %2, %3x%4, orientation %5, %6 s, %7 bytes, %8, %9, icon %10")
        .arg(info.fileName())
        .arg(type)
        .arg(width)
        .arg(height)
        .arg(orientation)
        .arg(seconds)
        .arg(info.size())
        .arg(info.lastModified().toUTC().toString(Qt::ISODateWithMs),
             QMimeDatabase().mimeTypeForFile(path).comment(), icon);
}

// Describes a listed record in the same words as fullReadersRecord() describes its file, so that a
// failed comparison shows which fact differs.
QString listedRecord(const LocalMediaInfo &record)
{
    QString icon = QStringLiteral("none");
    // The record keeps only the picture, so its icon is named by comparing it with each known one.
    for (const char *name : {"WORD", "EXCEL", "PPT", "PDF"}) {
        const QPixmap known(QStringLiteral(":/PC_Project/images/PC_Project/%1.PNG").arg(QLatin1String(name)));
        if (!record.icon().isNull() && record.icon().pixmap(64).toImage() == known.toImage())
            icon = QLatin1String(name);
    }
    // An icon that matches none of the four gets a name of its own. Left as "none" it would pass
    // for a record without an icon.
    if (!record.icon().isNull() && icon == QLatin1String("none"))
        icon = QStringLiteral("unknown");
    // The time is printed without a conversion to UTC, unlike on the other side, so a record that
    // held local time would show up as a difference.
    return QStringLiteral("%1: type %2, %3x%4, orientation %5, %6 s, %7 bytes, %8, %9, icon %10")
        .arg(QFileInfo(record.path()).fileName())
        .arg(record.type())
        .arg(record.width())
        .arg(record.height())
        .arg(record.orientation())
        .arg(record.m_duration)
        .arg(record.size())
        .arg(record.lastModified().toString(Qt::ISODateWithMs), record.typeName(), icon);
}

// The expectation is computed from the files by the full readers before the import runs, instead
// of being written down by hand. Files are made with the ffmpeg and convert command line tools, so
// both must be installed.
TEST_F(ImportTest, TheRecordsHoldWhatTheFullReadersGive)
{
    // Files of every kind as writers leave them; the import reads some of
    // them in cheaper ways than the readers that the records' facts come from.
    QTemporaryDir kinds;
    const auto at = [&](const char *name) { return kinds.filePath(QLatin1String(name)); };
    // A null result from run() counts as failure and stops the test at the file that could not be
    // made.
    const auto ffmpeg = [](QStringList args) {
        return !run(QStringLiteral("ffmpeg"), QStringList{"-loglevel", "error", "-y"} + args).isNull();
    };
    const auto convert = [](QStringList args) { return !run(QStringLiteral("convert"), args).isNull(); };
    const QStringList gradient{"-size", "120x90", "gradient:red-blue"};
    ASSERT_TRUE(makePicture(at("plain.jpg"), 64, 48));
    ASSERT_TRUE(makePicture(at("turned.jpg"), 400, 300));
    ASSERT_TRUE(setOrientation(at("turned.jpg"), 6));
    ASSERT_TRUE(makePicture(at("mirrored.jpg"), 90, 30));
    ASSERT_TRUE(setOrientation(at("mirrored.jpg"), 5, true));
    ASSERT_TRUE(convert(gradient + QStringList{"-interlace", "JPEG", at("progressive.jpg")}));
    ASSERT_TRUE(convert(gradient + QStringList{at("screen.png")}));
    ASSERT_TRUE(convert(gradient + QStringList{at("anim.gif")}));
    ASSERT_TRUE(convert(gradient + QStringList{QStringLiteral("BMP3:") + at("icon.bmp")}));
    ASSERT_TRUE(writeBytes(at("noise.jpg"), 2048));
    ASSERT_TRUE(
        makeVideo(at("clip.mp4"), QStringLiteral("640x360"), QStringLiteral("16/9"), QStringLiteral("2")));
    ASSERT_TRUE(
        makeVideo(at("wide.mp4"), QStringLiteral("720x576"), QStringLiteral("16/9"), QStringLiteral("1.5")));
    ASSERT_TRUE(
        ffmpeg({"-i", at("clip.mp4"), "-c", "copy", "-metadata:s:v:0", "rotate=90", at("portrait.mp4")}));
    // A Matroska container under an mp4 name, for which the extension says nothing true about the
    // contents.
    ASSERT_TRUE(ffmpeg({"-i", at("clip.mp4"), "-c", "copy", "-f", "matroska", at("matroska.mp4")}));
    ASSERT_TRUE(writeBytes(at("silent.mp4"), 4096));
    ASSERT_TRUE(makeMp3(at("song.mp3"), QStringLiteral("2.5"), QStringLiteral("Title")));
    ASSERT_TRUE(makeNoisyJpeg(at("cover.jpg"), 300, 300));
    ASSERT_TRUE(makeCoveredMp3(at("covered.mp3"), QStringLiteral("3.2"), at("cover.jpg")));
    // The same kind of song and cover as the one before, but with an ID3v2.4 tag, whose frame
    // sizes are written differently.
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=d=2.2", "-i", at("cover.jpg"), "-map", "0", "-map", "1",
                        "-c:v", "copy", "-id3v2_version", "4", "-c:a", "libmp3lame", at("covered24.mp3")}));
    // A short silence before three seconds of noise, at a variable bit rate and without the Xing
    // header that would state the length. The full readers give 0 seconds for it, so it is
    // expected among the files left out.
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "anullsrc=d=0.3", "-f", "lavfi", "-i", "anoisesrc=d=3",
                        "-filter_complex", "[0][1]concat=n=2:v=0:a=1", "-c:a", "libmp3lame", "-q:a", "2",
                        "-write_xing", "0", at("vbrlate.mp3")}));
    // WAV data under an mp3 name. The full readers do get a play time from it, so it is expected
    // in the list.
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=d=2", "-f", "wav", at("wave.mp3")}));
    ASSERT_TRUE(makeMp3(at("short.mp3"), QStringLiteral("0.5")));
    ASSERT_TRUE(writeBytes(at("report.pdf"), 2048));
    ASSERT_TRUE(writeBytes(at("letter.docx"), 1024));
    ASSERT_TRUE(writeBytes(at("sheet.xls"), 512));
    ASSERT_TRUE(writeBytes(at("slides.pptx"), 512));
    ASSERT_TRUE(writeBytes(at("notes.txt"), 100));
    ASSERT_TRUE(writeBytes(at("CMakeLists.txt"), 100)); // a type name of its own
    ASSERT_TRUE(writeBytes(at("big.txt"), ScanImportThread::kTextLimit + 1));

    // The type is stated by hand because fullReadersRecord() picks its readers by it and does not
    // derive it from the name.
    const struct {
        const char *name;
        int type;
    } picked[] = {
        {"plain.jpg", PhotoMedia},         {"turned.jpg", PhotoMedia},     {"mirrored.jpg", PhotoMedia},
        {"progressive.jpg", PhotoMedia},   {"screen.png", PhotoMedia},     {"anim.gif", PhotoMedia},
        {"icon.bmp", PhotoMedia},          {"noise.jpg", PhotoMedia},      {"clip.mp4", VideoMedia},
        {"wide.mp4", VideoMedia},          {"portrait.mp4", VideoMedia},   {"matroska.mp4", VideoMedia},
        {"silent.mp4", VideoMedia},        {"song.mp3", MusicMedia},       {"covered.mp3", MusicMedia},
        {"covered24.mp3", MusicMedia},     {"vbrlate.mp3", MusicMedia},    {"wave.mp3", MusicMedia},
        {"short.mp3", MusicMedia},         {"report.pdf", DocumentMedia},  {"letter.docx", DocumentMedia},
        {"sheet.xls", DocumentMedia},      {"slides.pptx", DocumentMedia}, {"notes.txt", DocumentMedia},
        {"CMakeLists.txt", DocumentMedia}, {"big.txt", DocumentMedia},
    };
    QStringList request, expected, expectedRows, skipped;
    for (const auto &file : picked) {
        request << at(file.name);
        // A text that starts with "not imported" marks a file the import has to skip. Any other
        // text is the record it should list, so expected keeps the picked order without the gaps.
        const QString facts = fullReadersRecord(at(file.name), file.type);
        if (facts.startsWith(QLatin1String("not imported"))) {
            skipped << facts;
            continue;
        }
        expected << facts;
    }
    // The files the readers leave out (so the table has rows of both kinds).
    EXPECT_EQ(skipped, (QStringList{"not imported: silent.mp4", "not imported: vbrlate.mp3",
                                    "not imported: short.mp3", "not imported: big.txt"}));

    QTimer closer; // the warning of the large text file
    QObject::connect(&closer, &QTimer::timeout, [] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
                box->done(QMessageBox::Ok);
    });
    closer.start(20);
    ASSERT_TRUE(importAndWait(request));

    QStringList listed, rows;
    for (MediaInfo *record : data->mediaList(LocalMediaSource, AllMedia)) {
        const auto *local = static_cast<LocalMediaInfo *>(record);
        listed << listedRecord(*local);
        // Laid out like a row from sqlite, which puts a bar between columns. The orientation is
        // stored in the column reserved1.
        rows << QStringLiteral("%1|%2|%3|%4|%5|%6")
                    .arg(local->path())
                    .arg(local->type())
                    .arg(local->width())
                    .arg(local->height())
                    .arg(local->m_duration)
                    .arg(local->orientation());
    }
    // Compares order and facts in one step, as both lists follow the picked order.
    EXPECT_EQ(listed, expected);
    // What the table holds is what was listed.
    EXPECT_EQ(sqlite(hub->database()->databasePath(),
                     QStringLiteral(
                         "SELECT filePath, mediaType, width, height, vDuration, reserved1 FROM MediaClip "
                         "ORDER BY id"))
                  .split(QLatin1Char('\n')),
              rows);
}

// The expected list has 156 names: the slow song, 150 photos and five of the six files asked for
// later. The sixth, p000.jpg, was already part of the first request.
TEST_F(ImportTest, ImportsMadeWhileAScanRunsAreAllImportedInOrder)
{
    // The slow song first holds the first request while two more come, as
    // two quick picks or a drop on the window during an import do.
    QStringList first{file("slow1.mp3")};
    QStringList expected{"slow1.mp3"};
    for (int i = 0; i < 150; ++i) {
        const QString name = QStringLiteral("p%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
        first << file("many/") + name;
        expected << name;
    }
    const QStringList second = {file("a.jpg"), file("clip.mp4"), file("SONG.MP3")};
    const QStringList third = {file("plain.jpg"), file("many/p000.jpg"), file("slow2.mp3")};
    expected << "a.jpg"
             << "clip.mp4"
             << "SONG.MP3"
             << "plain.jpg"
             << "slow2.mp3";

    data->onScanImportFiles(first);
    // Makes sure that the scan is under way. Had it already ended, the next two requests would not
    // have to wait and the test would show nothing.
    ASSERT_TRUE(data->localDataManager()->scanThread()->isRunning());
    data->onScanImportFiles(second);
    data->onScanImportFiles(third);
    // Both halves are needed. The counters are also equal between the two scans, and the list can
    // be full before the last scan has reported its end.
    ASSERT_TRUE(
        waitUntil([&] { return listedNames().size() >= expected.size() && finished == started; }, 60000))
        << listedNames().size();
    // A file asked for again is listed once.
    EXPECT_EQ(listedNames(), expected);
    for (int i = 0; i < all.size(); ++i)
        EXPECT_EQ(all[i].second, i);
    // The requests that waited were scanned together, once the first had ended.
    waitUntil([] { return false; }, 100);
    // Three requests but two scans: one for the first request and one for the two that waited.
    EXPECT_EQ(started, 2);
    EXPECT_EQ(finished, 2);
}

TEST_F(ImportTest, TheListKeepsThePickedOrderWhenLaterFilesAreReadFirst)
{
    // Two slow songs, before and among quick photos: the readers finish the
    // photos first, the records still reach the list, the signals and the
    // table in the picked order.
    QStringList request{file("slow1.mp3")};
    QStringList expected{"slow1.mp3"};
    for (int i = 0; i < 150; ++i) {
        // Places the second slow song between p059.jpg and p060.jpg, with quick files on both
        // sides, so photos read early have to be held back in the middle of the list too.
        if (i == 60) {
            request << file("slow2.mp3");
            expected << QStringLiteral("slow2.mp3");
        }
        const QString name = QStringLiteral("p%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
        request << file("many/") + name;
        expected << name;
    }

    ASSERT_TRUE(importAndWait(request));
    EXPECT_EQ(listedNames(), expected);
    ASSERT_EQ(all.size(), expected.size());
    // Each signal has to name the next position at the end. A record inserted later at its proper
    // place would give the right list but fail here.
    for (int i = 0; i < all.size(); ++i)
        EXPECT_EQ(all[i].second, i);
    // One writer in the picked order: the row ids rise with it.
    EXPECT_EQ(
        sqlite(hub->database()->databasePath(), QStringLiteral("SELECT fileName FROM MediaClip ORDER BY id"))
            .split(QLatin1Char('\n')),
        expected);
}

// Only three of the eight paths are listed: the two real files and the link to one of them. The
// link is listed under its own name, next to the file it points to.
TEST_F(ImportTest, SpecialFilesUnderMediaNamesAreSkippedLinksToFilesAreNot)
{
    // A FIFO, a socket and links under media names among real files: the
    // FIFO would hold an import that opens it for good. A link to a real
    // file is imported as that file; links to the FIFO, a device and a
    // folder are not.
    QTemporaryDir special;
    const auto at = [&](const char *name) { return special.filePath(QLatin1String(name)); };
    const QString fifo = at("x.jpg");
    ASSERT_TRUE(makeFifo(fifo));
    ASSERT_TRUE(makeSocketFile(at("socket.mp3")));
    // Reaches the FIFO through a link, so looking at the path itself without following it would
    // not be enough to notice it.
    ASSERT_TRUE(QFile::link(fifo, at("fifo.mp4")));
    // This device never runs out of bytes, so a reader that waits for the end of the file would
    // not return.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), at("zero.jpg")));
    ASSERT_TRUE(QFile::link(file("plain.jpg"), at("link.jpg")));
    ASSERT_TRUE(QFile::link(special.path(), at("folder.mp4")));
    const QStringList request = {fifo,           file("plain.jpg"), at("fifo.mp4"),   at("socket.mp3"),
                                 at("zero.jpg"), at("link.jpg"),    at("folder.mp4"), file("SONG.MP3")};

    // A shorter limit than usual, as an import stuck on a special file would not end by itself
    // however long the test waited.
    const bool byItself = importAndWait(request, 1, 20000);
    // Filled only if the import is stuck. It lives until the end of the test, past the reset of
    // the hub, so it is still there while the import's threads are being ended.
    std::optional<FifoReleaser> release;
    if (!byItself) {
        release.emplace(QStringList{fifo});
        // Gives the released import time to finish, so that the checks below report the failure
        // instead of the test hanging in its teardown.
        waitUntil([&] { return finished >= 1; }, 60000);
    }
    EXPECT_TRUE(byItself) << "the import waits in opening a special file";
    // Joined into one string, so that a failure prints the whole list at once.
    EXPECT_EQ(listedNames().join(QLatin1Char(',')).toStdString(), "plain.jpg,link.jpg,SONG.MP3");
    hub.reset(); // the import's threads end with it
}

// Sets one of two imported videos back to having no play time, then checks that it is read again,
// taken out of the list and put back behind the other video.
TEST_F(ImportTest, AVideoWithoutPlayTimeIsReadAgainAndMovesToTheEnd)
{
    ASSERT_TRUE(importAndWait({file("clip.mp4"), file("clip2.mp4"), file("a.jpg")}));
    const QList<MediaInfo *> videos = data->mediaList(LocalMediaSource, VideoMedia);
    ASSERT_EQ(videos.size(), 2);
    auto *first = static_cast<LocalMediaInfo *>(videos[0]);
    // As if the play time had not been readable at import.
    first->m_duration = 0;
    // The stored row is changed along with the record, so that the values read at the end can only
    // come from a new write.
    ASSERT_TRUE(hub->database()->updateMediaInfo(first->m_id, 0, 1, 1));

    QList<MediaInfo *> removed;
    QObject::connect(data, &DataManager::mediaRemoved, &context,
                     [&](const QList<MediaInfo *> &records) { removed += records; });
    // Drops the signals of the import above, so that the next entry is the one for the video
    // coming back.
    kinds.clear();
    // Called directly, without a new scan, because the end of a scan is what sets off the second
    // reading.
    data->localDataManager()->onScanFinished();
    // The reading goes on after the call has returned, so the test waits for the record to be
    // announced again.
    ASSERT_TRUE(waitUntil([&] { return !kinds.isEmpty(); }, 30000));
    EXPECT_EQ(removed, QList<MediaInfo *>{first});
    ASSERT_EQ(kinds.size(), 1);
    // The same object comes back, not a new record, so pointers held elsewhere stay good across
    // the move.
    EXPECT_EQ(kinds[0].first, first);
    // Position 1 is the end of a list of two videos. The record had been at 0 before.
    EXPECT_EQ(kinds[0].second, 1);
    EXPECT_EQ(data->mediaList(LocalMediaSource, VideoMedia).last(), first);
    EXPECT_EQ(first->m_duration, 2);
    // The new values reach the table as well: the play time and both sides replace the 0, 1 and 1
    // written above.
    EXPECT_EQ(
        sqlite(
            hub->database()->databasePath(),
            QStringLiteral("SELECT vDuration, width, height FROM MediaClip WHERE id = %1").arg(first->m_id)),
        QStringLiteral("2|640|360"));
}

} // namespace
