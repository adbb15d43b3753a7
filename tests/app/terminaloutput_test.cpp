// The program started from a terminal, in a LAN with a projector: while it
// starts its stack, finds the projector, subscribes to it and polls the
// machine's addresses, it writes nothing to standard output or standard
// error. Its debug lines and the stack's log are there for whoever turns
// their categories on, word for word.
//
// Hosts: 1 the program, 2 the simulated projector.
#include "netns.h"
#include "programenv.h"
#include "projectorsim.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>

using velto::test::ProjectorSim;

namespace
{

const bool kInLan = velto::test::EnterTestLan(2);

// The address poll runs every 2 s: a quiet stretch this long after the
// projector is found holds at least two polls.
constexpr int kQuietAfterDiscoveryMs = 4500;
constexpr int kRunLimitMs = 30000;

QJsonObject Json(const std::string &line)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
}

// The program's VRO_DMC_QUIT, which it sends to a projector it has listed.
bool ListedByTheProgram(ProjectorSim &sim)
{
    for (const QJsonValue &v :
         Json(sim.Command(R"({"op": "requests"})")).value(QStringLiteral("requests")).toArray())
        for (const QJsonValue &a : v.toObject().value(QStringLiteral("args")).toArray())
            if (a.toArray().at(1).toString().startsWith(QLatin1String("VRO_DMC_QUIT")))
                return true;
    return false;
}

int Subscriptions(ProjectorSim &sim)
{
    return int(Json(sim.Command(R"({"op": "subscriptions"})"))
                   .value(QStringLiteral("subscriptions"))
                   .toArray()
                   .size());
}

class TerminalOutputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kInLan);
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(sim.Start(2, velto::test::ProjectorUdn(2), {"--name", "Terminal projector"},
                              (home.path() + QStringLiteral("/sim.log")).toStdString()));
    }
    void TearDown() override
    {
        if (program && program->state() != QProcess::NotRunning) {
            program->terminate();
            if (!program->waitForFinished(5000)) {
                program->kill();
                program->waitForFinished(5000);
            }
        }
        sim.Stop();
    }

    // Starts the program with private folders and only the logging rules
    // given, and reads both of its channels until `done` says enough (or the
    // run limit is reached). True when `done` said so.
    bool Run(const QString &rules, const std::function<bool()> &done)
    {
        QProcessEnvironment env = velto::test::PrivateProgramEnvironment(home.path());
        // Whatever the caller's shell turns on stays out of the run.
        env.remove(QStringLiteral("QT_LOGGING_CONF"));
        env.remove(QStringLiteral("QT_LOGGING_RULES"));
        if (!rules.isEmpty()) {
            env.insert(QStringLiteral("QT_LOGGING_RULES"), rules);
            env.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
        }
        program = std::make_unique<QProcess>();
        program->setProcessEnvironment(env);
        program->start(QStringLiteral(VELTO_BINARY_DIR "/bin/Velto"), {});
        if (!program->waitForStarted(10000))
            return false;
        QElapsedTimer clock;
        clock.start();
        bool enough = false;
        while (!(enough = done()) && clock.elapsed() < kRunLimitMs && program->state() == QProcess::Running) {
            program->waitForReadyRead(100);
            out += program->readAllStandardOutput();
            err += program->readAllStandardError();
        }
        running = program->state() == QProcess::Running;
        return enough;
    }

    QTemporaryDir home;
    ProjectorSim sim;
    std::unique_ptr<QProcess> program;
    QByteArray out;
    QByteArray err;
    bool running = false;
};

TEST_F(TerminalOutputTest, SaysNothingWhileItFindsAProjectorAndPollsTheAddresses)
{
    const int subscriptionsBefore = Subscriptions(sim);
    QElapsedTimer sinceListed;
    const bool ran = Run(QString(), [&] {
        // Anything written ends the run: it has failed already.
        if (!out.isEmpty() || !err.isEmpty())
            return true;
        if (!sinceListed.isValid() && ListedByTheProgram(sim) && Subscriptions(sim) > subscriptionsBefore)
            sinceListed.start();
        return sinceListed.isValid() && sinceListed.elapsed() >= kQuietAfterDiscoveryMs;
    });
    EXPECT_TRUE(ran) << "the projector was not listed and subscribed to within the run";
    EXPECT_TRUE(running) << "the program ended";
    EXPECT_EQ(out.toStdString(), "");
    EXPECT_EQ(err.toStdString(), "");
}

// The same run with both categories on writes the program's debug lines and
// the stack's log on standard error, and still nothing on standard output.
TEST_F(TerminalOutputTest, CategoriesTurnedOnBringTheLinesBack)
{
    const char *const expected[] = {
        "dovra log: IP:  QList(\"10.77.0.1\")",             // the address poll
        "dovra log: Detected Renderer added------",         // discovery
        "dovra log: device added:  \"Terminal projector\"", // listed
        "dovra log: \t-Name:  \"Terminal projector\"",      // its diagnostics
        "=========>begin win32 Console!\n",                 // the stack's printer
        "[Tamsen_8081_Halvix_Stack_1.0.0.11][Error] ",      // a stack log line
        "test LOG_LOG_ERROR\n",                             // the stack's own test line
        "Enter***file[",                                    // its tracer
    };
    auto seen = [&] {
        for (const char *text : expected)
            if (!err.contains(text))
                return false;
        return true;
    };
    const bool ran = Run(QStringLiteral("velto.debug.debug=true;velto.stack.debug=true"), seen);
    EXPECT_TRUE(ran);
    for (const char *text : expected)
        EXPECT_TRUE(err.contains(text)) << "missing: " << text;
    EXPECT_EQ(out.toStdString(), "");
    if (HasFailure()) {
        QByteArray program;
        for (const QByteArray &line : err.split('\n'))
            if (!line.contains("Tamsen_8081_Halvix_Stack"))
                program += line + '\n';
        ADD_FAILURE() << "standard error without the stack's lines, first 4000 bytes:\n"
                      << program.left(4000).toStdString();
    }
}

// The debug category alone leaves the stack silent.
TEST_F(TerminalOutputTest, DebugCategoryAloneLeavesTheStackSilent)
{
    const bool ran = Run(QStringLiteral("velto.debug.debug=true"), [&] {
        return err.count("dovra log: IP: ") >= 2 && err.contains("dovra log: device added: ");
    });
    EXPECT_TRUE(ran);
    EXPECT_FALSE(err.contains("Tamsen_8081_Halvix_Stack")) << err.left(4000).toStdString();
    EXPECT_FALSE(err.contains("win32 Console"));
    EXPECT_EQ(out.toStdString(), "");
}

} // namespace
