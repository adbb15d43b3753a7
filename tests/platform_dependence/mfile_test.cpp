// The file layer: open modes, sizes and seeks past 4 GiB, the background
// writer, existence tests and folder listings.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform_dependence/posix/mfile.h"

namespace
{

// Gives each test a folder of its own, deleted with its contents afterwards. Put and Get use
// standard streams, so the bytes are set up and checked without the layer under test.
class FileLayer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so the pattern must be a writable array; the
        // assignment to dir copies it before the array goes away.
        char pattern[] = "/tmp/mfile_testXXXXXX";
        dir = mkdtemp(pattern);
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    std::string Path(const std::string &name) const { return dir + "/" + name; }
    void Put(const std::string &name, const std::string &bytes) const
    {
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }
    std::string Get(const std::string &name) const
    {
        std::ifstream in(Path(name), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    std::string dir;
};

TEST_F(FileLayer, OpenModes)
{
    EXPECT_EQ(MFileOpenA(Path("missing").c_str(), MFILE_MODE_READ), nullptr);
    EXPECT_EQ(MFileOpenA(Path("missing").c_str(), MFILE_MODE_READ_WRITE), nullptr);
    EXPECT_EQ(MFileOpenA(Path("missing").c_str(), 99), nullptr); // unknown modes read
    EXPECT_EQ(MFileOpenA(nullptr, MFILE_MODE_READ), nullptr);
    EXPECT_EQ(MFileOpenA(dir.c_str(), MFILE_MODE_READ), nullptr); // a folder is no file

    MFile *f = MFileOpenA(Path("new").c_str(), MFILE_MODE_WRITE);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(MFileWrite(f, "hello", 5), 5);
    // Close reports success as nonzero, unlike the seeks, where 0 means success.
    EXPECT_NE(MFileClose(f), 0);
    EXPECT_EQ(Get("new"), "hello");

    f = MFileOpenA(Path("new").c_str(), MFILE_MODE_APPEND);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(MFileSeek64(f, MFILE_SEEK_BEGIN, 0), 0);
    EXPECT_EQ(MFileWrite(f, " world", 6), 6); // append access writes at the end whatever the position
    MFileClose(f);
    EXPECT_EQ(Get("new"), "hello world");

    f = MFileOpenA(Path("new").c_str(), MFILE_MODE_READ_WRITE);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(MFileWrite(f, "J", 1), 1);
    char buf[16] = {};
    // Reads and writes share one position. The file holds 11 bytes and the one-byte write moved to
    // offset 1, so 10 are left although 16 were asked for.
    EXPECT_EQ(MFileRead(f, buf, sizeof buf), 10);
    EXPECT_EQ(std::string(buf, 10), "ello world");
    EXPECT_EQ(MFileRead(f, buf, sizeof buf), 0);
    MFileClose(f);

    f = MFileOpenA(Path("new").c_str(), MFILE_MODE_READ_WRITE_NEW);
    ASSERT_NE(f, nullptr);
    // This mode empties an existing file: the 11 bytes from before are gone.
    EXPECT_EQ(MFileGetSize(f), 0u);
    MFileClose(f);

    EXPECT_EQ(MFileOpenW(nullptr, MFILE_MODE_READ), nullptr);
    std::u16string widePath;
    // Widening char by char is right only for ASCII, which the temporary path is. The last
    // character, added separately, is not ASCII and must reach the disk as the UTF-8 bytes C3 A9.
    for (char c : dir + "/w")
        widePath.push_back(static_cast<char16_t>(c));
    widePath.push_back(u'\u00e9');
    // The file does not exist yet, so this also shows that the read-append mode creates one.
    f = MFileOpenWrapperW(widePath.c_str(), MFILE_MODE_READ_APPEND);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(MFileWrite(f, "x", 1), 1);
    MFileCloseWrapper(f);
    EXPECT_EQ(Get("w\xC3\xA9"), "x");

    // Null handles are tolerated: close, read and size give 0, while tell and seek give -1, since
    // 0 would be a valid position or a success.
    EXPECT_EQ(MFileCloseWrapper(nullptr), 0);
    EXPECT_EQ(MFileReadWrapper(nullptr, buf, 1), 0);
    EXPECT_EQ(MFileGetSize64(nullptr), 0u);
    EXPECT_EQ(MFileTell64(nullptr), -1);
    EXPECT_EQ(MFileSeek64(nullptr, MFILE_SEEK_BEGIN, 0), -1);
}

TEST_F(FileLayer, SizesAndSeeksBeyondFourGiB)
{
    // 5368709123 bytes, which does not fit 32 bits.
    const uint64_t size = 5ull * 1024 * 1024 * 1024 + 3;
    int fd = open(Path("big").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // Extending with ftruncate leaves a hole on file systems that support sparse files, so the
    // test needs little real disk space. Only the last three bytes are written.
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
    ASSERT_EQ(pwrite(fd, "END", 3, static_cast<off_t>(size - 3)), 3);
    close(fd);

    MFile *f = MFileOpenA(Path("big").c_str(), MFILE_MODE_READ);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(MFileGetSize64(f), size);
    // The 32-bit size is the low half of the real one: 5368709123 - 4294967296 = 1073741827.
    EXPECT_EQ(MFileGetSize(f), static_cast<uint32_t>(size & 0xFFFFFFFFu));
    EXPECT_EQ(MFileSeek64(f, MFILE_SEEK_END, -3), 0);
    EXPECT_EQ(MFileTell64(f), static_cast<int64_t>(size - 3));
    char buf[8];
    // Three bytes remain before the end, so a read of eight comes back short and is no error.
    EXPECT_EQ(MFileRead(f, buf, 8), 3);
    EXPECT_EQ(std::string(buf, 3), "END");
    // This offset is exactly 2^32. Cut to 32 bits it would become 0, and the position after the
    // next step would read 10 instead of 4294967306.
    EXPECT_EQ(MFileSeek64(f, MFILE_SEEK_BEGIN, 4294967296ll), 0);
    EXPECT_EQ(MFileSeek64(f, MFILE_SEEK_CURRENT, 10), 0);
    EXPECT_EQ(MFileTell64(f), 4294967306ll);
    EXPECT_EQ(MFileSeek64(f, 3, 0), -1); // unknown origin: refused, no move
    EXPECT_EQ(MFileTell64(f), 4294967306ll);
    EXPECT_EQ(MFileSeek64(f, MFILE_SEEK_BEGIN, -1), -1);
    // The older call takes the offset before the origin and returns the new position, not 0; a
    // refused origin gives 0xFFFFFFFF. Origin 0 counts from the start and 1 from the current
    // position, so 100 + 5 makes 105.
    EXPECT_EQ(MFileSeek(f, 100, 0), 100u);
    EXPECT_EQ(MFileSeek(f, 5, 1), 105u);
    EXPECT_EQ(MFileSeek(f, 0, 7), 0xFFFFFFFFu);
    MFileClose(f);
}

TEST_F(FileLayer, WriteBehindKeepsEveryByteInOrder)
{
    // The fixed seed gives the same sizes and bytes on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::string expected;
    MFile *f = MFileOpenA(Path("behind").c_str(), MFILE_MODE_WRITE_BEHIND);
    ASSERT_NE(f, nullptr);
    // Small writes that fill the ring, and large ones that bypass it.
    for (int i = 0; i < 200; ++i) {
        // Every 17th write, from i = 0 to 187, is large: 12 writes of 200000 to 299999 bytes. The
        // others have 0 to 8999 bytes, so an empty write may occur and must return 0.
        size_t n = i % 17 == 0 ? 200000 + rng() % 100000 : rng() % 9000;
        std::string piece(n, '\0');
        for (char &c : piece)
            c = static_cast<char>(rng());
        EXPECT_EQ(MFileWrite(f, piece.data(), static_cast<int32_t>(n)), static_cast<int32_t>(n));
        expected += piece;
    }
    // Asked before the close, so both answers must count bytes that were accepted but may still be
    // waiting for the background writer.
    EXPECT_EQ(MFileGetSize64(f), expected.size());
    EXPECT_EQ(MFileTell64(f), static_cast<int64_t>(expected.size()));
    char buf[4];
    EXPECT_EQ(MFileRead(f, buf, 4), 0); // write-only
    EXPECT_NE(MFileClose(f), 0);
    // Read back only after the close, by which time everything must be in the file. Comparing
    // inside EXPECT_TRUE keeps a mismatch from printing megabytes of random bytes.
    EXPECT_TRUE(Get("behind") == expected);
}

TEST_F(FileLayer, ExistsAndListings)
{
    Put("b.JPG", "1");
    Put("a.jpg", "2");
    Put("c.txt", "3");
    mkdir(Path("sub").c_str(), 0755);
    // The link leads to a regular file, and the listings below count it among the files.
    symlink(Path("c.txt").c_str(), Path("link.txt").c_str());

    EXPECT_EQ(MFileExists(Path("a.jpg").c_str()), 1);
    EXPECT_EQ(MFileExists(Path("sub").c_str()), 0);
    EXPECT_EQ(MFileExists(Path("none").c_str()), 0);
    EXPECT_EQ(MFileExists(nullptr), 0);

    // Collects the names one search yields, without the folder prefix and with a slash after
    // folders, so "sub" becomes "sub/". They are sorted because directory order is not fixed.
    auto list = [&](const std::string &path, int32_t mode, size_t room = 4096) {
        std::vector<std::string> names;
        MFindFile *find = MFindFirst(path.c_str(), mode);
        EXPECT_NE(find, nullptr);
        // The room includes the terminating null. With dir.size() + 7, "/a.jpg" takes 6 and the
        // null 1, an exact fit, while "/link.txt" would need 10.
        std::vector<char> out(room);
        int32_t isDir = -1;
        while (MFindNext(find, out.data(), out.size(), &isDir) == 1) {
            std::string full(out.data());
            EXPECT_EQ(full.rfind(dir + "/", 0), 0u) << full;
            names.push_back(full.substr(dir.size() + 1) + (isDir ? "/" : ""));
        }
        // A finished search must keep answering 0 when asked again.
        EXPECT_EQ(MFindNext(find, out.data(), out.size(), &isDir), 0);
        MFindClose(find);
        std::sort(names.begin(), names.end());
        return names;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(list(dir + "/", MFIND_FILES), (V{"a.jpg", "b.JPG", "c.txt", "link.txt"}));
    EXPECT_EQ(list(dir + "/", MFIND_DIRECTORIES), (V{"sub/"}));
    EXPECT_EQ(list(dir + "/", MFIND_BOTH), (V{"a.jpg", "b.JPG", "c.txt", "link.txt", "sub/"}));
    EXPECT_EQ(list(dir + "/*.*", MFIND_FILES), (V{"a.jpg", "b.JPG", "c.txt", "link.txt"}));
    // Patterns ignore case, so b.JPG matches as well.
    EXPECT_EQ(list(dir + "/*.jpg", MFIND_FILES), (V{"a.jpg", "b.JPG"}));
    // A folder that does not exist still yields a search handle, as list() requires; the search is
    // just empty.
    EXPECT_EQ(list(dir + "/nothing/", MFIND_FILES), V{});
    // An entry whose full path would not fit the caller's buffer is passed
    // over, never cut.
    EXPECT_EQ(list(dir + "/", MFIND_FILES, dir.size() + 7), (V{"a.jpg", "b.JPG", "c.txt"}));
    EXPECT_EQ(MFindNext(nullptr, nullptr, 0, nullptr), 0);
    EXPECT_EQ(MFindClose(nullptr), 0);
}

} // namespace
