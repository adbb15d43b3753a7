// Media records and thumbnail descriptors: defaults, copies, keys, kinds and
// the descriptor's equality and order.
#include "mediainfo.h"
#include "utilities.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QGuiApplication>
#include <QPixmap>

namespace
{

// Builds the digest half of an expected cache key apart from the code under test: the text's UTF-8
// bytes go through MD5 and come back as 32 lower-case hex digits. The key tests therefore compare
// against a value that depends on nothing but the path's text.
QString md5Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

// A fresh record is not zero throughout: the id starts at -1 and the picture measures 1 x 1, while
// byte size, play time and orientation start at 0 and the times are null. Code that looks for a
// width of 0 would not recognise a record whose size was never read.
TEST(LocalMediaInfoTest, NewRecordHasTheDefaults)
{
    LocalMediaInfo info(PhotoMedia);
    EXPECT_EQ(info.m_id, -1);
    EXPECT_EQ(info.width(), 1);
    EXPECT_EQ(info.height(), 1);
    EXPECT_EQ(info.m_duration, 0);
    EXPECT_EQ(info.size(), 0);
    EXPECT_EQ(info.orientation(), 0);
    EXPECT_TRUE(info.path().isEmpty());
    EXPECT_TRUE(info.lastModified().isNull());
    EXPECT_TRUE(info.m_lastModifiedLocal.isNull());
    EXPECT_TRUE(info.m_created.isNull());
    EXPECT_TRUE(info.icon().isNull());
    EXPECT_TRUE(info.typeName().isEmpty());
    EXPECT_EQ(info.type(), PhotoMedia);
    EXPECT_EQ(info.source(), LocalMediaSource);
}

// The values set here differ from a new record's defaults, so a field that the copy leaves out
// shows up as its default. A field added to the record needs a value before the copy and an
// expectation after it, or its loss goes unnoticed.
TEST(LocalMediaInfoTest, CopyKeepsEveryField)
{
    // Pixmaps need the GUI application (offscreen here); the program's end
    // deletes it (tests/support/apptestmain.cpp).
    static int argc = 1;
    // Static because QGuiApplication keeps referring to argc and argv for as long as it lives,
    // which is longer than this test's stack frame.
    static char arg0[] = "library-test";
    static char *argv[] = {arg0, nullptr};
    // Qt allows one application object per process, so one is created only if none exists yet.
    static QGuiApplication *app = QGuiApplication::instance() ? nullptr : new QGuiApplication(argc, argv);
    (void)app;
    LocalMediaInfo info(VideoMedia);
    info.m_path = QStringLiteral("/media/clips/talk.mp4");
    info.m_id = 42;
    info.m_duration = 61;
    info.m_width = 1280;
    info.m_height = 720;
    info.m_lastModified = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    info.m_lastModifiedLocal = info.m_lastModified.toLocalTime();
    info.m_created = QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC);
    QPixmap pixmap(4, 4);
    pixmap.fill(Qt::red);
    info.m_icon = QIcon(pixmap);
    // More than 32 bits can hold: a copy through a 32-bit integer would come back as 705032704.
    info.m_size = 5'000'000'000LL;
    info.m_typeName = QStringLiteral("MPEG-4 video");
    info.m_orientation = 6;

    const LocalMediaInfo copy(info);
    EXPECT_EQ(copy.path(), info.path());
    EXPECT_EQ(copy.m_id, 42);
    EXPECT_EQ(copy.m_duration, 61);
    EXPECT_EQ(copy.width(), 1280);
    EXPECT_EQ(copy.height(), 720);
    EXPECT_EQ(copy.lastModified(), info.lastModified());
    EXPECT_EQ(copy.m_lastModifiedLocal, info.m_lastModifiedLocal);
    EXPECT_EQ(copy.m_created, info.m_created);
    // QIcon has no equality operator; equal cache keys show that both icons share the same data.
    EXPECT_EQ(copy.icon().cacheKey(), info.icon().cacheKey());
    EXPECT_EQ(copy.size(), 5'000'000'000LL);
    EXPECT_EQ(copy.typeName(), info.typeName());
    EXPECT_EQ(copy.orientation(), 6);
    EXPECT_EQ(copy.type(), VideoMedia);
    EXPECT_EQ(copy.cacheKey(), info.cacheKey());
}

// Only the part after the last slash is searched, so the dot in "a.b" does not count. In ".hidden"
// the last dot is also the first character, which leaves an empty name.
TEST(LocalMediaInfoTest, DisplayNameDropsOnlyTheLastSuffix)
{
    const struct {
        const char *path;
        const char *name;
    } rows[] = {
        {"/home/a/clip.final.mp4", "clip.final"},
        {"/home/a/README", "README"},
        {"/home/a/photo.JPG", "photo"},
        {"/home/a.b/notes.txt", "notes"},
        {"/home/a/.hidden", ""},
    };
    for (const auto &row : rows) {
        LocalMediaInfo info(DocumentMedia);
        info.m_path = QString::fromUtf8(row.path);
        EXPECT_EQ(info.displayName(), QString::fromUtf8(row.name)) << row.path;
    }
}

TEST(LocalMediaInfoTest, CacheKeyIsSecondsAndPathDigest)
{
    LocalMediaInfo info(PhotoMedia);
    info.m_path = QStringLiteral("/srv/Pictures/beach.jpg");
    // The conversion to local time changes how the moment is shown, not its seconds since the
    // epoch, so the expected 1234567890 holds in any time zone.
    info.m_lastModifiedLocal = QDateTime::fromSecsSinceEpoch(1234567890, Qt::UTC).toLocalTime();
    EXPECT_EQ(info.cacheKey(), QStringLiteral("1234567890_") + md5Hex(info.m_path));
    // The free function must give the same key from path and seconds alone, or thumbnails stored
    // under one form would not be found under the other.
    EXPECT_EQ(info.cacheKey(), thumbnailCacheKey(info.m_path, 1234567890u));

    // The text of the path, not the file: another spelling is another key.
    LocalMediaInfo other(info);
    other.m_path = QStringLiteral("/srv//Pictures/beach.jpg");
    EXPECT_NE(other.cacheKey(), info.cacheKey());
    other.m_path = QStringLiteral("/srv/pictures/beach.jpg");
    EXPECT_NE(other.cacheKey(), info.cacheKey());
    // A changed file gets a new key.
    other = info;
    // One second is the smallest step the key can show, as it holds whole seconds: 1234567890
    // becomes 1234567891 while the digest stays the same.
    other.m_lastModifiedLocal = other.m_lastModifiedLocal.addSecs(1);
    EXPECT_NE(other.cacheKey(), info.cacheKey());
    // No time yet: keyed at 0 rather than on an undefined value.
    LocalMediaInfo fresh(PhotoMedia);
    fresh.m_path = info.m_path;
    EXPECT_EQ(fresh.cacheKey(), QStringLiteral("0_") + md5Hex(info.m_path));
}

// Types other than photo, video, music and document, AllMedia and negative numbers included, end
// up as OtherKind instead of being passed through as a number.
TEST(LocalMediaInfoTest, ThumbnailInfoMapsTheTypeToAKind)
{
    const struct {
        int type;
        int kind;
    } rows[] = {
        {PhotoMedia, CThumbnailInfo::PhotoKind}, {VideoMedia, CThumbnailInfo::VideoKind},
        {MusicMedia, CThumbnailInfo::MusicKind}, {DocumentMedia, CThumbnailInfo::DocumentKind},
        {AllMedia, CThumbnailInfo::OtherKind},   {0, CThumbnailInfo::OtherKind},
        {6, CThumbnailInfo::OtherKind},          {-3, CThumbnailInfo::OtherKind},
    };
    for (const auto &row : rows) {
        LocalMediaInfo info(row.type);
        info.m_path = QStringLiteral("/a/b.x");
        info.m_orientation = 8;
        info.m_lastModifiedLocal = QDateTime::fromSecsSinceEpoch(99, Qt::UTC);
        const CThumbnailInfo thumb = info.thumbnailInfo(12345);
        EXPECT_EQ(thumb.mediaKind(), row.kind) << row.type;
        EXPECT_EQ(thumb.sourceKind(), CThumbnailInfo::LocalFileSource);
        // The descriptor carries the record's own key, here "99_" and the digest of "/a/b.x",
        // whatever the row's type.
        EXPECT_EQ(thumb.key(), info.cacheKey());
        EXPECT_EQ(thumb.path(), info.path());
        EXPECT_EQ(thumb.orientation(), 8);
        EXPECT_FALSE(thumb.isNull());
    }
}

TEST(CThumbnailInfoTest, NullOnlyWithoutSource)
{
    EXPECT_TRUE(CThumbnailInfo().isNull());
    const CThumbnailInfo none;
    EXPECT_EQ(none.mediaKind(), 0);
    EXPECT_EQ(none.orientation(), 0);
    EXPECT_TRUE(none.key().isEmpty());
    EXPECT_TRUE(none.path().isEmpty());
    // Empty key, empty path and zero kind do not make a descriptor null as long as it has a
    // source, here 1.
    EXPECT_FALSE(CThumbnailInfo(QString(), 1, 0, QString(), 0).isNull());
    // The three numbers differ so that a mix-up of source, kind and orientation in the constructor
    // or the copy would show.
    const CThumbnailInfo full(QStringLiteral("k"), 1, 3, QStringLiteral("/p"), 5);
    const CThumbnailInfo copy(full);
    EXPECT_EQ(copy.key(), QStringLiteral("k"));
    EXPECT_EQ(copy.sourceKind(), 1);
    EXPECT_EQ(copy.mediaKind(), 3);
    EXPECT_EQ(copy.path(), QStringLiteral("/p"));
    EXPECT_EQ(copy.orientation(), 5);
}

// The first row differs in kind, path and orientation and is still equal. "zzz" of source 0 comes
// before "aaa" of source 1, and source -1 before 0, which an unsigned comparison would turn round.
// Keys compare as text, so "10" comes before "9".
TEST(CThumbnailInfoTest, EqualityAndOrderAsATable)
{
    // Only the key and the source decide; the source sorts first, as a signed number.
    const struct {
        CThumbnailInfo a, b;
        bool equal, less, greater;
    } rows[] = {
        {{"k", 1, 1, "/a", 1}, {"k", 1, 4, "/b", 6}, true, false, false},
        {{"k", 0, 1, "/a", 1}, {"k", 1, 1, "/a", 1}, false, true, false},
        {{"zzz", 0, 0, "", 0}, {"aaa", 1, 0, "", 0}, false, true, false},
        {{"b", 1, 0, "", 0}, {"a", 1, 0, "", 0}, false, false, true},
        {{"a", -1, 0, "", 0}, {"a", 0, 0, "", 0}, false, true, false},
        {{"10", 1, 0, "", 0}, {"9", 1, 0, "", 0}, false, true, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.a.key().toStdString() + " / " + row.b.key().toStdString());
        EXPECT_EQ(row.a == row.b, row.equal);
        EXPECT_EQ(row.a != row.b, !row.equal);
        EXPECT_EQ(row.a < row.b, row.less);
        EXPECT_EQ(row.a > row.b, row.greater);
        // Swapping the operands must turn "greater" into "less"; for the equal row both stay
        // false, as a sorted container needs.
        EXPECT_EQ(row.b < row.a, row.greater);
    }
}

} // namespace
