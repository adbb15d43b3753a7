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

} // namespace
