// The media readers on files made at test time: display width, play times,
// tags and EXIF orientation, also from threads other than the GUI thread.
#include "metadatareaders.h"
#include "photoheader.h"
#include "utilities.h"

#include "librarytestenv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <future>
#include <optional>
#include <thread>
#include <vector>

namespace
{

using namespace librarytest;

// The fixture gives the suite one temporary folder, made before the first test and deleted with
// everything in it after the last. Its files therefore outlive the test that made them, so each
// test needs names of its own or a subfolder such as "camera", "facts" or "songs". QFile::copy and
// QFile::link do not replace an existing file, so a reused name would fail there.
class ReadersTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { dir = new QTemporaryDir; }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
    // Only joins the name to the folder and creates nothing, so the tests also use it for paths
    // such as "missing.mp4" that must not exist.
    static QString file(const QString &name) { return dir->filePath(name); }

    // Static because GoogleTest builds a new fixture object for every test while the folder has to
    // last for the suite. It is null outside the suite's set-up and tear-down, so file() may be
    // called only from within a test.
    static QTemporaryDir *dir;
};
QTemporaryDir *ReadersTest::dir = nullptr;

TEST_F(ReadersTest, VideoSizeIsTheDisplayedOne)
{
    // The stored and the displayed width differ here on purpose: 576 lines at 16/9 are 576 * 16 /
    // 9 = 1024 pixels wide, against 720 stored. A reader that gave the stored width would fail.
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

// The displayed size of videos as players show them, against what the
// command-line tool reports of the same files: the aspect ratio printed to
// three decimals ("1.333") still gives the whole pixel, and a display rotation
// of a quarter turn (a phone's portrait video) exchanges the sides.
TEST_F(ReadersTest, VideoSizesAsPlayersShowThem)
{
    QDir(dir->path()).mkdir(QStringLiteral("shown"));
    // The expected size is the height times the aspect ratio, with the sides exchanged for 90 and
    // 270 but not for 180. For "portrait-par.mp4", 144 * 4 / 3 = 192 gives 192x144, and the
    // quarter turn makes it 144x192. Working from the printed ratio needs rounding: 1.333 * 240 is
    // 319.92, which would be cut to 319 instead of 320.
    const struct {
        const char *name;
        const char *size;
        const char *aspect;
        const char *rotate; // display rotation tag, empty for none
        const char *ratioText;
        int width, height;
    } rows[] = {
        {"vga.mp4", "320x240", "4/3", "", "1.333", 320, 240},
        {"qcif-par12-11.mp4", "176x144", "4/3", "", "1.333", 192, 144},
        {"pal-wide.mp4", "720x576", "16/9", "", "1.778", 1024, 576},
        {"hd.mp4", "1280x720", "16/9", "", "1.778", 1280, 720},
        {"portrait90.mp4", "320x240", "4/3", "90", "1.333", 240, 320},
        {"portrait270.mp4", "320x240", "4/3", "270", "1.333", 240, 320},
        {"upside-down.mp4", "320x240", "4/3", "180", "1.333", 320, 240},
        {"portrait-par.mp4", "176x144", "4/3", "90", "1.333", 144, 192},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = file(QStringLiteral("shown/") + QLatin1String(row.name));
        // The unrotated clip gets a name of its own, because the copying run below reads it while
        // writing the final path.
        const QString plain = path + QStringLiteral(".plain.mp4");
        ASSERT_TRUE(
            makeVideo(plain, QLatin1String(row.size), QLatin1String(row.aspect), QStringLiteral("0.2")));
        // The rotation tag is written when the stream is copied.
        QStringList copy{QStringLiteral("-loglevel"),
                         QStringLiteral("error"),
                         QStringLiteral("-y"),
                         QStringLiteral("-i"),
                         plain,
                         QStringLiteral("-c"),
                         QStringLiteral("copy")};
        // Tests the first character of the tag: an empty string starts with its terminator, so no
        // option is added and the clip is copied without a rotation.
        if (*row.rotate)
            copy << QStringLiteral("-metadata:s:v:0") << QStringLiteral("rotate=%1").arg(row.rotate);
        // The output path has to come last, after the options that apply to it. A null string from
        // run() counts as a failed command here, which is why the test is isNull() and not
        // isEmpty(): ffmpeg prints nothing when all goes well.
        ASSERT_FALSE(run(QStringLiteral("ffmpeg"), copy << path).isNull());
        const QString facts = run(QStringLiteral("mediainfo"),
                                  {QStringLiteral("--Inform=Video;%DisplayAspectRatio% %Rotation%"), path})
                                  .trimmed();
        EXPECT_TRUE(facts.startsWith(QLatin1String(row.ratioText))) << facts.toStdString();
        // The space in " 0.000" matters: "90.000", "180.000" and "270.000" end in "0.000" too, and
        // only the space tells a rotation of zero from them. The comparison works both ways, so a
        // tag that got lost in the copy is noticed as well as one that appears uncalled for.
        EXPECT_EQ(facts.endsWith(QLatin1String(" 0.000")), *row.rotate == 0) << facts.toStdString();

        int width = -1, height = -1;
        ASSERT_TRUE(readVideoSize(path, width, height));
        EXPECT_EQ(QStringLiteral("%1x%2").arg(width).arg(height).toStdString(),
                  QStringLiteral("%1x%2").arg(row.width).arg(row.height).toStdString());
        // Both sides go back to -1 so that the right size left over from readVideoSize cannot pass
        // for an answer of readVideoFacts. The play time is not checked here.
        int seconds = 0;
        width = height = -1;
        readVideoFacts(path, width, height, seconds);
        EXPECT_EQ(QStringLiteral("%1x%2").arg(width).arg(height).toStdString(),
                  QStringLiteral("%1x%2").arg(row.width).arg(row.height).toStdString());
    }
}

TEST_F(ReadersTest, NumberedPhotosAreSinglePictures)
{
    // Camera folders name their photos in sequence, often a hundred and
    // more; each of them is one picture all the same.
    QDir(dir->path()).mkdir(QStringLiteral("camera"));
    // The photos are byte copies of one picture under names without a gap, DSC0001 to DSC0100. The
    // number is padded to four digits with zeros, so 2 becomes "0002"; without the padding the
    // names would not form the run this test is about.
    const QString first = file(QStringLiteral("camera/DSC0001.jpg"));
    ASSERT_TRUE(makePicture(first, 40, 30));
    const int count = 100;
    for (int n = 2; n <= count; ++n)
        ASSERT_TRUE(
            QFile::copy(first, file(QStringLiteral("camera/DSC%1.jpg").arg(n, 4, 10, QLatin1Char('0')))));
    // The first, one in the middle and the last stand for the whole run, as the place in the
    // sequence could make a difference.
    for (int n : {1, 50, count}) {
        int width = 0, height = 0;
        EXPECT_TRUE(readImageSize(file(QStringLiteral("camera/DSC%1.jpg").arg(n, 4, 10, QLatin1Char('0'))),
                                  width, height))
            << n;
        EXPECT_EQ(width, 40) << n;
        EXPECT_EQ(height, 30) << n;
    }
}

TEST_F(ReadersTest, PlayTimesInWholeSeconds)
{
    // The lengths lie off the whole seconds so that cutting and rounding give different answers:
    // 999 ms must read as 0 and not 1, 2.5 s as 2, 0.9 s as 0 and 3.2 s as 3.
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
        // The readers share one signature, so a plain function pointer lets a single loop run them
        // and also tell below which of them a row is about.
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
        // Starts at -1, a value no row expects, so that an expected 0 has to be written by the
        // reader.
        int seconds = -1;
        const bool ok = row.reader(row.path, seconds);
        EXPECT_EQ(ok, row.ok) << row.path.toStdString();
        // After a failure the seconds are compared for readPlayerMusicDuration alone: it must turn
        // the -1 into 0 even for a file that is missing. What the other readers leave behind when
        // they return false is not laid down here.
        if (row.ok || row.reader == readPlayerMusicDuration) {
            EXPECT_EQ(seconds, row.seconds) << row.path.toStdString();
        }
    }
}

TEST_F(ReadersTest, TitleAndAlbum)
{
    // Three songs with ever fewer tags: title and album, title only, none. The letter outside
    // ASCII in the first title shows whether the text encoding survives the way from tag to
    // QString.
    const QString tagged = file(QStringLiteral("tagged.mp3"));
    ASSERT_TRUE(
        makeMp3(tagged, QStringLiteral("1"), QStringLiteral("Tëst Song"), QStringLiteral("An Album")));
    const QString titled = file(QStringLiteral("titled.mp3"));
    ASSERT_TRUE(makeMp3(titled, QStringLiteral("1"), QStringLiteral("Only a title")));
    const QString bare = file(QStringLiteral("bare.mp3"));
    ASSERT_TRUE(makeMp3(bare, QStringLiteral("1")));

    struct Row {
        QString path;
        QString title, album;
    };
    // Title and album behave differently when their tag is absent. The album of a song that opens
    // becomes "Unknown album", while the title keeps what the caller put in. A file that does not
    // open changes neither, so "as before" stays.
    const Row rows[] = {
        {tagged, QStringLiteral("Tëst Song"), QStringLiteral("An Album")},
        {titled, QStringLiteral("Only a title"), QStringLiteral("Unknown album")},
        {bare, QStringLiteral("caller's"), QStringLiteral("Unknown album")},
        {file(QStringLiteral("missing.mp3")), QStringLiteral("caller's"), QStringLiteral("as before")},
    };
    for (const Row &row : rows) {
        // Set anew for each row, since the rows expect the caller's own text back wherever the
        // reader has nothing to write.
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
            // The names end in the byte-order marks of the TIFF header, "ii" for little-endian and
            // "mm" for big-endian. Eight codes in two orders make 16 files, from "o1mm.jpg" to
            // "o8ii.jpg".
            jobs.append(
                {file(QStringLiteral("o%1%2.jpg").arg(code).arg(little ? "ii" : "mm")), code, little});
            ASSERT_TRUE(QFile::copy(base, jobs.last().path));
        }
    }
    // Runs once for the whole list, after all the copies exist and before any of them is read.
    ASSERT_TRUE(setOrientations(jobs));
    for (const OrientationJob &job : jobs)
        EXPECT_EQ(readPhotoOrientation(job.path), job.orientation) << job.path.toStdString();
    const QString plain = file(QStringLiteral("plain.jpg"));
    ASSERT_TRUE(makePicture(plain, 8, 6));
    const QString png = file(QStringLiteral("turned.png"));
    ASSERT_TRUE(makePicture(png, 8, 6));
    setOrientation(png, 6); // PNG carries no metadata this reader knows
    // Zero stands for "no orientation" in each of these cases: a JPEG without the tag, a PNG, a
    // missing file and an empty path. The last path, of 1 + 300 + 4 = 305 characters, is over the
    // limit and has to come back as 0 too.
    EXPECT_EQ(readPhotoOrientation(plain), 0);
    EXPECT_EQ(readPhotoOrientation(png), 0);
    EXPECT_EQ(readPhotoOrientation(file(QStringLiteral("missing.jpg"))), 0);
    EXPECT_EQ(readPhotoOrientation(QString()), 0);
    // The imaging layer takes paths of fewer than 260 characters.
    EXPECT_EQ(
        readPhotoOrientation(QStringLiteral("/") + QString(300, QLatin1Char('a')) + QStringLiteral(".jpg")),
        0);
}

QByteArray bytesOf(const QString &path)
{
    // A file that does not open gives an empty array, the same as an empty file, so callers cannot
    // tell the two apart by the result.
    QFile in(path);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    // True only when the file opened and took every byte. Older content is dropped first, so a
    // shorter text leaves no tail of a longer one, and the file is closed as the object goes out
    // of scope.
    QFile out(path);
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(bytes) == bytes.size();
}

// A JPEG segment of the marker with a body of n bytes.
QByteArray segment(uchar marker, int n, char fill = 'x')
{
    QByteArray s;
    // A JPEG segment's length counts its own two bytes but not the marker, high byte first: a body
    // of 35000 bytes is stated as 35002, that is 88 BA in hex, and takes 35004 bytes in the file.
    // The field has 16 bits, so n may be at most 65533.
    s.append(char(0xFF)).append(char(marker)).append(char((n + 2) >> 8)).append(char((n + 2) & 0xFF));
    return s + QByteArray(n, fill);
}

// A JPEG with an EXIF block whose first directory holds the orientation
// entry alone, written byte by byte: of the TIFF type given, in the byte
// order given, the value in the entry's own field as that type lays it out.
QByteArray withOrientationEntry(const QByteArray &jpeg, bool bigEndian, uint16_t type, uint32_t value)
{
    QByteArray tiff;
    // The cast to char keeps the low eight bits, so v and v >> 8 are the two bytes. The tag 0x0112
    // comes out as 01 12 in big-endian order and as 12 01 in little-endian.
    const auto put16 = [&](uint32_t v) {
        tiff.append(char(bigEndian ? v >> 8 : v)).append(char(bigEndian ? v : v >> 8));
    };
    // Shifts by 24, 16, 8 and 0 in big-endian order and by 0, 8, 16 and 24 in little-endian, one
    // byte for each step.
    const auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            tiff.append(char(v >> (bigEndian ? 24 - 8 * i : 8 * i)));
    };
    tiff.append(bigEndian ? "MM" : "II");
    // The TIFF header is the byte-order mark, the number 42 and the offset of the first directory.
    // That offset counts from the start of the mark, and 2 + 2 + 4 = 8 puts the directory right
    // behind the header.
    put16(42);
    put32(8);
    // The directory starts with its number of entries, here one. An entry takes 12 bytes: the tag
    // (0x0112 is the orientation), the type, the count of values and a field of four bytes for the
    // value.
    put16(1);
    put16(0x0112);
    put16(type);
    put32(1);
    // The value sits at the start of its four-byte field, whatever the byte order. A big-endian
    // SHORT of 6 is 00 06 00 00, while a LONG of 6 is 00 00 00 06, so a reader that took one for
    // the other would get the wrong number. Both branches fill the field to four bytes, which
    // keeps the directory's layout intact.
    if (type == 3 || type == 8) { // SHORT and SSHORT take the first two bytes
        put16(value);
        put16(0);
    } else if (type == 1) { // BYTE the first one
        tiff.append(char(value)).append(QByteArray(3, '\0'));
    } else {
        // All other types get the number as four plain bytes. For RATIONAL that is not a value in
        // itself, since eight bytes do not fit the field and TIFF puts an offset there; the test
        // needs only the type to be refused.
        put32(value);
    }
    // An offset of zero to the next directory ends the chain.
    put32(0);
    // The length 6 is given because the signature ends in two NUL bytes, at which a plain C string
    // would stop. The body is then 6 + 8 + 2 + 12 + 4 = 32 bytes, and the segment states 34.
    const QByteArray body = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray app1;
    app1.append(char(0xFF)).append(char(0xE1));
    app1.append(char((body.size() + 2) >> 8)).append(char((body.size() + 2) & 0xFF));
    // The block goes straight behind the two-byte start marker, ahead of all segments the picture
    // already has. The input must therefore begin with that marker and should carry no EXIF block
    // of its own.
    return jpeg.left(2) + app1 + body + jpeg.mid(2);
}

// Some photo tools store the orientation as LONG or SLONG where most store
// SHORT: each turns the photo, as the readers of the format do; no other type
// is an orientation.
TEST_F(ReadersTest, OrientationStoredAsShortLongOrSlong)
{
    const QString base = file(QStringLiteral("typed-base.jpg"));
    ASSERT_TRUE(makePicture(base, 40, 30));
    const QByteArray jpeg = bytesOf(base);
    // Only 1 to 8 are orientations, so 9 and the negative number give 0. "LONG in the high word"
    // is 0x00060000, in big-endian order the bytes 00 06 00 00, exactly those of a SHORT of 6. A
    // reader that looked at the first two bytes without regard to the type would turn this photo,
    // and the row demands 0.
    const struct {
        const char *name;
        uint16_t type;
        uint32_t value;
        int orientation;
    } rows[] = {
        {"SHORT", 3, 6, 6},
        {"LONG", 4, 6, 6},
        {"LONG 8", 4, 8, 8},
        {"LONG out of range", 4, 9, 0},
        {"LONG in the high word", 4, 6u << 16, 0},
        {"BYTE", 1, 6, 0},
        {"SSHORT", 8, 6, 0},
        {"SLONG", 9, 6, 6},
        {"SLONG 8", 9, 8, 8},
        {"SLONG out of range", 9, 9, 0},
        {"SLONG negative", 9, uint32_t(-6), 0},
        {"RATIONAL", 5, 6, 0},
        {"UNDEFINED", 7, 6, 0},
    };
    for (const auto &row : rows) {
        for (bool bigEndian : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (bigEndian ? ", big-endian" : ", little-endian"));
            // Type, value and byte order in the name keep the files of the rows apart, for example
            // "typed-3-6-0.jpg" for the little-endian SHORT.
            const QString path =
                file(QStringLiteral("typed-%1-%2-%3.jpg").arg(row.type).arg(row.value).arg(bigEndian));
            ASSERT_TRUE(writeFile(path, withOrientationEntry(jpeg, bigEndian, row.type, row.value)));
            EXPECT_EQ(readPhotoOrientation(path), row.orientation);
            int width = 0, height = 0;
            // The second reader has to judge the types as the first does. It reports the size as
            // stored, 40x30, even for orientation 6, which exchanges the sides on display.
            EXPECT_EQ(readPhotoFacts(path, width, height), row.orientation);
            EXPECT_EQ(QSize(width, height), QSize(40, 30)) << "the stored size, turned by the import";
        }
    }
}

TEST_F(ReadersTest, PhotoFactsFromTheHeaderAreTheLibrarysFacts)
{
    // Photos of every format the import takes, the EXIF orientations, and
    // headers the fast reader has to leave to the MediaInfo library.
    QDir(dir->path()).mkdir(QStringLiteral("facts"));
    const auto at = [](const QString &name) { return file(QStringLiteral("facts/") + name); };
    // One photo and what to expect of it. The default QSize is invalid, and the loop at the end
    // takes that as "compare with the library"; a row with a size of its own claims that the
    // library gives none.
    struct Row {
        QString name;
        bool fromHeader; // the header alone answers
        QSize size = {}; // where it answers and the library does not; else the library's answer
    };
    QList<Row> rows;
    // The size has to stand before the gradient it applies to, and the options after it, so that
    // they act on the finished picture. An ASSERT inside a lambda leaves only the lambda: a failed
    // command is recorded as a failure, but the test body runs on.
    const auto picture = [&](const QString &name, int w, int h, const QStringList &options = {}) {
        QStringList args{QStringLiteral("-size"), QStringLiteral("%1x%2").arg(w).arg(h),
                         QStringLiteral("gradient:red-blue")};
        ASSERT_FALSE(run(QStringLiteral("convert"), args + options + QStringList{at(name)}).isNull())
            << name.toStdString();
    };

    picture(QStringLiteral("base.jpg"), 40, 30);
    QList<OrientationJob> jobs;
    for (int code = 1; code <= 8; ++code) {
        for (bool little : {false, true}) {
            const QString name = QStringLiteral("o%1%2.jpg").arg(code).arg(little ? "ii" : "mm");
            // Each copy gets its row at once, but its orientation only from the batch call after
            // the loop, which has to come before anything reads these files.
            ASSERT_TRUE(QFile::copy(at(QStringLiteral("base.jpg")), at(name)));
            jobs.append({at(name), code, little});
            rows.append({name, true});
        }
    }
    ASSERT_TRUE(setOrientations(jobs));
    rows.append({QStringLiteral("base.jpg"), true});
    // EXIF without an orientation, and with an embedded thumbnail (a frame
    // header of its own inside the EXIF block).
    ASSERT_TRUE(QFile::copy(at(QStringLiteral("base.jpg")), at(QStringLiteral("artist.jpg"))));
    ASSERT_FALSE(
        run(QStringLiteral("exiftool"), {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                                         QStringLiteral("-Artist=someone"), at(QStringLiteral("artist.jpg"))})
            .isNull());
    rows.append({QStringLiteral("artist.jpg"), true});
    picture(QStringLiteral("small.jpg"), 16, 12);
    // Writes a new file and leaves base.jpg as it was, since later cases are cut from its bytes.
    // The thumbnail is 16x12 and the photo 40x30, so a reader that took the first frame header it
    // met would report the thumbnail's size. With -n the 8 is taken as the number of the
    // orientation.
    ASSERT_FALSE(run(QStringLiteral("exiftool"),
                     {QStringLiteral("-q"), QStringLiteral("-o"), at(QStringLiteral("thumbnail.jpg")),
                      QStringLiteral("-ThumbnailImage<=") + at(QStringLiteral("small.jpg")),
                      QStringLiteral("-Orientation=8"), QStringLiteral("-n"), at(QStringLiteral("base.jpg"))})
                     .isNull());
    rows.append({QStringLiteral("thumbnail.jpg"), true});
    // Progressive and lossless JPEGs carry other frame markers than the baseline FF C0, and CMYK
    // and gray ones have four components and one instead of three. The header reader must get the
    // size from each. The uneven sizes with differing sides would show an exchange of width and
    // height.
    picture(QStringLiteral("progressive.jpg"), 41, 29,
            {QStringLiteral("-interlace"), QStringLiteral("JPEG")});
    picture(QStringLiteral("cmyk.jpg"), 33, 17, {QStringLiteral("-colorspace"), QStringLiteral("CMYK")});
    picture(QStringLiteral("gray.jpg"), 17, 33, {QStringLiteral("-colorspace"), QStringLiteral("Gray")});
    rows.append({QStringLiteral("progressive.jpg"), true});
    rows.append({QStringLiteral("cmyk.jpg"), true});
    rows.append({QStringLiteral("gray.jpg"), true});
    ASSERT_FALSE(
        run(QStringLiteral("ffmpeg"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
             QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc2=s=36x20"),
             QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-c:v"),
             QStringLiteral("ljpeg"), QStringLiteral("-pix_fmt"), QStringLiteral("bgr24"),
             QStringLiteral("-strict"), QStringLiteral("-1"), at(QStringLiteral("lossless.jpg"))})
            .isNull());
    rows.append({QStringLiteral("lossless.jpg"), true});

    // Made from the base's bytes: segments before the frame header that push
    // it past the first read or past any read, fill bytes, an EXIF block
    // beyond the first read, two pictures in one file, cuts and a zero height.
    const QByteArray base = bytesOf(at(QStringLiteral("base.jpg")));
    // Can be read only now that setOrientations has run: it lends its EXIF block, with orientation
    // 6, to "exiflate.jpg".
    const QByteArray exif = bytesOf(at(QStringLiteral("o6mm.jpg")));
    const QByteArray body = base.mid(2);
    // Position of the baseline frame header, from which the cuts below are counted. It holds the
    // marker (2 bytes), the length (2), the precision (1), the height (2, at +5), the width (2, at
    // +7), the number of components (1) and three bytes for each component. With three components
    // that makes 19.
    const qsizetype frame = base.indexOf("\xFF\xC0");
    // A result of -1 would mean that no such header was found, and every cut below would land in
    // the wrong place.
    ASSERT_GT(frame, 0);
    const QByteArray soi("\xFF\xD8", 2);
    // FF D0 in "restart.jpg" is a marker without a length, so it cannot be stepped over like a
    // segment. "cut-after-frame.jpg" ends at +19, just behind the frame header, and
    // "cut-in-frame.jpg" at +6, in the middle of the height. "zero-height.jpg" replaces the bytes
    // at +5 and +6 and keeps the width.
    const QList<QPair<QString, QByteArray>> made = {
        {QStringLiteral("comment70k.jpg"), soi + segment(0xFE, 35000) + segment(0xFE, 35000) + body},
        {QStringLiteral("comment300k.jpg"), soi + segment(0xFE, 65000) + segment(0xFE, 65000) +
                                                segment(0xFE, 65000) + segment(0xFE, 65000) +
                                                segment(0xFE, 65000) + body},
        {QStringLiteral("exiflate.jpg"), soi + segment(0xE2, 65000) + segment(0xE2, 65000) + exif.mid(2)},
        {QStringLiteral("fill.jpg"), base.left(frame) + QByteArray(5, char(0xFF)) + base.mid(frame)},
        {QStringLiteral("restart.jpg"), base.left(frame) + QByteArray("\xFF\xD0", 2) + base.mid(frame)},
        {QStringLiteral("tables.jpg"),
         base.left(frame) + segment(0xDD, 2, 0) + segment(0xFE, 10) + base.mid(frame)},
        {QStringLiteral("two.jpg"), bytesOf(at(QStringLiteral("small.jpg"))) + base},
        {QStringLiteral("cut-after-frame.jpg"), base.left(frame + 19)},
        {QStringLiteral("cut-in-frame.jpg"), base.left(frame + 6)},
        {QStringLiteral("zero-height.jpg"), base.left(frame + 5) + QByteArray(2, 0) + base.mid(frame + 7)},
        {QStringLiteral("garbage.jpg"), soi + QByteArray("garbage, not a segment")},
        {QStringLiteral("empty.jpg"), QByteArray()},
    };
    for (const auto &[name, bytes] : made)
        ASSERT_TRUE(writeFile(at(name), bytes)) << name.toStdString();
    // Whether the header answers depends on where the frame header lies. Two segments of 35004
    // bytes put the rest at 70010, inside the 262144 bytes handed over below. Five of 65004 put it
    // at 325022, out of reach, so that photo is left to the library.
    rows.append({QStringLiteral("comment70k.jpg"), true});
    rows.append({QStringLiteral("comment300k.jpg"), false});
    rows.append({QStringLiteral("exiflate.jpg"), true});
    rows.append({QStringLiteral("fill.jpg"), false});
    rows.append({QStringLiteral("restart.jpg"), false});
    rows.append({QStringLiteral("tables.jpg"), true});
    rows.append({QStringLiteral("two.jpg"), true});
    // The size is complete although no image data follows, so the header is enough; the next row
    // lacks part of the height and is not answered.
    rows.append({QStringLiteral("cut-after-frame.jpg"), true});
    rows.append({QStringLiteral("cut-in-frame.jpg"), false});
    rows.append({QStringLiteral("zero-height.jpg"), false});
    rows.append({QStringLiteral("garbage.jpg"), false});
    rows.append({QStringLiteral("empty.jpg"), false});

    // PNG, GIF and BMP, in their usual forms and cut short.
    picture(QStringLiteral("plain.png"), 45, 31);
    picture(QStringLiteral("interlaced.png"), 31, 45, {QStringLiteral("-interlace"), QStringLiteral("PNG")});
    // The PNG under a .jpg name must be recognised by its content, as the suffix would point to
    // the wrong format. The TIFF below gets the same disguise, but the header reader leaves it to
    // the library.
    ASSERT_TRUE(QFile::copy(at(QStringLiteral("plain.png")), at(QStringLiteral("png-named.jpg"))));
    picture(QStringLiteral("plain.gif"), 23, 19);
    // The canvas of 50x40 is larger than the picture of 23x19 placed on it, so the two sizes a GIF
    // can state differ, and the header reader must choose the one the library chooses.
    picture(QStringLiteral("screen.gif"), 23, 19, {QStringLiteral("-page"), QStringLiteral("50x40+5+5")});
    picture(QStringLiteral("v5.bmp"), 27, 13);
    // The three bitmaps differ in the kind of information header. The oldest, made with bmp2, is
    // the short one with 16-bit sides, so width and height lie at other places than in the newer
    // two.
    picture(QStringLiteral("v3.bmp"), 27, 13, {QStringLiteral("-define"), QStringLiteral("bmp:format=bmp3")});
    picture(QStringLiteral("core.bmp"), 27, 13,
            {QStringLiteral("-define"), QStringLiteral("bmp:format=bmp2")});
    picture(QStringLiteral("photo.tif"), 21, 11);
    ASSERT_TRUE(QFile::copy(at(QStringLiteral("photo.tif")), at(QStringLiteral("tiff-named.jpg"))));
    for (const char *name : {"plain.png", "interlaced.png", "png-named.jpg", "plain.gif", "screen.gif",
                             "v5.bmp", "v3.bmp", "core.bmp"})
        rows.append({QLatin1String(name), true});
    rows.append({QStringLiteral("tiff-named.jpg"), false});
    QByteArray topDown = bytesOf(at(QStringLiteral("v3.bmp")));
    const qint32 height = -13;
    // The height lies at 22, behind the 14 bytes of the file header, the information header's own
    // length (4) and the width (4). A negative height means that the rows are stored from the top
    // down; the picture is still 13 high, and the sign must not reach the caller.
    topDown.replace(22, 4, QByteArray(reinterpret_cast<const char *>(&height), 4));
    // The file-size field of a bitmap's header is advisory: writers get it
    // wrong by a byte or two, and ImageMagick and Qt read such files by their
    // information header. The library reads none of them. A file too short
    // for its rows has no size, whatever its field says.
    const auto withSizeField = [](QByteArray bmp, qint64 field) {
        const quint32 v = quint32(field);
        // The field follows the two letters "BM". The array is taken by value, so the caller's
        // bytes stay untouched and v5 can serve several cases.
        bmp.replace(2, 4, QByteArray(reinterpret_cast<const char *>(&v), 4));
        return bmp;
    };
    const QByteArray v5 = bytesOf(at(QStringLiteral("v5.bmp")));
    picture(QStringLiteral("icon48.bmp"), 48, 48);
    const QByteArray icon = bytesOf(at(QStringLiteral("icon48.bmp")));
    const QByteArray gif = bytesOf(at(QStringLiteral("plain.gif")));
    // Two of the bitmaps lack their last byte: in "cut-row.bmp" the size field agrees with the
    // shortened file, in "cut-row-full-field.bmp" it still names the full length, and neither may
    // get a size. A PNG's sides end at byte 24 and its first chunk at 33, so 40 bytes are enough,
    // while 20 stop right before the height. A GIF's 13 bytes are just the signature and the
    // screen descriptor.
    const QList<QPair<QString, QByteArray>> cut = {
        {QStringLiteral("top-down.bmp"), topDown},
        {QStringLiteral("wrong-size.bmp"), withSizeField(v5, v5.size() + 1)},
        {QStringLiteral("icon48-short.bmp"), withSizeField(icon, icon.size() - 1)},
        {QStringLiteral("core-short.bmp"), withSizeField(bytesOf(at(QStringLiteral("core.bmp"))),
                                                         bytesOf(at(QStringLiteral("core.bmp"))).size() - 1)},
        {QStringLiteral("size-zero.bmp"), withSizeField(v5, 0)},
        {QStringLiteral("cut-row.bmp"), withSizeField(v5.left(v5.size() - 1), v5.size() - 1)},
        {QStringLiteral("cut-row-full-field.bmp"), v5.left(v5.size() - 1)},
        {QStringLiteral("cut.bmp"), v5.left(60)},
        {QStringLiteral("cut-table.gif"), gif.left(20)},
        {QStringLiteral("header-only.gif"), gif.left(13)},
        {QStringLiteral("cut.png"), bytesOf(at(QStringLiteral("plain.png"))).left(40)},
        {QStringLiteral("cut-header.png"), bytesOf(at(QStringLiteral("plain.png"))).left(20)},
    };
    for (const auto &[name, bytes] : cut)
        ASSERT_TRUE(writeFile(at(name), bytes)) << name.toStdString();
    rows.append({QStringLiteral("top-down.bmp"), true});
    // From here to "size-zero.bmp" only the field is wrong and all the rows are there, so the
    // header gives the size where the library gives none.
    rows.append({QStringLiteral("wrong-size.bmp"), true, {27, 13}});
    rows.append({QStringLiteral("icon48-short.bmp"), true, {48, 48}});
    rows.append({QStringLiteral("core-short.bmp"), true, {27, 13}});
    rows.append({QStringLiteral("size-zero.bmp"), true, {27, 13}});
    rows.append({QStringLiteral("cut-row.bmp"), false});
    rows.append({QStringLiteral("cut-row-full-field.bmp"), false});
    rows.append({QStringLiteral("cut.bmp"), false});
    rows.append({QStringLiteral("cut-table.gif"), false});
    rows.append({QStringLiteral("header-only.gif"), false});
    rows.append({QStringLiteral("cut.png"), true});
    rows.append({QStringLiteral("cut-header.png"), false});

    for (const Row &row : rows) {
        const QString path = at(row.name);
        // Both readings start from 1x1. Where neither finds a size and both leave the values
        // alone, they still compare equal.
        int libraryWidth = 1, libraryHeight = 1;
        const int libraryOrientation = readPhotoOrientation(path);
        const bool libraryAnswers = readImageSize(path, libraryWidth, libraryHeight);
        int width = 1, height = 1;
        const int orientation = readPhotoFacts(path, width, height);
        EXPECT_EQ(orientation, libraryOrientation) << row.name.toStdString();
        if (row.size.isValid()) {
            EXPECT_EQ(QSize(width, height), row.size) << row.name.toStdString();
            // Guards the reason for the row: once the library reads such a file, the size should
            // no longer be listed as an exception.
            EXPECT_FALSE(libraryAnswers) << row.name.toStdString() << ": the library reads it after all";
        } else {
            EXPECT_EQ(width, libraryWidth) << row.name.toStdString();
            EXPECT_EQ(height, libraryHeight) << row.name.toStdString();
        }

        // The header function sees at most the first 256 KiB, and the true length of the file is
        // passed along separately, because the size of the buffer says nothing about it for larger
        // photos.
        const QByteArray head = bytesOf(path).left(256 * 1024);
        int headerWidth = 0, headerHeight = 0;
        EXPECT_EQ(photoHeaderSize(reinterpret_cast<const uint8_t *>(head.constData()), size_t(head.size()),
                                  QFileInfo(path).size(), headerWidth, headerHeight),
                  row.fromHeader)
            << row.name.toStdString();
    }
    // The table holds the orientations it was made with.
    EXPECT_EQ(readPhotoOrientation(at(QStringLiteral("o5ii.jpg"))), 5);
    // The loop compares the readers only with each other and would be content if the tools had
    // written nothing and both gave 0. These fixed numbers rule that out: 6 comes from the block
    // taken out of "o6mm.jpg", 8 from the exiftool call.
    EXPECT_EQ(readPhotoOrientation(at(QStringLiteral("exiflate.jpg"))), 6);
    EXPECT_EQ(readPhotoOrientation(at(QStringLiteral("thumbnail.jpg"))), 8);
}

TEST_F(ReadersTest, VideoFactsFromOneOpeningAreTheTwoReadersFacts)
{
    QDir(dir->path()).mkdir(QStringLiteral("videos"));
    const auto at = [](const char *name) { return file(QStringLiteral("videos/") + QLatin1String(name)); };
    ASSERT_TRUE(
        makeVideo(at("wide.mp4"), QStringLiteral("720x576"), QStringLiteral("16/9"), QStringLiteral("2")));
    ASSERT_TRUE(
        makeVideo(at("short.mkv"), QStringLiteral("320x240"), QStringLiteral("4/3"), QStringLiteral("0.9")));
    ASSERT_TRUE(makeMp3(at("song.mp4"), QStringLiteral("2")));
    ASSERT_TRUE(makeWav(at("sound.wav"), 999));
    // The sound is made under its proper name and then renamed, which leaves wave data with no
    // video stream behind a video's suffix.
    ASSERT_TRUE(QFile::rename(at("sound.wav"), at("sound.mp4")));
    ASSERT_TRUE(writeBytes(at("noise.mp4"), 4096));
    // The one opening reads the container's headers only: clips of other
    // codecs, layouts and containers (named .mp4 as users' files may be)
    // whose facts the deeper reading of the two readers might tell apart.
    const auto ffmpeg = [](QStringList args) {
        return !run(QStringLiteral("ffmpeg"), QStringList{"-loglevel", "error", "-y"} + args).isNull();
    };
    const QStringList pattern{"-f", "lavfi", "-i", "testsrc=s=640x360:r=25:d=3",
                              "-f", "lavfi", "-i", "sine=d=3"};
    // Has to exist before the table is worked through, since several variants are copied from it
    // without encoding anew.
    ASSERT_TRUE(
        ffmpeg(pattern + QStringList{"-c:v", "libx264", "-c:a", "aac", "-shortest", at("sound.h264.mp4")}));
    // The order counts: "riff.mp4" reads "part2.mp4", so it must come after it. Where a container
    // differs from the .mp4 name, -f forces it. "par.mp4" has pixels of 12/11, so its 352 columns
    // show as 384. "bframes.mp4" lasts 2.999 s, just below a whole second, and "variable.mp4"
    // delays its frames from number 30 on by 0.3 s.
    const struct {
        const char *name;
        QStringList args;
    } variants[] = {
        {"faststart.mp4",
         pattern + QStringList{"-c:v", "libx264", "-c:a", "aac", "-shortest", "-movflags", "+faststart"}},
        {"fragmented.mp4",
         pattern + QStringList{"-c:v", "libx264", "-an", "-movflags", "frag_keyframe+empty_moov"}},
        {"bframes.mp4",
         {"-f", "lavfi", "-i", "testsrc2=s=1280x720:r=30:d=2.999", "-c:v", "libx264", "-profile:v", "high",
          "-bf", "3"}},
        {"part2.mp4",
         {"-f", "lavfi", "-i", "testsrc=s=320x240:r=30:d=4", "-f", "lavfi", "-i", "sine=d=4", "-c:v", "mpeg4",
          "-c:a", "libmp3lame", "-shortest"}},
        {"hevc.mp4",
         {"-f", "lavfi", "-i", "testsrc=s=640x480:r=24:d=2", "-c:v", "libx265", "-tag:v", "hvc1"}},
        {"par.mp4",
         {"-f", "lavfi", "-i", "testsrc=s=352x288:r=25:d=1.96", "-vf", "setsar=12/11", "-c:v", "libx264"}},
        {"variable.mp4",
         {"-f", "lavfi", "-i", "testsrc=s=640x360:r=25:d=3", "-vf", "setpts=N/(25*TB)+0.3*gte(N\\,30)/TB",
          "-c:v", "libx264", "-vsync", "vfr"}},
        {"cut.mp4", {"-ss", "0.5", "-i", at("sound.h264.mp4"), "-c", "copy"}},
        {"turned.mp4", {"-i", at("sound.h264.mp4"), "-c", "copy", "-metadata:s:v:0", "rotate=90"}},
        {"matroska.mp4", {"-i", at("sound.h264.mp4"), "-c", "copy", "-f", "matroska"}},
        {"transport.mp4", {"-i", at("sound.h264.mp4"), "-c", "copy", "-f", "mpegts"}},
        {"riff.mp4", {"-i", at("part2.mp4"), "-c", "copy", "-f", "avi"}},
        {"program.mp4",
         {"-f", "lavfi", "-i", "testsrc=s=352x288:r=25:d=4", "-f", "lavfi", "-i", "sine=d=4", "-c:v",
          "mpeg2video", "-c:a", "mp2", "-f", "mpegts", "-shortest"}},
    };
    // "missing.mp4" is never made; it stands for a file that does not open.
    QStringList names{"wide.mp4",  "short.mkv",   "song.mp4",      "sound.mp4",
                      "noise.mp4", "missing.mp4", "sound.h264.mp4"};
    for (const auto &variant : variants) {
        ASSERT_TRUE(ffmpeg(variant.args + QStringList{at(variant.name)})) << variant.name;
        names << QLatin1String(variant.name);
    }
    for (const QString &name : std::as_const(names)) {
        const QString path = file(QStringLiteral("videos/") + name);
        // The same starting values, 1x1 and 5 s, go into both ways of reading, so that a value
        // left alone by one has to be left alone by the other as well. The return values are not
        // looked at; the comparison rests on what the caller ends up with.
        int width = 1, height = 1, seconds = 5;
        readVideoSize(path, width, height);
        readPlayerVideoDuration(path, seconds);
        int oneWidth = 1, oneHeight = 1, oneSeconds = 5;
        readVideoFacts(path, oneWidth, oneHeight, oneSeconds);
        EXPECT_EQ(QStringLiteral("%1x%2 %3 s").arg(oneWidth).arg(oneHeight).arg(oneSeconds).toStdString(),
                  QStringLiteral("%1x%2 %3 s").arg(width).arg(height).arg(seconds).toStdString())
            << name.toStdString();
    }
    int width = 0, height = 0, seconds = 0;
    readVideoFacts(at("wide.mp4"), width, height, seconds);
    // A fixed answer beside the comparisons, which would also hold if all the readers found
    // nothing: 576 * 16 / 9 = 1024, and 2 s.
    EXPECT_EQ(QStringLiteral("%1x%2 %3 s").arg(width).arg(height).arg(seconds),
              QStringLiteral("1024x576 2 s"));
}

TEST_F(ReadersTest, SongFactsWithThePicturesHiddenAreThePlayerReadersFacts)
{
    QDir(dir->path()).mkdir(QStringLiteral("songs"));
    const auto at = [](const char *name) { return file(QStringLiteral("songs/") + QLatin1String(name)); };
    const auto ffmpeg = [](QStringList args) {
        return !run(QStringLiteral("ffmpeg"), QStringList{"-loglevel", "error", "-y"} + args).isNull();
    };
    ASSERT_TRUE(makeNoisyJpeg(at("cover.jpg"), 300, 300));
    ASSERT_TRUE(makePicture(at("cover.png"), 200, 200));
    const QStringList tone{"-f", "lavfi", "-i", "sine=f=330:d=3.2"};
    const QStringList noise{"-f", "lavfi", "-i", "anoisesrc=d=4.5"};
    // Takes all streams of the song and of the cover, and copies the picture as it is instead of
    // encoding it again.
    const QStringList covered{"-map", "0", "-map", "1", "-c:v", "copy"};
    // The songs differ in what comes before the audio (no tag, tags of two versions, one or two
    // covers) and in how the play time can be found (constant or varying bit rate, with or without
    // a header frame). "wave.mp3" holds wave data under a song's name, and "bare.mp3" has no tag
    // in front so that tags can be put there below.
    const struct {
        const char *name;
        QStringList args;
    } made[] = {
        {"plain.mp3", tone + QStringList{"-c:a", "libmp3lame"}},
        {"v23cover.mp3",
         tone + QStringList{"-i", at("cover.jpg")} + covered +
             QStringList{"-id3v2_version", "3", "-metadata", "title=T", "-c:a", "libmp3lame"}},
        {"v24cover.mp3", tone + QStringList{"-i", at("cover.jpg")} + covered +
                             QStringList{"-id3v2_version", "4", "-c:a", "libmp3lame", "-b:a", "192k"}},
        {"pngcover.mp3", tone + QStringList{"-i", at("cover.png")} + covered +
                             QStringList{"-id3v2_version", "3", "-c:a", "libmp3lame"}},
        {"twocovers.mp3",
         tone + QStringList{"-i", at("cover.jpg"), "-i", at("cover.png"), "-map", "0", "-map", "1", "-map",
                            "2", "-c:v", "copy", "-id3v2_version", "3", "-c:a", "libmp3lame"}},
        {"v1.mp3", tone + QStringList{"-c:a", "libmp3lame", "-write_id3v1", "1", "-metadata", "album=A"}},
        {"vbr.mp3", noise + QStringList{"-c:a", "libmp3lame", "-q:a", "2"}},
        {"noheader.mp3", tone + QStringList{"-c:a", "libmp3lame", "-write_xing", "0"}},
        // Without a header, a bit rate that varies leaves the play time
        // unknown; one that starts varying after a few frames only shows to
        // a reading of the library's full depth.
        {"vbrnoheader.mp3", noise + QStringList{"-c:a", "libmp3lame", "-q:a", "2", "-write_xing", "0"}},
        {"vbrlate.mp3", QStringList{"-f", "lavfi", "-i", "anullsrc=d=0.3"} + noise +
                            QStringList{"-filter_complex", "[0][1]concat=n=2:v=0:a=1", "-c:a", "libmp3lame",
                                        "-q:a", "2", "-write_xing", "0"}},
        {"mpeg2.mp3", tone + QStringList{"-ar", "22050", "-c:a", "libmp3lame", "-b:a", "64k"}},
        {"short.mp3", {"-f", "lavfi", "-i", "sine=d=0.5", "-c:a", "libmp3lame"}},
        {"wave.mp3", tone + QStringList{"-f", "wav"}},
        {"wave.wav", tone},
        {"bare.mp3", tone + QStringList{"-c:a", "libmp3lame", "-id3v2_version", "0"}},
    };
    QStringList names;
    for (const auto &song : made) {
        ASSERT_TRUE(ffmpeg(song.args + QStringList{at(song.name)})) << song.name;
        names << QLatin1String(song.name);
    }
    // Tags of other writers: eyeD3's, and those no tool writes, built here
    // before the untagged song.
    ASSERT_TRUE(QFile::copy(at("plain.mp3"), at("eyed3.mp3")));
    // eyeD3 changes the file in place, so it works on a copy and "plain.mp3" stays a case of its
    // own.
    ASSERT_FALSE(
        run(QStringLiteral("eyeD3"), {"-Q", "--to-v2.3", "--encoding", "utf16", "--add-image",
                                      at("cover.jpg") + QStringLiteral(":FRONT_COVER"), at("eyed3.mp3")})
            .isNull());
    names << QStringLiteral("eyed3.mp3");
    QFile jpeg(at("cover.jpg"));
    ASSERT_TRUE(jpeg.open(QIODevice::ReadOnly));
    const QByteArray picture = jpeg.readAll();
    // The frame's fields ahead of the picture: text encoding 0, the MIME type with its NUL,
    // picture type 3 and an empty description, 1 + 11 + 1 + 1 = 14 bytes. The length must be given
    // because of the NULs inside.
    const QByteArray apic = QByteArray("\0image/jpeg\0\x03\0", 14) + picture;
    // Version 2.2 names the format with three letters and no NUL instead of a MIME type: 1 + 3 + 1
    // + 1 = 6 bytes.
    const QByteArray pic = QByteArray("\0JPG\x03\0", 6) + picture;
    const QByteArray text = QByteArray("\0Song", 5);
    QFile bare(at("bare.mp3"));
    ASSERT_TRUE(bare.open(QIODevice::ReadOnly));
    const QByteArray audio = bare.readAll();
    // Version 2.2 has frame names of three letters, hence TT2 and PIC. The flag 0x40 announces an
    // extended header, whose ten bytes are its length (6, not counting itself), two flag bytes and
    // a padding size of 16. The frame flag 0x0002 marks a frame of version 2.4 as unsynchronised.
    const struct {
        const char *name;
        QByteArray tag;
    } built[] = {
        {"v22.mp3", id3Tag(2, 0, {{"TT2", text}, {"PIC", pic}}, 64)},
        {"unsynchronisedframe.mp3", id3Tag(4, 0, {{"TIT2", text, 0x0002}, {"APIC", apic}})},
        {"extendedheader.mp3",
         id3Tag(3, 0x40, {{"APIC", apic}}, 16, 0, QByteArray("\0\0\0\x06\0\0\0\0\0\x10", 10))},
        {"pastthefile.mp3", id3Tag(3, 0, {{"APIC", apic}}, 0, 4096)},
    };
    for (const auto &song : built) {
        QFile out(at(song.name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(song.tag + audio), song.tag.size() + audio.size());
        names << QLatin1String(song.name);
    }
    ASSERT_TRUE(writeBytes(at("noise.mp3"), 4096));
    names << QStringLiteral("noise.mp3") << QStringLiteral("missing.mp3");

    for (const QString &name : std::as_const(names)) {
        const QString path = file(QStringLiteral("songs/") + name);
        // The two starting values differ, unlike in the video test: if either reader left its
        // argument alone, 7 and 9 would not match. Both must therefore write a result even for
        // noise and for the missing file.
        int seconds = 7;
        readPlayerMusicDuration(path, seconds);
        int fromStream = 9;
        readMusicFacts(path, fromStream);
        EXPECT_EQ(fromStream, seconds) << name.toStdString();
    }
    // The readings are not all alike.
    int seconds = 0;
    // The tone of 3.2 s reads as 3. The late-varying song plays for 0.3 + 4.5 s, yet its expected
    // time is 0, for unknown; as the variable still holds the 3, that 0 must be written by the
    // reader.
    readMusicFacts(at("v24cover.mp3"), seconds);
    EXPECT_EQ(seconds, 3);
    readMusicFacts(at("vbrlate.mp3"), seconds);
    EXPECT_EQ(seconds, 0);
}

// What every reader gives for a path, values it leaves alone included.
QString everyReader(const QString &path)
{
    QStringList seen;
    // The 7s are put back before the readers whose values are shown, so that a value left alone
    // appears as 7 and not as the leftovers of the reader before. Within each chain the reader
    // runs before the later arg() calls look at the values, an order C++17 guarantees.
    int width = 7, height = 7, seconds = 7;
    seen << QStringLiteral("video size %1 %2x%3")
                .arg(readVideoSize(path, width, height))
                .arg(width)
                .arg(height);
    width = height = 7;
    seen << QStringLiteral("image size %1 %2x%3")
                .arg(readImageSize(path, width, height))
                .arg(width)
                .arg(height);
    width = height = 7;
    seen << QStringLiteral("player size %1 %2x%3")
                .arg(readPlayerImageSize(path, width, height))
                .arg(width)
                .arg(height);
    // For these two only the return value goes into the text, so they can share the variable
    // without a reset between them.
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
    width = height = 7;
    const int orientation = readPhotoFacts(path, width, height);
    seen << QStringLiteral("facts %1 %2x%3").arg(orientation).arg(width).arg(height);
    width = height = seconds = 7;
    readVideoFacts(path, width, height, seconds);
    seen << QStringLiteral("video facts %1x%2 %3").arg(width).arg(height).arg(seconds);
    // The path itself is not part of the text, so the results for two different files can be
    // compared directly.
    return seen.join(QStringLiteral(" | "));
}

TEST_F(ReadersTest, OnlyRegularFilesAreOpenedLinksToThemIncluded)
{
    // A FIFO, a socket and links under media names: to the FIFO, to a device
    // and to a folder, which do not open, and to a real photo and song, which
    // read as the files they lead to.
    QDir(dir->path()).mkdir(QStringLiteral("special"));
    const auto at = [](const char *name) { return file(QStringLiteral("special/") + QLatin1String(name)); };
    ASSERT_TRUE(makePicture(at("real.jpg"), 40, 30));
    ASSERT_TRUE(setOrientation(at("real.jpg"), 6));
    ASSERT_TRUE(
        makeMp3(at("real.mp3"), QStringLiteral("2"), QStringLiteral("Title"), QStringLiteral("Album")));
    // Opening a FIFO for reading normally blocks until something opens it for writing, and nothing
    // does here. A reader that tried would hang, which is why the readings below run on a thread
    // of their own.
    const QString fifo = at("x.jpg");
    ASSERT_TRUE(makeFifo(fifo));
    ASSERT_TRUE(makeSocketFile(at("socket.mp3")));
    ASSERT_TRUE(QFile::link(fifo, at("fifo.mp4")));
    // A device that opens and never comes to an end.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), at("zero.mp4")));
    ASSERT_TRUE(QFile::link(at("real.jpg"), at("photo.jpg")));
    ASSERT_TRUE(QFile::link(at("real.mp3"), at("song.mp3")));
    ASSERT_TRUE(QFile::link(dir->path(), at("folder.jpg")));

    // Each reader treats them as files that do not open.
    const QString closed = everyReader(at("missing.jpg"));
    ASSERT_NE(everyReader(at("real.jpg")).toStdString(), closed.toStdString());
    ASSERT_NE(everyReader(at("real.mp3")).toStdString(), closed.toStdString());
    const struct {
        const char *name;
        QString reads; // what every reader gives
    } rows[] = {
        {"x.jpg", closed},
        {"fifo.mp4", closed},
        {"socket.mp3", closed},
        {"zero.mp4", closed},
        {"folder.jpg", closed},
        {"photo.jpg", everyReader(at("real.jpg"))},
        {"song.mp3", everyReader(at("real.mp3"))},
    };
    for (const auto &row : rows) {
        const char *name = row.name;
        std::promise<QString> read;
        std::future<QString> result = read.get_future();
        // The thread holds references to the variables of this round, which is sound only because
        // join() comes before the round ends.
        std::thread reader([&] { read.set_value(everyReader(at(name))); });
        const bool byItself = result.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        {
            // If the reader has not finished within 20 seconds, the releaser is set to work on the
            // FIFO so that the wait below can end and the test can report the failure instead of
            // hanging. It is kept alive until the result is there.
            std::optional<FifoReleaser> release;
            if (!byItself)
                release.emplace(QStringList{fifo});
            result.wait();
        }
        reader.join();
        EXPECT_TRUE(byItself) << name << ": a reader waits in opening it";
        // A future gives its value once only, so get() is called here and nowhere else; the waits
        // before it leave the value in place.
        EXPECT_EQ(result.get().toStdString(), row.reads.toStdString()) << name;
    }
    // The names the MediaInfo library was handed are gone with the files.
    const QStringList handedOver = QDir(tempFolderPath())
                                       .entryList({QStringLiteral("open-%1-*").arg(::getpid())},
                                                  QDir::Files | QDir::System | QDir::Hidden);
    // The pattern carries this process's number, so entries of other processes running at the same
    // time do not count. The filter also lists hidden entries and special files, which a plain
    // listing would pass over.
    EXPECT_TRUE(handedOver.isEmpty()) << handedOver.join(QLatin1Char(' ')).toStdString();
}

TEST_F(ReadersTest, ReadersRunOnAnyThread)
{
    const QString clip = file(QStringLiteral("threads.mp4"));
    ASSERT_TRUE(makeVideo(clip, QStringLiteral("720x576"), QStringLiteral("16/9"), QStringLiteral("2")));
    const QString photo = file(QStringLiteral("threads.jpg"));
    ASSERT_TRUE(makePicture(photo, 40, 30));
    // All files are finished before the first thread starts; from then on they are only read.
    ASSERT_TRUE(setOrientation(photo, 6));
    std::vector<std::thread> threads;
    // One int for each thread, with the size fixed beforehand, so the threads write to separate
    // objects without a lock. A vector of bool would pack several results into one byte and make
    // those writes a data race.
    std::vector<int> results(8, 0);
    for (size_t i = 0; i < results.size(); ++i) {
        // The index is captured by value because the loop goes on changing it while the thread
        // runs; everything else is shared by reference and outlives the threads.
        threads.emplace_back([&, i] {
            int width = 0, height = 0, seconds = 0;
            bool ok = readVideoSize(clip, width, height) && width == 1024;
            // The earlier result stands last in each condition so that every reader runs even
            // after one has failed; put first, it would cut the rest short.
            ok = readPlayerVideoDuration(clip, seconds) && seconds == 2 && ok;
            ok = readPhotoOrientation(photo) == 6 && ok;
            ok = readImageSize(photo, width, height) && width == 40 && ok;
            results[i] = ok ? 1 : 0;
        });
    }
    // The results may be read only after every thread has been joined, and a thread still joinable
    // at its destruction would end the program.
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(std::count(results.begin(), results.end(), 1), int(results.size()));
}

} // namespace
