/*
 * Plays files made by ffmpeg through the player page and its Qt Multimedia host, then checks the
 * page's controls, the player and the stored settings. Two plain tests first pin the state numbers
 * and the volume curve that the later tests build on. The fixture gives each test a new module and
 * page, and its play() adds a record to the page before opening it. Playback and errors arrive
 * through the event loop, so tests wait on conditions bounded by kWaitMs, and sleep a fixed time
 * only where a box must stay away or a picture must settle. The last test shows the page in the
 * main window and saves pictures.
 */
#include "appmodule.h"
#include "mainplayerview.h"
#include "mainwindowview.h"
#include "dmrplayercontroller.h"
#include "mediaplayer/mediaplayercontrol.h"
#include "ui_mainplayerview.h"
#include "utilities.h"
#include "wmphost.h"

#include "fifowatch.h"
#include "netns.h"
#include "playertestenv.h"

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QFile>
#include <QApplication>
#include <QAudioOutput>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QStackedWidget>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

namespace
{

// Set during static initialization, before main and so before the tests run. Nothing can be
// asserted at that point, so the result is kept and asserted in the fixture's SetUp and in the
// screenshot test.
const bool kPrivateNetwork = velto::test::EnterPrivateNetwork();

// Generous bounds: the machine runs many suites at once.
constexpr int kWaitMs = 30000;

using mediaplayer::MediaPlayerControl;
using playertest::record;
using playertest::view;

// Media made once per run with ffmpeg.
struct Media {
    // Owns the directory that the paths below point into, so they are good only as long as this
    // object lives.
    QTemporaryDir dir;
    QString wav, mp3, mp4, shortWav, damaged;
};

// Runs ffmpeg to its end and returns true only for a normal exit with code 0 within two minutes; a
// program that cannot start also gives false. The output path comes last in args, and -y keeps
// ffmpeg from stopping to ask before it overwrites a file.
bool ffmpeg(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            QStringList{QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y")} + args);
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The first call makes the files and later calls return the same object. The fixture calls it in
// SetUpTestSuite so the encoding does not eat into a test's time limits; the screenshot test is
// outside the fixture and reaches it by itself. The object is never deleted, so the paths hold
// until the process ends.
Media &media()
{
    static Media *m = [] {
        auto *made = new Media;
        const QString d = made->dir.path() + QLatin1Char('/');
        made->wav = d + QStringLiteral("tone.wav");
        made->mp3 = d + QStringLiteral("tone.mp3");
        made->mp4 = d + QStringLiteral("clip.mp4");
        made->shortWav = d + QStringLiteral("short.wav");
        made->damaged = d + QStringLiteral("damaged.mp4");
        // The lengths matter to the tests: 90 s leaves room to seek to 70 s, 20 s must read as
        // "00:20", and 2 s brings the end quickly.
        const QString sine = QStringLiteral("sine=frequency=440:sample_rate=22050:duration=%1");
        ffmpeg(
            {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), sine.arg(90), made->wav});
        ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), sine.arg(20),
                QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), made->mp3});
        // testsrc delivers RGB, from which libx264 may pick a 4:4:4 format that many decoders
        // refuse, hence the explicit yuv420p.
        ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("testsrc=size=320x240:rate=25:duration=20"), QStringLiteral("-f"),
                QStringLiteral("lavfi"), QStringLiteral("-i"), sine.arg(20), QStringLiteral("-c:v"),
                QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-shortest"), made->mp4});
        ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), sine.arg(2),
                made->shortWav});
        // Bytes that no demuxer takes for media, under a video file's name.
        QFile bad(made->damaged);
        if (bad.open(QIODevice::WriteOnly)) {
            QByteArray noise(64 * 1024, '\0');
            // A xorshift generator with a fixed seed, so the damaged file has the same bytes on
            // each run. The seed must not be zero: shifts and XORs of zero stay zero, and the
            // noise would be all zero bytes.
            quint32 x = 2463534242u;
            for (char &c : noise) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                c = char(x & 0xff);
            }
            bad.write(noise);
        }
        return made;
    }();
    return *m;
}

TEST(MediaPlayerControlRules, PlayStateTable)
{
    using S = QMediaPlayer;
    struct Row {
        S::PlaybackState state;
        S::MediaStatus status;
        long expected;
    };
    // Neither column decides alone. End of media gives 8 whether the player still says playing or
    // already stopped, while a playing player gives 3, 6 or 9 depending on how far its data has
    // come. Later tests look for 2 (paused), 3 (playing) and 8 (ended) by number.
    const Row rows[] = {
        {S::PlayingState, S::BufferedMedia, 3},  {S::PlayingState, S::LoadedMedia, 3},
        {S::PlayingState, S::BufferingMedia, 6}, {S::PlayingState, S::StalledMedia, 6},
        {S::PlayingState, S::LoadingMedia, 9},   {S::PausedState, S::BufferedMedia, 2},
        {S::StoppedState, S::EndOfMedia, 8},     {S::PlayingState, S::EndOfMedia, 8},
        {S::StoppedState, S::BufferedMedia, 1},  {S::StoppedState, S::LoadedMedia, 10},
        {S::StoppedState, S::LoadingMedia, 9},   {S::StoppedState, S::NoMedia, 0},
        {S::StoppedState, S::InvalidMedia, 0},
    };
    for (const Row &r : rows)
        EXPECT_EQ(mediaplayer::playStateFor(r.state, r.status), r.expected) << r.state << " " << r.status;
}

// Pins the shape of the curve, not its formula: 0 and 100 map to the ends, the middle lies below
// half, and each step of ten is louder than the one before.
TEST(MediaPlayerControlRules, VolumeIsLogarithmic)
{
    EXPECT_FLOAT_EQ(mediaplayer::linearVolume(0), 0.0f);
    EXPECT_FLOAT_EQ(mediaplayer::linearVolume(100), 1.0f);
    EXPECT_LT(mediaplayer::linearVolume(50), 0.5f);
    EXPECT_GT(mediaplayer::linearVolume(50), 0.0f);
    // Starts below zero so that volume 0, which maps to 0.0, passes the strict comparison too.
    float last = -1.0f;
    for (long v = 0; v <= 100; v += 10) {
        EXPECT_GT(mediaplayer::linearVolume(v), last) << v;
        last = mediaplayer::linearVolume(v);
    }
    // Values above 100 are clamped here, whereas the host's setVolume refuses 101 with
    // InvalidArgument.
    EXPECT_FLOAT_EQ(mediaplayer::linearVolume(150), 1.0f);
}

// Builds a module and a shown page for each test over the shared media. A failed assertion in
// SetUp skips the test body, but TearDown still runs, and resetting a pointer that was never
// filled does nothing.
class WMPHostTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        playertest::setUp();
        media();
    }
    void SetUp() override
    {
        ASSERT_TRUE(kPrivateNetwork);
        ASSERT_TRUE(QFileInfo::exists(media().mp4)) << "ffmpeg made no media";
        module = std::make_unique<AppModule>();
        ASSERT_TRUE(module->init());
        // Known values to start from, whatever an earlier test stored; they are set before the
        // page is made.
        module->setVolumeValue(50);
        module->setVolumeMute(0);
        page = std::make_unique<MainPlayerView>();
        page->resize(1035, 558);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        ui = page->form();
    }
    void TearDown() override
    {
        // The page goes first, while the module, the records and the items it was given still
        // exist. Left to the members' own destruction, records and items would go before the page,
        // as they are declared after it.
        page.reset();
        module.reset();
    }

    // Shows the file as the library page would, as the first item of its kind.
    void play(int kind, const QString &path)
    {
        // The vectors hold unique_ptrs, so the raw pointers given to the page stay valid when a
        // vector grows and moves its elements.
        records.push_back(record(kind, path));
        page->onMediaAdded(records.back().get());
        items.push_back(std::make_unique<LibraryItem>(records.back().get()));
        page->onPlay(items.back().get());
    }
    // Null when the page has no host or one of another class, so tests assert on it before they
    // use it.
    WMPHost *host() const { return qobject_cast<WMPHost *>(page->host()); }
    // Waits until the position is strictly above the given second: positionAbove(69) needs 70 or
    // more in whole seconds. On a timeout it records the player's state, status and error as a
    // failure of its own, so the log tells why playback stood still.
    bool positionAbove(int seconds)
    {
        const bool moved = QTest::qWaitFor([&] { return page->localPosition() > seconds; }, kWaitMs);
        if (!moved && host() && host()->control()) {
            const QMediaPlayer *p = host()->control()->mediaPlayer();
            ADD_FAILURE() << "state " << p->playbackState() << " status " << p->mediaStatus() << " error "
                          << p->errorString().toStdString() << " position " << p->position();
        }
        return moved;
    }
    // Stands in for a drag: the value is set directly before each event, so the fixed point (1, 1)
    // does not have to match it. sendEvent delivers at once, so the page's handlers have run when
    // this returns. Values are seconds, as the slider's maximum is the duration.
    void clickSlider(int pressValue, int releaseValue)
    {
        QSlider *slider = ui->Progress_horizontalSlider;
        slider->setValue(pressValue);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), slider->mapToGlobal(QPointF(1, 1)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(slider, &press);
        slider->setValue(releaseValue);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(1, 1), slider->mapToGlobal(QPointF(1, 1)),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(slider, &release);
    }

    std::unique_ptr<AppModule> module;
    std::unique_ptr<MainPlayerView> page;
    Ui::MainPlayerView *ui = nullptr;
    std::vector<std::unique_ptr<LocalMediaInfo>> records;
    std::vector<std::unique_ptr<LibraryItem>> items;
};

// Walks one host through its life: before create, calls report 1 and open fails; after it,
// setVolume returns 0; release brings back the first state, and a new create works again.
TEST_F(WMPHostTest, HostWithoutAndWithItsPlayer)
{
    WMPHost standalone;
    EXPECT_EQ(standalone.setVolume(30), 1) << "nothing to act on before create";
    EXPECT_EQ(standalone.setMute(1), 1);
    double seconds = -1;
    EXPECT_EQ(standalone.currentPosition(&seconds), 1);
    EXPECT_EQ(standalone.setCurrentPosition(5.0), 1);
    EXPECT_FALSE(standalone.open(media().wav));
    EXPECT_EQ(standalone.contentWidget(), nullptr);
    // Not the same as a default QRect: that one has width and height 0, this one has -1, so
    // comparing with QRect() would fail.
    EXPECT_EQ(standalone.visibleRect(), QRect(0, 0, -1, -1));

    QWidget container;
    container.resize(400, 300);
    ASSERT_TRUE(standalone.create(&container));
    MediaPlayerControl *first = standalone.control();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(standalone.create(&container)) << "a second create makes nothing new";
    EXPECT_EQ(standalone.control(), first);
    EXPECT_EQ(first->videoWidget()->geometry(), QRect(0, 0, 400, 300));
    container.resize(640, 360);
    // The container is never shown, and Qt holds back the resize event of a hidden widget until it
    // is shown, so the fit is asked for directly.
    standalone.fitToHost();
    EXPECT_EQ(first->videoWidget()->geometry(), QRect(0, 0, 640, 360));
    EXPECT_EQ(standalone.setVolume(30), 0);
    EXPECT_EQ(standalone.setVolume(101), long(mediaplayer::InvalidArgument));
    standalone.release();
    EXPECT_EQ(standalone.control(), nullptr);
    EXPECT_EQ(standalone.setVolume(30), 1);
    ASSERT_TRUE(standalone.create(&container));
    EXPECT_NE(standalone.control(), nullptr);
}

TEST_F(WMPHostTest, EachKindPlaysAndItsPositionRises)
{
    struct Row {
        int kind;
        QString path;
        const char *duration;
    };
    const Row rows[] = {
        {3, media().mp4, "00:20"},
        {2, media().mp3, "00:20"},
        {2, media().wav, "01:30"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        // Set up before play(), because the signal is expected during that call.
        QSignalSpy tab(page.get(), &MainPlayerView::sigTabChange);
        play(row.kind, row.path);
        ASSERT_NE(host(), nullptr);
        EXPECT_EQ(tab.takeFirst().at(0).toInt(), row.kind == 3 ? 2 : 3);
        EXPECT_EQ(ui->stackedWidget->currentWidget(), ui->pageVideo);
        // Read without a turn of the event loop after play(), so the text must be in place when
        // onPlay returns. The 90 s tone gives "01:30".
        EXPECT_EQ(ui->duration_Label->text(), QLatin1String(row.duration));
        EXPECT_TRUE(ui->playpauseBtn->isChecked());
        EXPECT_NE(page->positionTimerId(), 0);
        EXPECT_TRUE(positionAbove(1)) << "playback never moved";
        EXPECT_EQ(ui->currentPosition_label->text(), formatDuration(uint32_t(page->localPosition()), ""));

        // Pause through the button: the player reports 2.
        QSignalSpy states(host(), &WMPHost::sigPlayStateChange);
        ui->playpauseBtn->click();
        EXPECT_FALSE(ui->playpauseBtn->isChecked());
        // Searches the states received so far instead of only the newest, since another may have
        // followed the pause before the check runs.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                for (const QList<QVariant> &s : states)
                    if (s.at(0).toLongLong() == 2)
                        return true;
                return false;
            },
            kWaitMs));
        ui->playpauseBtn->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return host()->control()->playState() == 3; }, kWaitMs));
        // Leaving stops the position timer, whose id then reads 0, and the next row starts from a
        // page that shows no item.
        page->onBackToOther();
        EXPECT_EQ(page->positionTimerId(), 0);
    }
}

// The player opens a song or a video on the GUI thread: a FIFO under the
// name, or a link to one, is not handed to it, and the page does not wait.
TEST_F(WMPHostTest, AFifoUnderAMediaNamePlaysNothingAndDoesNotWait)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath(QStringLiteral("pipe.mp3"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString link = dir.filePath(QStringLiteral("pipe-link.mp4"));
    ASSERT_TRUE(QFile::link(fifo, link));
    // One row uses the FIFO itself as music, the other reaches it through a link named like a
    // video, so both kinds and both ways in are covered.
    const struct {
        int kind;
        QString path;
    } rows[] = {{2, fifo}, {3, link}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        {
            // Opening a FIFO for reading normally blocks until someone opens it for writing, and
            // nobody here does. The watch covers just the play() call, the part that must not
            // wait.
            const velto::test::FifoWatch watch({fifo}, std::chrono::seconds(20));
            play(row.kind, row.path);
            EXPECT_FALSE(watch.fired()) << "the page waited on the FIFO";
        }
        ASSERT_NE(host(), nullptr);
        ASSERT_NE(host()->control(), nullptr);
        // The host and its control are still created; only the source stays empty.
        EXPECT_TRUE(host()->control()->mediaPlayer()->source().isEmpty());
        page->onBackToOther();
    }
}

TEST_F(WMPHostTest, TheEndUnchecksPlayAndTheTimerRuns)
{
    play(2, media().shortWav);
    ASSERT_NE(host(), nullptr);
    QSignalSpy states(host(), &WMPHost::sigPlayStateChange);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !ui->playpauseBtn->isChecked(); }, kWaitMs));
    bool ended = false;
    // Checked as soon as the button is seen unchecked, so the end state must have been signalled
    // by then.
    for (const QList<QVariant> &s : states)
        ended = ended || s.at(0).toLongLong() == 8;
    EXPECT_TRUE(ended);
    EXPECT_NE(page->positionTimerId(), 0) << "the timer keeps running while a music item is shown";
}

TEST_F(WMPHostTest, SliderSeeks)
{
    play(2, media().wav);
    ASSERT_NE(host(), nullptr);
    ASSERT_TRUE(positionAbove(0));
    // Released where it was pressed: nothing moves.
    const QString before = ui->currentPosition_label->text();
    clickSlider(10, 10);
    EXPECT_LT(page->localPosition(), 60);
    // Pressed at 0:10 and released at 1:10: playback moves to 70 s.
    clickSlider(10, 70);
    // 70 s is one minute and ten seconds. The label is read right after the release event, so it
    // must change with the release and not with a later timer tick.
    EXPECT_EQ(ui->currentPosition_label->text(), QStringLiteral("01:10"));
    EXPECT_TRUE(positionAbove(69));
    // Allows some seconds of playback after the seek, yet stays below the end of the 90 s file.
    EXPECT_LT(page->localPosition(), 89);
}

TEST_F(WMPHostTest, TimeTexts)
{
    struct Row {
        int seconds;
        const char *text;
    };
    // 3725 is 1 x 3600 + 2 x 60 + 5, hence "01:02:05". The hours appear in the two rows of 3600
    // and above, while 59 and 0 keep the short form. No media is needed, as setDuration is called
    // directly.
    for (const Row &r : {Row{3725, "01:02:05"}, Row{59, "00:59"}, Row{0, "00:00"}, Row{3600, "01:00:00"}}) {
        page->setDuration(r.seconds);
        EXPECT_EQ(ui->duration_Label->text(), QLatin1String(r.text));
        EXPECT_EQ(ui->Progress_horizontalSlider->maximum(), r.seconds);
    }
}

TEST_F(WMPHostTest, VolumeAndMuteFollowTheSettings)
{
    // Stored before the file is opened, because the test is about the page and the player taking
    // over what they find in the settings.
    module->setVolumeValue(40);
    module->setVolumeMute(1);
    play(2, media().wav);
    ASSERT_NE(host(), nullptr);
    QAudioOutput *audio = host()->control()->mediaPlayer()->audioOutput();
    EXPECT_EQ(ui->volume_orizontalSlider->value(), 40);
    EXPECT_TRUE(ui->volumeMuteBtn->isChecked());
    EXPECT_TRUE(audio->isMuted());
    EXPECT_EQ(module->volumeMute(), 1) << "opening keeps the stored mute";
    // The player gets the value of the curve, not a plain 0.4.
    EXPECT_FLOAT_EQ(audio->volume(), mediaplayer::linearVolume(40));

    // The button unmutes and writes the setting.
    ui->volumeMuteBtn->click();
    EXPECT_FALSE(audio->isMuted());
    EXPECT_EQ(module->volumeMute(), 0);
    // Muted again so that the volume change below has a mute to lift.
    ui->volumeMuteBtn->click();
    EXPECT_TRUE(audio->isMuted());
    EXPECT_EQ(module->volumeMute(), 1);

    // A volume change unmutes, as the unchecked button says.
    ui->volume_orizontalSlider->setValue(70);
    EXPECT_EQ(module->volumeValue(), 70);
    EXPECT_FALSE(ui->volumeMuteBtn->isChecked());
    EXPECT_FALSE(audio->isMuted());
    EXPECT_EQ(module->volumeMute(), 0);
    EXPECT_FLOAT_EQ(audio->volume(), mediaplayer::linearVolume(70));
    EXPECT_EQ(ui->volumeMuteBtn->property("value").toString(), QStringLiteral("3"));
}

TEST_F(WMPHostTest, ADamagedFileShowsOneBox)
{
    QStringList texts;
    QTimer poll;
    // Closes each box as a user would and notes its text. The click hides the box, so the next
    // poll does not count it twice. A timer also fires inside a nested event loop, so this works
    // even if a box runs one. The timer is declared after texts and is destroyed first, so the
    // lambda never outlives the list.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (box && box->isVisible()) {
                texts << box->text();
                box->buttons().first()->click();
            }
        }
    });
    poll.start(20);
    play(3, media().damaged);
    if (!QTest::qWaitFor([&] { return !texts.isEmpty(); }, kWaitMs)) {
        const QMediaPlayer *p = host()->control()->mediaPlayer();
        ADD_FAILURE() << "no box; state " << p->playbackState() << " status " << p->mediaStatus() << " error "
                      << p->errorString().toStdString();
    }
    // Errors that follow within the delay give no second box.
    QTest::qWait(1000);
    // An assertion, because first() on an empty list would crash the program.
    ASSERT_EQ(texts.size(), 1);
    EXPECT_EQ(texts.first(), uiString(8001));
}

TEST_F(WMPHostTest, LeavingThePageRightAfterAnErrorShowsNoBox)
{
    playertest::BoxCloser boxes;
    QSignalSpy back(page.get(), &MainPlayerView::sigBackTo);
    play(3, media().damaged);
    // The user leaves for the library page as the error comes, well within
    // the box's delay: with the item gone there is nothing to tell. The
    // click is the next thing the event loop does after the error, before
    // the box's timer can expire.
    bool left = false;
    // Connected after play(), so it counts on the error arriving from the event loop later. The
    // zero timer lets the other slots of the signal finish before the click.
    QObject::connect(host(), &WMPHost::sigMediaError, page.get(), [&] {
        QTimer::singleShot(0, page.get(), [&] {
            // More than one error may come, and each queues a click; only the first may act, or
            // the count of back signals would exceed one.
            if (left)
                return;
            left = true;
            const QPoint at = ui->backBtn->rect().center();
            // Looks up the topmost widget at that point of the screen, so the test also fails if
            // something covers the back button.
            QWidget *under = QApplication::widgetAt(ui->backBtn->mapToGlobal(at));
            EXPECT_EQ(under, ui->backBtn);
            if (under)
                QTest::mouseClick(under, Qt::LeftButton, Qt::NoModifier, under->mapFrom(ui->backBtn, at));
        });
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return left; }, kWaitMs));
    EXPECT_EQ(back.count(), 1);
    EXPECT_EQ(page->kind(), 0);
    // Only when the delay has run out does the absence of a box prove something; the short wait
    // after it gives a late box time to appear.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->playErrTimer().isActive(); }, kWaitMs));
    QTest::qWait(300);
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(QLatin1Char(' ')).toStdString();
}

// Opens a second item while the first still plays. Two records of one file make two entries in the
// list, and the next button moves between them.
TEST_F(WMPHostTest, TwoOpensLeaveOnePositionTimer)
{
    records.push_back(record(3, media().mp4));
    records.push_back(record(3, media().mp4));
    page->onMediaAdded(records[0].get());
    page->onMediaAdded(records[1].get());
    LibraryItem item(records[0].get());
    page->onPlay(&item);
    const int first = page->positionTimerId();
    ASSERT_NE(first, 0);
    ui->VnextBtn->click();
    EXPECT_EQ(view(3, true)->current(), view(3, true)->at(1));
    EXPECT_NE(page->positionTimerId(), 0);
    int running = 0;
    // The id alone would not reveal a timer left over from the first open, so the event dispatcher
    // is asked for the timers registered on the page. The position timer is told from others by
    // its 500 ms interval; a forgotten one would make the count 2.
    for (const QAbstractEventDispatcher::TimerInfo &t :
         QAbstractEventDispatcher::instance()->registeredTimers(page.get()))
        if (t.interval == 500)
            ++running;
    EXPECT_EQ(running, 1);
}

TEST_F(WMPHostTest, ProjectButtonFollowsTheDisplayMode)
{
    // Photos can always be projected; video only while the projector shows
    // one picture (display mode 0), not in a split mode.
    DMRPlayerController *facade = DMRPlayerController::instance();
    // The controller is shared by the whole process, so its mode is put back after the rows for
    // the tests that follow.
    const int saved = facade->onGetDisplayMode();
    const QString photoPath = QDir(media().dir.path()).filePath(QStringLiteral("still.png"));
    playertest::writePhoto(photoPath, {320, 240}, QColor(20, 90, 160));
    struct Row {
        int mode;
        int kind;
        QString path;
        int expected;
    };
    const Row rows[] = {
        {0, 4, photoPath, 1}, {0, 3, media().mp4, 1}, {0, 2, media().mp3, 1},
        {2, 4, photoPath, 1}, {2, 3, media().mp4, 0}, {1, 3, media().mp4, 0},
    };
    for (const Row &row : rows) {
        // Set before the item is opened, since the button's state is expected with the opening.
        facade->onSetDisplayMode(row.mode, false);
        QSignalSpy project(page.get(), &MainPlayerView::sigSetProjectBtn);
        QSignalSpy video(page.get(), &MainPlayerView::sigVideoState);
        play(row.kind, row.path);
        // Exactly one signal per opening; asserted because the next line reads its first entry.
        ASSERT_EQ(project.count(), 1) << row.mode << " " << row.kind;
        EXPECT_EQ(project.at(0).at(0).toInt(), row.expected) << row.mode << " " << row.kind;
        EXPECT_EQ(video.count(), row.kind == 3 ? 1 : 0);
        page->onBackToOther();
    }
    facade->onSetDisplayMode(saved, false);
}

// The page in the main window with a photo, a video and a music item, taken
// from the X server so the video surface is in the picture; saved under
// artifacts/ to be checked by eye.
TEST(PlayerScreenshotTest, PhotoVideoAndMusic)
{
    // Outside the fixture, so it does the suite's setup itself and can also run alone.
    playertest::setUp();
    ASSERT_TRUE(kPrivateNetwork);
    QTemporaryDir dir;
    const QString artifacts = QStringLiteral(VELTO_BINARY_DIR "/artifacts");
    QDir().mkpath(artifacts);
    // Declared before the window, so it is destroyed after it.
    AppModule module;
    ASSERT_TRUE(module.init());
    module.setVolumeValue(60);
    MainWindowView window;
    // The picture is read from the screen, so the window is placed in the corner to keep it within
    // the screen.
    window.move(0, 0);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    MainPlayerView *page = window.playerView();
    ASSERT_NE(page, nullptr);
    window.stackedWidget()->setCurrentWidget(page);

    // A photo of the kind people project: a gradient sky over a field.
    QImage photo(1600, 1000, QImage::Format_RGB32);
    {
        // The inner scope ends the painter before the photo is saved.
        QPainter p(&photo);
        QLinearGradient sky(0, 0, 0, 620);
        sky.setColorAt(0, QColor(74, 128, 196));
        sky.setColorAt(1, QColor(188, 214, 236));
        p.fillRect(0, 0, 1600, 620, sky);
        p.fillRect(0, 620, 1600, 380, QColor(92, 140, 70));
        p.setBrush(QColor(250, 236, 170));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPoint(1240, 220), 90, 90);
    }
    const QString photoPath = dir.filePath(QStringLiteral("Harbour at noon.jpg"));
    ASSERT_TRUE(photo.save(photoPath));

    std::vector<std::unique_ptr<LocalMediaInfo>> records;
    for (const QString &path : {photoPath, dir.filePath(QStringLiteral("Garden.jpg"))}) {
        // The first path exists already, so only the second is copied from it; the list then has
        // two photos.
        if (!QFileInfo::exists(path))
            QFile::copy(photoPath, path);
        records.push_back(record(4, path));
    }
    // Positions count below: 0 and 1 are the photos, 2 is the video, 3 and 4 are the music.
    records.push_back(record(3, media().mp4));
    records.push_back(record(2, media().mp3));
    records.push_back(record(2, media().wav));
    for (auto &r : records)
        page->onMediaAdded(r.get());

    auto shoot = [&](const char *name) {
        // Runs the event loop for a moment so that painting reaches the screen before it is
        // grabbed.
        QTest::qWait(300);
        const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
        EXPECT_FALSE(shot.isNull());
        EXPECT_TRUE(
            shot.save(artifacts + QStringLiteral("/player_fakelists_%1.png").arg(QLatin1String(name))));
    };
    LibraryItem photoItem(records[0].get());
    page->onPlay(&photoItem);
    ASSERT_NE(page->host(), nullptr);
    shoot("photo");

    page->onBackToOther();
    LibraryItem videoItem(records[2].get());
    page->onPlay(&videoItem);
    // Two seconds in, the slider and the time have visibly moved. Not an assertion, so a picture
    // is still taken if playback stalls.
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->localPosition() >= 2; }, kWaitMs));
    shoot("video");

    page->onBackToOther();
    LibraryItem musicItem(records[3].get());
    page->onPlay(&musicItem);
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->localPosition() >= 2; }, kWaitMs));
    shoot("music");
    // The items and records are declared after the window and go before it, so the page leaves the
    // last item while they still exist.
    page->onBackToOther();
}

} // namespace
