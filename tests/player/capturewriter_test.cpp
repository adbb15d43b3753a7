// The capture writer: what it grabs, how it writes the PNG, its digest, the
// ten files it keeps, and a folder it cannot write to.
#include "capturewriter.h"
#include "utilities.h"

#include "shelltestenv.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>

#include <functional>

#include <unistd.h>

namespace
{

// A widget that paints four coloured quarters, so a grab of any part of it
// shows which part was taken.
class Quarters : public QWidget
{
public:
    Quarters() { resize(200, 120); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(0, 0, 100, 60, QColor(200, 30, 30));
        p.fillRect(100, 0, 100, 60, QColor(30, 200, 30));
        p.fillRect(0, 60, 100, 60, QColor(30, 30, 200));
        p.fillRect(100, 60, 100, 60, QColor(230, 230, 40));
    }
};

QImage page1080()
{
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    for (int y = 30; y < 1080; y += 26)
        p.drawText(40, y, QStringLiteral("Line %1 of a page of text that goes to the projector").arg(y));
    return image;
}

class CaptureWriterTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { shelltest::app(); }
    QString folder() const { return dir.path() + QStringLiteral("/captures/"); }
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(folder())); }
    QTemporaryDir dir;
};

TEST_F(CaptureWriterTest, GrabsTheVisibleAreaOfOurWidgetAsAnOpaquePng)
{
    Quarters widget; // never shown: the grab renders it, not the screen
    CaptureWriter writer(folder());
    struct Row {
        QRect area;
        QSize size;
        QColor topLeft;
    } rows[] = {
        {QRect(0, 0, -1, -1), QSize(200, 120), QColor(200, 30, 30)},
        {QRect(100, 60, 100, 60), QSize(100, 60), QColor(230, 230, 40)},
        {QRect(110, 10, 50, 20), QSize(50, 20), QColor(30, 200, 30)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.area.x());
        const CaptureWriter::Capture shot = writer.capture(&widget, row.area);
        ASSERT_FALSE(shot.path.isEmpty());
        EXPECT_TRUE(shot.path.startsWith(folder()));
        EXPECT_TRUE(shot.path.endsWith(QStringLiteral(".png")));
        EXPECT_EQ(shot.md5, fileMd5Hex(shot.path));
        EXPECT_EQ(shot.md5.size(), 32);
        QImageReader reader(shot.path);
        EXPECT_EQ(reader.format(), QByteArray("png"));
        const QImage back = reader.read();
        EXPECT_EQ(back.size(), row.size);
        EXPECT_FALSE(back.hasAlphaChannel());
        EXPECT_EQ(back.pixelColor(0, 0), row.topLeft);
    }
    EXPECT_EQ(writer.files().size(), 3);
}

TEST_F(CaptureWriterTest, PagesAreWrittenCompressedAndDecodeToTheSamePixels)
{
    // Quality 100 alone would store a 1080p page uncompressed (over 6 MB).
    const QImage page = page1080();
    QBuffer stored, written;
    stored.open(QIODevice::WriteOnly);
    written.open(QIODevice::WriteOnly);
    ASSERT_TRUE(CaptureWriter::encodePng(page, 0, &stored));
    ASSERT_TRUE(CaptureWriter::encodePng(page, CaptureWriter::kDefaultLevel, &written));
    EXPECT_GT(stored.size(), 6000000);
    EXPECT_LT(written.size(), stored.size() / 10);
    EXPECT_EQ(QImage::fromData(written.data(), "png").convertToFormat(QImage::Format_RGB32), page);

    CaptureWriter writer(folder());
    const CaptureWriter::Capture shot = writer.write(page);
    ASSERT_FALSE(shot.path.isEmpty());
    EXPECT_EQ(QFile(shot.path).size(), written.size());
    if (!QStandardPaths::findExecutable(QStringLiteral("pngcheck")).isEmpty()) {
        QProcess check;
        check.start(QStringLiteral("pngcheck"), {shot.path});
        ASSERT_TRUE(check.waitForFinished(30000));
        EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString();
    }
}

// What a grab leaves transparent goes to the projector as it would show on a
// page: laid on white, a half-covered pixel halfway between, never black.
TEST_F(CaptureWriterTest, TransparencyIsWrittenOnWhite)
{
    QImage image(30, 10, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            image.setPixel(x, y, qRgba(20, 40, 200, 255));
            image.setPixel(x + 10, y, qRgba(200, 0, 0, 128));
        }
    }
    const struct {
        const char *name;
        QPoint at;
        QColor expected;
    } rows[] = {
        {"opaque", {5, 5}, QColor(20, 40, 200)},
        {"half covered", {15, 5}, QColor(228, 127, 127)},
        {"transparent", {25, 5}, QColor(255, 255, 255)},
    };
    for (const QImage &source : {image, image.convertToFormat(QImage::Format_ARGB32_Premultiplied)}) {
        SCOPED_TRACE(source.format());
        QBuffer written;
        written.open(QIODevice::WriteOnly);
        ASSERT_TRUE(CaptureWriter::encodePng(source, CaptureWriter::kDefaultLevel, &written));
        const QImage back = QImage::fromData(written.data(), "png");
        EXPECT_FALSE(back.hasAlphaChannel());
        for (const auto &row : rows) {
            const QColor c = back.pixelColor(row.at);
            EXPECT_NEAR(c.red(), row.expected.red(), 1) << row.name;
            EXPECT_NEAR(c.green(), row.expected.green(), 1) << row.name;
            EXPECT_NEAR(c.blue(), row.expected.blue(), 1) << row.name;
        }
    }
}

TEST_F(CaptureWriterTest, KeepsTheTenNewestFiles)
{
    CaptureWriter writer(folder());
    QStringList made;
    for (int i = 0; i < 11; ++i) {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(QColor(i * 20, 100, 100));
        const CaptureWriter::Capture shot = writer.write(image);
        ASSERT_FALSE(shot.path.isEmpty()) << i;
        EXPECT_FALSE(made.contains(shot.path)) << "a name used twice";
        made << shot.path;
        EXPECT_LE(QDir(folder()).entryList(QDir::Files).size(), CaptureWriter::kKeep);
    }
    EXPECT_FALSE(QFile::exists(made.first()));
    EXPECT_EQ(writer.files(), made.mid(1));
    for (const QString &path : made.mid(1))
        EXPECT_TRUE(QFile::exists(path));
    writer.removeAll();
    EXPECT_TRUE(QDir(folder()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(writer.files().isEmpty());
}

TEST_F(CaptureWriterTest, TheLastPushStaysUntilTheNextPush)
{
    CaptureWriter writer(folder());
    int shade = 0;
    auto write = [&] {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(QColor(shade++ * 10, 80, 120));
        return writer.write(image).path;
    };
    const QString shown = write();
    ASSERT_FALSE(shown.isEmpty());
    writer.setLastPushed(shown);
    // Eleven newer captures of a page that did not change: the one shown
    // leaves the ten kept but stays on disk, the next oldest goes.
    QStringList later;
    for (int i = 0; i < 11; ++i)
        later << write();
    EXPECT_EQ(writer.files(), later.mid(1));
    EXPECT_TRUE(QFile::exists(shown));
    EXPECT_FALSE(QFile::exists(later.first()));
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files).size(), CaptureWriter::kKeep + 1);
    // Sent again (a new screen position): nothing changes.
    writer.setLastPushed(shown);
    EXPECT_TRUE(QFile::exists(shown));
    // A file that is not ours is neither taken as the push nor deleted later.
    const QString foreign = dir.filePath(QStringLiteral("foreign.png"));
    {
        QFile f(foreign);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    writer.setLastPushed(foreign);
    EXPECT_EQ(writer.lastPushed(), shown);
    // The next push lets the old one go.
    writer.setLastPushed(later.last());
    EXPECT_FALSE(QFile::exists(shown));
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files).size(), CaptureWriter::kKeep);
    // A push still among the ten stays when the next one comes.
    const QString kept = writer.files().first();
    writer.setLastPushed(kept);
    writer.setLastPushed(later.last());
    EXPECT_TRUE(QFile::exists(kept));
    // The last push leaves with the others.
    writer.setLastPushed(kept);
    write();
    ASSERT_FALSE(writer.files().contains(kept));
    ASSERT_TRUE(QFile::exists(kept));
    writer.removeAll();
    EXPECT_TRUE(QDir(folder()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(QFile::exists(foreign));
}

TEST_F(CaptureWriterTest, CaptureFoldersAreNeverReachedThroughALinkNorMadeOutsideThePrivateFolder)
{
    struct Restore {
        bool set = qEnvironmentVariableIsSet("TMPDIR");
        QByteArray value = qgetenv("TMPDIR");
        QString cwd = QDir::currentPath();
        ~Restore()
        {
            if (set)
                qputenv("TMPDIR", value);
            else
                qunsetenv("TMPDIR");
            QDir::setCurrent(cwd);
        }
    } restore;
    const QString tmp = dir.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(tmp));
    qputenv("TMPDIR", QFile::encodeName(tmp));
    const QString temp = tempFolderPath();
    ASSERT_TRUE(temp.startsWith(tmp + QLatin1Char('/')));

    // Someone else's files, and a link to them in the capture folder's place.
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    {
        QFile f(elsewhere + QStringLiteral("/theirs.png"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString name = QStringLiteral("velto_temp_document");
    ASSERT_TRUE(QFile::link(elsewhere, temp + name));
    // Written through the link: nothing.
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::gray);
    CaptureWriter throughLink(temp + name + QLatin1Char('/'));
    EXPECT_TRUE(throughLink.write(image).path.isEmpty());
    // Cleared through the link: nothing.
    CaptureWriter::removeFilesUnder(temp + name + QLatin1Char('/'));
    // Made fresh: the link goes, a folder of our own takes its place.
    EXPECT_EQ(CaptureWriter::freshFolder(name), temp + name + QLatin1Char('/'));
    EXPECT_FALSE(QFileInfo(temp + name).isSymLink());
    EXPECT_TRUE(QFileInfo(temp + name).isDir());
    EXPECT_EQ(QDir(elsewhere).entryList(QDir::Files), QStringList{QStringLiteral("theirs.png")});
    CaptureWriter fresh(temp + name + QLatin1Char('/'));
    EXPECT_FALSE(fresh.write(image).path.isEmpty());

    // No private folder (a file took its name): no capture folder at all, and
    // the working folder is left alone.
    const QString work = dir.filePath(QStringLiteral("work"));
    ASSERT_TRUE(QDir().mkpath(work + QLatin1Char('/') + name));
    {
        QFile f(work + QLatin1Char('/') + name + QStringLiteral("/left.png"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir::setCurrent(work));
    const QString other = dir.filePath(QStringLiteral("tmp2"));
    ASSERT_TRUE(QDir().mkpath(other));
    qputenv("TMPDIR", QFile::encodeName(other));
    {
        QFile taken(other + QStringLiteral("/velto-") + QString::number(::getuid()));
        ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(tempFolderPath().isEmpty());
    EXPECT_TRUE(CaptureWriter::freshFolder(name).isEmpty());
    EXPECT_TRUE(CaptureWriter::freshFolder(QStringLiteral("velto_temp_web")).isEmpty());
    CaptureWriter none(CaptureWriter::freshFolder(name));
    EXPECT_TRUE(none.write(image).path.isEmpty());
    EXPECT_EQ(QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{name});
    EXPECT_EQ(QDir(work + QLatin1Char('/') + name).entryList(QDir::Files),
              QStringList{QStringLiteral("left.png")});
}

TEST_F(CaptureWriterTest, NothingWrittenLeavesNoNameAndNoDigest)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::gray);
    // A capture folder that cannot hold files: a plain file stands where it
    // should be (permissions would not stop a test run as root).
    const QString blocked = dir.path() + QStringLiteral("/blocked");
    {
        QFile f(blocked);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    CaptureWriter unwritable(blocked + QLatin1Char('/'));
    CaptureWriter writer(folder());
    struct Row {
        const char *name;
        CaptureWriter *writer;
        std::function<CaptureWriter::Capture(CaptureWriter &)> take;
    } rows[] = {
        {"unwritable folder", &unwritable, [&](CaptureWriter &w) { return w.write(image); }},
        {"empty picture", &writer, [](CaptureWriter &w) { return w.write(QImage()); }},
        {"no widget", &writer, [](CaptureWriter &w) { return w.capture(nullptr, QRect(0, 0, -1, -1)); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const CaptureWriter::Capture shot = row.take(*row.writer);
        EXPECT_TRUE(shot.path.isEmpty());
        EXPECT_TRUE(shot.md5.isEmpty());
        EXPECT_TRUE(row.writer->files().isEmpty());
    }
    EXPECT_TRUE(QDir(folder()).entryList(QDir::Files).isEmpty());
}

} // namespace
