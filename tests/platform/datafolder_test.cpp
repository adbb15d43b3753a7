#include "datafolder/datafolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

TEST(DataFolderTest, DataHomeFollowsXdgRules)
{
    const QByteArray savedXdg = qgetenv("XDG_DATA_HOME");
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", "/home/tester");
    const struct {
        const char *xdg; // null: unset
        const char *expected;
    } rows[] = {
        {"/srv/data/", "/srv/data"},
        {"relative/dir", "/home/tester/.local/share"}, // relative values are ignored
        {"", "/home/tester/.local/share"},
        {nullptr, "/home/tester/.local/share"},
    };
    for (const auto &row : rows) {
        if (row.xdg)
            qputenv("XDG_DATA_HOME", row.xdg);
        else
            qunsetenv("XDG_DATA_HOME");
        EXPECT_EQ(datafolder::dataHome(), QLatin1String(row.expected)) << (row.xdg ? row.xdg : "(unset)");
    }
    qputenv("XDG_DATA_HOME", savedXdg);
    qputenv("HOME", savedHome);
}

TEST(DataFolderTest, ProgramFolderHoldsTheExecutable)
{
    const QString folder = datafolder::programFolder();
    EXPECT_TRUE(QDir::isAbsolutePath(folder));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/platform_datafolder_test")));
}

TEST(DataFolderTest, PrivateTempFolder)
{
    QTemporaryDir tmp;
    const QByteArray saved = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    const QString expected = tmp.path() + QStringLiteral("/velto-") + QString::number(::getuid());

    // Made with 0700; a loose mode on an existing folder is tightened.
    EXPECT_EQ(datafolder::privateTempFolder(), expected);
    struct stat st {
    };
    ASSERT_EQ(::stat(QFile::encodeName(expected).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::chmod(QFile::encodeName(expected).constData(), 0755), 0);
    EXPECT_EQ(datafolder::privateTempFolder(), expected);
    ASSERT_EQ(::stat(QFile::encodeName(expected).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A link planted in its place is refused, not followed.
    ASSERT_TRUE(QDir(expected).removeRecursively());
    QDir(tmp.path()).mkdir(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QFile::link(tmp.path() + QStringLiteral("/elsewhere"), expected));
    EXPECT_EQ(datafolder::privateTempFolder(), QString());
    QFile::remove(expected);
    // So is a plain file.
    QFile file(expected);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(datafolder::privateTempFolder(), QString());
    // And a folder that another user made first (only root can give one
    // away); its mode stays as that user set it.
    if (::geteuid() == 0) {
        ASSERT_TRUE(QFile::remove(expected));
        const QByteArray native = QFile::encodeName(expected);
        ASSERT_EQ(::mkdir(native.constData(), 0755), 0);
        ASSERT_EQ(::chown(native.constData(), 65534, 65534), 0);
        EXPECT_EQ(datafolder::privateTempFolder(), QString());
        ASSERT_EQ(::stat(native.constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0755u);
    }
    qputenv("TMPDIR", saved);
}

// What a file's tightening touches: this user's regular files lose the
// permissions of group and others; a link, a FIFO (which must not stop the
// start), a folder and a missing name are left as they are.
TEST(DataFolderTest, MakeFilePrivateTable)
{
    QTemporaryDir tmp;
    const QString target = tmp.filePath(QStringLiteral("target"));
    const auto make = [&](const QString &path, const char *kind) {
        const QByteArray native = QFile::encodeName(path);
        if (qstrcmp(kind, "file") == 0) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && ::chmod(native.constData(), 0644) == 0;
        }
        if (qstrcmp(kind, "fifo") == 0)
            return ::mkfifo(native.constData(), 0644) == 0;
        if (qstrcmp(kind, "folder") == 0)
            return ::mkdir(native.constData(), 0755) == 0;
        if (qstrcmp(kind, "link") == 0)
            return QFile::link(target, path);
        return true;
    };
    const auto mode = [](const QString &path) {
        struct stat st {
        };
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    QFile targetFile(target);
    ASSERT_TRUE(targetFile.open(QIODevice::WriteOnly));
    targetFile.close();
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0644), 0);
    const struct {
        const char *kind;
        bool ok;
        int mode; // afterwards, by lstat; -1 missing
    } rows[] = {
        {"file", true, 0600},
        {"fifo", false, 0644},
        {"folder", false, 0755},
        {"missing", true, -1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.kind);
        const QString path = tmp.filePath(QLatin1String(row.kind));
        ASSERT_TRUE(make(path, row.kind));
        EXPECT_EQ(datafolder::makeFilePrivate(path), row.ok);
        EXPECT_EQ(mode(path), row.mode);
    }
    // A link is not followed: what it names keeps its mode.
    const QString link = tmp.filePath(QStringLiteral("link"));
    ASSERT_TRUE(make(link, "link"));
    EXPECT_FALSE(datafolder::makeFilePrivate(link));
    EXPECT_EQ(mode(target), 0644);
}

TEST(DataFolderTest, MakePrivateFoldersMakesAndTightens)
{
    QTemporaryDir tmp;
    const mode_t saved = ::umask(022);
    const QString a = tmp.filePath(QStringLiteral("a"));
    ASSERT_TRUE(QDir().mkdir(a));
    ASSERT_EQ(::chmod(QFile::encodeName(a).constData(), 0755), 0);
    EXPECT_TRUE(datafolder::makePrivateFolders(tmp.path(), QStringLiteral("a/b c/d")));
    ::umask(saved);
    for (const QString &path : {a, a + QStringLiteral("/b c"), a + QStringLiteral("/b c/d")}) {
        struct stat st {
        };
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
        EXPECT_EQ(st.st_mode & 0777, 0700u) << path.toStdString();
    }
    // A file in the way fails.
    QFile file(tmp.filePath(QStringLiteral("f")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_FALSE(datafolder::makePrivateFolders(tmp.path(), QStringLiteral("f/g")));
}

} // namespace
