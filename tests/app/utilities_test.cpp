/*
 * Checks the helper functions for files, texts, images, folders and widgets, mostly with tables of
 * inputs and expected results. Files are made in temporary folders, and results are compared with
 * outside references where there are some, such as the md5sum tool and this process's own
 * executable. Many cases also fix what a failed call leaves behind: an empty string, a zero, or an
 * output that has not been touched.
 */
#include "utilities.h"

#include "shelltestenv.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include <cstring>

namespace
{

class UtilitiesTest : public ::testing::Test
{
protected:
    // Fonts and widgets need a QApplication. Creating it also sets the private XDG_DATA_HOME that
    // the folder case reads.
    static void SetUpTestSuite() { shelltest::app(); }
};

TEST_F(UtilitiesTest, DocumentKindBySuffix)
{
    const struct {
        const char *path;
        // 0 to 4 stand for the suffix groups in the rows, and 5 for everything else. Case is
        // ignored and only the last suffix of the file name counts: "notes.txt.bak" is 5, and so
        // is "dir.pdf/file", where the dot belongs to the folder.
        int kind;
    } rows[] = {
        {"REPORT.PDF", 3},    {"a/b.doc", 0},  {"x.DOCX", 0},       {"sheet.xls", 1},
        {"sheet.xlsx", 1},    {"deck.ppt", 2}, {"deck.PPTX", 2},    {"notes.txt", 4},
        {"notes.txt.bak", 5}, {"readme", 5},   {"dir.pdf/file", 5},
    };
    for (const auto &row : rows)
        EXPECT_EQ(documentKind(QLatin1String(row.path)), row.kind) << row.path;
}

TEST_F(UtilitiesTest, DurationAndSizeTexts)
{
    // The hours field appears only from 3600 s on: 36061 is 10 x 3600 + 1 x 60 + 1, hence
    // 10:01:01. The prefix is put in front unchanged.
    const struct {
        uint32_t seconds;
        const char *prefix;
        const char *text;
    } durations[] = {
        {0, "", "00:00"},       {59, "", "00:59"},       {3599, "", "59:59"},
        {3600, "", "01:00:00"}, {36061, "", "10:01:01"}, {75, "- ", "- 01:15"},
    };
    for (const auto &row : durations)
        EXPECT_EQ(formatDuration(row.seconds, row.prefix), QString::fromUtf8(row.text)) << row.seconds;

    // A KB is 1000 bytes here and the remainder is dropped, so 1999 gives 1KB. There is no step to
    // a larger unit.
    const struct {
        qint64 bytes;
        const char *text;
    } sizes[] = {{0, "0KB"}, {999, "0KB"}, {1999, "1KB"}, {1000000, "1000KB"}};
    for (const auto &row : sizes)
        EXPECT_EQ(formatSizeKB(row.bytes), QLatin1String(row.text)) << row.bytes;
}

TEST_F(UtilitiesTest, ThumbnailCacheKeyDiffersOnlyBeforeTheUnderscore)
{
    const QString a = thumbnailCacheKey(QStringLiteral("/p/\u5199\u771f.jpg"), 100);
    const QString b = thumbnailCacheKey(QStringLiteral("/p/\u5199\u771f.jpg"), 200);
    EXPECT_TRUE(a.startsWith(QLatin1String("100_")));
    EXPECT_TRUE(b.startsWith(QLatin1String("200_")));
    // Compares everything after the first underscore: the digest depends on the path alone, and
    // the number in front separates the two entries.
    EXPECT_EQ(a.section(QLatin1Char('_'), 1), b.section(QLatin1Char('_'), 1));
    // The digest is of the path's UTF-8 bytes.
    const QByteArray utf8 = QStringLiteral("/p/\u5199\u771f.jpg").toUtf8();
    EXPECT_EQ(a.section(QLatin1Char('_'), 1), bytesMd5Hex(utf8.constData(), size_t(utf8.size())));
}

// Chinese and Japanese names must give the file's real digest, the same as
// md5sum reports; an unreadable name must not pass for an empty file.
TEST_F(UtilitiesTest, FileDigestsOfNonLatin1PathsMatchMd5sum)
{
    QTemporaryDir dir;
    const QString names[] = {QStringLiteral("\u6295\u5f71.png"),
                             QStringLiteral("\u5199\u771f\u30c6\u30b9\u30c8.bin"),
                             QStringLiteral("plain.txt")};
    int n = 0;
    for (const QString &name : names) {
        const QString path = dir.path() + QLatin1Char('/') + name;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Length and fill byte differ per file (3000 of 'a', 3017 of 'b', 3034 of 'c'), so a
        // digest taken from the wrong file would not match.
        file.write(QByteArray(3000 + 17 * n, char('a' + n)));
        ++n;
        // Closed before md5sum starts; otherwise the other process could read a file whose last
        // bytes are still buffered here.
        file.close();
        QProcess md5sum;
        md5sum.start(QStringLiteral("md5sum"), {path});
        ASSERT_TRUE(md5sum.waitForFinished(10000));
        const QString expected =
            QString::fromLatin1(md5sum.readAllStandardOutput()).section(QLatin1Char(' '), 0, 0);
        // Guards the comparison: if md5sum failed, its empty output would equal the empty string
        // that fileMd5Hex() returns for a file it cannot read.
        ASSERT_EQ(expected.size(), 32);
        EXPECT_EQ(fileMd5Hex(path), expected) << name.toStdString();
    }
    const QString empty = dir.path() + QStringLiteral("/\u7a7a.txt");
    QFile file(empty);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The MD5 of zero bytes. An empty file has a digest, while a missing one gives an empty
    // string.
    EXPECT_EQ(fileMd5Hex(empty), QLatin1String("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(fileMd5Hex(dir.path() + QStringLiteral("/missing")), QString());
    EXPECT_EQ(bytesMd5Hex(nullptr, 4), QString());
    // Unlike an empty file, an empty buffer gives no digest.
    EXPECT_EQ(bytesMd5Hex("abc", 0), QString());
}

TEST_F(UtilitiesTest, ExifOrientationTurnsTheImageUpright)
{
    // 3 x 2 picture with a distinct colour per pixel.
    QImage image(3, 2, QImage::Format_RGB32);
    // Red encodes the column and green the row, so a pixel tells where it came from: (2, 1) is red
    // 160, green 120.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            image.setPixel(x, y, qRgb(x * 80, y * 120, 7));
    const auto px = [&](int x, int y) { return image.pixel(x, y); };
    const struct {
        int orientation;
        QSize size;
        // One corner is enough, because together with the size its origin is different for each
        // orientation. For 6 the top left comes from (0, 1), the bottom left of the source, which
        // is a quarter turn clockwise; 5 to 8 swap width and height.
        QPoint where;     // a pixel of the result ...
        QPoint fromWhere; // ... and where it came from
    } rows[] = {
        {2, {3, 2}, {0, 0}, {2, 0}}, {3, {3, 2}, {0, 0}, {2, 1}}, {4, {3, 2}, {0, 0}, {0, 1}},
        {5, {2, 3}, {0, 0}, {0, 0}}, {6, {2, 3}, {0, 0}, {0, 1}}, {7, {2, 3}, {0, 0}, {2, 1}},
        {8, {2, 3}, {0, 0}, {2, 0}},
    };
    for (const auto &row : rows) {
        const QImage out = applyExifOrientation(image, row.orientation);
        EXPECT_EQ(out.size(), row.size) << row.orientation;
        EXPECT_EQ(out.pixel(row.where), px(row.fromWhere.x(), row.fromWhere.y())) << row.orientation;
    }
    // 1 already means upright; values outside 1 to 8 are treated the same way and return the image
    // as it is.
    for (int unchanged : {0, 1, 9, -1})
        EXPECT_EQ(applyExifOrientation(image, unchanged), image) << unchanged;
}

TEST_F(UtilitiesTest, ElideOnlyWhatDoesNotFit)
{
    const QFontMetrics metrics{QFont()};
    const QString text = QStringLiteral("A rather long caption for a thumbnail");
    // Starts as true so that the next call has to write false itself.
    bool elided = true;
    // A width exactly equal to the text still counts as fitting.
    EXPECT_EQ(elideText(metrics, metrics.horizontalAdvance(text), text, &elided), text);
    EXPECT_FALSE(elided);
    const QString shortened = elideText(metrics, metrics.horizontalAdvance(text) / 2, text, &elided);
    EXPECT_TRUE(elided);
    EXPECT_LT(shortened.size(), text.size());
    EXPECT_TRUE(shortened.endsWith(QChar(0x2026)));
    // The flag is optional: null is accepted by a caller that does not need it.
    EXPECT_EQ(elideTextForFont(QFont(), 10000, text, nullptr), text);
}

TEST_F(UtilitiesTest, ListFilesRecursiveOrderAndMissingFolder)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    QDir(root).mkpath(QStringLiteral("b/inner"));
    QDir(root).mkpath(QStringLiteral("a"));
    for (const char *file : {"z.txt", "a/1.jpg", "b/2.jpg", "b/inner/3.jpg", ".hidden"}) {
        QFile f(root + QLatin1Char('/') + QLatin1String(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QStringList files;
    ASSERT_TRUE(listFilesRecursive(root, files));
    // Within each folder the subfolders come first, in name order, then the files: b/inner/3.jpg
    // stands before b/2.jpg, and z.txt is last. The hidden file is left out.
    const QStringList expected = {root + QStringLiteral("/a/1.jpg"), root + QStringLiteral("/b/inner/3.jpg"),
                                  root + QStringLiteral("/b/2.jpg"), root + QStringLiteral("/z.txt")};
    EXPECT_EQ(files, expected);

    // Nothing is listed for a folder that is missing, empty-named, a file,
    // or a link in the folder's place, with or without the trailing "/": the
    // link's target is never entered.
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/b"), root + QStringLiteral("/link")));
    for (const QString &folder : {root + QStringLiteral("/nope"), QString(), root + QStringLiteral("/z.txt"),
                                  root + QStringLiteral("/link"), root + QStringLiteral("/link/"),
                                  root + QStringLiteral("/link//")}) {
        // Filled beforehand to show that a refused folder leaves the caller's list unchanged.
        QStringList untouched = {QStringLiteral("keep")};
        EXPECT_FALSE(listFilesRecursive(folder, untouched)) << folder.toStdString();
        EXPECT_EQ(untouched, QStringList{QStringLiteral("keep")}) << folder.toStdString();
    }
    // Inside the tree a linked folder is neither entered nor listed.
    files.clear();
    // The link made above now lies inside the tree. The trailing slash must not turn up doubled in
    // the results.
    ASSERT_TRUE(listFilesRecursive(root + QStringLiteral("/"), files));
    EXPECT_EQ(files, expected);
}

TEST_F(UtilitiesTest, TextConversionIsBounded)
{
    const char16_t text[] = u"ab\u4e2dc"; // the CJK character takes 3 UTF-8 bytes
    // A null buffer asks for the size needed: 2 bytes for "ab", 3 for the CJK character, 1 for "c"
    // and 1 for the terminator make 7.
    EXPECT_EQ(wideToAnsi(text, nullptr, 0), size_t(7));
    EXPECT_EQ(wideToAnsi(nullptr, nullptr, 0), size_t(0));
    char big[16];
    // Filled with 'x' so that a missing terminator would show in the string comparison.
    std::memset(big, 'x', sizeof big);
    EXPECT_EQ(wideToAnsi(text, big, sizeof big), size_t(7));
    EXPECT_STREQ(big, "ab\xe4\xb8\xad"
                      "c");
    // Too small: cut before the character that does not fit, never inside it.
    char small[5];
    std::memset(small, 'x', sizeof small);
    // Of 5 bytes one is kept for the terminator. After "ab" 2 are left and the next character
    // needs 3, so the text ends there and the result is 2 + 1 = 3.
    EXPECT_EQ(wideToAnsi(text, small, sizeof small), size_t(3));
    EXPECT_STREQ(small, "ab");
    char tiny[1] = {'x'};
    // Room for the terminator alone: the result is an empty string, counted as 1.
    EXPECT_EQ(qstringToAnsi(QStringLiteral("abc"), tiny, 1), size_t(1));
    EXPECT_EQ(tiny[0], '\0');
}

TEST_F(UtilitiesTest, VariantToUtcKeepsTheClockReading)
{
    const QDateTime local(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::LocalTime);
    // The reading is relabelled as UTC, not converted: 07:08:09 local becomes 07:08:09 UTC. A real
    // conversion would shift it by the zone's offset.
    const QDateTime utc = variantToUtcDateTime(QVariant(local));
    EXPECT_EQ(utc.timeSpec(), Qt::UTC);
    EXPECT_EQ(utc.time(), QTime(7, 8, 9));
    EXPECT_EQ(utc.date(), QDate(2024, 5, 6));
}

TEST_F(UtilitiesTest, VersionOnlyForTheProgramFile)
{
    // Resolves the link to the running executable, the file whose version the function knows.
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    char16_t buffer[260] = {};
    ASSERT_EQ(fileVersionText(reinterpret_cast<const char16_t *>(self.utf16()), buffer, 260), 1);
    EXPECT_EQ(QString::fromUtf16(buffer), QStringLiteral(VELTO_VERSION_TEXT));
    // Two units cannot hold the version and its terminator; the call must then fail without
    // writing a shortened text.
    char16_t tooSmall[2] = {u'q', u'q'};
    EXPECT_EQ(fileVersionText(reinterpret_cast<const char16_t *>(self.utf16()), tooSmall, 2), 0);
    EXPECT_EQ(tooSmall[0], u'q');
    EXPECT_EQ(fileVersionText(u"/bin/sh", buffer, 260), 0);
    EXPECT_EQ(fileVersionText(nullptr, buffer, 260), 0);
}

TEST_F(UtilitiesTest, FoldersAndAddresses)
{
    const QString data = appDataFolder();
    EXPECT_EQ(data, qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Nerith/Nerith Projector Velto"));
    // The folder must exist by the time its path is returned, so callers can write there at once.
    EXPECT_TRUE(QFileInfo(data).isDir());

    const QString temp = tempFolderPath();
    // Callers can append a file name directly.
    ASSERT_TRUE(temp.endsWith(QLatin1Char('/')));
    EXPECT_EQ(QFileInfo(temp).permissions() & (QFile::ReadOther | QFile::ReadGroup | QFile::WriteOther), 0);

    // The list may be empty on a machine with only a loopback interface; the checks then have
    // nothing to look at.
    for (const QString &address : localIPv4Addresses()) {
        EXPECT_FALSE(address.startsWith(QLatin1String("127."))) << address.toStdString();
        EXPECT_EQ(address.split(QLatin1Char('.')).size(), 4) << address.toStdString();
    }
}

TEST_F(UtilitiesTest, RestyleAppliesPropertyRules)
{
    QWidget widget;
    widget.setStyleSheet(QStringLiteral("QWidget[state=\"on\"]{min-width:77px;}"));
    // The style sheet was applied while "state" was unset, so its rule did not match. Changing a
    // property does not make Qt evaluate the sheet again, so the helper has to refresh the style
    // as well; the width of 77 shows that it did.
    restyleWidget(&widget, "state", QStringLiteral("on"));
    EXPECT_EQ(widget.property("state").toString(), QLatin1String("on"));
    EXPECT_EQ(widget.minimumWidth(), 77);
}

} // namespace
