// The file server's cover thumbnails, fetched with curl in the test LAN: the
// file's URL with the class mark gives a 600 x 600 JPEG for music files (the
// embedded cover stretched into its square, or the default cover) and nothing
// for other files. Under the cover: the title line and the album line.
#include "dmcagentimpl.h"
#include "stackcall.h"

#include "fifowatch.h"
#include "peakrss.h"
#include "remotelan.h"
#include "streamedimages.h"

#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QProcess>

#include <cstdlib>
#include <sys/stat.h>

namespace
{

const bool kInLan = velto::test::EnterTestLan(2);

bool Tool(const QStringList &argv)
{
    QProcess p;
    p.start(argv.first(), argv.mid(1));
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

int Distance(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// Mean difference per channel of two images over a rectangle.
double MeanDifference(const QImage &a, const QImage &b, const QRect &r)
{
    double sum = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            sum += Distance(a.pixel(x, y), b.pixel(x, y));
    return sum / (3.0 * r.width() * r.height());
}

// What a user should read under the cover: the title line and the album
// line below it, white, bold, 30 px, each centred across the picture.
QImage TextLines(const QString &title, const QString &album)
{
    QImage expected(600, 600, QImage::Format_RGB32);
    expected.fill(Qt::black);
    QPainter painter(&expected);
    QFont font = QGuiApplication::font();
    font.setBold(true);
    font.setPixelSize(30);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 360, 600, 150), Qt::AlignCenter, title);
    painter.drawText(QRect(0, 420, 600, 150), Qt::AlignCenter, album);
    return expected;
}

// The title's glyphs stand from about row 422, the album's 60 rows lower:
// each band holds one line whole and nothing of the other.
const QRect kTitleBand(0, 405, 600, 60);
const QRect kAlbumBand(0, 465, 600, 60);

void ExpectTextLines(const QImage &thumb, const QString &title, const QString &album)
{
    const QImage expected = TextLines(title, album);
    EXPECT_LT(MeanDifference(thumb, expected, kTitleBand), 6.0) << "title line";
    EXPECT_LT(MeanDifference(thumb, expected, kAlbumBand), 6.0) << "album line";
}

class FileThumbnailTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!kInLan)
            return;
        world = new remotelan::World;
        started = world->Start("velto-filethumb"); // a renderer found: the file server runs
    }
    static void TearDownTestSuite()
    {
        if (world)
            world->Stop();
        delete world;
        world = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(kInLan);
        ASSERT_TRUE(started) << world->failure;
        if (!Tool({QStringLiteral("ffmpeg"), QStringLiteral("-version")}) ||
            !Tool({QStringLiteral("eyeD3"), QStringLiteral("--version")}))
            GTEST_SKIP() << "ffmpeg or eyeD3 is not installed";
    }
    static QString Path(const char *name) { return QString::fromStdString((world->dir / name).string()); }

    // curl's status code; the body lands in *body.
    static int Fetch(const QString &file, const char *mark, QByteArray *body)
    {
        char url[1024] = {};
        const QByteArray path = file.toUtf8();
        if (callStack(world->hub->dmcAgent()->component(), &UpnpFuncTable::DOZUZA_MSLocalPath2Url,
                      path.constData(), url, uint64_t(sizeof url)) != 0)
            return -1;
        const QString out = Path("fetched.bin");
        QFile::remove(out);
        QProcess curl;
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("30"),
                    QStringLiteral("-o"), out, QStringLiteral("-w"), QStringLiteral("%{http_code}"),
                    QString::fromUtf8(url) + QLatin1String(mark)});
        if (!curl.waitForFinished(40000))
            return -1;
        QFile f(out);
        if (f.open(QIODevice::ReadOnly))
            *body = f.readAll();
        return curl.readAllStandardOutput().toInt();
    }

    // A picture wider than high, red left and blue right: stretched, not
    // letter-boxed, it fills the whole square.
    static QString Cover()
    {
        const QString path = Path("cover.jpg");
        if (!QFile::exists(path)) {
            QImage image(64, 32, QImage::Format_RGB32);
            image.fill(qRgb(255, 0, 0));
            for (int y = 0; y < 32; ++y)
                for (int x = 32; x < 64; ++x)
                    image.setPixel(x, y, qRgb(0, 0, 255));
            image.save(path, "JPG", 95);
        }
        return path;
    }
    static void ExpectStretchedCover(const QImage &thumb)
    {
        EXPECT_LT(Distance(thumb.pixel(150 + 40, 60 + 150), qRgb(255, 0, 0)), 90);
        EXPECT_LT(Distance(thumb.pixel(150 + 260, 60 + 150), qRgb(0, 0, 255)), 90);
        EXPECT_LT(Distance(thumb.pixel(150 + 40, 60 + 8), qRgb(255, 0, 0)), 90);    // top of the square
        EXPECT_LT(Distance(thumb.pixel(150 + 260, 60 + 291), qRgb(0, 0, 255)), 90); // bottom of it
        EXPECT_LT(Distance(thumb.pixel(100, 200), qRgb(0, 0, 0)), 40);              // outside: black
        EXPECT_LT(Distance(thumb.pixel(500, 200), qRgb(0, 0, 0)), 40);
    }

    static inline remotelan::World *world = nullptr;
    static inline bool started = false;
};

TEST_F(FileThumbnailTest, AnMp3WithCoverAndTitle)
{
    const QString mp3 = Path("song.mp3");
    ASSERT_TRUE(
        Tool({QStringLiteral("ffmpeg"), QStringLiteral("-v"), QStringLiteral("error"),
              QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"),
              QStringLiteral("-i"), QStringLiteral("sine=d=0.3"), QStringLiteral("-c:a"),
              QStringLiteral("libmp3lame"), QStringLiteral("-id3v2_version"), QStringLiteral("0"), mp3}));
    ASSERT_TRUE(Tool({QStringLiteral("eyeD3"), QStringLiteral("-Q"), QStringLiteral("--to-v2.3"),
                      QStringLiteral("-t"), QStringLiteral("Morning Tune"), QStringLiteral("-A"),
                      QStringLiteral("Quiet Hours"), QStringLiteral("--add-image"),
                      Cover() + QStringLiteral(":FRONT_COVER"), mp3}));
    QByteArray body;
    ASSERT_EQ(Fetch(mp3, "?class=audio", &body), 200);
    ASSERT_TRUE(body.startsWith("\xFF\xD8")) << "not a JPEG";
    const QImage thumb = QImage::fromData(body, "JPG").convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(thumb.size(), QSize(600, 600));
    ExpectStretchedCover(thumb);
    ExpectTextLines(thumb, QStringLiteral("Morning Tune"), QStringLiteral("Quiet Hours"));
}

TEST_F(FileThumbnailTest, AWavGetsTheDefaultCoverAndItsFileNameWhateverTheClass)
{
    const QString wav = Path("field recording.wav");
    ASSERT_TRUE(Tool({QStringLiteral("ffmpeg"), QStringLiteral("-v"), QStringLiteral("error"),
                      QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-f"),
                      QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=d=0.3"), wav}));
    QImage cover(QStringLiteral(":/PC_Thumb/images/PC_Thumb/default_music_cover.png"));
    ASSERT_FALSE(cover.isNull());
    cover = cover.scaled(300, 300, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                .convertToFormat(QImage::Format_RGB32);
    for (const char *mark : {"?class=audio", "?class=video"}) {
        SCOPED_TRACE(mark);
        QByteArray body;
        ASSERT_EQ(Fetch(wav, mark, &body), 200);
        const QImage thumb = QImage::fromData(body, "JPG").convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(thumb.size(), QSize(600, 600));
        QImage square(300, 300, QImage::Format_RGB32);
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 300; ++x)
                square.setPixel(x, y, thumb.pixel(150 + x, 60 + y));
        EXPECT_LT(MeanDifference(square, cover, QRect(10, 10, 280, 280)), 12.0);
        ExpectTextLines(thumb, QStringLiteral("field recording.wav"), QStringLiteral("Unknown album"));
    }
}

TEST_F(FileThumbnailTest, ALowerCaseM4aCounts)
{
    const QString m4a = Path("clip.m4a");
    ASSERT_TRUE(
        Tool({QStringLiteral("ffmpeg"), QStringLiteral("-v"), QStringLiteral("error"),
              QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"),
              QStringLiteral("-i"), QStringLiteral("sine=d=0.3"), QStringLiteral("-i"), Cover(),
              QStringLiteral("-map"), QStringLiteral("0"), QStringLiteral("-map"), QStringLiteral("1"),
              QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-c:v"), QStringLiteral("copy"),
              QStringLiteral("-disposition:v"), QStringLiteral("attached_pic"),
              // The cover reader looks for the movie box right after the file type.
              QStringLiteral("-movflags"), QStringLiteral("+faststart"), m4a}));
    QByteArray body;
    ASSERT_EQ(Fetch(m4a, "?class=audio", &body), 200);
    const QImage thumb = QImage::fromData(body, "JPG").convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(thumb.size(), QSize(600, 600));
    ExpectStretchedCover(thumb);
}

// The provider decodes covers on the stack's thread with the stack lock held:
// a cover that declares 625 megapixels in a file of a few dozen kilobytes is
// refused before it is decoded and the default cover shows; a large cover
// within the bound is reduced at decode and still fills the square. The bound
// is the provider's own: it holds even when Qt's readers in the process are
// left without an allocation limit.
TEST_F(FileThumbnailTest, CoversAreDecodedWithinABound)
{
    struct UnlimitedReaders {
        const int was = QImageReader::allocationLimit();
        UnlimitedReaders() { QImageReader::setAllocationLimit(0); }
        ~UnlimitedReaders() { QImageReader::setAllocationLimit(was); }
    } unlimited;
    QImage fallback(QStringLiteral(":/PC_Thumb/images/PC_Thumb/default_music_cover.png"));
    ASSERT_FALSE(fallback.isNull());
    fallback = fallback.scaled(300, 300, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                   .convertToFormat(QImage::Format_RGB32);
    struct Row {
        const char *name;
        velto::test::CheckerPng cover;
        bool defaultCover;
    };
    const Row rows[] = {
        {"huge", {{25000, 25000}, 1 << 30, qRgb(0, 200, 0), 0, velto::test::PngKind::Palette1, false}, true},
        // Red left and blue right, as the small cover of the other cases.
        {"large",
         {{2400, 1200}, 1200, qRgb(255, 0, 0), qRgb(0, 0, 255), velto::test::PngKind::Rgb8, false},
         false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString cover = Path(row.name) + QStringLiteral(".png");
        ASSERT_TRUE(velto::test::WriteCheckerPng(cover, row.cover));
        const QString mp3 = Path(row.name) + QStringLiteral(".mp3");
        ASSERT_TRUE(Tool({QStringLiteral("ffmpeg"), QStringLiteral("-v"), QStringLiteral("error"),
                          QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-f"),
                          QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=d=0.3"),
                          QStringLiteral("-c:a"), QStringLiteral("libmp3lame"),
                          QStringLiteral("-id3v2_version"), QStringLiteral("0"), mp3}));
        ASSERT_TRUE(Tool({QStringLiteral("eyeD3"), QStringLiteral("-Q"), QStringLiteral("--to-v2.3"),
                          QStringLiteral("--add-image"), cover + QStringLiteral(":FRONT_COVER"), mp3}));
        QByteArray body;
        velto::test::PeakRssWatch peak;
        ASSERT_TRUE(peak.valid());
        ASSERT_EQ(Fetch(mp3, "?class=audio", &body), 200);
        EXPECT_LT(peak.growthMb(), 64);
        const QImage thumb = QImage::fromData(body, "JPG").convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(thumb.size(), QSize(600, 600));
        if (row.defaultCover)
            EXPECT_LT(MeanDifference(thumb.copy(150, 60, 300, 300), fallback, QRect(10, 10, 280, 280)), 12.0);
        else
            ExpectStretchedCover(thumb);
    }
}

// The provider runs on the stack's thread with the stack lock held, and what
// it makes is served to the LAN: a cover is read only as the raster picture
// that its first bytes name. An SVG cover would load the files it names: a
// local picture would go out as the song's cover, and a FIFO would hold the
// stack for good. A FIFO under a song's name is not opened at all.
TEST_F(FileThumbnailTest, CoversAreReadOnlyAsRasterPicturesFromRegularFiles)
{
    QImage fallback(QStringLiteral(":/PC_Thumb/images/PC_Thumb/default_music_cover.png"));
    ASSERT_FALSE(fallback.isNull());
    fallback = fallback.scaled(300, 300, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                   .convertToFormat(QImage::Format_RGB32);
    const QString picture = Path("local-picture.png");
    QImage green(64, 64, QImage::Format_RGB32);
    green.fill(qRgb(0, 200, 0));
    ASSERT_TRUE(green.save(picture, "PNG"));
    const QString fifo = Path("cover-pipe.png");
    QFile::remove(fifo);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const auto svgSong = [&](const char *name, const QString &target) {
        const QString svg = Path(name) + QStringLiteral(".svg");
        QFile file(svg);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" "
                           "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"64\" height=\"64\">"
                           "<image x=\"0\" y=\"0\" width=\"64\" height=\"64\" xlink:href=\"%1\"/></svg>")
                .arg(target)
                .toUtf8());
        file.close();
        const QString mp3 = Path(name) + QStringLiteral(".mp3");
        EXPECT_TRUE(Tool({QStringLiteral("ffmpeg"), QStringLiteral("-v"), QStringLiteral("error"),
                          QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-f"),
                          QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=d=0.3"),
                          QStringLiteral("-c:a"), QStringLiteral("libmp3lame"),
                          QStringLiteral("-id3v2_version"), QStringLiteral("0"), mp3}));
        // eyeD3 through its own interface: its command line names no type
        // for an SVG.
        EXPECT_TRUE(
            Tool({QStringLiteral("/usr/bin/python3"), QStringLiteral("-c"),
                  QStringLiteral("import sys, eyed3\n"
                                 "f = eyed3.load(sys.argv[1])\n"
                                 "f.initTag(version=(2, 3, 0))\n"
                                 "f.tag.title = 'Drawn'\n"
                                 "f.tag.images.set(3, open(sys.argv[2], 'rb').read(), 'image/svg+xml')\n"
                                 "f.tag.save(version=(2, 3, 0))\n"),
                  mp3, svg}));
        return mp3;
    };
    struct Row {
        const char *name;
        QString mp3;
    };
    const Row rows[] = {
        {"an SVG naming a local picture", svgSong("svg-picture", picture)},
        {"an SVG naming a FIFO", svgSong("svg-fifo", fifo)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QByteArray body;
        int status = 0;
        {
            const velto::test::FifoWatch watch({fifo}, std::chrono::seconds(20));
            status = Fetch(row.mp3, "?class=audio", &body);
            EXPECT_FALSE(watch.fired()) << "the stack waited on what the cover names";
        }
        ASSERT_EQ(status, 200);
        const QImage thumb = QImage::fromData(body, "JPG").convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(thumb.size(), QSize(600, 600));
        EXPECT_LT(MeanDifference(thumb.copy(150, 60, 300, 300), fallback, QRect(10, 10, 280, 280)), 12.0)
            << "the cover is not the default one";
    }

    // A FIFO that has taken a song's name after the file server looked at it.
    const QString pipeSong = Path("pipe.mp3");
    QFile::remove(pipeSong);
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipeSong).constData(), 0600), 0);
    void *data = nullptr;
    size_t length = 0;
    {
        const velto::test::FifoWatch watch({pipeSong}, std::chrono::seconds(20));
        EXPECT_EQ(DMCAgentImpl::OnGetFileThumbnail(0, pipeSong.toUtf8().constData(), &data, &length), 0);
        EXPECT_FALSE(watch.fired()) << "the provider waited on the FIFO";
    }
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, 0u);
    std::free(data);
}

TEST_F(FileThumbnailTest, APhotoGetsNoThumbnail)
{
    QByteArray body;
    EXPECT_EQ(Fetch(Cover(), "?class=image", &body), 404);
    EXPECT_FALSE(body.startsWith("\xFF\xD8"));
}

} // namespace
