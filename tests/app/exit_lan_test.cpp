// Exit while the push of a photo waits for the projector: the program as a
// user runs it (its own main, under Xvfb in the test LAN, driven by
// tests/app/exitdriver.cpp, which clicks Exit on the X server) pushes a
// photo to the simulated projector, whose answer to the Play never comes or
// comes a minute late. Exit is clicked while the Play waits, or once its
// bound has passed and the box of the refused Play is open. Each time the
// program ends within seconds with status 0, opens no box after Exit, and
// the projector hears that this PC leaves and gets the Stop that waited for
// the Play.
//
// Hosts: 1 the program, 2 the simulated projector.
#include "netns.h"
#include "programenv.h"
#include "projectorsim.h"
#include "projectorsimreplies.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <string>

using velto::test::ProjectorSim;

namespace
{

const bool kInLan = velto::test::EnterTestLan(2);
// From start to Exit: the driver gives up after two minutes.
constexpr int kDriveLimitMs = 150000;
// Exit lets the pages say goodbye for two seconds before the event loop
// ends; the rest is the program's teardown. A program held by what the push
// waits for runs on for a minute or for ever.
constexpr int kEndsWithinMs = 12000;

struct Row {
    const char *name;
    const char *play;  // the simulator's script for Play
    const char *click; // when the driver clicks Exit
};

const Row kRows[] = {
    {"play never answered, exit while it waits", R"({"op": "silence", "action": "Play"})", "waiting"},
    {"play never answered, exit with the box open", R"({"op": "silence", "action": "Play"})", "box"},
    {"play answered a minute late, exit while it waits", R"({"op": "delay", "action": "Play", "ms": 60000})",
     "waiting"},
    {"play answered a minute late, exit with the box open",
     R"({"op": "delay", "action": "Play", "ms": 60000})", "box"},
};

// The action names the simulator received, in order, each with its vendor
// command's name when it carries one.
QStringList Received(ProjectorSim &sim)
{
    QStringList names;
    for (const auto &r : velto::test::ReceivedRequests(sim)) {
        const QJsonObject o = r.toObject();
        QString name = o.value(QStringLiteral("action")).toString();
        for (const auto &a : o.value(QStringLiteral("args")).toArray())
            if (a.toArray().at(1).toString().startsWith(QLatin1String("VRO_")))
                name += QLatin1Char(' ') + a.toArray().at(1).toString().section(QLatin1Char(';'), 0, 0);
        names << name;
    }
    return names;
}

TEST(ExitLan, EndsWhateverThePushWaitsFor)
{
    ASSERT_TRUE(kInLan);
    for (const Row &row : kRows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString photo = dir.filePath(QStringLiteral("Harbour.png"));
        QImage picture(1200, 800, QImage::Format_RGB32);
        picture.fill(QColor(70, 120, 190));
        ASSERT_TRUE(picture.save(photo));

        ProjectorSim sim;
        ASSERT_TRUE(sim.Start(2, velto::test::ProjectorUdn(2), {"--name", "Hall"},
                              dir.filePath(QStringLiteral("sim.log")).toStdString()));
        ASSERT_TRUE(ProjectorSim::Ok(sim.Command(row.play)));

        // The screen as it was when Exit was clicked, kept for a look.
        const QString shot = QStringLiteral(VELTO_BINARY_DIR "/artifacts/exit-%1.png")
                                 .arg(QString::fromLatin1(row.name)
                                          .replace(QLatin1Char(' '), QLatin1Char('-'))
                                          .remove(QLatin1Char(',')));
        QDir().mkpath(QFileInfo(shot).path());
        QFile::remove(shot);
        QProcess program;
        program.setProcessEnvironment(
            velto::test::PrivateProgramEnvironment(dir.filePath(QStringLiteral("home"))));
        program.start(QStringLiteral(VELTO_BINARY_DIR "/bin/shell_exit_driver"),
                      {QString::fromLatin1(row.click), photo,
                       QString::fromStdString(velto::test::ProjectorUdn(2)), shot});
        ASSERT_TRUE(program.waitForStarted(10000));

        // Reads the driver's lines as they come, noting when Exit was
        // clicked, until the program ends or overstays.
        QByteArray output;
        QElapsedTimer clock;
        clock.start();
        QElapsedTimer sinceExit;
        while (program.state() == QProcess::Running) {
            if (!sinceExit.isValid() && clock.elapsed() > kDriveLimitMs)
                break;
            if (sinceExit.isValid() && sinceExit.elapsed() > kEndsWithinMs)
                break;
            program.waitForReadyRead(50);
            output += program.readAllStandardError();
            if (!sinceExit.isValid() && output.contains("driver: Exit clicked"))
                sinceExit.start();
        }
        const bool ended = program.state() == QProcess::NotRunning || program.waitForFinished(100);
        const qint64 exitToEnd = sinceExit.isValid() ? sinceExit.elapsed() : -1;
        if (!ended) {
            program.kill();
            program.waitForFinished(5000);
        }
        output += program.readAllStandardError();
        const std::string said = output.toStdString();

        ASSERT_TRUE(sinceExit.isValid()) << "Exit was never clicked\n" << said;
        EXPECT_TRUE(ended) << "still running " << kEndsWithinMs << " ms after Exit\n" << said;
        if (ended) {
            EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << said;
            EXPECT_EQ(program.exitCode(), 0) << said;
            std::printf("[ %s ] ended %lld ms after Exit\n", row.name, static_cast<long long>(exitToEnd));
        }
        EXPECT_FALSE(output.contains("driver: box after Exit")) << said;
        if (QLatin1String(row.click) == QLatin1String("box")) {
            // A Play that gets no answer is first taken for a projector that
            // went away; the projector answering its state, the push goes
            // again, and its failing again is what the box reports.
            EXPECT_TRUE(output.contains("driver: box open: setUriErrorBox")) << said;
            EXPECT_TRUE(output.contains("driver: Exit taken after the Play's bound")) << said;
        } else {
            EXPECT_TRUE(output.contains("driver: Exit taken while the Play waits")) << said;
        }

        // After the Play that never came back: the quit notice and the Stop
        // that waited for it (they travel on connections of their own, so
        // either may come first).
        const QStringList received = Received(sim);
        const int play = int(received.lastIndexOf(QStringLiteral("Play")));
        ASSERT_GE(play, 0) << received.join(QLatin1Char(',')).toStdString();
        const QStringList after = received.mid(play + 1);
        EXPECT_TRUE(after.contains(QStringLiteral("Stop"))) << received.join(QLatin1Char(',')).toStdString();
        EXPECT_TRUE(after.contains(QStringLiteral("X_VroCommand VRO_DMC_QUIT")))
            << received.join(QLatin1Char(',')).toStdString();
        sim.Stop();
    }
}

} // namespace
