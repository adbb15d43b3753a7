// Thumbnail sources and the file cache, on files made at test time: photos and
// videos through the real media-information library and without it, cover art
// written by the usual tagging tools or byte by byte, and the cache on disk.
#include "coverartreader.h"
#include "imaging/boundedimagereader.h"
#include "filethumbnailcachefetcher.h"
#include "filethumbnailfetcher.h"
#include "metadatareaders.h"
#include "thumbnailmanager.h"

#include "librarytestenv.h"
#include "mediafixtures.h"
#include "peakrss.h"
#include "streamedimages.h"
#include "thumbnailtestsupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <future>
#include <optional>

using namespace thumbtest;

namespace
{

QGuiApplication &app()
{
    static int argc = 1;
    static char arg0[] = "thumbnailsources-test";
    static char *argv[] = {arg0, nullptr};
    static QGuiApplication *instance = new QGuiApplication(argc, argv);
    return *instance;
}

QString programFolder()
{
    return QStringLiteral(VELTO_BINARY_DIR "/bin");
}

QTemporaryDir &scratch()
{
    static QTemporaryDir dir;
    return dir;
}

QString scratchPath(const QString &name)
{
    return scratch().path() + QLatin1Char('/') + name;
}

bool tool(const std::vector<QString> &argv)
{
    std::vector<std::string> args;
    for (const QString &a : argv)
        args.push_back(a.toStdString());
    return mediafixtures::run(args) == 0;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray be32(uint32_t v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char(v >> (24 - 8 * i));
    return b;
}

QByteArray box(const char *type, const QByteArray &payload)
{
    return be32(uint32_t(payload.size() + 8)) + QByteArray(type, 4) + payload;
}

// The cover picture every music fixture carries: a real JPEG of a few hundred
// bytes, so that frame sizes need more than seven bits.
const QByteArray &coverJpeg()
{
    static const QByteArray bytes = [] {
        QImage image = filled(64, 32, Qt::red);
        for (int y = 0; y < 32; ++y)
            for (int x = 32; x < 64; ++x)
                image.setPixel(x, y, qRgb(0, 0, 255));
        return encode(image, "JPG");
    }();
    return bytes;
}

QString coverFile()
{
    const QString path = scratchPath(QStringLiteral("cover.jpg"));
    if (!QFile::exists(path))
        writeFile(path, coverJpeg());
    return path;
}

// A short MP3 without any tag, made once and copied under each name.
QString silentMp3(const QString &name)
{
    const QString source = scratchPath(QStringLiteral("silent.mp3"));
    if (!QFile::exists(source))
        tool({QStringLiteral("ffmpeg"), QStringLiteral("-v"), QStringLiteral("error"),
              QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"),
              QStringLiteral("-i"), QStringLiteral("sine=d=0.2"), QStringLiteral("-c:a"),
              QStringLiteral("libmp3lame"), QStringLiteral("-id3v2_version"), QStringLiteral("0"), source});
    const QString path = scratchPath(name);
    QFile::copy(source, path);
    return path;
}

QString eyed3Cover(const QString &name, const QString &version, const QString &encoding)
{
    const QString path = silentMp3(name);
    tool({QStringLiteral("eyeD3"), QStringLiteral("-Q"), version, QStringLiteral("--encoding"), encoding,
          QStringLiteral("--add-image"), coverFile() + QStringLiteral(":FRONT_COVER"), path});
    return path;
}

// The ID3v2.2 frame is written here: no tool of the distribution writes 2.2.
QString id3v22Cover()
{
    const QByteArray frame = QByteArray("\0JPG\x03", 5) + QByteArray("cover\0", 6) + coverJpeg();
    const QByteArray frameHeader = QByteArray("PIC") + be32(uint32_t(frame.size())).mid(1);
    QByteArray tag = frameHeader + frame + QByteArray(64, '\0'); // padding
    QByteArray header("ID3\x02\x00\x00", 6);
    const uint32_t n = uint32_t(tag.size());
    for (int shift : {21, 14, 7, 0})
        header.append(char((n >> shift) & 0x7F));
    const QString path = scratchPath(QStringLiteral("v22.mp3"));
    writeFile(path, header + tag + readFile(silentMp3(QStringLiteral("v22-audio.mp3"))));
    return path;
}

QString id3v1Only()
{
    const QString path = silentMp3(QStringLiteral("v1.mp3"));
    tool({QStringLiteral("id3v2"), QStringLiteral("-1"), QStringLiteral("-a"), QStringLiteral("Someone"),
          path});
    return path;
}

// AtomicParsley leaves "moov" as the second top-level box. Made once and
// copied under each name.
QString m4aCover(const QString &name)
{
    const QString source = scratchPath(QStringLiteral("tagged.m4a"));
    if (!QFile::exists(source)) {
        tool({QStringLiteral("ffmpeg"), QStringLiteral("-v"), QStringLiteral("error"),
              QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"),
              QStringLiteral("-i"), QStringLiteral("sine=d=0.2"), QStringLiteral("-c:a"),
              QStringLiteral("aac"), QStringLiteral("-movflags"), QStringLiteral("+faststart"),
              QStringLiteral("-f"), QStringLiteral("mp4"), source});
        tool({QStringLiteral("AtomicParsley"), source, QStringLiteral("--artwork"), coverFile(),
              QStringLiteral("--overWrite")});
    }
    const QString path = scratchPath(name);
    QFile::copy(source, path);
    return path;
}

// The same file with its top-level boxes in another order: ftyp, mdat, moov.
QString m4aMdatSecond()
{
    const QByteArray whole = readFile(m4aCover(QStringLiteral("mdat-source.m4a")));
    QMap<QByteArray, QByteArray> boxes;
    for (qsizetype p = 0; p + 8 <= whole.size();) {
        const uint32_t size = uint32_t(uchar(whole[p])) << 24 | uint32_t(uchar(whole[p + 1])) << 16 |
                              uint32_t(uchar(whole[p + 2])) << 8 | uint32_t(uchar(whole[p + 3]));
        if (size < 8)
            break;
        boxes.insert(whole.mid(p + 4, 4), whole.mid(p, size));
        p += size;
    }
    const QString path = scratchPath(QStringLiteral("mdat-second.m4a"));
    writeFile(path, boxes.value("ftyp") + boxes.value("mdat") + boxes.value("moov"));
    return path;
}

// Music with the cover attached by ffmpeg itself, with extra output options.
QString ffmpegCover(const QString &name, const QStringList &options)
{
    const QString path = scratchPath(name);
    std::vector<QString> argv = {QStringLiteral("ffmpeg"),
                                 QStringLiteral("-v"),
                                 QStringLiteral("error"),
                                 QStringLiteral("-nostdin"),
                                 QStringLiteral("-y"),
                                 QStringLiteral("-f"),
                                 QStringLiteral("lavfi"),
                                 QStringLiteral("-i"),
                                 QStringLiteral("sine=d=0.2"),
                                 QStringLiteral("-i"),
                                 coverFile(),
                                 QStringLiteral("-map"),
                                 QStringLiteral("0"),
                                 QStringLiteral("-map"),
                                 QStringLiteral("1"),
                                 QStringLiteral("-c:v"),
                                 QStringLiteral("copy"),
                                 QStringLiteral("-disposition:v"),
                                 QStringLiteral("attached_pic")};
    for (const QString &o : options)
        argv.push_back(o);
    argv.push_back(path);
    tool(argv);
    return path;
}

// The top-level boxes of an MP4 file, in order (32-bit sizes only).
QList<QByteArray> topLevelBoxes(const QByteArray &whole)
{
    QList<QByteArray> boxes;
    for (qsizetype p = 0; p + 8 <= whole.size();) {
        const uint32_t size = uint32_t(uchar(whole[p])) << 24 | uint32_t(uchar(whole[p + 1])) << 16 |
                              uint32_t(uchar(whole[p + 2])) << 8 | uint32_t(uchar(whole[p + 3]));
        if (size < 8)
            break;
        boxes.append(whole.mid(p, size));
        p += size;
    }
    return boxes;
}

// ffmpeg's default layout (ftyp, free, mdat, moov) with the 8-byte "free" box
// and the "mdat" header merged into a 64-bit "mdat" header, as a writer does
// once the media data passes 4 GiB: the offsets into it stay valid.
QString m4aLargeMdat()
{
    const QByteArray whole = readFile(ffmpegCover(QStringLiteral("large-source.m4a"), {}));
    QByteArray out;
    for (const QByteArray &b : topLevelBoxes(whole)) {
        if (b.mid(4, 4) == "free" && b.size() == 8)
            continue;
        if (b.mid(4, 4) == "mdat")
            out += be32(1) + QByteArray("mdat", 4) + be32(0) + be32(uint32_t(b.size() + 8)) + b.mid(8);
        else
            out += b;
    }
    const QString path = scratchPath(QStringLiteral("large-mdat.m4a"));
    writeFile(path, out);
    return path;
}

// The fast-start layout (ftyp, moov, free, mdat) with the last box's size
// written as 0, "to the end of the file".
QString m4aMdatToTheEnd()
{
    QByteArray whole = readFile(ffmpegCover(QStringLiteral("to-end-source.m4a"),
                                            {QStringLiteral("-movflags"), QStringLiteral("+faststart")}));
    const QList<QByteArray> boxes = topLevelBoxes(whole);
    if (boxes.isEmpty() || boxes.last().mid(4, 4) != "mdat")
        return {};
    whole.replace(whole.size() - boxes.last().size(), 4, be32(0));
    const QString path = scratchPath(QStringLiteral("mdat-to-end.m4a"));
    writeFile(path, whole);
    return path;
}

// A hand-made file: ftyp, then moov holding `moovPayload`.
QByteArray m4aWith(const QByteArray &moovPayload)
{
    return box("ftyp", QByteArray("M4A \0\0\0\0M4A mp42", 16)) + box("moov", moovPayload);
}

QByteArray ilstWithCover(const QByteArray &picture)
{
    const QByteArray data = box("data", QByteArray("\0\0\0\x0d\0\0\0\0", 8) + picture);
    return box("ilst", box("covr", data));
}

QByteArray metaWith(const QByteArray &ilst)
{
    return box("meta", QByteArray(4, '\0') + box("hdlr", QByteArray(25, '\0')) + ilst);
}

class ThumbnailSources : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        app();
        ASSERT_TRUE(scratch().isValid());
    }
};

TEST_F(ThumbnailSources, MusicCoversByReaderAndSuffix)
{
    const QString mp4Named = m4aCover(QStringLiteral("cover-as.mp4"));
    const QString upper = m4aCover(QStringLiteral("UPPER.M4A"));
    const QString handMade = scratchPath(QStringLiteral("hand.m4a"));
    writeFile(handMade, m4aWith(box("mvhd", QByteArray(100, '\0')) +
                                box("udta", metaWith(ilstWithCover(coverJpeg())))));
    const QString metaOutsideUdta = scratchPath(QStringLiteral("meta-outside.m4a"));
    writeFile(metaOutsideUdta,
              m4aWith(box("udta", box("name", QByteArray("x", 1))) + metaWith(ilstWithCover(coverJpeg()))));

    const struct {
        const char *name;
        QString path;
        bool cover;
    } rows[] = {
        {"ID3v2.3 APIC, ISO-8859-1, empty description",
         eyed3Cover(QStringLiteral("v23-latin1.mp3"), QStringLiteral("--to-v2.3"), QStringLiteral("latin1")),
         true},
        {"ID3v2.3 APIC, UTF-16, empty description",
         eyed3Cover(QStringLiteral("v23-utf16.mp3"), QStringLiteral("--to-v2.3"), QStringLiteral("utf16")),
         true},
        {"ID3v2.4 APIC, synchsafe frame size",
         eyed3Cover(QStringLiteral("v24.mp3"), QStringLiteral("--to-v2.4"), QStringLiteral("utf8")), true},
        {"ID3v2.2 PIC", id3v22Cover(), true},
        {"ID3v1 only", id3v1Only(), false},
        {"no tag at all", silentMp3(QStringLiteral("plain.mp3")), false},
        {"M4A, moov second", m4aCover(QStringLiteral("moov-second.m4a")), true},
        {"M4A, mdat second", m4aMdatSecond(), true},
        {"M4A in upper case", upper, true},
        {"M4A content named .mp4 goes to the ID3 reader", mp4Named, false},
        {"M4A made by hand", handMade, true},
        {"M4A whose meta is not inside udta", metaOutsideUdta, false},
        {"missing file", scratchPath(QStringLiteral("missing.mp3")), false},
    };
    // The covers come without the media-information library too.
    FileThumbnailFetcher fetcher(scratch().path());
    ASSERT_FALSE(fetcher.hasMediaInfo());
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QByteArray bytes =
            fetcher.fetch(CThumbnailInfo(QStringLiteral("k"), 1, CThumbnailInfo::MusicKind, row.path, 0));
        if (row.cover)
            EXPECT_EQ(bytes, coverJpeg());
        else
            EXPECT_TRUE(bytes.isEmpty()) << bytes.size();
    }
    // The ID3v2.4 fixture really needs the synchsafe reading: its frame is
    // longer than seven bits can say.
    const QByteArray v24 = readFile(scratchPath(QStringLiteral("v24.mp3")));
    const qsizetype apic = v24.indexOf("APIC");
    ASSERT_GT(apic, 0);
    EXPECT_GT(coverJpeg().size(), 127);
    EXPECT_EQ(uchar(v24[apic + 7]) & 0x80, 0);
}

// The cover each reader finds is the picture exiftool finds in the same file,
// whatever the layout the writer chose.
TEST_F(ThumbnailSources, CoversAreThePicturesExiftoolFinds)
{
    if (!mediafixtures::haveTool("exiftool"))
        GTEST_SKIP() << "exiftool not installed";
    const struct {
        const char *name;
        QString path;
        const char *tag;
    } rows[] = {
        {"ffmpeg M4A, moov after mdat", ffmpegCover(QStringLiteral("ffmpeg.m4a"), {}), "-CoverArt"},
        {"ffmpeg M4A, fast start",
         ffmpegCover(QStringLiteral("faststart.m4a"),
                     {QStringLiteral("-movflags"), QStringLiteral("+faststart")}),
         "-CoverArt"},
        {"AtomicParsley M4A", m4aCover(QStringLiteral("atomicparsley.m4a")), "-CoverArt"},
        {"M4A with a 64-bit mdat before moov", m4aLargeMdat(), "-CoverArt"},
        {"M4A whose last box runs to the end", m4aMdatToTheEnd(), "-CoverArt"},
        {"ffmpeg MP3, ID3v2.4", ffmpegCover(QStringLiteral("ffmpeg24.mp3"), {}), "-Picture"},
        {"ffmpeg MP3, ID3v2.3",
         ffmpegCover(QStringLiteral("ffmpeg23.mp3"), {QStringLiteral("-id3v2_version"), QStringLiteral("3")}),
         "-Picture"},
        {"eyeD3 MP3, ID3v2.3 UTF-16",
         eyed3Cover(QStringLiteral("eyed3-utf16.mp3"), QStringLiteral("--to-v2.3"), QStringLiteral("utf16")),
         "-Picture"},
    };
    FileThumbnailFetcher fetcher(scratch().path());
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_FALSE(row.path.isEmpty());
        std::string picture;
        ASSERT_EQ(mediafixtures::run({"exiftool", "-b", row.tag, row.path.toStdString()}, &picture), 0);
        ASSERT_EQ(QByteArray::fromStdString(picture), coverJpeg()) << "exiftool finds the cover";
        EXPECT_EQ(
            fetcher.fetch(CThumbnailInfo(QStringLiteral("k"), 1, CThumbnailInfo::MusicKind, row.path, 0)),
            QByteArray::fromStdString(picture));
    }
}

// Sizes taken from the file are checked against what is there: a frame or box
// that overruns, a short "covr" or a description without its end gives no
// cover, and never a read past the buffer.
TEST_F(ThumbnailSources, CoverSizesThatDoNotFitGiveNothing)
{
    const QByteArray jpeg = coverJpeg();
    auto id3 = [](int version, const QByteArray &frames, int declaredTag = -1) {
        const uint32_t n = declaredTag < 0 ? uint32_t(frames.size()) : uint32_t(declaredTag);
        QByteArray header("ID3", 3);
        header.append(char(version)).append('\0').append('\0');
        for (int shift : {21, 14, 7, 0})
            header.append(char((n >> shift) & 0x7F));
        return header + frames;
    };
    auto apic = [](uint32_t declared, const QByteArray &content) {
        return QByteArray("APIC") + be32(declared) + QByteArray(2, '\0') + content;
    };
    // More top-level boxes than any writer puts before "moov".
    QByteArray manyBoxes;
    for (int i = 0; i < 1100; ++i)
        manyBoxes += box("free", QByteArray());
    const QByteArray latin1 = QByteArray("\0image/jpeg\0\x03\0", 14) + jpeg;
    const QByteArray utf16 = QByteArray("\x01image/jpeg\0\x03\xff\xfe\0\0", 17) + jpeg;
    const struct {
        const char *name;
        QByteArray file;
        bool mp4;
        bool cover;
    } rows[] = {
        {"well-formed APIC", id3(3, apic(uint32_t(latin1.size()), latin1)), false, true},
        {"well-formed UTF-16 APIC", id3(3, apic(uint32_t(utf16.size()), utf16)), false, true},
        {"APIC frame longer than the tag", id3(3, apic(uint32_t(latin1.size()) + 1, latin1)), false, false},
        {"APIC frame of 4 GiB", id3(3, apic(0xFFFFFFFFu, latin1)), false, false},
        {"tag longer than the file", id3(3, apic(uint32_t(latin1.size()), latin1), latin1.size() + 100),
         false, false},
        {"APIC header cut off", id3(3, QByteArray("APIC\0\0", 6)), false, false},
        {"MIME type without its end", id3(3, apic(11, QByteArray("\0image/jpeg", 11))), false, false},
        {"description without its end",
         id3(3, apic(20, QByteArray("\0image/jpeg\0\x03", 13) + QByteArray("abcdefg", 7))), false, false},
        {"UTF-16 description with zeros at an odd distance",
         id3(3, apic(19, QByteArray("\x01image/jpeg\0\x03", 13) + QByteArray("\xff\xfe"
                                                                             "a\0\0b",
                                                                             6))),
         false, false},
        {"PIC frame longer than the tag",
         id3(2, QByteArray("PIC\x00\x10\x00", 6) + QByteArray("\0JPG\x03\0", 6) + jpeg), false, false},
        {"PIC frame shorter than its head", id3(2, QByteArray("PIC\x00\x00\x03\0JP", 9)), false, false},
        {"covr of 16 bytes", m4aWith(box("udta", metaWith(box("ilst", box("covr", QByteArray(8, '\0')))))),
         true, false},
        {"covr of exactly 24 bytes gives an empty picture",
         m4aWith(box("udta", metaWith(box("ilst", box("covr", QByteArray(16, '\0')))))), true, false},
        {"box overrunning its parent",
         m4aWith(box("udta", be32(5000) + QByteArray("meta", 4) + QByteArray(40, '\0'))), true, false},
        {"box shorter than its header",
         m4aWith(box("udta", be32(3) + QByteArray("meta", 4) + QByteArray(40, '\0'))), true, false},
        {"second box longer than the file",
         box("ftyp", QByteArray(8, '\0')) + be32(1000) + QByteArray("moov", 4), true, false},
        {"first box of size 0", be32(0) + QByteArray("ftyp", 4) + m4aWith(QByteArray()), true, false},
        {"first box of size 1 (64-bit size)", be32(1) + QByteArray("ftyp", 4) + QByteArray(40, '\0'), true,
         false},
        {"first box past the end", be32(0x7FFFFFF0) + QByteArray("ftyp", 4), true, false},
        {"moov after a 64-bit box",
         be32(1) + QByteArray("free", 4) + be32(0) + be32(24) + QByteArray(8, '\0') +
             m4aWith(box("udta", metaWith(ilstWithCover(jpeg)))),
         true, true},
        {"64-bit size past the end",
         be32(1) + QByteArray("free", 4) + be32(1) + be32(0) +
             m4aWith(box("udta", metaWith(ilstWithCover(jpeg)))),
         true, false},
        {"64-bit size shorter than its header",
         be32(1) + QByteArray("free", 4) + be32(0) + be32(15) +
             m4aWith(box("udta", metaWith(ilstWithCover(jpeg)))),
         true, false},
        {"moov behind a thousand boxes", manyBoxes + m4aWith(box("udta", metaWith(ilstWithCover(jpeg)))),
         true, false},
        {"moov behind a few padding boxes",
         box("free", QByteArray()) + box("skip", QByteArray(3, 'x')) + box("wide", QByteArray()) +
             m4aWith(box("udta", metaWith(ilstWithCover(jpeg)))),
         true, true},
        {"a few bytes", QByteArray("ID", 2), false, false},
        {"nothing", QByteArray(), true, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QByteArray copy = row.file;
        QBuffer buffer(&copy);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        const QByteArray bytes = row.mp4 ? readMp4CoverArt(buffer) : readId3CoverArt(buffer);
        if (row.cover)
            EXPECT_EQ(bytes, jpeg);
        else
            EXPECT_TRUE(bytes.isEmpty()) << bytes.size();
    }
}

TEST_F(ThumbnailSources, SecondBoxOverSixtyFourMebibytesIsNotRead)
{
    // A file whose second box is a 65 MiB "moov" with a cover at its start:
    // only a media-data box is that large, so it is not read into memory.
    const QString path = scratchPath(QStringLiteral("huge.m4a"));
    const QByteArray small = m4aWith(box("udta", metaWith(ilstWithCover(coverJpeg()))));
    QByteArray head = small;
    const qint64 huge = 65LL * 1024 * 1024;
    const qsizetype moovAt = small.indexOf("moov") - 4;
    head.replace(moovAt, 4, be32(uint32_t(huge)));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(head), head.size());
    ASSERT_TRUE(file.resize(moovAt + huge)); // sparse: no real 65 MiB on disk
    file.close();
    EXPECT_TRUE(readMp4CoverArt(path).isEmpty());
    // The same cover in a box just under the limit is found.
    head.replace(moovAt, 4, be32(uint32_t(huge - 2 * 1024 * 1024)));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_EQ(file.write(head), head.size());
    ASSERT_TRUE(file.resize(moovAt + huge - 2 * 1024 * 1024));
    file.close();
    EXPECT_EQ(readMp4CoverArt(path), coverJpeg());
    QFile::remove(path);
}

TEST_F(ThumbnailSources, PhotosAndVideosThroughTheMediaInfoLibrary)
{
    FileThumbnailFetcher fetcher(programFolder());
    ASSERT_TRUE(fetcher.hasMediaInfo()) << "libVroMediaInfo.so in " << programFolder().toStdString();
    const QString photoPath = scratchPath(QStringLiteral("wide.jpg"));
    writeFile(photoPath, encode(filled(1000, 600, Qt::darkGreen), "JPG"));
    const struct {
        const char *name;
        int kind;
        QString path;
    } rows[] = {
        {"photo", CThumbnailInfo::PhotoKind, photoPath},
        {"video", CThumbnailInfo::VideoKind, QString::fromStdString(mediafixtures::path("clip.mp4"))},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QByteArray bytes = fetcher.fetch(CThumbnailInfo(QStringLiteral("k"), 1, row.kind, row.path, 1));
        ASSERT_TRUE(bytes.startsWith("\xff\xd8")) << "a JPEG";
        const QImage image = QImage::fromData(bytes);
        ASSERT_FALSE(image.isNull());
        EXPECT_LE(image.width(), 250);
        EXPECT_LE(image.height(), 250);
        EXPECT_EQ(std::max(image.width(), image.height()), 250);
    }
    // A file it cannot open: nothing, and no picture from elsewhere either.
    EXPECT_TRUE(fetcher.fetchthumb(scratchPath(QStringLiteral("missing.jpg")), 250, 250).isEmpty());
}

TEST_F(ThumbnailSources, WithoutTheLibraryPhotosComeUprightFromTheImageReader)
{
    FileThumbnailFetcher fetcher(scratch().path()); // no module there
    ASSERT_FALSE(fetcher.hasMediaInfo());
    // 80 x 40, red with a blue right half, Exif orientation 6 (as SHORT, and
    // as LONG as some photo tools store it): upright it is 40 x 80 with blue
    // below, enlarged to 125 x 250. Turned once by the descriptor's
    // orientation, the one the import reads; the reader must not turn it as
    // well.
    for (const char *name : {"photo6.jpg", "photo6long.jpg"}) {
        SCOPED_TRACE(name);
        const QString turned = QString::fromStdString(mediafixtures::path(name));
        const int orientation = readPhotoOrientation(turned);
        EXPECT_EQ(orientation, 6);
        const QImage image = QImage::fromData(fetcher.fetch(
            CThumbnailInfo(QStringLiteral("k"), 1, CThumbnailInfo::PhotoKind, turned, orientation)));
        ASSERT_EQ(image.size(), QSize(125, 250));
        EXPECT_GT(image.pixelColor(62, 220).blue(), 200);
        EXPECT_GT(image.pixelColor(62, 30).red(), 200);
    }

    // A large picture comes with its largest side at 250.
    const QString large = scratchPath(QStringLiteral("large.png"));
    writeFile(large, encode(filled(1000, 500, Qt::yellow)));
    const QImage image = QImage::fromData(
        fetcher.fetch(CThumbnailInfo(QStringLiteral("k"), 1, CThumbnailInfo::PhotoKind, large, 1)));
    EXPECT_EQ(image.size(), QSize(250, 125));

    // Videos have no second source.
    const QString clip = QString::fromStdString(mediafixtures::path("clip.mp4"));
    EXPECT_TRUE(
        fetcher.fetch(CThumbnailInfo(QStringLiteral("k"), 1, CThumbnailInfo::VideoKind, clip, 1)).isEmpty());
    EXPECT_TRUE(
        fetcher.fetch(CThumbnailInfo(QStringLiteral("k"), 1, CThumbnailInfo::OtherKind, large, 1)).isEmpty());
}

// A small picture comes enlarged to a largest side of 250 whichever source
// makes it: the media-information library, or the image reader when the
// library has nothing, as for a bitmap whose file-size field is a byte short
// (the library's MediaInfo refuses it; ImageMagick and Qt read it).
TEST_F(ThumbnailSources, SmallPicturesComeEnlargedFromEitherSource)
{
    FileThumbnailFetcher withLibrary(programFolder());
    ASSERT_TRUE(withLibrary.hasMediaInfo());
    FileThumbnailFetcher readerOnly(scratch().path());
    const QString icon = QString::fromStdString(mediafixtures::path("icon48.bmp"));
    const QString shortField = QString::fromStdString(mediafixtures::path("icon48short.bmp"));
    ASSERT_TRUE(withLibrary.fetchthumb(shortField, 250, 250).isEmpty()) << "the library reads it after all";
    const struct {
        const char *name;
        FileThumbnailFetcher *fetcher;
        QString path;
    } rows[] = {
        {"a 48 x 48 bitmap through the library", &withLibrary, icon},
        {"the same bitmap through the image reader", &readerOnly, icon},
        {"its size field a byte short, through the image reader behind the library", &withLibrary,
         shortField},
        {"its size field a byte short, through the image reader alone", &readerOnly, shortField},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_FALSE(row.path.isEmpty());
        const QImage image = QImage::fromData(row.fetcher->fetch(
            CThumbnailInfo(QStringLiteral("k"), 1, CThumbnailInfo::PhotoKind, row.path, 1)));
        ASSERT_EQ(image.size(), QSize(250, 250));
        // ImageMagick's gradient: red at the top, blue at the bottom.
        EXPECT_GT(image.pixelColor(125, 5).red(), 200);
        EXPECT_GT(image.pixelColor(125, 244).blue(), 200);
    }
}

TEST_F(ThumbnailSources, OnlyRegularFilesAreRead)
{
    // FIFOs under the names of the three kinds, links to them and to a
    // folder: nothing, at once. Links to real files give what the files give.
    QDir(scratch().path()).mkdir(QStringLiteral("special"));
    const auto at = [](const char *name) {
        return scratchPath(QStringLiteral("special/") + QLatin1String(name));
    };
    const QString photo = at("photo.jpg");
    writeFile(photo, encode(filled(100, 60, Qt::darkGreen), "JPG"));
    const QString song =
        eyed3Cover(QStringLiteral("special-song.mp3"), QStringLiteral("--to-v2.3"), QStringLiteral("latin1"));
    const QString clip = QString::fromStdString(mediafixtures::path("clip.mp4"));
    const QString fifo = at("x.jpg");
    const struct {
        const char *name;
        int kind;
        QString target; // empty: a FIFO
    } rows[] = {
        {"x.jpg", CThumbnailInfo::PhotoKind, QString()},
        {"x.mp4", CThumbnailInfo::VideoKind, QString()},
        {"x.mp3", CThumbnailInfo::MusicKind, QString()},
        {"fifo-link.jpg", CThumbnailInfo::PhotoKind, fifo},
        {"fifo-link.mp3", CThumbnailInfo::MusicKind, fifo},
        {"folder-link.mp4", CThumbnailInfo::VideoKind, scratch().path()},
        {"link.jpg", CThumbnailInfo::PhotoKind, photo},
        {"link.mp4", CThumbnailInfo::VideoKind, clip},
        {"link.mp3", CThumbnailInfo::MusicKind, song},
    };
    FileThumbnailFetcher withLibrary(programFolder());
    ASSERT_TRUE(withLibrary.hasMediaInfo());
    FileThumbnailFetcher withoutLibrary(scratch().path());
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString special = at(row.name);
        if (row.target.isEmpty()) {
            ASSERT_TRUE(librarytest::makeFifo(special));
        } else {
            ASSERT_TRUE(QFile::link(row.target, special));
        }
        for (FileThumbnailFetcher *fetcher : {&withLibrary, &withoutLibrary}) {
            SCOPED_TRACE(fetcher == &withLibrary ? "media-information library" : "image reader");
            const bool regular = row.target == photo || row.target == clip || row.target == song;
            const QByteArray direct =
                regular ? fetcher->fetch(CThumbnailInfo(QStringLiteral("k"), 1, row.kind, row.target, 1))
                        : QByteArray();
            if (regular && fetcher == &withLibrary) {
                ASSERT_FALSE(direct.isEmpty());
            }
            std::promise<QByteArray> fetched;
            std::future<QByteArray> result = fetched.get_future();
            std::thread worker([&] {
                fetched.set_value(
                    fetcher->fetch(CThumbnailInfo(QStringLiteral("k"), 1, row.kind, special, 1)));
            });
            const bool byItself = result.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
            {
                std::optional<librarytest::FifoReleaser> release;
                if (!byItself)
                    release.emplace(QStringList{fifo, at("x.mp4"), at("x.mp3")});
                result.wait();
            }
            worker.join();
            EXPECT_TRUE(byItself) << "the fetcher waits in opening it";
            const QByteArray got = result.get();
            if (regular) {
                EXPECT_EQ(got.isEmpty(), direct.isEmpty()) << "a link gives what its target gives";
            } else {
                EXPECT_TRUE(got.isEmpty());
            }
        }
    }
}

// A progressive JPEG of a few hundred bytes that declares 9000 x 9000: its
// decoder would need 486 MB of coefficients before the first row. Neither the
// media-information library nor the image reader behind it decodes it.
TEST_F(ThumbnailSources, APhotoBeyondTheDecodeBudgetGivesNothingCheaply)
{
    const QString declared = scratchPath(QStringLiteral("declared.jpg"));
    ASSERT_TRUE(velto::test::WriteProgressiveJpegDeclaring(declared, 9000, 9000));
    FileThumbnailFetcher withLibrary(programFolder());
    ASSERT_TRUE(withLibrary.hasMediaInfo());
    FileThumbnailFetcher readerOnly(scratch().path());
    for (FileThumbnailFetcher *fetcher : {&withLibrary, &readerOnly}) {
        SCOPED_TRACE(fetcher == &readerOnly ? "image reader" : "media-information library");
        velto::test::PeakRssWatch peak;
        ASSERT_TRUE(peak.valid());
        EXPECT_TRUE(
            fetcher->fetch(CThumbnailInfo(QStringLiteral("k"), 1, CThumbnailInfo::PhotoKind, declared, 1))
                .isEmpty());
        EXPECT_LT(peak.growthMb(), 64);
    }
}

// A song whose ID3v2.3 cover is `picture` with the MIME type `mime`, tagged
// by eyeD3 through its own interface (its command line takes a picture's type
// from the picture, and names no type for an SVG).
QString songWithCover(const QString &name, const QByteArray &picture, const char *mime)
{
    const QString song = silentMp3(name);
    const QString cover = scratchPath(name + QStringLiteral(".cover"));
    writeFile(cover, picture);
    tool({QStringLiteral("/usr/bin/python3"), QStringLiteral("-c"),
          QStringLiteral("import sys, eyed3\n"
                         "f = eyed3.load(sys.argv[1])\n"
                         "f.initTag(version=(2, 3, 0))\n"
                         "f.tag.images.set(3, open(sys.argv[2], 'rb').read(), sys.argv[3])\n"
                         "f.tag.save(version=(2, 3, 0))\n"),
          song, cover, QString::fromLatin1(mime)});
    return song;
}

QByteArray svgNaming(const QString &target)
{
    return QStringLiteral(
               "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
               "width=\"64\" height=\"64\"><image x=\"0\" y=\"0\" width=\"64\" height=\"64\" "
               "xlink:href=\"%1\"/></svg>")
        .arg(target)
        .toUtf8();
}

// The thumbnail service makes a song's picture from its cover bytes as the
// library's views ask for it. The bytes are the file's: they are read only as
// the raster picture that their first bytes name, within the photos' decode
// budget. An SVG cover would load the files that it names, showing a local
// picture as the song's or waiting on a FIFO with the worker, and the
// program's exit, behind it.
TEST_F(ThumbnailSources, CoversAreReadOnlyAsRasterPicturesWithinTheBudget)
{
    const QString picture = scratchPath(QStringLiteral("local-picture.png"));
    writeFile(picture, encode(filled(64, 64, Qt::green), "PNG"));
    const QString fifo = scratchPath(QStringLiteral("cover-pipe.png"));
    ASSERT_TRUE(librarytest::makeFifo(fifo));
    const QString declared = scratchPath(QStringLiteral("declared-cover.jpg"));
    // 201 MB of coefficients before the first row, and a picture of 134 MB
    // if it is decoded whole: 322 MB for a cover of a few hundred bytes.
    ASSERT_TRUE(velto::test::WriteProgressiveJpegDeclaring(declared, 5790, 5790));
    constexpr int kBudgetMb = int(BoundedImageReader::kMemoryBudget >> 20);
    enum Picture { None, Some, Either };
    const struct {
        const char *name;
        QByteArray cover;
        const char *mime;
        Picture picture; // what is delivered
        int peakMb;      // what the decode may cost at most
    } rows[] = {
        {"an SVG naming a local picture", svgNaming(picture), "image/svg+xml", None, 64},
        {"an SVG naming a FIFO", svgNaming(fifo), "image/svg+xml", None, 64},
        {"an SVG under a JPEG type", svgNaming(picture), "image/jpeg", None, 64},
        {"a progressive JPEG beyond Qt's own limit", readFile(declared), "image/jpeg", Either, kBudgetMb},
        {"a JPEG", coverJpeg(), "image/jpeg", Some, 64},
    };
    FileThumbnailFetcher fetcher(scratch().path());
    int n = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString song = songWithCover(QStringLiteral("cover-%1.mp3").arg(++n), row.cover, row.mime);
        ASSERT_EQ(readId3CoverArt(song), row.cover);
        Listener listener;
        Item item(CThumbnailInfo(QStringLiteral("song%1").arg(n), CThumbnailInfo::LocalFileSource,
                                 CThumbnailInfo::MusicKind, song, 1));
        std::optional<velto::test::PeakRssWatch> peak;
        bool delivered = false;
        // The manager's end waits for its worker: a worker held by the FIFO
        // is let go before it.
        std::optional<librarytest::FifoReleaser> release;
        {
            ThumbnailManager manager;
            manager.registerFetcher(CThumbnailInfo::LocalFileSource, &fetcher);
            const uint32_t id = manager.newListenerId();
            manager.registerListener(id, &listener);
            peak.emplace();
            ASSERT_TRUE(peak->valid());
            EXPECT_EQ(manager.request(id, &item, 0), nullptr);
            delivered = pumpUntil([&] { return !listener.deliveries.empty(); });
            if (!delivered)
                release.emplace(QStringList{fifo});
            manager.unregisterListener(id);
        }
        EXPECT_TRUE(delivered) << "the worker waits on what the cover names";
        EXPECT_LT(peak->growthMb(), row.peakMb) << "the cover's decode was not bounded";
        ASSERT_EQ(listener.deliveries.size(), delivered ? 1u : 0u);
        if (!delivered)
            continue;
        const Delivery &d = listener.deliveries.front();
        if (row.picture == Some) {
            EXPECT_EQ(d.size, QSize(100, 100));
        } else if (row.picture == None) {
            EXPECT_FALSE(d.size.isValid()) << "a picture came: centre " << std::hex << d.centre;
        }
    }
}

// Pictures on transparency get the thumbnails they would have on a white
// page, in the view and in the file cache, whichever source makes them: a
// line drawing and a bullet through the media-information library or the
// image reader, and a song's transparent cover. Their transparent parts
// used to come out black.
TEST_F(ThumbnailSources, TransparentPicturesGetLightThumbnailsFromEverySource)
{
    FileThumbnailFetcher withLibrary(programFolder());
    ASSERT_TRUE(withLibrary.hasMediaInfo());
    FileThumbnailFetcher readerOnly(scratch().path());
    const QString cover = scratchPath(QStringLiteral("disc.png"));
    ASSERT_TRUE(tool({QStringLiteral("convert"), QStringLiteral("-size"), QStringLiteral("64x64"),
                      QStringLiteral("xc:none"), QStringLiteral("-fill"), QStringLiteral("#c02020"),
                      QStringLiteral("-draw"), QStringLiteral("circle 32,32 32,8"),
                      QStringLiteral("png32:") + cover}));
    const QString song = songWithCover(QStringLiteral("transparent-cover.mp3"), readFile(cover), "image/png");
    const QString drawing = QString::fromStdString(mediafixtures::path("drawing.png"));
    const QString bullet = QString::fromStdString(mediafixtures::path("bullet.gif"));
    const QRgb black = qRgb(0, 0, 0), red = qRgb(0xc0, 0x20, 0x20);
    FileThumbnailFetcher *const library = &withLibrary, *const reader = &readerOnly;
    constexpr int photo = CThumbnailInfo::PhotoKind, music = CThumbnailInfo::MusicKind;
    // The points are of the finished thumbnail: 106 x 106 for photos (the
    // drawing's 120 x 90 scaled to 141 x 106 and its middle taken), 100 x 100
    // for music.
    const struct {
        const char *name;
        FileThumbnailFetcher *fetcher;
        int kind;
        QString path;
        QPoint clear;
        QPoint ink;
        QRgb inkColour;
    } rows[] = {
        {"line drawing, library", library, photo, drawing, {53, 53}, {53, 24}, black},
        {"line drawing, image reader", reader, photo, drawing, {53, 53}, {53, 24}, black},
        {"GIF bullet, library", library, photo, bullet, {3, 3}, {53, 53}, red},
        {"GIF bullet, image reader", reader, photo, bullet, {102, 102}, {53, 53}, red},
        {"transparent cover", reader, music, song, {3, 96}, {50, 50}, red},
    };
    const auto expectLight = [](const QImage &image, const QPoint &at) {
        const QColor c = image.pixelColor(at);
        EXPECT_EQ(c.alpha(), 255);
        EXPECT_GE(std::min({c.red(), c.green(), c.blue()}), 235) << c.name().toStdString();
    };
    int n = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_FALSE(row.path.isEmpty());
        QTemporaryDir cacheFolder;
        ASSERT_TRUE(cacheFolder.isValid());
        FileThumbnailCacheFetcher cache(cacheFolder.path());
        const QString key = QStringLiteral("transparent%1").arg(++n);
        Item item(CThumbnailInfo(key, CThumbnailInfo::LocalFileSource, row.kind, row.path, 1));
        Listener listener;
        ThumbnailManager manager;
        manager.setPersistentCache(&cache);
        manager.registerFetcher(CThumbnailInfo::LocalFileSource, row.fetcher);
        const uint32_t id = manager.newListenerId();
        manager.registerListener(id, &listener);
        EXPECT_EQ(manager.request(id, &item, 0), nullptr);
        ASSERT_TRUE(pumpUntil([&] { return !listener.deliveries.empty(); }));
        ASSERT_NE(listener.deliveries.front().pixmap, nullptr);
        const QImage shown = listener.deliveries.front().pixmap->toImage();
        manager.unregisterListener(id);
        const QImage stored = QImage::fromData(readFile(cacheFolder.path() + QLatin1Char('/') + key));
        for (const auto &[where, image] :
             {std::pair{"shown", shown}, std::pair{"in the file cache", stored}}) {
            SCOPED_TRACE(where);
            ASSERT_FALSE(image.isNull());
            expectLight(image, row.clear);
            const QColor ink = image.pixelColor(row.ink);
            EXPECT_NEAR(ink.red(), qRed(row.inkColour), 50) << ink.name().toStdString();
            EXPECT_NEAR(ink.green(), qGreen(row.inkColour), 50) << ink.name().toStdString();
            EXPECT_NEAR(ink.blue(), qBlue(row.inkColour), 50) << ink.name().toStdString();
        }
    }
}

class ThumbnailFileCache : public ThumbnailSources
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        root = folder.path() + QStringLiteral("/deep/down/cache");
    }
    QStringList entries() const
    {
        return QDir(root).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    QTemporaryDir folder;
    QString root;
};

TEST_F(ThumbnailFileCache, StoredFilesReadBackByteForByte)
{
    FileThumbnailCacheFetcher cache(root);
    EXPECT_TRUE(QFileInfo(root).isDir()); // made with its parents
    const CThumbnailInfo bytesInfo = photo(QStringLiteral("1700000000_0123abcd"));
    const CThumbnailInfo pictureInfo = photo(QStringLiteral("1700000001_4567ef01"));
    const QByteArray stored = coverJpeg() + QByteArray("\0\x01\xff tail", 8);
    const QImage picture = filled(106, 106, Qt::cyan);

    EXPECT_TRUE(cache.fetch(bytesInfo).isEmpty());
    ASSERT_TRUE(cache.storeBytes(bytesInfo, stored));
    EXPECT_EQ(cache.fetch(bytesInfo), stored);
    EXPECT_EQ(readFile(root + QLatin1Char('/') + bytesInfo.key()), stored);

    ASSERT_TRUE(cache.storePixmap(pictureInfo, &picture));
    const QByteArray jpeg = cache.fetch(pictureInfo);
    EXPECT_TRUE(jpeg.startsWith("\xff\xd8"));
    EXPECT_EQ(QImage::fromData(jpeg).size(), QSize(106, 106));

    // Replacing a file leaves exactly the key's file: no temporaries behind.
    ASSERT_TRUE(cache.storeBytes(bytesInfo, QByteArray("second")));
    EXPECT_EQ(cache.fetch(bytesInfo), QByteArray("second"));
    EXPECT_EQ(entries(), (QStringList{bytesInfo.key(), pictureInfo.key()}));

    // Nothing is read or written for a null descriptor, a null picture or no bytes.
    EXPECT_TRUE(cache.fetch(CThumbnailInfo()).isEmpty());
    EXPECT_FALSE(cache.storeBytes(CThumbnailInfo(), stored));
    EXPECT_FALSE(cache.storePixmap(CThumbnailInfo(), &picture));
    EXPECT_FALSE(cache.storePixmap(pictureInfo, nullptr));
    const QImage none;
    EXPECT_FALSE(cache.storePixmap(photo(QStringLiteral("nothing")), &none));
    EXPECT_FALSE(cache.storeBytes(photo(QStringLiteral("nothing")), QByteArray()));
    EXPECT_EQ(entries().size(), 2);
}

TEST_F(ThumbnailFileCache, FailedSavesAreReportedAndLeaveTheOldFile)
{
    const QImage picture = filled(20, 20, Qt::red);
    // The cache folder cannot be made: a file stands in its place.
    const QString blocked = folder.path() + QStringLiteral("/blocked");
    ASSERT_TRUE(writeFile(blocked, "file"));
    FileThumbnailCacheFetcher noFolder(blocked);
    EXPECT_FALSE(noFolder.storePixmap(photo(QStringLiteral("a")), &picture));
    EXPECT_FALSE(noFolder.storeBytes(photo(QStringLiteral("a")), "bytes"));
    EXPECT_TRUE(noFolder.fetch(photo(QStringLiteral("a"))).isEmpty());

    // The key's name is taken by a folder: the save fails, nothing else changes.
    FileThumbnailCacheFetcher cache(root);
    ASSERT_TRUE(QDir(root).mkdir(QStringLiteral("taken")));
    EXPECT_FALSE(cache.storePixmap(photo(QStringLiteral("taken")), &picture));
    EXPECT_TRUE(entries().isEmpty());
}

} // namespace
