// Media records of local files, the media folders, thumbnail marks and the
// protocol info of a file.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform_dependence/posix/mediamanagerhelper_posix.h"
#include "runtime/mmemory.h"
#include "upnp/fileprotocolinfo.h"
#include "upnp/protocolinfo.h"

namespace fs = std::filesystem;

namespace
{

// The length comes from GetSize() rather than from a terminator. A null buffer reads as an empty
// string, so the tests can compare with "" without checking for null first.
std::string S(const UString &s)
{
    return s.c_str() ? std::string(s.c_str(), static_cast<size_t>(s.GetSize())) : "";
}

// Opening with "wb" replaces an existing file, and the content is filler, so only name and length
// matter. The function must return void because ASSERT_NE returns from it. A failed open therefore
// ends this helper, not the test that called it.
void Touch(const fs::path &path, size_t bytes = 1)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::string data(bytes, 'm');
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

// The process id keeps test programs running at the same time out of each other's folders.
// Whatever an earlier run left under the same name is removed first, so the folder starts empty.
// Each caller deletes it at its end.
fs::path Scratch(const std::string &name)
{
    fs::path p = fs::path(VELTO_BINARY_DIR) / ("fileserver-media-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

// Rows with rc 0 expect a record, the others an untouched result. Neither missing.mp4 nor
// notes.txt exists on disk, yet only the second is refused: the extension decides, and a file that
// cannot be measured still gets a record, with kMediaSizeUnknown as its size.
TEST(MediaRecords, MetaDataOfPaths)
{
    fs::path dir = Scratch("meta");
    Touch(dir / "beach.jpg", 1234);
    Touch(dir / "a\\b.mp3", 10);
    struct Row {
        std::string path;
        int32_t rc;
        int32_t type;
        std::string title;
        int64_t size;
    } rows[] = {
        {(dir / "beach.jpg").string(), 0, MEDIA_TYPE_IMAGE, "beach.jpg", 1234},
        // A backslash is part of a name here; the path is kept as given.
        {(dir / "a\\b.mp3").string(), 0, MEDIA_TYPE_AUDIO, "a\\b.mp3", 10},
        {(dir / "missing.mp4").string(), 0, MEDIA_TYPE_VIDEO, "missing.mp4", kMediaSizeUnknown},
        {"clip.mpg", 0, MEDIA_TYPE_VIDEO, "clip.mpg", kMediaSizeUnknown},
        {"/folder/", -10200, 0, "", 0},
        {(dir / "notes.txt").string(), -10200, 0, "", 0},
        {(dir / "noextension").string(), -10200, 0, "", 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path);
        void *record = nullptr;
        // No row expects -7, so finding it again after a refused path proves that the call did not
        // write the type.
        int32_t type = -7;
        ASSERT_EQ(MM_helper_GetMetaData(row.path.c_str(), &record, &type), row.rc);
        if (row.rc != 0) {
            EXPECT_EQ(record, nullptr);
            EXPECT_EQ(type, -7);
            continue;
        }
        ASSERT_EQ(type, row.type);
        const char *title = nullptr;
        const char *path = nullptr;
        int64_t size = 0;
        if (type == MEDIA_TYPE_IMAGE) {
            // The record arrives as a void pointer, and only the returned type tells which struct
            // it is. That is why the type is asserted before any cast.
            auto *r = static_cast<ImageMetaData *>(record);
            title = r->szTitle;
            path = r->szFilePath;
            size = r->nSize;
            // The file holds filler bytes and no picture, and a record is still made: width and
            // MIME type simply stay unset.
            EXPECT_EQ(r->nWidth, 0);
            EXPECT_EQ(r->szMimeType, nullptr);
        } else if (type == MEDIA_TYPE_AUDIO) {
            auto *r = static_cast<AudioMetaData *>(record);
            title = r->szTitle;
            path = r->szFilePath;
            size = r->nSize;
            EXPECT_EQ(r->nDuration, -1);
        } else {
            auto *r = static_cast<VideoMetaData *>(record);
            title = r->szTitle;
            path = r->szFilePath;
            size = r->nSize;
            EXPECT_EQ(r->nDuration, -1);
        }
        EXPECT_STREQ(title, row.title.c_str());
        EXPECT_STREQ(path, row.path.c_str());
        EXPECT_EQ(size, row.size);
        // The title and path compared above are pointers taken from the record, so it is freed
        // only after the comparisons, with the type it was returned with.
        MM_helper_FreeMetaData(record, type);
    }
    fs::remove_all(dir);
}

// Sizes above 4 GiB are common for videos: the record keeps 64 bits. A
// sparse file costs no disk.
TEST(MediaRecords, SizeBeyondFourGigabytes)
{
    fs::path dir = Scratch("large");
    fs::path file = dir / "long.mp4";
    // resize_file needs an existing file, so a one-byte file is made first and then stretched.
    Touch(file);
    // This is 5368709127. Cut to 32 bits it would become 1073741831, so a narrowed size cannot
    // pass by chance. The ull suffix is needed because 5 << 30 does not fit an int.
    const uint64_t size = (5ull << 30) + 7;
    fs::resize_file(file, size);
    void *record = nullptr;
    int32_t type = 0;
    ASSERT_EQ(MM_helper_GetMetaData(file.c_str(), &record, &type), 0);
    EXPECT_EQ(static_cast<VideoMetaData *>(record)->nSize, static_cast<int64_t>(size));
    MM_helper_FreeMetaData(record, type);
    fs::remove_all(dir);
}

// Returns the raw status from system(), which is 0 when the command succeeded. A program that is
// not installed makes the shell report a non-zero status, which the test below uses to decide
// whether to skip.
int Shell(const std::string &command)
{
    return std::system((command + " >/dev/null 2>&1").c_str());
}

// Records of real media made at test time.
TEST(MediaRecords, GeneratedMediaFiles)
{
    // Checked before the scratch folder is made, so a skipped run leaves nothing behind.
    if (Shell("ffmpeg -version") != 0 || Shell("sox --version") != 0)
        GTEST_SKIP() << "ffmpeg or sox is not installed";
    fs::path dir = Scratch("generated");
    // Each command must write exactly dir / name, because the loop looks for that file afterwards.
    // For ffmpeg, -nostdin stops it reading the test's input and -y stops it asking before
    // overwriting.
    struct Row {
        std::string name;
        std::string command;
        int32_t type;
    } rows[] = {
        {"tone.wav", "sox -n -r 8000 -c 1 '" + (dir / "tone.wav").string() + "' synth 0.5 sine 440",
         MEDIA_TYPE_AUDIO},
        {"tone.mp3", "ffmpeg -nostdin -y -f lavfi -i sine=duration=0.5 '" + (dir / "tone.mp3").string() + "'",
         MEDIA_TYPE_AUDIO},
        {"clip.mp4",
         "ffmpeg -nostdin -y -f lavfi -i testsrc=duration=0.5:size=64x48:rate=5 -pix_fmt yuv420p '" +
             (dir / "clip.mp4").string() + "'",
         MEDIA_TYPE_VIDEO},
        {"still.jpg",
         "ffmpeg -nostdin -y -f lavfi -i testsrc=size=64x48 -frames:v 1 '" + (dir / "still.jpg").string() +
             "'",
         MEDIA_TYPE_IMAGE},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(Shell(row.command), 0) << row.command;
        fs::path file = dir / row.name;
        void *record = nullptr;
        int32_t type = 0;
        ASSERT_EQ(MM_helper_GetMetaData(file.c_str(), &record, &type), 0);
        EXPECT_EQ(type, row.type);
        // Every record type starts with nIndex, szTitle, szFilePath.
        auto *common = static_cast<VideoMetaData *>(record);
        EXPECT_STREQ(common->szTitle, row.name.c_str());
        int64_t size = type == MEDIA_TYPE_IMAGE   ? static_cast<ImageMetaData *>(record)->nSize
                       : type == MEDIA_TYPE_AUDIO ? static_cast<AudioMetaData *>(record)->nSize
                                                  : static_cast<VideoMetaData *>(record)->nSize;
        // The encoders decide how many bytes they write, so the expected size is read from the
        // disk instead of being listed in the table.
        EXPECT_EQ(size, static_cast<int64_t>(fs::file_size(file)));
        MM_helper_FreeMetaData(record, type);
    }
    fs::remove_all(dir);
}

// The media folders are the user's XDG folders; a scratch home stands in.
class MediaFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        home = Scratch("home");
        const char *h = std::getenv("HOME");
        const char *c = std::getenv("XDG_CONFIG_HOME");
        // The values are copied because the pointers from getenv may no longer be valid once
        // setenv changes the same variables.
        savedHome = h ? h : "";
        savedConfig = c ? c : "";
        hadConfig = c != nullptr;
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        fs::create_directories(home / "config");
    }
    void TearDown() override
    {
        ::setenv("HOME", savedHome.c_str(), 1);
        // An unset variable and an empty one are different states, and savedConfig is "" for both.
        // The flag tells them apart, so a variable that was unset is removed again.
        if (hadConfig)
            ::setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(home);
    }

    // Replaces the whole settings file, so folders not named in the text have no entry. It relies
    // on SetUp having created the config folder.
    void WriteUserDirs(const std::string &text)
    {
        FILE *f = std::fopen((home / "config" / "user-dirs.dirs").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }

    std::string Folder(int32_t type)
    {
        UString folder;
        return MM_helper_GetMediaFolder(type, folder) == 0 ? S(folder) : "<none>";
    }

    fs::path home;
    std::string savedHome;
    std::string savedConfig;
    bool hadConfig = false;
};

// The first calls run without a settings file and give the default names, although none of those
// folders exists. After the file is written the same calls give new answers, so the settings must
// not be remembered from the first call. A result ends in one slash whether or not the entry did:
// "$HOME/Bilder" gains one, "/srv/films/" keeps its own.
TEST_F(MediaFolderTest, FoldersFollowTheUserSettings)
{
    std::string h = home.string();
    EXPECT_EQ(Folder(MEDIA_TYPE_VIDEO), h + "/Videos/");
    EXPECT_EQ(Folder(MEDIA_TYPE_AUDIO), h + "/Music/");
    EXPECT_EQ(Folder(MEDIA_TYPE_IMAGE), h + "/Pictures/");
    EXPECT_EQ(Folder(4), "<none>");
    WriteUserDirs("# comment\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\nXDG_VIDEOS_DIR=\"/srv/films/\"\n"
                  "XDG_MUSIC_DIR=\"$HOME/\"\n");
    EXPECT_EQ(Folder(MEDIA_TYPE_IMAGE), h + "/Bilder/");
    EXPECT_EQ(Folder(MEDIA_TYPE_VIDEO), "/srv/films/");
    EXPECT_EQ(Folder(MEDIA_TYPE_AUDIO), "<none>"); // set to the home folder: switched off
}

TEST_F(MediaFolderTest, EnumerationOfAFolder)
{
    // The folder carries a media extension on purpose: a filter that looked at names alone would
    // count it.
    fs::create_directories(home / "Videos" / "sub.mp4");
    for (const char *name : {"a.mp4", "b.mkv", "c.txt", "d.avi", "e.mov", "f.mp4"})
        Touch(home / "Videos" / name);
    int64_t total = -1;
    EXPECT_EQ(MM_helper_OpenMediaEnum(MEDIA_TYPE_VIDEO, 1, "x", 0, &total), nullptr); // no categories here
    MediaEnum *e = MM_helper_OpenMediaEnum(MEDIA_TYPE_VIDEO, 0, nullptr, 0, &total);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(total, 6); // every file, whatever its extension; the sub-folder is left out
    MM_helper_CloseMediaEnum(e, 1, 0, 0);

    // Start 2, three handed out: they carry their position in the listing,
    // and closing frees the rest.
    e = MM_helper_OpenMediaEnum(MEDIA_TYPE_VIDEO, 0, nullptr, 2, &total);
    ASSERT_NE(e, nullptr);
    std::vector<void *> out;
    for (int i = 0; i < 3; ++i) {
        void *record = nullptr;
        ASSERT_EQ(MM_helper_GetNextMedia(e, &record), 0);
        EXPECT_EQ(static_cast<VideoMetaData *>(record)->nIndex, 2 + i);
        out.push_back(record);
    }
    // The last two arguments repeat the start and the number of records taken. Of six files,
    // positions 2 to 4 were handed out and position 5 is left for the close to free. The three in
    // out belong to the test and stay valid after the close.
    EXPECT_EQ(MM_helper_CloseMediaEnum(e, 0, 2, 3), 0);
    for (void *record : out)
        MM_helper_FreeMetaData(record, MEDIA_TYPE_VIDEO);

    // A start equal to the total is allowed and gives an enumeration that is already at its end;
    // one further, 7, gives no enumeration at all.
    e = MM_helper_OpenMediaEnum(MEDIA_TYPE_VIDEO, 0, nullptr, 6, &total);
    ASSERT_NE(e, nullptr);
    void *record = nullptr;
    EXPECT_EQ(MM_helper_GetNextMedia(e, &record), -10200);
    MM_helper_CloseMediaEnum(e, 1, 0, 0);
    EXPECT_EQ(MM_helper_OpenMediaEnum(MEDIA_TYPE_VIDEO, 0, nullptr, 7, &total), nullptr);

    ASSERT_EQ(MM_helper_GetMediaByIndex(MEDIA_TYPE_VIDEO, 5, &record), 0);
    // Fetched singly, the sixth file carries index 0, not its position 5 as it would in an
    // enumeration.
    EXPECT_EQ(static_cast<VideoMetaData *>(record)->nIndex, 0);
    MM_helper_FreeMetaData(record, MEDIA_TYPE_VIDEO);
    EXPECT_EQ(MM_helper_GetMediaByIndex(MEDIA_TYPE_VIDEO, 6, &record), -10200);
    // A missing folder lists nothing.
    EXPECT_EQ(MM_helper_GetMediaByIndex(MEDIA_TYPE_AUDIO, 0, &record), -10200);
    // Start 0 equals the total of 0, so this opens like the start of 6 above instead of returning
    // null.
    e = MM_helper_OpenMediaEnum(MEDIA_TYPE_AUDIO, 0, nullptr, 0, &total);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(total, 0);
    MM_helper_CloseMediaEnum(e, 1, 0, 0);
}

TEST(ThumbnailMarks, MarkAndUnmark)
{
    char *url = nullptr;
    int32_t w = 0, h = 0;
    ASSERT_EQ(MM_helper_GetThumbnailUrl(MEDIA_TYPE_AUDIO, "http://a:1/x.mp3", &url, &w, &h), 0);
    EXPECT_STREQ(url, "http://a:1/x.mp3?class=audio");
    EXPECT_EQ(w, 60);
    EXPECT_EQ(h, 60);
    MMemFree(M_DEFAULT_MEMORY_CONTEXT, url);
    // Cleared so that the check after the refused type 4 shows that the call left the pointer
    // alone.
    url = nullptr;
    EXPECT_EQ(MM_helper_GetThumbnailUrl(4, "http://a:1/x", &url, nullptr, nullptr), 3);
    EXPECT_EQ(url, nullptr);

    // A recognised mark is cut off the string and its class returned. In the -1 rows the string
    // must come back unchanged: without a mark, with nothing in front of it, or with the class in
    // capitals.
    struct Row {
        const char *in;
        int32_t cls;
        const char *out;
    } rows[] = {
        {"/ab.jpg?class=image", MEDIA_TYPE_IMAGE, "/ab.jpg"},
        {"/ab.mp4?class=video", MEDIA_TYPE_VIDEO, "/ab.mp4"},
        {"/ab.mp3?class=audio", MEDIA_TYPE_AUDIO, "/ab.mp3"},
        {"/ab.jpg", -1, "/ab.jpg"},
        {"?class=video", -1, "?class=video"},
        {"/ab.jpg?class=IMAGE", -1, "/ab.jpg?class=IMAGE"},
        {"", -1, ""},
    };
    for (const Row &row : rows) {
        UString s;
        s.Construct(row.in);
        EXPECT_EQ(MM_helper_GetThumbnail_Class_Ex(s), row.cls) << row.in;
        EXPECT_EQ(S(s), row.out);
    }
}

// The pointer is passed by reference and set to null after freeing. The last call uses a character
// that matches neither record, with a null pointer, and must simply return.
TEST(FreeObjectRecord, ByTypeCharacter)
{
    void *image = AllocImage("/x/a.jpg");
    void *video = AllocVideo("/x/a.mp4");
    ASSERT_NE(image, nullptr);
    ASSERT_NE(video, nullptr);
    FreeObjectRecord('1', image);
    FreeObjectRecord('3', video);
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(video, nullptr);
    void *other = nullptr;
    FreeObjectRecord('9', other);
}

// The text is copied before it is released, so callers have nothing to free.
std::string ProtInfo(const std::string &path, int transport)
{
    char *text = GetProtInfo(path.c_str(), transport);
    std::string out = text ? text : "<null>";
    MMemFree(M_DEFAULT_MEMORY_CONTEXT, text);
    return out;
}

// Transport 1 gives the "http-get:*:" prefix and 0 gives "*:*:". The expected fields come from
// GetDlnaFieldsFromMime, so the rows test the choice of MIME type and the assembly, not the
// table's contents. Capitals in an extension do not matter, and an unknown or absent one ends in
// "*".
TEST(FileProtocolInfo, ByExtension)
{
    struct Row {
        const char *path;
        int transport;
        std::string expected;
    } rows[] = {
        {"holiday.png", 1, std::string("http-get:*:image/png:") + GetDlnaFieldsFromMime("image/png")},
        {"/m/song.MP3", 1, std::string("http-get:*:audio/mpeg:") + GetDlnaFieldsFromMime("audio/mpeg")},
        {"/m/song.mp3", 0, std::string("*:*:audio/mpeg:") + GetDlnaFieldsFromMime("audio/mpeg")},
        {"/m/readme", 1, "http-get:*:application/unknown:*"},
        {"/m/x.qqq", 1, "http-get:*:application/unknown:*"},
        {"photo.jp2", 1, std::string("http-get:*:image/jp2:") + GetDlnaFieldsFromMime("image/jp2")},
    };
    for (const Row &row : rows)
        EXPECT_EQ(ProtInfo(row.path, row.transport), row.expected) << row.path;
    // The records know no picture size, so a JPEG keeps the table's profile.
    std::string jpeg = ProtInfo("/m/photo.jpg", 1);
    EXPECT_EQ(jpeg, std::string("http-get:*:image/jpeg:") + GetDlnaFieldsFromMime("image/jpeg"));
    // The comparison above would follow any change in the table, so the profile name is also
    // pinned here.
    EXPECT_NE(jpeg.find("DLNA.ORG_PN=JPEG_SM"), std::string::npos);
}

// Both sides must stay below a limit for the smaller profile to apply. 639x479 is small, but one
// more pixel on either side makes it medium. 1024x700 is large through its width alone, and a side
// of 4096 leaves no profile, however short the other side is.
TEST(FileProtocolInfo, JpegProfileBySize)
{
    struct Row {
        int32_t w;
        int32_t h;
        const char *profile;
    } rows[] = {
        {639, 479, "DLNA.ORG_PN=JPEG_SM"},
        {640, 479, "DLNA.ORG_PN=JPEG_MED"},
        {639, 480, "DLNA.ORG_PN=JPEG_MED"},
        {1023, 767, "DLNA.ORG_PN=JPEG_MED"},
        {1024, 700, "DLNA.ORG_PN=JPEG_LRG"},
        {4095, 4095, "DLNA.ORG_PN=JPEG_LRG"},
        {4096, 10, "*"},
        {10, 4096, "*"},
    };
    for (const Row &row : rows)
        EXPECT_STREQ(JpegProfileForSize(row.w, row.h), row.profile) << row.w << "x" << row.h;
}

} // namespace
