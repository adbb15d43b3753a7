// The gesture-key client through the main window in the test LAN: the
// simulated projector's gesture port sends texts, the window's native
// handler hands the notifications to the client, and the player facade
// passes the gestures on only while they are enabled.
#include "gesturekeyclient.h"
#include "mainwindowview.h"
#include "mediainfo.h"
#include "setting.h"

#include "remotelan.h"

#include <QImage>
#include <QSignalSpy>

namespace
{

const bool kInLan = velto::test::EnterTestLan(2);

class GestureTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!kInLan)
            return;
        world = new remotelan::World;
        started = world->Start("velto-gesture", false);
        if (started)
            window = new MainWindowView; // starts the agent
    }
    static void TearDownTestSuite()
    {
        delete window;
        window = nullptr;
        if (world)
            world->Stop();
        delete world;
        world = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(kInLan);
        ASSERT_TRUE(started) << world->failure;
    }
    static bool Bind()
    {
        if (world->facade->onDMRReady())
            return true;
        Setting *panel = window->settingDialog();
        if (!QTest::qWaitFor([&] { return panel->listWidget->count() >= 1; }, 30000))
            return false;
        panel->onClickListWidget(panel->listWidget->model()->index(0, 0));
        return world->facade->onDMRReady();
    }
    static int Peers()
    {
        return remotelan::Json(world->sim.Command(R"({"op": "gesture_peers"})"))
            .value(QStringLiteral("peers"))
            .toInt();
    }
    static bool Send(const std::string &text)
    {
        return velto::test::ProjectorSim::Ok(world->sim.Command(
            R"({"op": "gesture", "text": )" + velto::test::ProjectorSim::Quote(text) + "}"));
    }

    static inline remotelan::World *world = nullptr;
    static inline MainWindowView *window = nullptr;
    static inline bool started = false;
};

TEST_F(GestureTest, WithoutAnAddressNoSocketAndTheNextGestureOnTriesAgain)
{
    ASSERT_TRUE(world->facade->rendererAddress().isEmpty());
    window->onGestureOn();
    EXPECT_EQ(window->gestureClient()->socket(), asyncsock::kNoSocket);
    ASSERT_TRUE(Bind());
    window->onGestureOn();
    const asyncsock::Socket first = window->gestureClient()->socket();
    EXPECT_NE(first, asyncsock::kNoSocket);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Peers() == 1; }, 10000));
    // A second gesture-on keeps the connection.
    window->onGestureOn();
    EXPECT_EQ(window->gestureClient()->socket(), first);
    QTest::qWait(200);
    EXPECT_EQ(Peers(), 1);
    window->onGestureOff();
    EXPECT_EQ(window->gestureClient()->socket(), asyncsock::kNoSocket);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Peers() == 0; }, 10000));
}

TEST_F(GestureTest, TextsBecomeGesturesOnlyWhileTheFacadeEnablesThem)
{
    ASSERT_TRUE(Bind());
    window->onGestureOn();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Peers() == 1; }, 10000));
    QSignalSpy gestures(world->facade, &DMRPlayerController::sigGesture);

    // A file opened in one-way display enables gestures.
    const QString picture = QString::fromStdString((world->dir / "slide.png").string());
    QImage(32, 32, QImage::Format_RGB32).save(picture);
    LocalMediaInfo media(PhotoMedia);
    media.m_path = picture;
    media.m_width = media.m_height = 32;
    world->hub->setDisplayMode(0);
    ASSERT_TRUE(world->facade->open(&media, false, 0, 0));
    ASSERT_TRUE(world->facade->gestureEnabled());

    // A row without a gesture waits longer than the pace, so the next page
    // turn of the same direction is not one too many.
    const struct {
        const char *text;
        int gesture; // -1: none
    } rows[] = {
        {"GESTURE KEY MESSAGE 37 39", 0}, // both codes: page left wins
        {"gesture key message 39", 1},    {"37", -1}, {"Gesture Key Message: 39", 1}, {"KEY MESSAGE 39", -1},
        {"GESTURE KEY MESSAGE 40", -1},
    };
    static_assert(GestureKeyClient::kPaceMs < 400);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        gestures.clear();
        ASSERT_TRUE(Send(row.text));
        if (row.gesture < 0) {
            QTest::qWait(400);
            EXPECT_EQ(gestures.count(), 0);
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return gestures.count() == 1; }, 10000));
            EXPECT_EQ(gestures.at(0).at(0).toInt(), row.gesture);
        }
    }

    // Opened at a given position (another display mode's flow): disabled.
    ASSERT_TRUE(world->facade->open(&media, false, 1, 0));
    ASSERT_FALSE(world->facade->gestureEnabled());
    gestures.clear();
    ASSERT_TRUE(Send("GESTURE KEY MESSAGE 39"));
    QTest::qWait(400);
    EXPECT_EQ(gestures.count(), 0);
    // The client still read it: the connection stays and takes the next one.
    EXPECT_NE(window->gestureClient()->socket(), asyncsock::kNoSocket);

    // Gesture-off closes it.
    window->onGestureOff();
    EXPECT_TRUE(QTest::qWaitFor([&] { return Peers() == 0; }, 10000));
}

} // namespace
