// Projecting from the player page to the simulated projector, under Xvfb in
// the test LAN: the permission answers, video and music pushed as files and
// followed by the transport bar, photos pushed as captures, the end of an
// item, the way back to local playback, the projector's errors, a takeover,
// loss, and the play/pause delay. One table of cases over one bound page.
//
// Hosts: 1 this program, 2 the simulated projector.
#include "appglobals.h"
#include "metadatareaders.h"
#include "uistringtable.h"
#include "wmphost.h"

#include "filedigest.h"
#include "netns.h"
#include "projectingtestenv.h"

#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>

#include <functional>

namespace
{

// Initialised with the other namespace-scope objects, before the test body runs. The result is
// only stored here; the test hands it to start().
const bool kInLan = velto::test::EnterTestLan(2);

using projtest::BoxCloser;
using projtest::kWaitMs;

// Runs ffmpeg to its end and reports success as a bool, so a missing program, a timeout after 120
// s, a crash and a non-zero exit code all come back as false. The -y in front lets it overwrite an
// existing output instead of asking.
bool ffmpeg(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            QStringList{QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y")} + args);
    // The order matters: exitCode() means something only after the process has finished, and
    // finished normally.
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

using velto::test::Md5Of;

// "00:01:30" for 90.
std::string relTime(int s)
{
    char text[16];
    // Whole hours, the minutes left over, then the seconds left over: 3725 gives 3725 / 3600 = 1,
    // 125 / 60 = 2 and 3725 % 60 = 5, so "01:02:05". The width of 2 is a minimum, which keeps the
    // eight-character form for anything under 100 hours.
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", s / 3600, s % 3600 / 60, s % 60);
    return text;
}

class Projecting : public projtest::ProjectingFixture
{
};

// All cases run inside this one test, in table order, on the same page, facade and simulator. A
// state that one case leaves behind reaches the next unless the loop at the end resets it, and a
// fatal failure in one case ends the whole run.
TEST_F(Projecting, PermissionPushesReportsErrorsTakeoverAndLoss)
{
    start(kInLan);
    // An ASSERT that fails inside a helper returns from that helper only, so the test has to look
    // for it and leave by itself.
    if (HasFatalFailure())
        return;
    const QString photoPath =
        playertest::writePhoto(dir.filePath(QStringLiteral("Harbour.png")), {900, 600}, QColor(70, 120, 190));
    const QString videoPath = dir.filePath(QStringLiteral("Clip.mp4"));
    const QString musicPath = dir.filePath(QStringLiteral("Tone.mp3"));
    // The lengths serve the cases below: 30 s of video leaves room to come back at second 7 and
    // stay below 20, and 120 s of music has a second 90 to seek to.
    ASSERT_TRUE(ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("testsrc=size=320x240:rate=25:duration=30"), QStringLiteral("-c:v"),
                        QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                        videoPath}));
    ASSERT_TRUE(ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("sine=frequency=440:sample_rate=22050:duration=120"),
                        QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), musicPath}));
    LocalMediaInfo *photo = add(4, photoPath);
    LocalMediaInfo *video = add(3, videoPath);
    LocalMediaInfo *music = add(2, musicPath);
    int musicSeconds = 0;
    // The length is read back from the encoded file rather than taken as 120, because the
    // end-of-item case reports exactly this second as the projector's position.
    ASSERT_TRUE(readAudioDuration(musicPath, musicSeconds));
    ASSERT_TRUE(subscribed());

    // Gathers the texts of the message boxes. Most cases compare the whole list with a single
    // text, so a second box fails them as much as a wrong one.
    BoxCloser boxes;
    // The slot is a toggle: called while projecting it stops, which is how the case about Project
    // off uses it.
    auto startProjecting = [&] { page->onStartorStopShare(); };
    // The state alone is not enough: the page disables the play button when a push begins, and the
    // cases that click it next need it enabled again.
    auto startedOnProjector = [&] {
        return QTest::qWaitFor([&] { return page->rendererState() == 3 && ui->playpauseBtn->isEnabled(); },
                               kWaitMs);
    };
    // Nothing more goes out for a while: no further fetch, no SetAVTransportURI.
    auto quietFor = [&](int ms, int uris) {
        // Waits the full time with events running, then compares the total since the log was last
        // reset, not the increase. After one push the caller passes 1; where nothing may have gone
        // out it passes 0.
        QTest::qWait(ms);
        return count("SetAVTransportURI") == uris;
    };

    struct Row {
        const char *name;
        LocalMediaInfo *item;
        // The lambdas return void, as the ASSERT macros require, and capture the test's locals by
        // reference, so they may run only while the test body is active. A failed ASSERT leaves
        // just the lambda; the loop checks for it afterwards.
        std::function<void()> run;
    };
    const Row rows[] = {
        {"without a moderator a photo goes 600 ms after the start, once", photo,
         [&] {
             startProjecting();
             EXPECT_EQ(count("SetAVTransportURI"), 0); // not at once
             ASSERT_TRUE(QTest::qWaitFor([&] { return fetchCount() == 1; }, kWaitMs));
             // The same digest is compared at three places: the bytes the projector fetched, the
             // value the page remembers and the newest capture on disk. Together they show that
             // the picture sent is the newest one.
             EXPECT_EQ(lastFetchMd5(), page->lastPushedMd5());
             ASSERT_FALSE(page->captureFiles().isEmpty());
             EXPECT_EQ(Md5Of(page->captureFiles().last()), page->lastPushedMd5());
             EXPECT_EQ(lastArg("SetAVTransportURI", "InstanceID"), QStringLiteral("0"));
             // The picture stays the same: nothing more goes.
             EXPECT_TRUE(quietFor(1500, 1));
         }},
        {"a moderator's answer 0, 0 pushes", photo,
         [&] {
             // Sets the reply to the page's permission request, so it must come before the start
             // that sends the request. The last two fields are the pair in the case names: 0 with
             // 0 and 1 with 2 push, 0 with 5 and 1 with -1 are refused, and 7 with 0 is ignored.
             withModerator("VRO_PUSH_ALLOWED;0;0");
             startProjecting();
             ASSERT_TRUE(QTest::qWaitFor([&] { return fetchCount() == 1; }, kWaitMs));
             EXPECT_GE(count("X_VroCommand", QStringLiteral("VRO_PUSH_ALLOWED")), 1);
             EXPECT_TRUE(page->sharing());
         }},
        {"answer 1, -1 stops projecting with text 3008", photo,
         [&] {
             withModerator("VRO_PUSH_ALLOWED;1;-1");
             startProjecting();
             ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.texts.isEmpty(); }, kWaitMs));
             EXPECT_EQ(boxes.texts, QStringList{uiString(3008)});
             EXPECT_FALSE(page->sharing());
             // Checked after the box has appeared, so the refusal has already been handled and no
             // URL went out ahead of it.
             EXPECT_EQ(count("SetAVTransportURI"), 0);
         }},
        {"answer 0, 5 stops projecting with text 3008", photo,
         [&] {
             withModerator("VRO_PUSH_ALLOWED;0;5");
             startProjecting();
             ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.texts.isEmpty(); }, kWaitMs));
             EXPECT_EQ(boxes.texts, QStringList{uiString(3008)});
             EXPECT_FALSE(page->sharing());
             EXPECT_EQ(count("SetAVTransportURI"), 0);
         }},
        {"answer 1, 2 pushes at screen position 2", photo,
         [&] {
             withModerator("VRO_PUSH_ALLOWED;1;2");
             startProjecting();
             ASSERT_TRUE(QTest::qWaitFor([&] { return fetchCount() == 1; }, kWaitMs));
             EXPECT_EQ(page->shareMode(), 1);
             EXPECT_EQ(page->shareScreen(), 2);
             // The second number of the answer becomes the instance the item is pushed to, 2 here,
             // where the case without a moderator used 0. The loop resets that choice before the
             // next case.
             EXPECT_EQ(lastArg("SetAVTransportURI", "InstanceID"), QStringLiteral("2"));
         }},
        {"answer 7, 0 does nothing", photo,
         [&] {
             withModerator("VRO_PUSH_ALLOWED;7;0");
             startProjecting();
             // The request must be seen first; otherwise the silence checked next could merely
             // mean that nothing had been asked yet. The 1500 ms that follow are well over the 600
             // ms a photo waits before it is pushed.
             ASSERT_TRUE(QTest::qWaitFor(
                 [&] { return count("X_VroCommand", QStringLiteral("VRO_PUSH_ALLOWED")) >= 1; }, kWaitMs));
             EXPECT_TRUE(quietFor(1500, 0));
             EXPECT_TRUE(page->sharing());
             EXPECT_TRUE(boxes.texts.isEmpty());
         }},
        {"an answer while the program is inactive changes nothing", photo,
         [&] {
             withModerator("VRO_PUSH_ALLOWED;0;0");
             // Set before the start so that the answer arrives while the flag is false. It is a
             // global and is put back by hand; if the ASSERT below fails, that step is skipped,
             // but the loop then ends and no later case sees it.
             AppActive = false;
             startProjecting();
             ASSERT_TRUE(QTest::qWaitFor(
                 [&] { return count("X_VroCommand", QStringLiteral("VRO_PUSH_ALLOWED")) >= 1; }, kWaitMs));
             EXPECT_TRUE(quietFor(1500, 0));
             AppActive = true;
         }},
        {"an answer while the projector panel is open changes nothing", photo,
         [&] {
             withModerator("VRO_PUSH_ALLOWED;0;0");
             // Another global that must be set before the request goes out and put back at the
             // end, since the following cases expect their pushes to go through.
             SettingDialogOpen = true;
             startProjecting();
             ASSERT_TRUE(QTest::qWaitFor(
                 [&] { return count("X_VroCommand", QStringLiteral("VRO_PUSH_ALLOWED")) >= 1; }, kWaitMs));
             EXPECT_TRUE(quietFor(1500, 0));
             SettingDialogOpen = false;
         }},
        {"a video: local playback stops, the cover shows, play waits for the start", video,
         [&] {
             // A running position timer shows that local playback is under way, so there is
             // something for the push to stop.
             ASSERT_TRUE(QTest::qWaitFor([&] { return page->positionTimerId() != 0; }, kWaitMs));
             startProjecting();
             // Read straight after the call, without waiting: the local player must be gone and
             // the cover in place by the time the slot returns.
             EXPECT_EQ(page->host(), nullptr);
             ASSERT_NE(page->coverLabel(), nullptr);
             EXPECT_EQ(page->coverLabel()->objectName(), QStringLiteral("wtThumb"));
             EXPECT_TRUE(page->coverLabel()->isVisible());
             const QRect area = ui->playerWidget->geometry();
             // The cover has a fixed size of 498 by 438 and sits in the middle of the player area.
             // In an area of 1000 by 600 its corner would be at (1000 - 498) / 2 = 251 and (600 -
             // 438) / 2 = 81.
             EXPECT_EQ(page->coverLabel()->geometry(),
                       QRect((area.width() - 498) / 2, (area.height() - 438) / 2, 498, 438));
             EXPECT_FALSE(page->coverLabel()->pixmap().isNull());
             EXPECT_FALSE(ui->playpauseBtn->isEnabled());
             ASSERT_TRUE(startedOnProjector());
             EXPECT_TRUE(ui->playpauseBtn->isChecked());
             // The slider stays disabled while a video is projected; the music case below expects
             // it enabled.
             EXPECT_FALSE(ui->Progress_horizontalSlider->isEnabled());
             ASSERT_TRUE(QTest::qWaitFor([&] { return fetchCount() == 1; }, kWaitMs));
             // A video is pushed as the file itself, so the fetched bytes match the original,
             // whereas a photo matches its capture.
             EXPECT_EQ(lastFetchMd5(), Md5Of(videoPath));
         }},
        {"music playing here at 1:30 goes on at 90 s on the projector", music,
         [&] {
             WMPHost *media = WMPHost::instance();
             ASSERT_TRUE(QTest::qWaitFor([&] { return page->positionTimerId() != 0; }, kWaitMs));
             ASSERT_TRUE(QTest::qWaitFor(
                 [&] {
                     // qWaitFor calls this again and again. Below 90 the seek is repeated, in case
                     // the player did not take it yet; from 90 on the position is left alone so
                     // that it is not set back. Only exactly 90 ends the wait, because the Seek
                     // sent to the projector is compared with that second.
                     if (page->localPosition() < 90)
                         media->setCurrentPosition(90.0);
                     return page->localPosition() == 90;
                 },
                 kWaitMs));
             startProjecting();
             ASSERT_TRUE(QTest::qWaitFor([&] { return count("Seek") == 1; }, kWaitMs));
             EXPECT_EQ(lastArg("Seek", "Target"), QString::fromStdString(relTime(90)));
             EXPECT_EQ(lastArg("Seek", "Unit"), QStringLiteral("REL_TIME"));
             ASSERT_TRUE(startedOnProjector());
             EXPECT_TRUE(ui->Progress_horizontalSlider->isEnabled());
         }},
        {"the end of the item: one clear screen and one Stop, projecting stays on", music,
         [&] {
             startProjecting();
             ASSERT_TRUE(startedOnProjector());
             // Starting an item can itself send a Stop, as the stop error cases show, so the end
             // of the item is measured as an increase over these counts.
             const int stops = count("Stop");
             const int clears = count("X_VroCommand", QStringLiteral("VRO_CLEAR_SCREEN"));
             // The projector takes its time to stop: the last second is
             // reported on every poll meanwhile.
             ASSERT_TRUE(simOk(R"({"op": "delay", "action": "Stop", "ms": 2500})"));
             // Scripted after the delay on Stop, since this position is what makes the page stop
             // the item. The raw string opens the quote around the time and the last piece closes
             // it, so 120 s would give "RelTime": "00:02:00".
             ASSERT_TRUE(simOk(R"({"op": "answer", "action": "GetPositionInfo", "out": {"RelTime": ")" +
                               relTime(musicSeconds) + "\"}}"));
             ASSERT_TRUE(QTest::qWaitFor([&] { return count("Stop") > stops; }, kWaitMs));
             // Before the projector has stopped, the last second may be
             // reported again: it asks for no second stop.
             emit facade->sigDMRMediaProgress(musicSeconds);
             emit facade->sigDMRMediaProgress(musicSeconds);
             // The stopped report resets the transport bar.
             ASSERT_TRUE(QTest::qWaitFor([&] { return page->rendererState() == 1; }, kWaitMs));
             EXPECT_FALSE(ui->playpauseBtn->isChecked());
             // The screen is cleared once the delayed Stop has succeeded.
             ASSERT_TRUE(QTest::qWaitFor(
                 [&] { return count("X_VroCommand", QStringLiteral("VRO_CLEAR_SCREEN")) > clears; },
                 kWaitMs));
             // The exact totals are compared only now, after the clear screen that follows the
             // Stop has been seen, so that a repeat caused by the extra progress reports above
             // would count.
             EXPECT_EQ(count("Stop"), stops + 1);
             EXPECT_EQ(count("X_VroCommand", QStringLiteral("VRO_CLEAR_SCREEN")), clears + 1);
             EXPECT_TRUE(page->sharing());
         }},
        {"Project off brings the video back here at the projector's position", video,
         [&] {
             startProjecting();
             ASSERT_TRUE(startedOnProjector());
             ASSERT_TRUE(
                 simOk(R"({"op": "answer", "action": "GetPositionInfo", "out": {"RelTime": "00:00:07"}})"));
             // The page must have taken over the scripted second before projecting ends, because
             // local playback resumes from the position it last heard.
             ASSERT_TRUE(QTest::qWaitFor([&] { return page->rendererPosition() == 7; }, kWaitMs));
             const int stops = count("Stop");
             startProjecting(); // off
             EXPECT_FALSE(page->sharing());
             EXPECT_NE(qobject_cast<WMPHost *>(page->host()), nullptr);
             EXPECT_FALSE(page->coverLabel() && page->coverLabel()->isVisible());
             ASSERT_TRUE(QTest::qWaitFor([&] { return page->localPosition() >= 7; }, kWaitMs));
             // The lower bound shows that the video did not restart from the beginning; the upper
             // one leaves time for loading yet stays clear of the end of the 30 s clip.
             EXPECT_LT(page->localPosition(), 20);
             // The facade stops the instance in use, then the one it would
             // place the next item at (here the same): one or two Stops.
             ASSERT_TRUE(QTest::qWaitFor([&] { return count("Stop") >= stops + 1; }, kWaitMs));
         }},
        {"the projector refuses the URL: text 3008, the video plays here again", video,
         [&] {
             // The fault is in place before the push and lasts for the case; plainProjector() in
             // the loop removes it for the next one.
             ASSERT_TRUE(simOk(R"({"op": "fault", "action": "SetAVTransportURI", "code": 714})"));
             startProjecting();
             ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.texts.isEmpty(); }, kWaitMs));
             EXPECT_EQ(boxes.texts, QStringList{uiString(3008)});
             EXPECT_FALSE(page->sharing());
             EXPECT_NE(qobject_cast<WMPHost *>(page->host()), nullptr);
         }},
        {"the projector never starts the photo: text 3008, projecting ends", photo,
         [&] {
             // Refused at every try: the photo's screen stays dark, and the
             // page says so as it does for a film.
             ASSERT_TRUE(simOk(R"({"op": "fault", "action": "Play", "code": 701})"));
             startProjecting();
             ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.texts.isEmpty(); }, kWaitMs));
             EXPECT_EQ(boxes.texts, QStringList{uiString(3008)});
             EXPECT_FALSE(page->sharing());
             EXPECT_GE(count("Play"), 2) << "the refused Play is tried again first";
         }},
        {"a photo the projector plays but never fetches is pushed once more and shown", photo,
         [&] {
             // The count is how many pushes go without a fetch. With 1 the second push is fetched,
             // which gives two SetAVTransportURI and one fetch; with 2, in the next case, both
             // stay unfetched and projecting ends.
             ASSERT_TRUE(simOk(R"({"op": "no_fetch", "count": 1})"));
             startProjecting();
             ASSERT_TRUE(QTest::qWaitFor([&] { return fetchCount() == 1; }, kWaitMs));
             EXPECT_EQ(count("SetAVTransportURI"), 2);
             // Gives a late error box time to appear before its absence is checked.
             QTest::qWait(800);
             EXPECT_TRUE(boxes.texts.isEmpty());
             EXPECT_TRUE(page->sharing());
         }},
        {"a photo never fetched after the second push: text 3008, projecting ends", photo,
         [&] {
             ASSERT_TRUE(simOk(R"({"op": "no_fetch", "count": 2})"));
             startProjecting();
             ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.texts.isEmpty(); }, kWaitMs));
             EXPECT_EQ(boxes.texts, QStringList{uiString(3008)});
             EXPECT_FALSE(page->sharing());
             EXPECT_EQ(count("SetAVTransportURI"), 2);
             EXPECT_EQ(fetchCount(), 0);
         }},
        {"after an error notice one stop error ends projecting without a box", photo,
         [&] {
             ASSERT_TRUE(notice("VRO_PROJECTOR_ERROR;lamp;5"));
             ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.texts.size() == 1; }, kWaitMs));
             EXPECT_EQ(boxes.texts.first(), uiString(3026));
             // The flag goes through a full round here: the notice sets it to false, the first
             // stop error is then swallowed and sets it back to true, and the second one is
             // reported. The box count follows as 1, 1, 2.
             EXPECT_FALSE(facade->m_reportStopErr);
             ASSERT_TRUE(simOk(R"({"op": "fault", "action": "Stop", "code": 501})"));
             startProjecting();
             ASSERT_TRUE(QTest::qWaitFor([&] { return !page->sharing(); }, kWaitMs));
             EXPECT_TRUE(facade->m_reportStopErr);
             // Longer than the 2 s after which a stop error is reported, so a box that was only
             // delayed would be counted here.
             QTest::qWait(2600);
             EXPECT_EQ(boxes.texts.size(), 1);
             // The next one is reported, 2 s later.
             startProjecting();
             ASSERT_TRUE(QTest::qWaitFor([&] { return !page->sharing(); }, kWaitMs));
             ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.texts.size() == 2; }, kWaitMs));
             EXPECT_EQ(boxes.texts.last(), uiString(3008));
         }},
        {"a stop error 801 shows text 3010", photo,
         [&] {
             // The code picks the text: 801 gives 3010, while the 501 of the case before gave
             // 3008.
             ASSERT_TRUE(simOk(R"({"op": "fault", "action": "Stop", "code": 801})"));
             startProjecting();
             ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.texts.isEmpty(); }, kWaitMs));
             EXPECT_EQ(boxes.texts, QStringList{uiString(3010)});
             EXPECT_FALSE(page->sharing());
         }},
        {"a takeover of another controller's place leaves projecting on; of ours stops it", photo,
         [&] {
             startProjecting();
             ASSERT_TRUE(QTest::qWaitFor([&] { return fetchCount() == 1; }, kWaitMs));
             // The last field names the controller whose place was taken. A foreign name must
             // leave the page alone; the second notice carries this program's own uuid and ends
             // projecting.
             ASSERT_TRUE(notice("VRO_DMC_OCCUPIED;x;another-pc"));
             QTest::qWait(800);
             EXPECT_TRUE(page->sharing());
             ASSERT_TRUE(notice("VRO_DMC_OCCUPIED;x;" + module->uuid().toStdString()));
             ASSERT_TRUE(QTest::qWaitFor([&] { return !page->sharing(); }, kWaitMs));
             QTest::qWait(800);
             EXPECT_TRUE(boxes.texts.isEmpty());
         }},
        {"three clicks on play/pause send one command, 500 ms after the last", music,
         [&] {
             // While the projector opens the item a click does nothing.
             ASSERT_TRUE(simOk(R"({"op": "delay", "action": "Play", "ms": 1500})"));
             startProjecting();
             // State 4 is already set when the slot returns, and the delayed Play keeps it there
             // long enough for the early click.
             ASSERT_EQ(page->rendererState(), 4);
             // The page has disabled the button at this point, and a disabled button ignores
             // click(). Enabling it lets the click reach the page, whose own check is what this
             // case tests.
             ui->playpauseBtn->setEnabled(true);
             ui->playpauseBtn->click();
             ASSERT_TRUE(startedOnProjector());
             ASSERT_TRUE(simOk(R"({"op": "clear", "action": "Play"})"));
             const int plays = count("Play");
             const int pauses = count("Pause");
             // Longer than the 500 ms delay, so a command held back from the early click would
             // show up in the counts.
             QTest::qWait(800);
             EXPECT_EQ(count("Play"), plays);
             EXPECT_EQ(count("Pause"), pauses);
             // Checked: pause, play, pause.
             ui->playpauseBtn->click();
             ui->playpauseBtn->click();
             ui->playpauseBtn->click();
             // Nothing may go out at the click itself. Three clicks on a checked button leave it
             // unchecked, so the one command sent later is a Pause and the Play in between never
             // leaves.
             EXPECT_EQ(count("Pause"), pauses);
             ASSERT_TRUE(QTest::qWaitFor([&] { return count("Pause") == pauses + 1; }, kWaitMs));
             QTest::qWait(800);
             EXPECT_EQ(count("Pause"), pauses + 1);
             EXPECT_EQ(count("Play"), plays);
         }},
        {"losing the projector shows text 2019; Project without one opens the panel", photo,
         [&] {
             startProjecting();
             ASSERT_TRUE(QTest::qWaitFor([&] { return fetchCount() == 1; }, kWaitMs));
             YRGUPNP_MediaRenderDesc *bound = facade->boundRenderer();
             // The second argument separates two ways of losing the projector. With false, here,
             // the page keeps projecting for a while and then reports the loss with a box; with
             // true, in the last case, it stops at once and silently.
             facade->unbindRenderer(bound, false);
             // Waited for first, then lost.
             EXPECT_TRUE(page->sharing());
             ASSERT_TRUE(QTest::qWaitFor([&] { return !page->sharing(); }, kWaitMs));
             ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.texts.isEmpty(); }, kWaitMs));
             EXPECT_EQ(boxes.texts, QStringList{uiString(2019)});
             // No projector: the panel is asked for and the button unchecked;
             // a projector bound there starts projecting when it closes.
             QSignalSpy panel(page.get(), &MainPlayerView::sigShowSetting);
             QSignalSpy check(page.get(), &MainPlayerView::sigSetProjectBtnCheck);
             // No renderer is bound now, so this start cannot push; it is kept as pending until
             // the panel closes.
             startProjecting();
             EXPECT_EQ(panel.count(), 1);
             ASSERT_GE(check.count(), 1);
             EXPECT_EQ(check.last().at(0).toInt(), 0);
             EXPECT_TRUE(page->sharePending());
             // Binding alone is not what resumes projecting; the pending start is taken up by the
             // panel's close on the next line. The fetch count then reaches 2 because the push
             // before the loss is in the same log.
             facade->bindRenderer(devices->device(QString::fromStdString(projtest::Udn(2)))->renderer());
             page->onPopDialogClose(false);
             EXPECT_TRUE(page->sharing());
             ASSERT_TRUE(QTest::qWaitFor([&] { return fetchCount() == 2; }, kWaitMs));
         }},
        {"binding another projector ends projecting without a box", photo,
         [&] {
             startProjecting();
             ASSERT_TRUE(QTest::qWaitFor([&] { return fetchCount() == 1; }, kWaitMs));
             facade->unbindRenderer(facade->boundRenderer(), true);
             EXPECT_FALSE(page->sharing());
             QTest::qWait(800);
             EXPECT_TRUE(boxes.texts.isEmpty());
             // Puts the projector back, since the steps after a case and any case added below rely
             // on a bound one.
             facade->bindRenderer(devices->device(QString::fromStdString(projtest::Udn(2)))->renderer());
         }},
    };

    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each case starts from a page that shows its item and projects
        // nothing, and a projector without scripts or a moderator.
        page->onBackToOther();
        plainProjector();
        if (HasFatalFailure())
            return;
        // Without this a photo pushed after the case with answer 1, 2 could still go to instance 2
        // instead of 0.
        facade->resetScreenInstance();
        // A case that ended with the flag false would make the next stop error pass without its
        // box.
        facade->m_reportStopErr = true;
        // Lets reports and boxes that the previous case still had under way arrive first; the list
        // of texts is cleared only after that, so they are not counted against the next case.
        QTest::qWait(300);
        boxes.texts.clear();
        // Opened before the log is reset, so that requests caused by opening the item do not enter
        // the counts.
        open(row.item);
        // The requests and fetches of the case are counted from here.
        ASSERT_TRUE(simOk(R"({"op": "reset_log"})"));
        row.run();
        // Later cases build on the page and projector this one leaves behind, so a fatal failure
        // ends the run here instead of causing a chain of misleading ones.
        if (HasFatalFailure())
            return;
    }
    page->onBackToOther();
}

} // namespace
