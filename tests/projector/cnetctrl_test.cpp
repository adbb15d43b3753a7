// The projector control channel: its frames byte for byte, and its life
// against the simulated projector's control port in the test LAN (plain and
// challenged connections, the password dialog, toggles, buffering, refusals
// and replies that TCP delivers in pieces).
#include "cnetctrl.h"
#include "nativemessage/nativemessage.h"
#include "passworddialog.h"
#include "secretbox/secretbox.h"

#include "remotelan.h"

#include <QApplication>
#include <QSettings>
#include <QSlider>
#include <QTimer>

#include <cstring>

namespace
{

const bool kInLan = velto::test::EnterTestLan(2);

// CRC-16/MODBUS from its definition (reflected input and output, polynomial
// 0x8005), written apart from the channel's shift-right form.
uint16_t ReferenceCrc(const std::vector<uint8_t> &bytes)
{
    // Mirrors the lowest bits of a value: bit i moves to position bits - 1 - i, so with 8 bits
    // 0x01 becomes 0x80 and 0xBE becomes 0x7D.
    auto reflect = [](uint32_t v, int bits) {
        uint32_t r = 0;
        for (int i = 0; i < bits; ++i)
            if (v & (1u << i))
                r |= 1u << (bits - 1 - i);
        return r;
    };
    // Works from the top bit down, so each byte is mirrored first and enters at bits 8 to 15. The
    // first byte 0xBE enters as 0x7D00 and turns 0xFFFF into 0x82FF. The masks keep the register
    // at 16 bits, since the variable is wider.
    uint32_t crc = 0xFFFF;
    for (uint8_t b : bytes) {
        crc ^= reflect(b, 8) << 8;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x8000) ? ((crc << 1) ^ 0x8005) & 0xFFFF : (crc << 1) & 0xFFFF;
    }
    // Mirroring the register at the end brings the result into the bit order that a shift-right
    // calculation yields directly.
    return uint16_t(reflect(crc, 16));
}

// Reads exactly 13 bytes, the length of every frame here, so the pointer must not be null. The
// result is 26 lowercase digits without separators, the same form in which the projector's log
// gives a frame.
QString Hex(const uint8_t *frame)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(frame), 13).toHex());
}

// Brings a readable byte list into the form of Hex: "BE EF 03" becomes "beef03".
QString Spaced(const char *text)
{
    return QString::fromLatin1(text).remove(QLatin1Char(' ')).toLower();
}

using F = CNetCtrl::Frame;

// Each row is checked twice. The literal bytes pin the whole frame, and the recomputed check value
// shows that the literals themselves are consistent, so a typing error copied into both table and
// channel would still be caught.
TEST(CNetCtrlFrames, EveryFixedFrameByteForByte)
{
    const struct {
        F frame;
        const char *bytes;
    } rows[] = {
        {F::Computer1, "BE EF 03 06 00 FE D2 01 00 00 20 00 00"},
        {F::Computer2, "BE EF 03 06 00 3E D0 01 00 00 20 04 00"},
        {F::Video, "BE EF 03 06 00 6E D3 01 00 00 20 01 00"},
        {F::SVideo, "BE EF 03 06 00 9E D3 01 00 00 20 02 00"},
        {F::Lan, "BE EF 03 06 00 CE D5 01 00 00 20 0B 00"},
        {F::UsbA, "BE EF 03 06 00 5E D1 01 00 00 20 06 00"},
        {F::UsbB, "BE EF 03 06 00 FE D7 01 00 00 20 0C 00"},
        {F::Hdmi, "BE EF 03 06 00 0E D2 01 00 00 20 03 00"},
        {F::Hdmi2, "BE EF 03 06 00 6E D6 01 00 00 20 0D 00"},
        {F::Component, "BE EF 03 06 00 AE D1 01 00 00 20 05 00"},
        {F::GetFreeze, "BE EF 03 06 00 B0 D2 02 00 02 30 00 00"},
        {F::FreezeOff, "BE EF 03 06 00 83 D2 01 00 02 30 00 00"},
        {F::FreezeOn, "BE EF 03 06 00 13 D3 01 00 02 30 01 00"},
        {F::GetBlank, "BE EF 03 06 00 C8 D8 02 00 20 30 00 00"},
        {F::BlankOff, "BE EF 03 06 00 FB D8 01 00 20 30 00 00"},
        {F::BlankOn, "BE EF 03 06 00 6B D9 01 00 20 30 01 00"},
        {F::GetPower, "BE EF 03 06 00 19 D3 02 00 00 60 00 00"},
        {F::PowerOff, "BE EF 03 06 00 2A D3 01 00 00 60 00 00"},
        {F::PowerOn, "BE EF 03 06 00 BA D2 01 00 00 60 01 00"},
        {F::GetVolume, "BE EF 03 06 00 31 D3 02 00 01 20 00 00"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.bytes);
        const uint8_t *frame = CNetCtrl::frame(row.frame);
        EXPECT_EQ(Hex(frame), Spaced(row.bytes));
        std::vector<uint8_t> zeroed(frame, frame + 13);
        // The check value is calculated with its own two bytes set to zero; leaving them filled
        // would give another result. It is stored high byte first: Computer1 carries FE D2 for
        // 0xFED2.
        zeroed[5] = zeroed[6] = 0;
        const uint16_t crc = ReferenceCrc(zeroed);
        EXPECT_EQ(frame[5], crc >> 8);
        EXPECT_EQ(frame[6], crc & 0xFF);
    }
}

TEST(CNetCtrlFrames, AllFortyNineVolumeFramesCarryTheirCheck)
{
    for (int level = 0; level <= 48; ++level) {
        SCOPED_TRACE(level);
        // Only the level at index 11 and the check at 5 and 6 vary between volume frames. Level 36
        // puts 0x24 at index 11 and, as spelled out below, 02 C8 into the check.
        std::vector<uint8_t> expected{0xBE, 0xEF, 0x03, 0x06, 0x00,           0,   0,
                                      0x01, 0x00, 0x01, 0x20, uint8_t(level), 0x00};
        const uint16_t crc = ReferenceCrc(expected);
        expected[5] = uint8_t(crc >> 8);
        expected[6] = uint8_t(crc & 0xFF);
        const uint8_t *frame = CNetCtrl::volumeFrame(level);
        // Must stop the test on null, because memcmp would otherwise read through the pointer.
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(0, std::memcmp(frame, expected.data(), 13));
    }
    EXPECT_EQ(Hex(CNetCtrl::volumeFrame(0)), Spaced("BE EF 03 06 00 02 D3 01 00 01 20 00 00"));
    EXPECT_EQ(Hex(CNetCtrl::volumeFrame(1)), Spaced("BE EF 03 06 00 92 D2 01 00 01 20 01 00"));
    EXPECT_EQ(Hex(CNetCtrl::volumeFrame(36)), Spaced("BE EF 03 06 00 02 C8 01 00 01 20 24 00"));
    EXPECT_EQ(Hex(CNetCtrl::volumeFrame(48)), Spaced("BE EF 03 06 00 02 C7 01 00 01 20 30 00"));
    // Both neighbours of the valid range 0 to 48 yield null rather than a clamped frame, so a
    // caller has to test the pointer before using it.
    EXPECT_EQ(CNetCtrl::volumeFrame(-1), nullptr);
    EXPECT_EQ(CNetCtrl::volumeFrame(49), nullptr);
}

// Stands in for the Remote dialog's window: hands every socket notification
// addressed to it to the channel, with a slider of the dialog's range.
class Window : public QObject
{
public:
    Window()
    {
        slider.setRange(0, 24);
        // The start value differs from the values the tests expect from a volume reply (24 and
        // 13), so a slider that was never updated cannot pass for one that was.
        slider.setValue(5);
    }
    bool event(QEvent *e) override
    {
        // The type has to be compared before the cast below, which is unchecked. Events of other
        // types keep QObject's normal handling.
        if (e->type() != nativemsg::NativeMessageEvent::eventType())
            return QObject::event(e);
        const nativemsg::NativeMessage &m = static_cast<nativemsg::NativeMessageEvent *>(e)->message();
        // Without a channel the notification is still consumed. That covers one arriving before
        // Open has stored the pointer or after TearDown has cleared it.
        if (channel)
            channel->onSocketEvent(m.lParam, asyncsock::Socket(m.wParam), m.message, &slider);
        return true;
    }
    CNetCtrl *channel = nullptr;
    QSlider slider;
};

class CNetCtrlLan : public ::testing::Test
{
protected:
    // Runs once for all tests of the suite. A failure is not reported here but remembered in
    // started, so that SetUp fails each test with the reason.
    static void SetUpTestSuite()
    {
        if (!kInLan)
            return;
        world = new remotelan::World;
        started = world->Start("velto-cnetctrl");
    }
    static void TearDownTestSuite()
    {
        if (world)
            world->Stop();
        delete world;
        world = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(kInLan);
        ASSERT_TRUE(started) << world->failure;
        // An empty script comes first, so that a test does not begin with the settings the
        // previous one left. The connection count taken next is the index that this test's first
        // connection will get.
        ASSERT_TRUE(world->Script());
        firstConnection = world->Connections();
    }
    void TearDown() override
    {
        // The window forgets the channel before it is destroyed; in the other order a notification
        // in between would reach a deleted object.
        window.channel = nullptr;
        channel.reset();
    }
    void Open()
    {
        channel = std::make_unique<CNetCtrl>(&window);
        window.channel = channel.get();
    }
    bool WaitReady()
    {
        // qWaitFor keeps the event loop running, which the channel needs: its socket notifications
        // arrive as events to the window. A plain sleep would never see it become ready.
        return QTest::qWaitFor([&] { return channel->isReady(); }, 15000);
    }
    QStringList Frames() { return world->Frames(firstConnection); }
    bool WaitFrames(int count)
    {
        return QTest::qWaitFor([&] { return Frames().size() >= count; }, 15000);
    }
    bool WaitClosed()
    {
        return QTest::qWaitFor([&] { return channel->socket() == asyncsock::kNoSocket; }, 15000);
    }

    static inline remotelan::World *world = nullptr;
    static inline bool started = false;
    int firstConnection = 0;
    // The channel holds a pointer to the window, so the window is declared first and therefore
    // destroyed last.
    Window window;
    std::unique_ptr<CNetCtrl> channel;
};

TEST_F(CNetCtrlLan, WithoutAChallengeTheVolumeReplyMakesItReady)
{
    // 30 lies above the dialog's range: the slider shows its maximum.
    ASSERT_TRUE(world->Script(R"("state": {"volume": 30})"));
    Open();
    ASSERT_TRUE(WaitReady());
    EXPECT_EQ(window.slider.value(), 24);
    EXPECT_TRUE(channel->challenge().isEmpty());
    const QJsonArray frames = world->Log().value(QStringLiteral("frames")).toArray();
    ASSERT_FALSE(frames.isEmpty());
    const QJsonObject last = frames.last().toObject();
    EXPECT_EQ(last.value(QStringLiteral("frame")).toString(), Hex(CNetCtrl::frame(F::GetVolume)));
    EXPECT_EQ(last.value(QStringLiteral("digest")).toString(), QString());

    // Moves the projector's volume away from its earlier value, so that 36 in its state can only
    // come from the frame sent next.
    ASSERT_TRUE(world->Script(R"("state": {"volume": 7})"));
    channel->setVolumeLevel(36);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return world->Log()["state"].toObject()["volume"].toInt() == 36; }, 10000));
    EXPECT_EQ(Frames().last(), Hex(CNetCtrl::volumeFrame(36)));
}

TEST_F(CNetCtrlLan, WithAChallengeEveryFrameCarriesTheDigestAndAReconnectWaitsForANewOne)
{
    // A password outside Latin-1 digests "?" in place of the euro sign on
    // both sides; the challenge bytes go in as Latin-1 characters.
    const QString password = QStringLiteral("p\u00e4ss\u20ac");
    world->hub->setRemotePassword(password);
    ASSERT_TRUE(world->Script(R"("challenge": true, "password": "p\u00e4ss\u20ac", "state": {"freeze": 0})"));
    Open();
    ASSERT_TRUE(WaitReady());
    channel->freeze();
    ASSERT_TRUE(WaitFrames(3));
    EXPECT_EQ(Frames().mid(0, 3),
              (QStringList{Hex(CNetCtrl::frame(F::GetVolume)), Hex(CNetCtrl::frame(F::GetFreeze)),
                           Hex(CNetCtrl::frame(F::FreezeOn))}));
    QJsonObject log = world->Log();
    const QJsonArray connections = log.value(QStringLiteral("connections")).toArray();
    ASSERT_EQ(connections.size(), firstConnection + 1);
    EXPECT_EQ(QString::fromLatin1(channel->challenge().toLatin1().toHex()), connections.last().toString());
    for (const QJsonValue &v : log.value(QStringLiteral("frames")).toArray()) {
        const QJsonObject f = v.toObject();
        // The log still holds frames of earlier tests, some sent without a digest; they are passed
        // over.
        if (f.value(QStringLiteral("connection")).toInt() < firstConnection)
            continue;
        EXPECT_EQ(f.value(QStringLiteral("digest")).toString().size(), 32);
        EXPECT_TRUE(f.value(QStringLiteral("digest_ok")).toBool());
    }

    channel->closeConnection();
    EXPECT_TRUE(channel->challenge().isEmpty());
    channel->blank(); // buffered; connects again
    // The new connection must not start out with the old challenge: a digest made from it would
    // not match the one the projector is about to send.
    EXPECT_TRUE(channel->challenge().isEmpty());
    ASSERT_TRUE(WaitReady());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return world->Log()["state"].toObject()["blank"].toInt() == 1; }, 10000));
    log = world->Log();
    const QJsonArray again = log.value(QStringLiteral("connections")).toArray();
    ASSERT_EQ(again.size(), firstConnection + 2);
    // Checks that the projector really issued a different challenge. Only then do the matching
    // digests below prove that the channel switched to the new one.
    EXPECT_NE(again.at(firstConnection).toString(), again.last().toString());
    EXPECT_EQ(QString::fromLatin1(channel->challenge().toLatin1().toHex()), again.last().toString());
    for (const QJsonValue &v : log.value(QStringLiteral("frames")).toArray()) {
        if (v.toObject().value(QStringLiteral("connection")).toInt() == firstConnection + 1) {
            EXPECT_TRUE(v.toObject().value(QStringLiteral("digest_ok")).toBool());
        }
    }
}

TEST_F(CNetCtrlLan, AnUnansweredChallengedQueryAsksForThePasswordAndReconnects)
{
    // The stored password and the projector's differ on purpose. With bad_digest set to silent,
    // the wrong digest brings no reply at all, so the missing answer is the only sign the channel
    // gets.
    world->hub->setRemotePassword(QStringLiteral("old one"));
    ASSERT_TRUE(world->Script(R"("challenge": true, "password": "lamp 42", "bad_digest": "silent")"));
    bool asked = false;
    // A timer looks for the dialog because its timeouts are also delivered while a modal dialog
    // runs its own event loop. It stops before the click, so the dialog is answered once.
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<PasswordDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        asked = true;
        answer.stop();
        EXPECT_EQ(channel->socket(), asyncsock::kNoSocket); // closed while it asks
        dialog->Edit_PassWord->setText(QStringLiteral("lamp 42"));
        dialog->PBtn_OK->click();
    });
    answer.start();
    Open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked; }, 15000));
    ASSERT_TRUE(WaitReady());
    // Exactly two connections: the one that went unanswered and the one made with the new
    // password.
    EXPECT_EQ(world->Connections(), firstConnection + 2);
    EXPECT_EQ(world->hub->remotePassword(), QStringLiteral("lamp 42"));
    // Reads the settings file itself, to see that the password is stored sealed and that its text
    // does not appear in it.
    QSettings ini(world->hub->settingsPath(), QSettings::IniFormat);
    const QString stored = ini.value(QStringLiteral("RemotePassword")).toString();
    EXPECT_TRUE(secretbox::isSealed(stored));
    EXPECT_FALSE(stored.contains(QStringLiteral("lamp")));
}

TEST_F(CNetCtrlLan, TogglesFollowTheProjectorsReply)
{
    // Each read is one reply: an acknowledgement still unread when the next
    // query's answer arrives would swallow it, so sets go unanswered here.
    const std::string quiet = R"("ack": false, )";
    Open();
    ASSERT_TRUE(WaitReady());
    const struct {
        const char *state;
        void (CNetCtrl::*press)();
        F get;
        F set;
    } rows[] = {
        {R"("state": {"freeze": 1})", &CNetCtrl::freeze, F::GetFreeze, F::FreezeOff},
        {R"("state": {"freeze": 0})", &CNetCtrl::freeze, F::GetFreeze, F::FreezeOn},
        {R"("state": {"blank": 1})", &CNetCtrl::blank, F::GetBlank, F::BlankOff},
        {R"("state": {"blank": 0})", &CNetCtrl::blank, F::GetBlank, F::BlankOn},
        {R"("state": {"power": 2})", &CNetCtrl::power, F::GetPower, F::PowerOff}, // any state but 0 is on
        {R"("state": {"power": 0})", &CNetCtrl::power, F::GetPower, F::PowerOn},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.state);
        ASSERT_TRUE(world->Script(quiet + row.state));
        // The channel stays open across the rows, so the frames of earlier rows are counted first
        // and only the two added by this press are compared: the query, then the opposite of the
        // reported state.
        const int before = int(Frames().size());
        (channel.get()->*row.press)();
        ASSERT_TRUE(WaitFrames(before + 2)) << Frames().join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(Frames().mid(before),
                  (QStringList{Hex(CNetCtrl::frame(row.get)), Hex(CNetCtrl::frame(row.set))}));
        EXPECT_EQ(channel->pendingQuery(), CNetCtrl::NoQuery);
    }
}

TEST_F(CNetCtrlLan, OnlyTheLastCommandPressedWithoutAConnectionIsSentAfterTheVolumeReply)
{
    Open();
    ASSERT_TRUE(WaitReady());
    channel->closeConnection();
    // The projector drops every connection: each press finds none open.
    ASSERT_TRUE(world->Script(R"("drop": true)"));
    channel->hdmi();
    ASSERT_TRUE(WaitClosed());
    channel->usbA();
    ASSERT_TRUE(WaitClosed());
    // Taken after the dropped attempts, so that the comparison covers only the connection made by
    // the last press. The commands of the earlier presses must not appear on it.
    const int from = world->Connections();
    ASSERT_TRUE(world->Script());
    channel->lan();
    ASSERT_TRUE(WaitReady());
    ASSERT_TRUE(QTest::qWaitFor([&] { return world->Frames(from).size() >= 2; }, 10000));
    QTest::qWait(700); // nothing further may follow
    EXPECT_EQ(world->Frames(from),
              (QStringList{Hex(CNetCtrl::frame(F::GetVolume)), Hex(CNetCtrl::frame(F::Lan))}));
    EXPECT_EQ(channel->bufferedLength(), 0);
    // The buffered command waits 500 ms after the volume reply.
    const QJsonArray frames = world->Log().value(QStringLiteral("frames")).toArray();
    const double gap =
        frames.last().toObject()["t"].toDouble() - frames.at(frames.size() - 2).toObject()["t"].toDouble();
    // The log times are in seconds; 0.45 leaves 50 ms of tolerance below the nominal half second.
    EXPECT_GE(gap, 0.45);
}

TEST_F(CNetCtrlLan, ACommandPressedDuringTheSetUpGoesAtOnce)
{
    Open();
    ASSERT_TRUE(WaitReady());
    channel->closeConnection();
    const int from = world->Connections();
    // The buffered command must survive the direct one that follows it: it is still sent, but
    // last, once the volume reply has made the channel ready.
    channel->hdmi(); // buffered: no connection
    channel->usbB(); // the socket is open now: sent at once, before the volume query
    ASSERT_TRUE(WaitReady());
    ASSERT_TRUE(QTest::qWaitFor([&] { return world->Frames(from).size() >= 3; }, 10000));
    EXPECT_EQ(world->Frames(from),
              (QStringList{Hex(CNetCtrl::frame(F::UsbB)), Hex(CNetCtrl::frame(F::GetVolume)),
                           Hex(CNetCtrl::frame(F::Hdmi))}));
}

TEST_F(CNetCtrlLan, RefusalErrorAndAuthenticationErrorClose)
{
    const struct {
        const char *mode;
        bool closes;
    } rows[] = {{"refuse", true}, {"error", true}, {"autherror", true}, {"normal", false}};
    Open();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.mode);
        // Each row needs a connection of its own made under its own script, so the old one is
        // closed before the mode changes and computer1 then opens the next.
        channel->closeConnection();
        ASSERT_TRUE(world->Script(std::string(R"("mode": ")") + row.mode + "\""));
        const int before = world->Connections();
        channel->computer1();
        // Waiting until the projector has received a frame makes sure that the close seen below
        // follows a reply to a query, and not merely a connection that never came up.
        ASSERT_TRUE(QTest::qWaitFor([&] { return world->Frames(before).size() >= 1; }, 15000));
        if (row.closes) {
            EXPECT_TRUE(WaitClosed());
            EXPECT_FALSE(channel->isReady());
        } else {
            EXPECT_TRUE(WaitReady());
            EXPECT_NE(channel->socket(), asyncsock::kNoSocket);
        }
    }
}

TEST_F(CNetCtrlLan, SplitChallengeIsGathered)
{
    world->hub->setRemotePassword(QStringLiteral("projector"));
    // The fixed challenge is eight bytes long. If the channel took the first piece for the whole,
    // its challenge would be too short and the digest of the volume query would not match.
    ASSERT_TRUE(world->Script(R"("challenge": true, "challenge_hex": "f1e2d3c4b5a69788", "split_challenge": 3,
                                  "split_ms": 60)"));
    Open();
    ASSERT_TRUE(WaitReady());
    EXPECT_EQ(QString::fromLatin1(channel->challenge().toLatin1().toHex()),
              QStringLiteral("f1e2d3c4b5a69788"));
    const QJsonArray frames = world->Log().value(QStringLiteral("frames")).toArray();
    EXPECT_TRUE(frames.last().toObject()["digest_ok"].toBool());
}

TEST_F(CNetCtrlLan, SplitDataReplyWaitsForItsValue)
{
    // Two-byte data replies, each written in two pieces.
    const std::string split = R"("split": 1, "split_ms": 150, "data_len": 2, "ack": false, )";
    ASSERT_TRUE(world->Script(split + R"("state": {"volume": 13})"));
    Open();
    ASSERT_TRUE(WaitReady());
    // 13 differs from the slider's start value of 5, so it proves that the value was read after
    // the second piece had arrived, not guessed from the first.
    EXPECT_EQ(window.slider.value(), 13);
    // The channel stays open and takes the next toggle the same way.
    ASSERT_TRUE(world->Script(split + R"("state": {"blank": 1})"));
    const int before = int(Frames().size());
    channel->blank();
    ASSERT_TRUE(WaitFrames(before + 2));
    EXPECT_EQ(Frames().last(), Hex(CNetCtrl::frame(F::BlankOff)));
}

} // namespace
