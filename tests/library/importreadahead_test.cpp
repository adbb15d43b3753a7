// The import's readers: every picked file comes back once, in the picked
// order, whatever the number of readers and however the files' reading
// times differ (a song with a large cover takes the MediaInfo library a
// tenth of a second, a text file nothing), and a stop ends the reading.
#include "importreadahead.h"

#include "librarytestenv.h"
#include "shelltestenv.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <future>
#include <vector>

namespace
{

using namespace librarytest;

class ReadAheadTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        shelltest::enterProgram();
        dir = new QTemporaryDir;
        const QString cover = dir->filePath(QStringLiteral("cover.jpg"));
        ASSERT_TRUE(makeNoisyJpeg(cover, 2000, 2000));
        ASSERT_TRUE(makeCoveredMp3(dir->filePath(QStringLiteral("slow.mp3")), QStringLiteral("1"), cover));
        // Slow files at the start and in the middle, a text over the limit and
        // a file of no known kind among quick ones.
        for (int i = 0; i < 40; ++i) {
            QString name = QStringLiteral("note%1.txt").arg(i, 2, 10, QLatin1Char('0'));
            if (i == 0 || i == 17)
                name = QStringLiteral("slow%1.mp3").arg(i);
            else if (i == 25)
                name = QStringLiteral("big.txt");
            else if (i == 31)
                name = QStringLiteral("clip.wmv");
            const QString path = dir->filePath(name);
            if (name.endsWith(QLatin1String(".mp3")))
                ASSERT_TRUE(QFile::copy(dir->filePath(QStringLiteral("slow.mp3")), path));
            else
                ASSERT_TRUE(writeBytes(path, name == QLatin1String("big.txt") ? kImportTextLimit + 1 : 10));
            files << path;
        }
        kinds.music = {QStringLiteral(".mp3")};
        kinds.document = {QStringLiteral(".txt")};
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }

    // What came back for a file: its path, the warning's name, or "-".
    static QString outcome(const ExaminedFile &file)
    {
        if (file.record)
            return file.record->m_path;
        return file.tooLargeText.isEmpty() ? QStringLiteral("-")
                                           : QStringLiteral("warn:") + file.tooLargeText;
    }
    static QStringList expected()
    {
        QStringList out;
        for (const QString &path : std::as_const(files)) {
            if (path.endsWith(QLatin1String("big.txt")))
                out << QStringLiteral("warn:big.txt");
            else if (path.endsWith(QLatin1String(".wmv")))
                out << QStringLiteral("-");
            else
                out << path;
        }
        return out;
    }

    static QTemporaryDir *dir;
    static QStringList files;
    static ImportKinds kinds;
};
QTemporaryDir *ReadAheadTest::dir = nullptr;
QStringList ReadAheadTest::files;
ImportKinds ReadAheadTest::kinds;

TEST_F(ReadAheadTest, EveryFileComesBackOnceInPickedOrder)
{
    struct Row {
        int readers;
        size_t most; // files taken at most per call
    };
    for (const Row row : {Row{1, 1}, Row{3, 4}, Row{8, 256}, Row{40, 1}}) {
        SCOPED_TRACE(testing::Message() << row.readers << " readers, " << row.most << " at most");
        const std::atomic<bool> stop{false};
        ImportReadAhead readers(files, kinds, stop, row.readers);
        QStringList seen;
        std::vector<ExaminedFile> taken;
        while (readers.take(taken, row.most)) {
            EXPECT_LE(taken.size(), row.most);
            for (const ExaminedFile &file : taken)
                seen << outcome(file);
            taken.clear();
        }
        EXPECT_EQ(seen, expected());
        // Once everything was taken, nothing more comes.
        EXPECT_FALSE(readers.take(taken, 1));
    }
}

TEST_F(ReadAheadTest, AStopEndsTheReading)
{
    // Set before: nothing is read.
    {
        const std::atomic<bool> stop{true};
        ImportReadAhead readers(files, kinds, stop, 3);
        std::vector<ExaminedFile> taken;
        EXPECT_FALSE(readers.take(taken, 256));
        EXPECT_TRUE(taken.empty());
    }
    // Set while the readers read: what still comes is the files' order from
    // the start, and the reading ends instead of waiting for files that no
    // reader took.
    std::atomic<bool> stop{false};
    auto readers = std::make_unique<ImportReadAhead>(files, kinds, stop, 3);
    QStringList seen;
    std::vector<ExaminedFile> taken;
    ASSERT_TRUE(readers->take(taken, 1));
    seen << outcome(taken.front());
    stop = true;
    auto ended = std::async(std::launch::async, [&] {
        std::vector<ExaminedFile> rest;
        while (readers->take(rest, 256)) {
        }
        readers.reset();
        return rest;
    });
    ASSERT_EQ(ended.wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "the reading does not end after the stop";
    for (const ExaminedFile &file : ended.get())
        seen << outcome(file);
    EXPECT_EQ(seen, expected().mid(0, seen.size()));
}

TEST_F(ReadAheadTest, NoFilesNoReading)
{
    const std::atomic<bool> stop{false};
    ImportReadAhead readers({}, kinds, stop, 4);
    std::vector<ExaminedFile> taken;
    EXPECT_FALSE(readers.take(taken, 10));
    EXPECT_TRUE(taken.empty());
}

} // namespace
