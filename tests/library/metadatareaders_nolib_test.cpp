// Without the MediaInfo library the readers answer false and leave what they
// would have filled alone (a program of its own: once loaded, the library
// stays loaded).
#include "mediainfolib.h"
#include "metadatareaders.h"

#include "librarytestenv.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

TEST(ReadersWithoutLibraryTest, AnswerFalse)
{
    setMediaInfoLibraryName("libvelto-no-such-mediainfo.so");
    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("clip.mp4"));
    ASSERT_TRUE(
        librarytest::makeVideo(clip, QStringLiteral("320x240"), QStringLiteral("4/3"), QStringLiteral("2")));
    int width = 5, height = 5, seconds = 5;
    EXPECT_FALSE(readVideoSize(clip, width, height));
    EXPECT_FALSE(readImageSize(clip, width, height));
    EXPECT_EQ(width, 5);
    EXPECT_EQ(height, 5);
    EXPECT_FALSE(readVideoDuration(clip, seconds));
    EXPECT_FALSE(readPlayerVideoDuration(clip, seconds));
    EXPECT_EQ(seconds, 0);
    EXPECT_FALSE(readPlayerMusicDuration(clip, seconds));
    EXPECT_EQ(seconds, 0);
    QString title = QStringLiteral("kept"), album = QStringLiteral("kept too");
    readMusicTitleAlbum(clip, title, album);
    EXPECT_EQ(title, QStringLiteral("kept"));
    EXPECT_EQ(album, QStringLiteral("kept too"));
    int frames = 7;
    readVideoFacts(clip, width, height, frames);
    EXPECT_EQ(width, 5);
    EXPECT_EQ(frames, 0);

    // A photo's size, which its header holds, stays unread as well; its
    // orientation does not come from the MediaInfo library.
    const QString photo = dir.filePath(QStringLiteral("turned.jpg"));
    ASSERT_TRUE(librarytest::makePicture(photo, 40, 30));
    ASSERT_TRUE(librarytest::setOrientation(photo, 6));
    EXPECT_EQ(readPhotoFacts(photo, width, height), 6);
    EXPECT_EQ(width, 5);
    EXPECT_EQ(height, 5);
}
