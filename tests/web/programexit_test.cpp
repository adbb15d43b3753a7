// The program as a user ends it: its own main, under Xvfb in the test LAN,
// shows a web page and is left with Exit (tests/web/programexitdriver.cpp
// clicks on the X server). It must end by itself with status 0, under
// glibc's heap checks: a process that leaves the web engine running into
// its exit corrupts the heap now and then after all its work is done.
//
// Hosts: 1 the program; 2 stays empty (the program's stack needs a LAN to
// speak on, and none other than the test's).
#include "netns.h"
#include "programenv.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

namespace
{

const bool kInLan = velto::test::EnterTestLan(2);
constexpr int kRunLimitMs = 150000;

TEST(ProgramExit, EndsWithStatusZeroAfterShowingAWebPage)
{
    ASSERT_TRUE(kInLan);
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment env = velto::test::PrivateProgramEnvironment(home.path());
    // Every free checked, freed memory overwritten: a heap that is corrupted
    // on the way out aborts instead of passing by luck.
    env.insert(QStringLiteral("MALLOC_CHECK_"), QStringLiteral("3"));
    env.insert(QStringLiteral("MALLOC_PERTURB_"), QStringLiteral("165"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(VELTO_BINARY_DIR "/bin/web_programexit_driver"), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    const bool ended = program.waitForFinished(kRunLimitMs);
    if (!ended) {
        program.kill();
        program.waitForFinished(5000);
    }
    const QByteArray output = program.readAll();
    EXPECT_TRUE(ended) << "the program did not end after Exit";
    EXPECT_TRUE(output.contains("driver: Exit clicked")) << output.toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(program.exitCode(), 0) << output.toStdString();
}

} // namespace
