// The media readers on files made at test time: display width, play times,
// tags and EXIF orientation, also from threads other than the GUI thread.
#include "metadatareaders.h"

#include "librarytestenv.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <future>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace librarytest;

class ReadersTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { dir = new QTemporaryDir; }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
    static QString file(const QString &name) { return dir->filePath(name); }

    static QTemporaryDir *dir;
};
QTemporaryDir *ReadersTest::dir = nullptr;

TEST_F(ReadersTest, VideoSizeIsTheDisplayedOne)
{
    const QString wide = file(QStringLiteral("wide.mp4"));
    ASSERT_TRUE(makeVideo(wide, QStringLiteral("720x576"), QStringLiteral("16/9"), QStringLiteral("2")));
    int width = -1, height = -1;
    ASSERT_TRUE(readVideoSize(wide, width, height));
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 576);

    // No video stream: no aspect ratio to read.
    const QString song = file(QStringLiteral("song.mp3"));
    ASSERT_TRUE(makeMp3(song, QStringLiteral("1")));
    EXPECT_FALSE(readVideoSize(song, width, height));

    // A file that does not open leaves the values alone.
    width = height = 7;
    EXPECT_FALSE(readVideoSize(file(QStringLiteral("missing.mp4")), width, height));
    EXPECT_EQ(width, 7);
    EXPECT_EQ(height, 7);

    const QString picture = file(QStringLiteral("p.jpg"));
    ASSERT_TRUE(makePicture(picture, 40, 30));
    ASSERT_TRUE(readImageSize(picture, width, height));
    EXPECT_EQ(width, 40);
    EXPECT_EQ(height, 30);
    ASSERT_TRUE(readPlayerImageSize(picture, width, height));
    EXPECT_EQ(width, 40);
}

TEST_F(ReadersTest, NumberedPhotosAreSinglePictures)
{
    // Camera folders name their photos in sequence, often a hundred and
    // more; each of them is one picture all the same.
    QDir(dir->path()).mkdir(QStringLiteral("camera"));
    const QString first = file(QStringLiteral("camera/DSC0001.jpg"));
    ASSERT_TRUE(makePicture(first, 40, 30));
    const int count = 100;
    for (int n = 2; n <= count; ++n)
        ASSERT_TRUE(QFile::copy(first, file(QStringLiteral("camera/DSC%1.jpg").arg(n, 4, 10, QLatin1Char('0')))));
    for (int n : {1, 50, count}) {
        int width = 0, height = 0;
        EXPECT_TRUE(readImageSize(file(QStringLiteral("camera/DSC%1.jpg").arg(n, 4, 10, QLatin1Char('0'))), width,
                                  height))
            << n;
        EXPECT_EQ(width, 40) << n;
        EXPECT_EQ(height, 30) << n;
    }
}

TEST_F(ReadersTest, PlayTimesInWholeSeconds)
{
    const QString shortWav = file(QStringLiteral("short.wav"));
    ASSERT_TRUE(makeWav(shortWav, 999));
    const QString clip = file(QStringLiteral("clip.mp4"));
    ASSERT_TRUE(makeVideo(clip, QStringLiteral("320x240"), QStringLiteral("4/3"), QStringLiteral("2.5")));
    // Matroska states its durations with a fraction after the milliseconds.
    const QString shortMkv = file(QStringLiteral("short.mkv"));
    ASSERT_TRUE(makeVideo(shortMkv, QStringLiteral("320x240"), QStringLiteral("4/3"), QStringLiteral("0.9")));
    const QString longMkv = file(QStringLiteral("long.mkv"));
    ASSERT_TRUE(makeVideo(longMkv, QStringLiteral("320x240"), QStringLiteral("4/3"), QStringLiteral("3.2")));

    struct Row {
        QString path;
        bool (*reader)(const QString &, int &);
        bool ok;
        int seconds;
    };
    const Row rows[] = {
        {shortWav, readAudioDuration, true, 0},
        {shortWav, readPlayerMusicDuration, true, 0},
        {shortWav, readVideoDuration, false, 0},
        {clip, readVideoDuration, true, 2},
        {clip, readPlayerVideoDuration, true, 2},
        {shortMkv, readVideoDuration, true, 0},
        {longMkv, readVideoDuration, true, 3},
        {longMkv, readPlayerVideoDuration, true, 3},
        {file(QStringLiteral("missing.mp3")), readPlayerMusicDuration, false, 0},
        {file(QStringLiteral("missing.mp3")), readAudioDuration, false, 0},
    };
    for (const Row &row : rows) {
        int seconds = -1;
        const bool ok = row.reader(row.path, seconds);
        EXPECT_EQ(ok, row.ok) << row.path.toStdString();
        if (row.ok || row.reader == readPlayerMusicDuration) {
            EXPECT_EQ(seconds, row.seconds) << row.path.toStdString();
        }
    }
}

TEST_F(ReadersTest, TitleAndAlbum)
{
    const QString tagged = file(QStringLiteral("tagged.mp3"));
    ASSERT_TRUE(makeMp3(tagged, QStringLiteral("1"), QStringLiteral("Tëst Song"), QStringLiteral("An Album")));
    const QString titled = file(QStringLiteral("titled.mp3"));
    ASSERT_TRUE(makeMp3(titled, QStringLiteral("1"), QStringLiteral("Only a title")));
    const QString bare = file(QStringLiteral("bare.mp3"));
    ASSERT_TRUE(makeMp3(bare, QStringLiteral("1")));

    struct Row {
        QString path;
        QString title, album;
    };
    const Row rows[] = {
        {tagged, QStringLiteral("Tëst Song"), QStringLiteral("An Album")},
        {titled, QStringLiteral("Only a title"), QStringLiteral("Unknown album")},
        {bare, QStringLiteral("caller's"), QStringLiteral("Unknown album")},
        {file(QStringLiteral("missing.mp3")), QStringLiteral("caller's"), QStringLiteral("as before")},
    };
    for (const Row &row : rows) {
        QString title = QStringLiteral("caller's");
        QString album = QStringLiteral("as before");
        readMusicTitleAlbum(row.path, title, album);
        EXPECT_EQ(title, row.title) << row.path.toStdString();
        EXPECT_EQ(album, row.album) << row.path.toStdString();
    }
}

TEST_F(ReadersTest, OrientationOfEveryCode)
{
    const QString base = file(QStringLiteral("base.jpg"));
    ASSERT_TRUE(makePicture(base, 8, 6));
    QList<OrientationJob> jobs;
    for (int code = 1; code <= 8; ++code) {
        // Both byte orders of the EXIF block.
        for (bool little : {false, true}) {
            jobs.append({file(QStringLiteral("o%1%2.jpg").arg(code).arg(little ? "ii" : "mm")), code, little});
            ASSERT_TRUE(QFile::copy(base, jobs.last().path));
        }
    }
    ASSERT_TRUE(setOrientations(jobs));
    for (const OrientationJob &job : jobs)
        EXPECT_EQ(readPhotoOrientation(job.path), job.orientation) << job.path.toStdString();
    const QString plain = file(QStringLiteral("plain.jpg"));
    ASSERT_TRUE(makePicture(plain, 8, 6));
    const QString png = file(QStringLiteral("turned.png"));
    ASSERT_TRUE(makePicture(png, 8, 6));
    setOrientation(png, 6);  // PNG carries no metadata this reader knows
    EXPECT_EQ(readPhotoOrientation(plain), 0);
    EXPECT_EQ(readPhotoOrientation(png), 0);
    EXPECT_EQ(readPhotoOrientation(file(QStringLiteral("missing.jpg"))), 0);
    EXPECT_EQ(readPhotoOrientation(QString()), 0);
    // The imaging layer takes paths of fewer than 260 characters.
    EXPECT_EQ(readPhotoOrientation(QStringLiteral("/") + QString(300, QLatin1Char('a')) + QStringLiteral(".jpg")), 0);
}

// What every reader gives for a path, values it leaves alone included.
QString everyReader(const QString &path)
{
    QStringList seen;
    int width = 7, height = 7, seconds = 7;
    seen << QStringLiteral("video size %1 %2x%3").arg(readVideoSize(path, width, height)).arg(width).arg(height);
    width = height = 7;
    seen << QStringLiteral("image size %1 %2x%3").arg(readImageSize(path, width, height)).arg(width).arg(height);
    width = height = 7;
    seen << QStringLiteral("player size %1 %2x%3").arg(readPlayerImageSize(path, width, height)).arg(width).arg(height);
    seen << QStringLiteral("video time %1").arg(readVideoDuration(path, seconds));
    seen << QStringLiteral("audio time %1").arg(readAudioDuration(path, seconds));
    seconds = 7;
    seen << QStringLiteral("player video %1 %2").arg(readPlayerVideoDuration(path, seconds)).arg(seconds);
    seconds = 7;
    seen << QStringLiteral("player music %1 %2").arg(readPlayerMusicDuration(path, seconds)).arg(seconds);
    QString title = QStringLiteral("t"), album = QStringLiteral("a");
    readMusicTitleAlbum(path, title, album);
    seen << title << album;
    seen << QStringLiteral("orientation %1").arg(readPhotoOrientation(path));
    ImagePropertyRecord record;
    seen << QStringLiteral("properties %1").arg(readImageProperties(path, record));
    return seen.join(QStringLiteral(" | "));
}

TEST_F(ReadersTest, OnlyRegularFilesAreOpened)
{
    // A FIFO, a socket and links under media names: to the FIFO, to a device,
    // and to a real photo and song.
    QDir(dir->path()).mkdir(QStringLiteral("special"));
    const auto at = [](const char *name) { return file(QStringLiteral("special/") + QLatin1String(name)); };
    ASSERT_TRUE(makePicture(at("real.jpg"), 40, 30));
    ASSERT_TRUE(setOrientation(at("real.jpg"), 6));
    ASSERT_TRUE(makeMp3(at("real.mp3"), QStringLiteral("2"), QStringLiteral("Title"), QStringLiteral("Album")));
    const QString fifo = at("x.jpg");
    ASSERT_TRUE(makeFifo(fifo));
    ASSERT_TRUE(makeSocketFile(at("socket.mp3")));
    ASSERT_TRUE(QFile::link(fifo, at("fifo.mp4")));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), at("zero.mp4")));
    ASSERT_TRUE(QFile::link(at("real.jpg"), at("photo.jpg")));
    ASSERT_TRUE(QFile::link(at("real.mp3"), at("song.mp3")));

    // Each reader treats them as files that do not open.
    const QString closed = everyReader(at("missing.jpg"));
    ASSERT_NE(everyReader(at("real.jpg")).toStdString(), closed.toStdString());
    ASSERT_NE(everyReader(at("real.mp3")).toStdString(), closed.toStdString());
    for (const char *name : {"x.jpg", "fifo.mp4", "socket.mp3", "zero.mp4", "photo.jpg", "song.mp3"}) {
        std::promise<QString> read;
        std::future<QString> result = read.get_future();
        std::thread reader([&] { read.set_value(everyReader(at(name))); });
        const bool byItself = result.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        {
            std::optional<FifoReleaser> release;
            if (!byItself)
                release.emplace(QStringList{fifo});
            result.wait();
        }
        reader.join();
        EXPECT_TRUE(byItself) << name << ": a reader waits in opening it";
        EXPECT_EQ(result.get().toStdString(), closed.toStdString()) << name;
    }
}

TEST_F(ReadersTest, ReadersRunOnAnyThread)
{
    const QString clip = file(QStringLiteral("threads.mp4"));
    ASSERT_TRUE(makeVideo(clip, QStringLiteral("720x576"), QStringLiteral("16/9"), QStringLiteral("2")));
    const QString photo = file(QStringLiteral("threads.jpg"));
    ASSERT_TRUE(makePicture(photo, 40, 30));
    ASSERT_TRUE(setOrientation(photo, 6));
    std::vector<std::thread> threads;
    std::vector<int> results(8, 0);
    for (size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back([&, i] {
            int width = 0, height = 0, seconds = 0;
            bool ok = readVideoSize(clip, width, height) && width == 1024;
            ok = readPlayerVideoDuration(clip, seconds) && seconds == 2 && ok;
            ok = readPhotoOrientation(photo) == 6 && ok;
            ok = readImageSize(photo, width, height) && width == 40 && ok;
            results[i] = ok ? 1 : 0;
        });
    }
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(std::count(results.begin(), results.end(), 1), int(results.size()));
}

} // namespace
