// Pushes through the player facade to gmediarender in the test LAN: the
// renderer fetches each file from our file server and plays it; pause, seek,
// volume and mute answer; the render-state poll ends when it has stopped.
// Then pictures pushed to Rygel's playbin renderer.
#include "appmodule.h"
#include "dmcagentimpl.h"
#include "dmrcontroller.h"
#include "dmrdevicemanager.h"
#include "dmrplayercontroller.h"
#include "mediainfo.h"
#include "utilities.h"

#include "gmediarenderpeer.h"
#include "netns.h"
#include "openwatch.h"
#include "rygelrendererpeer.h"
#include "shelltestenv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>

using velto::test::GmediarenderPeer;
using velto::test::OpenWatch;
using velto::test::RygelRendererPeer;

namespace
{

// Entered while namespace-scope objects are initialised, before a test runs. The result is kept
// because a failure cannot be reported at this point; SetUp asserts it.
const bool kInLan = velto::test::EnterTestLan(2);

// Runs the command through the system shell and keeps only whether it ended with status 0. A
// program that is not installed also gives false, which the skip checks rely on. Callers put paths
// in single quotes, since some hold a space or a "#".
bool Shell(const std::string &command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Returns what the server sent, or an empty string when curl cannot be started or does not end in
// time. It blocks without running the event loop. curl gives up after 10 s, before the 15 s wait
// here does, so a silent host normally ends curl by itself.
QString Curl(const QStringList &args)
{
    QProcess curl;
    curl.start(QStringLiteral("curl"),
               QStringList{QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("10")} + args);
    if (!curl.waitForFinished(15000))
        return QString();
    return QString::fromUtf8(curl.readAllStandardOutput());
}

// What gmediarender itself says, asked over SOAP past the program and its
// stack: the value of one RenderingControl answer's out-argument, or empty.
class RendererAsk
{
public:
    explicit RendererAsk(const QString &host) : base(QStringLiteral("http://%1:49494").arg(host)) {}

    // Looks up the control URL on the first call and keeps it. A lookup that fails leaves it
    // empty, so the next call tries again; this suits callers that ask repeatedly until an answer
    // fits.
    QString operator()(const QString &action, const QString &out)
    {
        if (control.isEmpty()) {
            // The control URL of RenderingControl, from the description.
            const QString description = Curl({base + QStringLiteral("/description.xml")});
            const int service =
                description.indexOf(QStringLiteral("urn:schemas-upnp-org:service:RenderingControl:1"));
            // A description has one controlURL for each service. Matching from the position of the
            // service type takes the one that follows it, not the first in the document.
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("<controlURL>([^<]*)</controlURL>"))
                    .match(description, service);
            // Without the service, the position is -1 and a match would mean nothing, so both are
            // checked before the capture is used.
            if (service < 0 || !m.hasMatch())
                return QString();
            control = m.captured(1);
        }
        const QString type = QStringLiteral("urn:schemas-upnp-org:service:RenderingControl:1");
        // %1 is the action, in the opening and the closing tag, and %2 the service type as its
        // namespace. Both arguments are filled in by one call, so text from the first is not
        // searched for the second marker.
        const QString body =
            QStringLiteral(
                "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:%1 xmlns:u=\"%2\">"
                "<InstanceID>0</InstanceID><Channel>Master</Channel></u:%1></s:Body></s:Envelope>")
                .arg(action, type);
        // The SOAPACTION header has to name the same type and action as the body. The control URL
        // is appended to the base as it stands, so it has to be a path from the root.
        const QString answer =
            Curl({QStringLiteral("-H"), QStringLiteral("Content-Type: text/xml; charset=\"utf-8\""),
                  QStringLiteral("-H"), QStringLiteral("SOAPACTION: \"%1#%2\"").arg(type, action),
                  QStringLiteral("--data-binary"), body, base + control});
        // For CurrentVolume, "<CurrentVolume>37</CurrentVolume>" gives "37". A SOAP fault or an
        // empty answer has no such element and gives an empty string, which equals no expected
        // value.
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("<%1>([^<]*)</%1>").arg(out)).match(answer);
        return m.hasMatch() ? m.captured(1) : QString();
    }

private:
    QString base;
    // Empty until the description has been read successfully.
    QString control;
};

class PushE2E : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { shelltest::app(); }
    void SetUp() override
    {
        ASSERT_TRUE(kInLan);
        // The skip leaves SetUp before the folder, the module and the facade are set. TearDown
        // runs all the same, hence its checks for a null facade and an empty path.
        if (!Shell("ffmpeg -version") || !Shell("sox --version") || !Shell("gmediarender --help"))
            GTEST_SKIP() << "ffmpeg, sox or gmediarender is not installed";
        // The process id keeps runs side by side apart. The tests of one process share the path,
        // one after the other.
        dir = std::filesystem::temp_directory_path() / ("velto-projector-push-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        // Stored settings of an earlier run would otherwise be there when the module starts.
        QDir(appDataFolder()).removeRecursively();
        hub = std::make_unique<AppModule>();
        ASSERT_TRUE(hub->init());
        hub->setScreenIndex(0);
        hub->setDisplayMode(0);
        facade = DMRPlayerController::instance();
        facade->setIntervals(5000, 600);
    }
    void TearDown() override
    {
        // Unbound first, because the bound renderer was taken from a device in the manager that is
        // reset next. The renderer processes stop last, after the program's side is gone.
        if (facade && facade->boundRenderer())
            facade->unbindRenderer(facade->boundRenderer(), false);
        devices.reset();
        hub.reset();
        renderer.Stop();
        rygel.Stop();
        if (!dir.empty()) {
            // After a failure the media files and the renderer's log stay on disk for a look.
            if (HasFailure())
                std::cout << "kept for inspection: " << dir << "\n";
            else
                std::filesystem::remove_all(dir);
        }
    }

    std::filesystem::path dir;
    std::unique_ptr<AppModule> hub;
    // Created by each test and not in SetUp, after the renderer has started and before the agent
    // does.
    std::unique_ptr<CDMRDeviceManager> devices;
    // Not owned: it comes from instance(), and is null until SetUp gets past its skip.
    DMRPlayerController *facade = nullptr;
    GmediarenderPeer renderer;
    RygelRendererPeer rygel;
};

TEST_F(PushE2E, FilesPlayOnGmediarenderThroughTheFacade)
{
    // The space here and the "#" in the next name must be escaped in the URL; a bare "#" would
    // start a fragment and cut the path short.
    const std::string wav = (dir / "Quiet tone.wav").string();
    const std::string mp3 = (dir / "tone #2.mp3").string();
    const std::string mp4 = (dir / "clip.mp4").string();
    const std::string jpg = (dir / "picture.jpg").string();
    // A minute of sound, and of video below, leaves time to pause, seek and watch the poll before
    // a file ends by itself. The low rates keep the encoding quick.
    ASSERT_TRUE(Shell("sox -n -r 8000 -c 1 '" + wav + "' synth 60 sine 440"));
    ASSERT_TRUE(Shell("ffmpeg -nostdin -y -f lavfi -i sine=duration=60 -b:a 32k '" + mp3 + "'"));
    ASSERT_TRUE(Shell("ffmpeg -nostdin -y -f lavfi -i testsrc=size=64x48:rate=5:duration=60 -c:v libvpx-vp9 "
                      "-deadline realtime -cpu-used 8 -b:v 50k '" +
                      mp4 + "'"));
    ASSERT_TRUE(
        Shell("ffmpeg -nostdin -y -f lavfi -i testsrc=size=320x240:duration=1 -frames:v 1 '" + jpg + "'"));

    char tail[16];
    // Gives "-000000000002": a dash and twelve digits, the last group of a UUID. With the closing
    // zero that is 14 bytes of the 16.
    std::snprintf(tail, sizeof tail, "-%012d", 2);
    const std::string udn = std::string(VELTO_DEVICE_UDN_FRAGMENT) + tail;
    ASSERT_TRUE(renderer.Start(2, udn, "Renderer", (dir / "gmediarender.log").string()));
    // In place before the agent starts, so that the first devices found already have a manager.
    devices = std::make_unique<CDMRDeviceManager>();
    ASSERT_TRUE(hub->startDmcAgent());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return devices->device(QString::fromStdString(udn)) != nullptr; }, 15000));
    facade->bindRenderer(devices->device(QString::fromStdString(udn))->renderer());
    ASSERT_TRUE(facade->onDMRReady());

    // The spies exist before the first push, so they miss nothing of it. uriErr is not cleared
    // between files: its count of zero covers every file pushed so far.
    QSignalSpy started(facade, &DMRPlayerController::sigDMRStartPlay);
    QSignalSpy state(facade, &DMRPlayerController::sigDMRStateChanged);
    QSignalSpy uriErr(facade, &DMRPlayerController::sigSetUriErr);
    QSignalSpy transport(facade->controller(), &DMRController::sigGetTransportInfo);
    // Looks through all answers since the last clear, not just the newest. In sigGetTransportInfo
    // a 2 stands for playing and a 4 for stopped.
    auto playing = [&] {
        for (const auto &args : transport)
            if (args.at(0).toInt() == 2)
                return true;
        return false;
    };

    const struct {
        std::string path;
        int type;
    } files[] = {{wav, MusicMedia}, {mp3, MusicMedia}, {mp4, VideoMedia}};
    for (const auto &file : files) {
        SCOPED_TRACE(file.path);
        // Cleared for each file; otherwise the start and the playing answers of the file before
        // would satisfy the waits at once.
        started.clear();
        transport.clear();
        OpenWatch watch(file.path);
        LocalMediaInfo media(file.type);
        media.m_path = QString::fromStdString(file.path);
        media.m_width = 64;
        media.m_height = 48;
        media.m_size = static_cast<int64_t>(std::filesystem::file_size(file.path));
        // A true result only says that the push was taken on. How it went arrives later in
        // sigDMRStartPlay, whose first argument tells success.
        ASSERT_TRUE(facade->open(&media, false, 0, 0));
        EXPECT_TRUE(facade->gestureEnabled()); // one-way display
        ASSERT_TRUE(QTest::qWaitFor([&] { return started.count() >= 1; }, 15000));
        EXPECT_TRUE(started.at(0).at(0).toBool());
        EXPECT_EQ(uriErr.count(), 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return watch.Opened(0); }, 5000)) << "not fetched";
        // The render-state poll sees the renderer playing, and keeps asking
        // while it plays.
        EXPECT_TRUE(QTest::qWaitFor(playing, 15000));
        // One answer could be the last of a poll about to end. Starting from the count at this
        // moment, two more must come: with 3 so far, the wait is for 5.
        const qsizetype answers = transport.count();
        EXPECT_TRUE(QTest::qWaitFor([&] { return transport.count() >= answers + 2; }, 15000))
            << "the poll ended while the renderer played";

        // Pause, seek, volume and mute are tried on this file only; the others check start, fetch,
        // poll and stop.
        if (file.path == wav) {
            QSignalSpy seek(facade, &DMRPlayerController::sigSeekFinish);
            QSignalSpy volume(facade, &DMRPlayerController::sigVolumeChangedFromDMR);
            QSignalSpy mute(facade, &DMRPlayerController::sigMuteChangedFromDMR);
            // Only state changes that follow pause() may count.
            state.clear();
            facade->pause();
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    // This 2 is the state awaited after pause() in sigDMRStateChanged; it is not
                    // the 2 for playing that the transport answers carry.
                    for (const auto &args : state)
                        if (args.at(0).toInt() == 2)
                            return true;
                    return false;
                },
                10000));
            facade->play();
            facade->seek(2);
            EXPECT_TRUE(QTest::qWaitFor([&] { return seek.count() == 1; }, 10000));
            // Volume and mute as the renderer reports them: muting sets its
            // volume to 0, unmuting brings back the one set before.
            RendererAsk ask(QStringLiteral("10.77.0.2"));
            // Volume and mute must fit in the same round. Each round asks the renderer anew,
            // because the change reaches it some time after the facade call has returned.
            auto reports = [&](const char *volumeText, const char *muteText) {
                return QTest::qWaitFor(
                    [&] {
                        return ask(QStringLiteral("GetVolume"), QStringLiteral("CurrentVolume")) ==
                                   QLatin1String(volumeText) &&
                               ask(QStringLiteral("GetMute"), QStringLiteral("CurrentMute")) ==
                                   QLatin1String(muteText);
                    },
                    10000);
            };
            facade->setVolume(37, false);
            // No wait before this check: the facade has to signal the new volume during the call
            // itself, ahead of any answer from the renderer. The same holds for mute below.
            ASSERT_GE(volume.count(), 1);
            EXPECT_EQ(volume.last().at(0).toInt(), 37);
            EXPECT_TRUE(reports("37", "0"))
                << ask(QStringLiteral("GetVolume"), QStringLiteral("CurrentVolume")).toStdString();
            facade->setMute(true, false);
            ASSERT_GE(mute.count(), 1);
            EXPECT_TRUE(mute.last().at(0).toBool());
            EXPECT_TRUE(reports("0", "1"))
                << ask(QStringLiteral("GetMute"), QStringLiteral("CurrentMute")).toStdString();
            facade->setMute(false, false);
            // No volume is set again here, so the 37 must come back from what was kept while
            // muted.
            EXPECT_TRUE(reports("37", "0"))
                << ask(QStringLiteral("GetVolume"), QStringLiteral("CurrentVolume")).toStdString();
        }

        // Stopped: the poll sees STOPPED and ends.
        facade->stop();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                for (const auto &args : transport)
                    if (args.at(0).toInt() == 4)
                        return true;
                return false;
            },
            15000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !facade->renderStatePollRunning(); }, 5000));
        // A second look after a pause: a poll that had ended only for a moment and was started
        // again would show here.
        QTest::qWait(700);
        EXPECT_FALSE(facade->renderStatePollRunning());
    }

    // A picture: fetched from our server.
    OpenWatch watch(jpg);
    // Pushed with the poll at rest and the last file stopped, so the picture starts from an idle
    // renderer.
    LocalMediaInfo photo(PhotoMedia);
    photo.m_path = QString::fromStdString(jpg);
    photo.m_width = 320;
    photo.m_height = 240;
    ASSERT_TRUE(facade->open(&photo, false, 0, 0));
    // Results reach the controller through the event loop: wait with it running.
    EXPECT_TRUE(QTest::qWaitFor([&] { return watch.Opened(0); }, 15000)) << "not fetched: " << jpg;
    // The renderer was given our URL with the display fields at its end.
    EXPECT_NE(renderer.Log().find("&&screenMode=0&presenterMode=0"), std::string::npos);
}

// Pictures pushed to a second real renderer, Rygel's playbin renderer, as a
// presentation pushes them: the first as soon as it is listed, the next a
// few seconds later, the last right after it. Each plays, fetched from our
// file server, with no error.
TEST_F(PushE2E, PicturesPlayOnRygel)
{
    // Checked here and not in SetUp, so that the other test still runs where Rygel is missing.
    if (!Shell("rygel --version"))
        GTEST_SKIP() << "rygel is not installed";
    char tail[16];
    std::snprintf(tail, sizeof tail, "-%012d", 2);
    // The same UDN as in the other test, which is no clash: TearDown stops the renderer of one
    // test before the next begins.
    const std::string udn = std::string(VELTO_DEVICE_UDN_FRAGMENT) + tail;
    ASSERT_TRUE(rygel.Start(2, udn, "Rygel", dir / "rygel")) << rygel.Log();
    devices = std::make_unique<CDMRDeviceManager>();
    QSignalSpy gone(devices.get(), &CBaseDeviceManager::deviceRemoved);
    ASSERT_TRUE(hub->startDmcAgent());
    // Waits until the renderer is listed, then binds it. It returns a bool since ASSERT macros
    // cannot be used in a function that returns a value; the callers assert the result. The device
    // is looked up anew each time, as one listed again need not be the same object.
    const auto bindListed = [&] {
        if (!QTest::qWaitFor([&] { return devices->device(QString::fromStdString(udn)) != nullptr; }, 30000))
            return false;
        facade->bindRenderer(devices->device(QString::fromStdString(udn))->renderer());
        return true;
    };
    ASSERT_TRUE(bindListed());
    QSignalSpy started(facade, &DMRPlayerController::sigDMRStartPlay);
    QSignalSpy uriErr(facade, &DMRPlayerController::sigSetUriErr);
    QSignalSpy stopErr(facade, &DMRPlayerController::sigStopErr);
    // Milliseconds to wait before each push, by its index.
    const int pauses[] = {0, 3000, 0};
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        QTest::qWait(pauses[n]);
        // A new file for each push, so that the watch tells this picture's fetch from the one
        // before.
        const std::string png = (dir / ("photo" + std::to_string(n) + ".png")).string();
        ASSERT_TRUE(Shell("ffmpeg -nostdin -y -f lavfi -i testsrc=size=160x120:duration=1 -frames:v 1 '" +
                          png + "'"));
        // Placed after ffmpeg has ended, so its writing of the file is not seen, and before
        // open(), so the fetch cannot be missed.
        OpenWatch watch(png);
        LocalMediaInfo photo(PhotoMedia);
        photo.m_path = QString::fromStdString(png);
        photo.m_width = 160;
        photo.m_height = 120;
        photo.m_size = static_cast<int64_t>(std::filesystem::file_size(png));
        // From here the counts belong to this picture alone.
        started.clear();
        uriErr.clear();
        stopErr.clear();
        gone.clear();
        ASSERT_TRUE(facade->open(&photo, false, 0, 0));
        // Also ends when the projector is removed, since a push lost with it would otherwise use
        // up the full 30 s. So true does not yet mean that the picture started.
        bool played = QTest::qWaitFor([&] { return started.count() >= 1 || gone.count() > 0; }, 30000);
        // Only the first picture gets this second chance. A removal during a later one leaves
        // started empty and fails the assertion below.
        if (n == 0 && started.isEmpty() && gone.count() > 0) {
            // Rygel's start-up byebye can come after the first alive that
            // listed it: the projector goes, and its push with it, and is
            // listed again at once. It is bound and pushed again, as a
            // user would.
            ASSERT_TRUE(bindListed());
            // Errors raised by the push that was lost must not count against the second one.
            started.clear();
            uriErr.clear();
            stopErr.clear();
            ASSERT_TRUE(facade->open(&photo, false, 0, 0));
            played = QTest::qWaitFor([&] { return started.count() >= 1; }, 30000);
        }
        // Both parts are needed: played is also true when the wait ended on a removal. The counts
        // in the message show how far the push came.
        ASSERT_TRUE(played && !started.isEmpty())
            << "set-URI errors " << uriErr.count() << ", stop errors " << stopErr.count() << ", fetched "
            << watch.Opened(0) << ", removed " << gone.count() << "\n"
            << rygel.Log();
        // Compares the whole argument list of the first signal, so a change in either value shows.
        EXPECT_EQ(started.at(0), (QVariantList{true, false}));
        EXPECT_TRUE(QTest::qWaitFor([&] { return watch.Opened(0); }, 15000)) << "not fetched";
        // Checked after the fetch and not right after the start, so that an error arriving in
        // between is counted too.
        EXPECT_EQ(uriErr.count(), 0);
        EXPECT_EQ(stopErr.count(), 0);
    }
}

} // namespace
