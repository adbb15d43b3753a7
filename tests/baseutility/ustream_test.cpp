// Byte buffers, memory streams and file streams.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "baseutility/ubuffer.h"
#include "baseutility/ufilestream.h"
#include "baseutility/umemorystream.h"
#include "platform_dependence/posix/mfile.h"

namespace
{

// Returns the whole buffer whatever the read and write positions are. The size is passed because
// the bytes need not end in a zero.
std::string Contents(UMemoryStream *s)
{
    return std::string(reinterpret_cast<const char *>(s->GetBuffer().GetData()),
                       static_cast<size_t>(s->GetBuffer().GetSize()));
}

class TempDir
{
public:
    TempDir()
    {
        // mkdtemp overwrites the X characters in place, so this has to be a writable array. The
        // result points into it, and the string member takes a copy before it goes out of scope.
        char pattern[] = "/tmp/ustream_testXXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string path;
};

TEST(UBufferTest, OwnershipAndGrowth)
{
    UBuffer b;
    EXPECT_EQ(b.Reserve(4), 0);
    EXPECT_EQ(b.GetCapacity(), 4);
    EXPECT_EQ(b.GetSize(), 0);
    EXPECT_EQ(b.SetData("abcdef", 6), 0);
    // Six bytes do not fit in 4, and SetData grows to exactly what it needs. EnsureCapacity below
    // doubles instead, so asking for 7 gives 12.
    EXPECT_EQ(b.GetCapacity(), 6);
    EXPECT_EQ(b.Realloc(5), -10200); // smaller than the bytes in use
    EXPECT_EQ(b.EnsureCapacity(7), 0);
    EXPECT_EQ(b.GetCapacity(), 12);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(b.GetData()), 6), "abcdef");

    char borrowed[8] = "xyz";
    // A last argument of 0 borrows the caller's bytes. The limit is then the 3 bytes handed over,
    // not the 8 in the array, and the buffer refuses to grow. Writes go straight into the caller's
    // memory, so "ab" over "xyz" leaves "abz".
    EXPECT_EQ(b.Assign(borrowed, 3, 0), 0);
    EXPECT_FALSE(b.IsOwning());
    EXPECT_EQ(b.Realloc(10), -10200);
    EXPECT_EQ(b.SetSize(9), -10200);
    EXPECT_EQ(b.SetData("abcd", 4), -10200);
    EXPECT_EQ(b.SetData("ab", 2), 0);
    EXPECT_EQ(std::string(borrowed, 3), "abz");
    // Attaching over borrowed bytes must not free them.
    char other[4];
    EXPECT_EQ(b.Attach(other, 4), 0);
    // Attached memory counts as room to fill, so the size starts at 0.
    EXPECT_EQ(b.GetSize(), 0);
    EXPECT_EQ(b.Assign("copy", 4, 1), 0);
    EXPECT_TRUE(b.IsOwning());
    b.Free();
    EXPECT_EQ(b.GetData(), nullptr);
    EXPECT_EQ(b.GetCapacity(), 0);
}

TEST(UMemoryStreamTest, ReadsWritesAndPositions)
{
    UMemoryStream *s = UMemoryStream::NewCopy("abcdefghij", 10);
    char buf[16];
    int32_t got = -1;
    ASSERT_EQ(s->SeekRead(6), 0);
    // With 4 bytes left, a request for 10 succeeds and reports 4. Only a read that starts at the
    // end fails, and asking for zero bytes succeeds even there.
    EXPECT_EQ(s->Read(buf, 10, &got), 0);
    EXPECT_EQ(got, 4);
    EXPECT_EQ(s->Read(buf, 10, &got), -10200);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(s->Read(buf, 0, &got), 0);

    ASSERT_EQ(s->SeekRead(6), 0);
    UInputStream *in = s;
    EXPECT_EQ(in->ReadBytes(buf, 10), 0);
    EXPECT_EQ(in->ReadBytes(buf, 10), -10200);
    EXPECT_EQ(in->ReadBytes(buf, 0), 0);

    // The position just past the last byte is allowed; one further is refused.
    EXPECT_EQ(s->SeekRead(10), 0);
    EXPECT_EQ(s->SeekRead(11), -10200);
    ASSERT_EQ(s->SeekRead(2), 0);
    // Skip is relative and may go backwards: 2 + 5 = 7, then 7 - 3 = 4, which leaves 6 of the 10
    // bytes.
    EXPECT_EQ(in->Skip(5), 0);
    uint64_t p = 0;
    EXPECT_EQ(in->Tell(&p), 0);
    EXPECT_EQ(p, 7u);
    EXPECT_EQ(in->Skip(-3), 0);
    in->Tell(&p);
    EXPECT_EQ(p, 4u);
    uint64_t left = 0;
    s->GetRemaining(&left);
    EXPECT_EQ(left, 6u);

    // The two sides keep their own positions.
    UOutputStream *out = s;
    EXPECT_EQ(out->Seek(3), 0);
    // Writing in the middle overwrites rather than inserts, so the length stays 10.
    EXPECT_EQ(out->WriteBytes("XY", 2), 0);
    EXPECT_EQ(Contents(s), "abcXYfghij");
    out->Tell(&p);
    EXPECT_EQ(p, 5u);
    in->Tell(&p);
    EXPECT_EQ(p, 4u);
    EXPECT_EQ(out->Seek(11), -10200);

    ASSERT_EQ(s->SeekRead(10), 0);
    // Shrinking pulls both positions back to the new end, the read side from 10 and the write side
    // from 5.
    EXPECT_EQ(s->SetSize(3), 0);
    s->GetReadPosition(&p);
    EXPECT_EQ(p, 3u);
    s->GetWritePosition(&p);
    EXPECT_EQ(p, 3u);
    s->Rewind();
    s->GetReadPosition(&p);
    EXPECT_EQ(p, 0u);
    delete s;
}

// Capacity doubles when that is enough and otherwise becomes the exact size needed. 100 bytes turn
// 64 into 128, but 400 is more than 256, so it becomes 400. Starting from 0, doubling gives
// nothing and 3 bytes make it 3.
TEST(UMemoryStreamTest, GrowthAndLines)
{
    UMemoryStream *s = UMemoryStream::New(64);
    std::string hundred(100, 'a');
    EXPECT_EQ(s->WriteBytes(hundred.data(), 100), 0);
    EXPECT_EQ(s->GetBuffer().GetCapacity(), 128);
    std::string more(300, 'b');
    EXPECT_EQ(s->WriteBytes(more.data(), 300), 0);
    EXPECT_EQ(s->GetBuffer().GetCapacity(), 400);
    delete s;

    s = UMemoryStream::New(0);
    EXPECT_EQ(s->WriteBytes("abc", 3), 0);
    EXPECT_EQ(s->GetBuffer().GetCapacity(), 3);
    EXPECT_EQ(s->WriteLine("abc"), 0);
    EXPECT_EQ(s->WriteString(nullptr), 0);
    EXPECT_EQ(s->WriteString(""), 0);
    EXPECT_EQ(s->WriteLine(""), 0);
    EXPECT_EQ(Contents(s), "abcabc\r\n\r\n");
    delete s;
}

TEST(UFileStreamTest, ReadsSeeksAndEnds)
{
    TempDir dir;
    // The name holds a two-byte UTF-8 character, so opening it shows that non-ASCII paths reach
    // the file system intact.
    std::string path = dir.path + "/caf\xC3\xA9.bin";
    int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "0123456789", 10), 10);
    close(fd);

    EXPECT_EQ(UFileStream::Open(nullptr, MFILE_MODE_READ), nullptr);
    EXPECT_EQ(UFileStream::Open((dir.path + "/missing").c_str(), MFILE_MODE_READ), nullptr);
    UFileStream *f = UFileStream::Open(path.c_str(), MFILE_MODE_READ);
    ASSERT_NE(f, nullptr);
    uint64_t size = 0, left = 0;
    EXPECT_EQ(f->GetSize(&size), 0);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(f->Seek64(7), 0);
    EXPECT_EQ(f->GetRemaining(&left), 0);
    EXPECT_EQ(left, 3u);
    char buf[8];
    int32_t got = 0;
    // Only 3 bytes follow offset 7, and a short read still succeeds. The next read reports the end
    // with -10209, where the memory stream gives -10200.
    EXPECT_EQ(f->Read(buf, 8, &got), 0);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(got)), "789");
    EXPECT_EQ(f->Read(buf, 8, &got), -10209);
    EXPECT_EQ(got, 0);
    // A null buffer or a zero count yields 2 even at the end of the file, so the arguments are
    // judged before the position.
    EXPECT_EQ(f->Read(nullptr, 8, &got), 2);
    EXPECT_EQ(f->Read(buf, 0, &got), 2);
    EXPECT_EQ(f->Close(), 0);
    // Once closed, the object stays usable but answers 5 to these calls, a second Close included.
    // It still has to be deleted.
    EXPECT_EQ(f->Close(), 5);
    EXPECT_EQ(f->Read(buf, 8, &got), 5);
    EXPECT_EQ(f->GetSize(&size), 5);
    EXPECT_EQ(f->Seek64(0), 5);
    delete f;
}

TEST(UFileStreamTest, FilesBeyondFourGiB)
{
    TempDir dir;
    std::string path = dir.path + "/sparse.bin";
    // Too large for 32 bits: cut down, it would read as 1 GiB + 11. The ull suffix keeps the
    // multiplication itself in 64 bits.
    const uint64_t size = 5ull * 1024 * 1024 * 1024 + 11;
    int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // Extending with ftruncate leaves a hole instead of writing 5 GiB. The hole reads as zeros, so
    // a seek that lost its high bits would not find the marker in the last 6 bytes.
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
    ASSERT_EQ(pwrite(fd, "marker", 6, static_cast<off_t>(size - 6)), 6);
    close(fd);

    UFileStream *f = UFileStream::Open(path.c_str(), MFILE_MODE_READ);
    ASSERT_NE(f, nullptr);
    uint64_t got64 = 0;
    EXPECT_EQ(f->GetSize(&got64), 0);
    EXPECT_EQ(got64, size);
    EXPECT_EQ(f->Seek64(size - 6), 0);
    EXPECT_EQ(f->GetPosition(&got64), 0);
    EXPECT_EQ(got64, size - 6);
    char buf[16];
    int32_t got = 0;
    EXPECT_EQ(f->Read(buf, sizeof buf, &got), 0);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(got)), "marker");
    EXPECT_EQ(f->Read(buf, sizeof buf, &got), -10209);
    delete f;
}

} // namespace
