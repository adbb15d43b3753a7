// Where the picture frames of a song's ID3v2 tag stand, for tags of every
// version built here byte by byte, and how their identifiers are hidden in
// the blocks a reader hands on.
#include "id3pictureframes.h"

#include "librarytestenv.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{

using librarytest::id3Tag;
using Frame = librarytest::Id3Frame;

// What follows the tag: MPEG audio frame headers, whose 0xFF bytes are no
// frame of the tag.
const QByteArray kAudio = QByteArray("\xFF\xFB\x90\x64", 4).repeated(16);

// Wraps an in-memory file in the read callback that find() asks for, so the rows below need no
// file on disk.
Id3PictureFrames findIn(const QByteArray &file)
{
    const auto read = [&file](int64_t offset, uint8_t *buffer, size_t most) -> size_t {
        // A read from outside the file yields 0 bytes. The check also keeps file.size() - offset
        // positive, since a negative difference would turn into a huge size_t.
        if (offset < 0 || offset >= file.size())
            return 0;
        // A read that reaches past the end is cut short. The returned count tells the caller how
        // much of the buffer was filled.
        const size_t n = std::min(most, size_t(file.size() - offset));
        std::memcpy(buffer, file.constData() + offset, n);
        return n;
    };
    return Id3PictureFrames::find(read, file.size());
}

TEST(Id3PictureFrames, PicturesAreFoundWhereTheLibraryWalksTheFrames)
{
    // 14 bytes of picture header and 300 of data make a body of 314 bytes. The explicit length
    // matters because the literal holds zero bytes that would otherwise end it.
    const QByteArray cover = QByteArray("\0image/jpeg\0\x03\0", 14) + QByteArray(300, '\xAB');
    const QByteArray title = QByteArray("\0Song", 5);
    // A title frame of 300 bytes: its size reads 300 plainly and 172 as a
    // synchsafe number, so a walk of the wrong kind lands inside the frame.
    const Frame longTitle{"TIT2", QByteArray(1, '\0') + QByteArray(299, 'a')};
    // Offsets count from the start of the file. With a 10-byte tag header and 10-byte frame
    // headers, a 5-byte title puts the next frame at 10 + 10 + 5 = 25, and the 300-byte title puts
    // it at 320. Version 2.2 has 6-byte frame headers, hence 10 + 6 + 5 = 21. A second picture
    // behind cover and title stands at 10 + 324 + 15 = 349.
    const struct Row {
        const char *name;
        QByteArray file;
        std::vector<int64_t> offsets;
        // Expected even where no picture is found: 3 for a 2.2 tag, 4 in the other rows, including
        // the one without a tag.
        size_t idLength;
    } rows[] = {
        {"2.3: a picture after a title", id3Tag(3, 0, {{"TIT2", title}, {"APIC", cover}}) + kAudio, {25}, 4},
        {"2.3: sizes read plainly", id3Tag(3, 0, {longTitle, {"APIC", cover}}) + kAudio, {320}, 4},
        {"2.4: sizes are synchsafe", id3Tag(4, 0, {longTitle, {"APIC", cover}}) + kAudio, {320}, 4},
        {"2.4: two pictures around a text",
         id3Tag(4, 0, {{"APIC", cover}, {"TALB", title}, {"APIC", cover}}, 64),
         {10, 349},
         4},
        {"2.2: three-letter identifiers", id3Tag(2, 0, {{"TT2", title}, {"PIC", cover}}) + kAudio, {21}, 3},
        {"no picture", id3Tag(3, 0, {{"TIT2", title}}, 100) + kAudio, {}, 4},
        {"a picture's name inside a frame is no frame",
         id3Tag(3, 0, {{"COMM", QByteArray("\0engAPIC and more", 17)}}),
         {},
         4},
        {"padding ends the walk",
         id3Tag(3, 0, {{"TIT2", title}, {QByteArray(4, '\0'), cover}, {"APIC", cover}}),
         {},
         4},
        // The library counts these into the sizes in its own way.
        {"an unsynchronised tag", id3Tag(3, 0x80, {{"APIC", cover}}), {}, 4},
        {"an extended header", id3Tag(4, 0x40, {{"APIC", cover}}), {}, 4},
        {"compressed 2.2 frames", id3Tag(2, 0x40, {{"PIC", cover}}), {}, 3},
        {"an unsynchronised 2.4 frame ends the walk",
         id3Tag(4, 0, {{"APIC", cover}, {"TIT2", title, 0x0002}, {"APIC", cover}}),
         {10},
         4},
        {"an identifier that is no frame's ends the walk",
         id3Tag(3, 0, {{"tit2", title}, {"APIC", cover}}),
         {},
         4},
        {"a frame larger than the tag", id3Tag(3, 0, {{"APIC", cover}}, 0, -10), {}, 4},
        {"a tag longer than the file", id3Tag(3, 0, {{"TIT2", title}, {"APIC", cover}}).left(200), {}, 4},
        {"a tag that claims more than it holds", id3Tag(3, 0, {{"APIC", cover}}, 0, 5000), {10}, 4},
        {"no tag", kAudio, {}, 4},
        {"a version no library reads", id3Tag(5, 0, {{"APIC", cover}}), {}, 4},
        {"shorter than a tag header", QByteArray("ID3\x03\0\0", 6), {}, 4},
    };
    for (const Row &row : rows) {
        // Puts the row's name into each failure message, as the checks below are shared by the
        // whole table.
        SCOPED_TRACE(row.name);
        const Id3PictureFrames found = findIn(row.file);
        EXPECT_EQ(found.offsets(), row.offsets);
        EXPECT_EQ(found.idLength(), row.idLength);
    }
}

TEST(Id3PictureFrames, AWalkEndsAfterItsMostFrames)
{
    // Ten frames more than the limit, so a walk without a cap would report ten offsets too many.
    std::vector<Frame> frames(Id3PictureFrames::kMostFrames + 10, Frame{"APIC", "x"});
    const Id3PictureFrames found = findIn(id3Tag(3, 0, frames));
    EXPECT_EQ(found.offsets().size(), Id3PictureFrames::kMostFrames);
}

TEST(Id3PictureFrames, IdentifiersAreHiddenInEveryBlockTheyReachInto)
{
    // This body is 53 bytes long, so in versions 2.3 and 2.4 the pictures stand at 10 and 85, with
    // a 12-byte text frame between them.
    const QByteArray cover = QByteArray("\0image/png\0\x03\0", 13) + QByteArray(40, 'P');
    for (int version : {2, 3, 4}) {
        SCOPED_TRACE(version);
        const QByteArray id = version == 2 ? "PIC" : "APIC";
        const QByteArray standIn = version == 2 ? "ZPC" : "ZPIC";
        const QByteArray file =
            id3Tag(version, 0,
                   {{id, cover}, {version == 2 ? "TT2" : "TIT2", QByteArray("\0t", 2)}, {id, cover}}, 16) +
            kAudio;
        // The offsets are searched once per version and then serve all block sizes.
        const Id3PictureFrames found = findIn(file);
        // Must be fatal: with fewer offsets the expected bytes would be built from the same
        // incomplete result and could still match.
        ASSERT_EQ(found.offsets().size(), 2u);
        QByteArray expected = file;
        for (int64_t at : found.offsets())
            expected.replace(qsizetype(at), standIn.size(), standIn);
        // Blocks of every size, so that identifiers straddle their edges.
        for (size_t block : {size_t(1), size_t(2), size_t(3), size_t(7), size_t(64), size_t(file.size())}) {
            SCOPED_TRACE(block);
            QByteArray handed = file;
            // Hands the file on in consecutive blocks, as a reader would. With blocks of 3, the
            // identifier at 10 lies in the blocks at 9 and 12, so the first call must write "ZP"
            // and the second "IC".
            for (qsizetype at = 0; at < handed.size(); at += qsizetype(block)) {
                // The last block may be shorter, and hide() is told its real length so that it
                // stays within the buffer.
                const size_t n = std::min(block, size_t(handed.size() - at));
                found.hide(at, reinterpret_cast<uint8_t *>(handed.data() + at), n);
            }
            EXPECT_EQ(handed, expected);
        }
    }
    // Nothing found, nothing changed.
    QByteArray plain = kAudio;
    findIn(plain).hide(0, reinterpret_cast<uint8_t *>(plain.data()), size_t(plain.size()));
    EXPECT_EQ(plain, kAudio);
}

} // namespace
