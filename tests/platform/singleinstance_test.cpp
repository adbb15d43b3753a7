/*
 * Checks which start becomes the primary instance for a name: acquire() gives Primary when it
 * takes the name's local socket and Secondary when a live server already listens there. Each test
 * points XDG_RUNTIME_DIR at a fresh temporary folder before it asks for a path or acquires, and
 * the variable stays set afterwards, so a new test must set its own.
 */
#include "singleinstance/singleinstance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QLocalServer>
#include <QTemporaryDir>

namespace
{

QCoreApplication &app()
{
    static int argc = 1;
    static char arg0[] = "singleinstance-test";
    static char *argv[] = {arg0, nullptr};
    static QCoreApplication *instance = new QCoreApplication(argc, argv);
    return *instance;
}

TEST(SingleInstanceTest, SocketLivesInTheRuntimeFolderAndGoesWithTheInstance)
{
    app();
    QTemporaryDir runtime;
    // Owner-only access, 0700, is what the XDG rules demand of a runtime folder.
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const QString path = SingleInstance::socketPath(QStringLiteral("a/b#c"));
    // The slash becomes an underscore, which keeps the name a single path component; the '#'
    // passes unchanged.
    EXPECT_EQ(path, runtime.path() + QStringLiteral("/a_b#c"));
    {
        // The inner scope ends the instance before the last check, which expects its socket file
        // to be gone.
        SingleInstance instance(QStringLiteral("a/b#c"));
        ASSERT_EQ(instance.acquire(), SingleInstance::Result::Primary);
        EXPECT_TRUE(QFile::exists(path));
        EXPECT_EQ(instance.acquire(), SingleInstance::Result::Primary); // once is enough
    }
    EXPECT_FALSE(QFile::exists(path));
}

TEST(SingleInstanceTest, OtherNamesDoNotCollide)
{
    app();
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    SingleInstance one(QStringLiteral("one"));
    SingleInstance two(QStringLiteral("two"));
    EXPECT_EQ(one.acquire(), SingleInstance::Result::Primary);
    EXPECT_EQ(two.acquire(), SingleInstance::Result::Primary);
}

// An instance that is alive but too busy to answer keeps its socket: a later
// start must leave, not take the socket over and run beside it.
TEST(SingleInstanceTest, BusyInstanceIsNotTakenOver)
{
    app();
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QLocalServer busy; // accepts connections, never reads them
    ASSERT_TRUE(busy.listen(SingleInstance::socketPath(QStringLiteral("busy"))));
    SingleInstance later(QStringLiteral("busy"));
    EXPECT_EQ(later.acquire(), SingleInstance::Result::Secondary);
    EXPECT_TRUE(busy.isListening());
    // Checked apart from isListening(), because a listening Unix socket stays open even when its
    // file is removed or replaced.
    EXPECT_TRUE(QFile::exists(busy.fullServerName()));
}

} // namespace
