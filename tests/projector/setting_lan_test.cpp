// The projector panel with the real agent and player facade, against
// simulated projectors in the test LAN: the projector list and its name
// poll, binding by a click, the participant's display from the projector's
// answers and notices, presenter mode, and the moderator flow (grant,
// participant list, picks, refusal, silence, and the role's end). Message
// boxes and modal dialogs are answered by the test as a user would.
//
// Hosts: 1 this program, 2 and 3 simulated projectors.
#include "appglobals.h"
#include "appmodule.h"
#include "basedevicemanager.h"
#include "cnetctrl.h"
#include "deviceitem.h"
#include "dmcagentimpl.h"
#include "dmrplayercontroller.h"
#include "gesturekeyclient.h"
#include "inputdialog.h"
#include "mediainfo.h"
#include "participant.h"
#include "setting.h"
#include "uistringtable.h"
#include "utilities.h"

#include "netns.h"
#include "projectorsim.h"
#include "shelltestenv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>

using velto::test::ProjectorSim;

namespace
{

const bool kInLan = velto::test::EnterTestLan(3);

// The simulator stamps requests with the monotonic clock, which is the
// steady clock here: both sides' times compare directly.
double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string Udn(int n)
{
    char tail[16];
    std::snprintf(tail, sizeof tail, "-%012d", n);
    return std::string(VELTO_DEVICE_UDN_FRAGMENT) + tail;
}

QJsonObject Json(const std::string &line)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
}

struct VroRequest {
    QString text;
    double at; // arrival, seconds on the monotonic clock
};

// The vendor commands a simulator received, in order.
QList<VroRequest> VroRequests(ProjectorSim &sim)
{
    QList<VroRequest> out;
    for (const QJsonValue &v :
         Json(sim.Command(R"({"op": "requests"})")).value(QStringLiteral("requests")).toArray()) {
        const QJsonObject r = v.toObject();
        if (r.value(QStringLiteral("action")).toString() != QLatin1String("X_VroCommand"))
            continue;
        for (const QJsonValue &a : r.value(QStringLiteral("args")).toArray())
            if (a.toArray().at(0).toString() == QLatin1String("CommandParam"))
                out.append({a.toArray().at(1).toString(), r.value(QStringLiteral("t")).toDouble()});
    }
    return out;
}

QStringList VroTexts(ProjectorSim &sim)
{
    QStringList out;
    for (const VroRequest &r : VroRequests(sim))
        out << r.text;
    return out;
}

QList<VroRequest> Starting(const QList<VroRequest> &all, const QString &prefix)
{
    QList<VroRequest> out;
    for (const VroRequest &r : all)
        if (r.text.startsWith(prefix))
            out << r;
    return out;
}

std::string Reply(const std::string &command, const std::string &result)
{
    return R"({"op": "reply", "command": )" + ProjectorSim::Quote(command) + R"(, "result": )" +
           (result.empty() ? std::string("null") : ProjectorSim::Quote(result)) + "}";
}

std::string Notice(const std::string &text)
{
    return R"({"op": "lastchange", "service": "ConnectionManager", "instances": [[0, {"X_ARG_TYPE_CommonInfo": )" +
           ProjectorSim::Quote(text) + "}]]}";
}

// Answers the modal windows of the panel's flows the way a user would,
// looking every 20 ms: message boxes are read and confirmed, the moderator
// password dialog gets the next password of the queue (and is closed when
// the queue is empty and it may take another), the picker gets its pick.
// Past its deadline it rejects whatever is modal, so a stuck flow fails the
// test instead of hanging it.
class ModalHand : public QObject
{
public:
    explicit ModalHand(int deadlineMs = 60000)
    {
        clock.start();
        limit = deadlineMs;
        timer.setInterval(20);
        connect(&timer, &QTimer::timeout, this, &ModalHand::look);
        timer.start();
    }

    QStringList boxes;           // texts of the message boxes, in order
    QList<double> boxTimes;      // when each box was seen
    QStringList passwords;       // typed one per ready password dialog
    QList<double> passwordTimes; // when each password was sent
    QString pickId;              // the participant the picker picks
    double pickTime = 0;
    bool expired = false;

private:
    void look()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (clock.elapsed() > limit) {
            expired = true;
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
            return;
        }
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            boxes << box->text();
            boxTimes << Now();
            box->buttons().first()->click();
            return;
        }
        if (auto *input = qobject_cast<InputDialog *>(modal)) {
            if (!input->PBtn_OK->isEnabled())
                return; // waiting for the projector's verdict
            if (passwords.isEmpty()) {
                input->Btn_Close->click();
                return;
            }
            input->Edit_PassWord->setText(passwords.takeFirst());
            passwordTimes << Now();
            input->PBtn_OK->click();
            return;
        }
        if (auto *picker = qobject_cast<CParticipant *>(modal)) {
            for (int i = 0; i < picker->listWidget->count(); ++i) {
                auto *row = dynamic_cast<CDmcDeviceItem *>(picker->listWidget->item(i));
                if (row && row->dmcId() == pickId) {
                    pickTime = Now();
                    picker->onItemClicked(row);
                    return;
                }
            }
        }
    }

    QTimer timer;
    QElapsedTimer clock;
    qint64 limit = 0;
};

class SettingLanTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        shelltest::app();
        qputenv("LANGUAGE", "en_US");
        loadStringTable(QStringLiteral("AppRes.xml"), shelltest::programFolder());
    }
    static void TearDownTestSuite() { releaseStringTable(); }

    void SetUp() override
    {
        ASSERT_TRUE(kInLan);
        QDir(appDataFolder()).removeRecursively();
        hub = std::make_unique<AppModule>();
        ASSERT_TRUE(hub->init());
        facade = DMRPlayerController::instance();
        // Presence notices rarely, so that only the flows under test talk.
        facade->setIntervals(600000, 600);
        // A lost projector is reported once the wait for its return is over;
        // these cases keep that wait short.
        facade->setReconnectWaits(500, 100);
        facade->onChanageDmcName(QStringLiteral("Red;Blue"));
        facade->onSetDisplayMode(0, true);
        facade->onSetScreenIndex(0, true);
        me = facade->onGetDMCUuid();
        dir = std::filesystem::temp_directory_path() / ("velto-setting-lan-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override
    {
        if (panel)
            panel->hide();
        if (facade->boundRenderer())
            facade->unbindRenderer(facade->boundRenderer(), false);
        panel.reset();
        hub.reset();
        simA.Stop();
        simB.Stop();
        SettingDialogOpen = false;
        if (!HasFailure())
            std::filesystem::remove_all(dir);
        else
            std::cout << "kept for inspection: " << dir << "\n";
    }

    bool StartSim(ProjectorSim &sim, int host, const std::string &name)
    {
        return sim.Start(host, Udn(host), {"--name", name},
                         (dir / ("sim" + std::to_string(host) + ".log")).string());
    }
    // The panel as the main window makes it: its two facade rows wired, then
    // the agent started.
    void StartPanelAndAgent()
    {
        panel = std::make_unique<Setting>();
        QObject::connect(panel.get(), &Setting::sigDMRSelected, facade, &DMRPlayerController::onDMRSelected);
        QObject::connect(panel.get(), &Setting::sigDMRRemoved, facade, &DMRPlayerController::onDMRRemoved);
        ASSERT_TRUE(hub->startDmcAgent());
    }
    CDeviceItem *Row(const std::string &udn) const
    {
        for (int i = 0; i < panel->listWidget->count(); ++i) {
            auto *row = dynamic_cast<CDeviceItem *>(panel->listWidget->item(i));
            if (row && row->device() && row->device()->udn() == QString::fromStdString(udn))
                return row;
        }
        return nullptr;
    }
    CDeviceItem *WaitRow(const std::string &udn)
    {
        (void)QTest::qWaitFor([&] { return Row(udn) != nullptr; }, 20000);
        return Row(udn);
    }
    // A click on the projector's row, as the user makes it.
    void ClickRow(CDeviceItem *row)
    {
        panel->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        panel->onTab0(true);
        const QRect rect = panel->listWidget->visualItemRect(row);
        QTest::mouseClick(panel->listWidget->viewport(), Qt::LeftButton, {}, rect.center());
    }
    // Binds the projector by a click and waits until the projector has
    // answered the greeting.
    void BindByClick(ProjectorSim &sim, const std::string &udn)
    {
        CDeviceItem *row = WaitRow(udn);
        ASSERT_NE(row, nullptr);
        QSignalSpy notify(facade, &DMRPlayerController::sigNotifyRet);
        ClickRow(row);
        ASSERT_TRUE(QTest::qWaitFor([&] { return notify.count() >= 1; }, 15000));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return VroTexts(sim).contains(QStringLiteral("VRO_GET_DISPLAY_MODE")); }, 15000));
    }
    // Notices reach the program once its subscription is in place.
    static bool WaitSubscribed(ProjectorSim &sim)
    {
        return QTest::qWaitFor(
            [&] {
                return Json(sim.Command(R"({"op": "subscriptions"})"))
                    .value(QStringLiteral("active"))
                    .toArray()
                    .contains(QStringLiteral("ConnectionManager"));
            },
            15000);
    }
    QVariant Stored(const char *key) const
    {
        return QSettings(hub->settingsPath(), QSettings::IniFormat).value(QLatin1String(key));
    }
    // Turns the moderator switch on through its slot (the switch itself stays
    // disabled) with the hand typing the passwords.
    void SwitchModeratorOn(ModalHand &hand, const QStringList &passwords)
    {
        hand.passwords = passwords;
        panel->onBtnSwitch(true);
        ASSERT_FALSE(hand.expired);
    }

    std::unique_ptr<AppModule> hub;
    DMRPlayerController *facade = nullptr;
    std::unique_ptr<Setting> panel;
    ProjectorSim simA, simB;
    QString me;
    std::filesystem::path dir;
};

TEST_F(SettingLanTest, ProjectorListFollowsTheAgentAndPollsNames)
{
    StartPanelAndAgent();
    // No projector yet: the hint page.
    QTest::qWait(300);
    EXPECT_EQ(panel->stackedWidget->currentIndex(), 1);

    const QString longName =
        QStringLiteral("Main lecture hall ceiling projector, north wall, left of the door");
    ASSERT_TRUE(StartSim(simA, 2, "Hall"));
    ASSERT_TRUE(StartSim(simB, 3, longName.toStdString()));
    CDeviceItem *hall = WaitRow(Udn(2));
    CDeviceItem *far = WaitRow(Udn(3));
    ASSERT_TRUE(hall && far);
    EXPECT_EQ(panel->stackedWidget->currentIndex(), 0);
    EXPECT_EQ(hall->text(), QStringLiteral("Hall"));
    const QString elided =
        elideText(panel->listWidget->fontMetrics(), panel->listWidget->width() - 55, longName, nullptr);
    EXPECT_NE(elided, longName);
    EXPECT_EQ(far->text(), elided);

    // A click binds: the projector is greeted and asked for its display mode.
    ClickRow(hall);
    const QString hello = QStringLiteral("VRO_DMC_NOTIFY;%1;Red!@!Blue;10.77.0.1").arg(me);
    EXPECT_TRUE(QTest::qWaitFor([&] { return VroTexts(simA).contains(hello); }, 15000))
        << VroTexts(simA).join(' ').toStdString();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return VroTexts(simA).contains(QStringLiteral("VRO_GET_DISPLAY_MODE")); }, 15000));
    EXPECT_TRUE(facade->onDMRReady());
    EXPECT_EQ(facade->rendererAddress(), QStringLiteral("10.77.0.2"));

    // No poll before the first showing.
    EXPECT_FALSE(panel->namePollRunning());
    EXPECT_EQ(Starting(VroRequests(simA), QStringLiteral("VRO_GET_DMR_NAME")).size(), 0);

    // Shown once and closed: the poll goes on while the panel is hidden, and
    // a projector's answer names its row in full, however long.
    panel->hide();
    QTimer::singleShot(0, panel.get(), [this] { panel->onClose(); });
    panel->onShow();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(SettingDialogOpen);
    EXPECT_TRUE(panel->namePollRunning());
    ASSERT_TRUE(
        ProjectorSim::Ok(simA.Command(R"({"op": "configure", "name": "Hall, renamed by its owner"})")));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return hall->text() == QStringLiteral("Hall, renamed by its owner"); }, 15000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return far->text() == longName; }, 5000));
    // Every listed projector is asked, about every 5000 ms (the coarse timer
    // may fire a little early, and the two requests' transit differs).
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Starting(VroRequests(simB), QStringLiteral("VRO_GET_DMR_NAME")).size() >= 2; }, 20000));
    const QList<VroRequest> polls = Starting(VroRequests(simB), QStringLiteral("VRO_GET_DMR_NAME"));
    EXPECT_GE(polls.at(1).at - polls.at(0).at, 4.0);
    EXPECT_FALSE(panel->isVisible());

    // Projectors leave: the bound one unbinds, the last one brings the hint back.
    QSignalSpy lost(facade, &DMRPlayerController::sigCurDMRLost);
    ASSERT_TRUE(ProjectorSim::Ok(simA.Command(R"({"op": "byebye"})")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Row(Udn(2)) == nullptr; }, 15000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return lost.count() == 1; }, 5000));
    EXPECT_FALSE(facade->onDMRReady());
    EXPECT_EQ(panel->stackedWidget->currentIndex(), 0);
    ASSERT_TRUE(ProjectorSim::Ok(simB.Command(R"({"op": "byebye"})")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->projectorRowCount() == 0; }, 15000));
    EXPECT_EQ(panel->stackedWidget->currentIndex(), 1);
    EXPECT_EQ(panel->listWidget->count(), 0);
}

TEST_F(SettingLanTest, ParticipantFollowsTheProjectorsDisplayAndSetsPresenterMode)
{
    ASSERT_TRUE(StartSim(simA, 2, "Hall"));
    ASSERT_TRUE(ProjectorSim::Ok(simA.Command(R"({"op": "configure", "display_mode": 1})")));
    StartPanelAndAgent();
    QSignalSpy screenChange(panel.get(), &Setting::sigScreenChange);

    // The answer to the display-mode question at binding: four-way, stored.
    BindByClick(simA, Udn(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->displayMode() == 1; }, 15000));
    EXPECT_EQ(Stored("DisplayMode").toInt(), 1);
    EXPECT_TRUE(panel->TBtn_Four->isChecked());
    EXPECT_FALSE(panel->Btn_Switch_PM->isEnabled());
    EXPECT_EQ(panel->TBtnBox1->text(), QStringLiteral("Red;Blue"));
    EXPECT_EQ(screenChange.count(), 1);

    // The projector goes back to one-way: position 0, stored, one change.
    panel->TBtnBox3->click();
    EXPECT_EQ(Stored("ScreenIndex").toInt(), 2);
    ASSERT_EQ(screenChange.count(), 2);
    ASSERT_TRUE(WaitSubscribed(simA));
    ASSERT_NE(simA.Command(Notice("VRO_DISPLAY_CHANGED;;0")).find(R"("sent": 1)"), std::string::npos);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->displayMode() == 0; }, 15000));
    EXPECT_EQ(Stored("DisplayMode").toInt(), 0);
    EXPECT_EQ(Stored("ScreenIndex").toInt(), 0);
    EXPECT_EQ(panel->screenIndex(), 0);
    EXPECT_EQ(screenChange.count(), 3);
    EXPECT_TRUE(panel->TBtn_One->isChecked());
    EXPECT_EQ(panel->TBtnBoxSingle->text(), QStringLiteral("Red;Blue"));
    EXPECT_TRUE(panel->Btn_Switch_PM->isEnabled());

    // Presenter mode: stored, sent, and the projector's notice agrees. Each
    // notice is awaited before the next change, so none overtakes another.
    QSignalSpy presenterNotices(facade, &DMRPlayerController::sigPresenterChanged);
    ASSERT_FALSE(panel->Btn_Switch_PM->isChecked());
    panel->Btn_Switch_PM->click();
    EXPECT_EQ(Stored("PresenterMode").toInt(), 1);
    auto presenter = [&] {
        return Json(simA.Command(R"({"op": "vro"})")).value(QStringLiteral("presenter")).toInt();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return presenter() == 1; }, 15000));
    EXPECT_TRUE(VroTexts(simA).contains(QStringLiteral("VRO_SET_PRESENTER;%1;1").arg(me)))
        << VroTexts(simA).join(' ').toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return presenterNotices.count() == 1; }, 15000));
    EXPECT_EQ(presenterNotices.at(0).at(0).toInt(), 1);
    EXPECT_TRUE(panel->Btn_Switch_PM->isChecked());
    panel->Btn_Switch_PM->click();
    EXPECT_EQ(Stored("PresenterMode").toInt(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return presenter() == 0; }, 15000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return presenterNotices.count() == 2; }, 15000));
    EXPECT_FALSE(panel->Btn_Switch_PM->isChecked());
    EXPECT_EQ(screenChange.count(), 3);
}

TEST_F(SettingLanTest, ModeratorIsGrantedListsParticipantsPicksAndLosesTheRole)
{
    ASSERT_TRUE(StartSim(simA, 2, "Hall"));
    StartPanelAndAgent();
    facade->setIntervals(300, 600); // presence, and with it the confirmation, comes quickly
    BindByClick(simA, Udn(2));
    QTest::qWait(200); // the display-mode answer: one-way
    ASSERT_EQ(panel->displayMode(), 0);
    // Another moderator left the projector in four-way display.
    ASSERT_TRUE(ProjectorSim::Ok(simA.Command(R"({"op": "configure", "display_mode": 1})")));
    // The list answer of the grant, with elements to skip.
    ASSERT_TRUE(ProjectorSim::Ok(
        simA.Command(Reply("VRO_GET_DMC_LIST", "VRO_GET_DMC_LIST;" + me.toStdString() +
                                                   ",Red!@!Blue,1;two,Fields;four,a,b,3;zed,Zed,3"))));
    ModalHand hand;
    QSignalSpy lostRole(panel.get(), &Setting::sigLostModeRator);

    // A wrong password is refused with its message and the dialog takes
    // another; the right one grants the role with the projector's display mode.
    SwitchModeratorOn(hand, {QStringLiteral("wrong"), QStringLiteral("secret")});
    EXPECT_EQ(hand.boxes, QStringList{uiString(3006)});
    EXPECT_EQ(panel->role(), Setting::ModeratorRole);
    EXPECT_EQ(panel->displayMode(), 1);
    EXPECT_TRUE(panel->TBtn_Four->isChecked());
    EXPECT_FALSE(panel->TBtnBox1->isHidden());
    EXPECT_TRUE(panel->TBtnBoxSingle->isHidden());
    EXPECT_EQ(Stored("DisplayMode").toInt(), 0) << "the moderator's display is not this PC's choice";
    EXPECT_EQ(panel->label_Display->text(), uiString(3014));
    EXPECT_TRUE(panel->Btn_Clear->isEnabled());
    EXPECT_FALSE(panel->Btn_Switch_PM->isEnabled());
    EXPECT_FALSE(panel->Btn_Switch->isEnabled());
    const QList<VroRequest> grants = Starting(VroRequests(simA), QStringLiteral("VRO_SET_MODERATOR;"));
    ASSERT_EQ(grants.size(), 2);
    EXPECT_TRUE(grants.at(0).text.endsWith(QStringLiteral(";wrong")));
    EXPECT_TRUE(grants.at(1).text.endsWith(QStringLiteral(";secret")));

    // The participant list follows the grant no sooner than 100 ms later.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->TBtnBox4->text() == QStringLiteral("Zed"); }, 15000));
    const QList<VroRequest> lists = Starting(VroRequests(simA), QStringLiteral("VRO_GET_DMC_LIST"));
    ASSERT_FALSE(lists.isEmpty());
    EXPECT_GE(lists.first().at - grants.at(1).at, 0.1);
    EXPECT_EQ(panel->TBtnBox2->text(), QStringLiteral("Red;Blue"));
    EXPECT_EQ(panel->TBtnBox2->property("value").toString(), QStringLiteral("1"));
    EXPECT_EQ(panel->TBtnBox1->text(), QString());
    EXPECT_EQ(panel->TBtnBox1->property("value").toString(), QStringLiteral("0"));
    EXPECT_EQ(panel->participantRows().size(), 2);

    // The projector names this PC as its moderator: confirmed.
    ASSERT_TRUE(ProjectorSim::Ok(simA.Command(Reply("VRO_GET_DMC_LIST", ""))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->moderatorConfirmed(); }, 15000));

    // A pick: the screen position goes out, the list is asked again no
    // sooner than 200 ms after the pick. Without notices, nothing else asks.
    ASSERT_TRUE(ProjectorSim::Ok(simA.Command(R"({"op": "configure", "notices": false})")));
    const int listsBefore =
        static_cast<int>(Starting(VroRequests(simA), QStringLiteral("VRO_GET_DMC_LIST")).size());
    hand.pickId = me;
    panel->TBtnBox3->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hand.pickTime > 0; }, 15000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<VroRequest> all = VroRequests(simA);
            const QList<VroRequest> sets = Starting(all, QStringLiteral("VRO_SET_SCREEN_INDEX"));
            return !sets.isEmpty() &&
                   Starting(all, QStringLiteral("VRO_GET_DMC_LIST")).last().at > sets.last().at;
        },
        15000));
    {
        const QList<VroRequest> all = VroRequests(simA);
        const QList<VroRequest> sets = Starting(all, QStringLiteral("VRO_SET_SCREEN_INDEX"));
        const QList<VroRequest> after = Starting(all, QStringLiteral("VRO_GET_DMC_LIST"));
        ASSERT_EQ(sets.size(), 1);
        EXPECT_TRUE(sets.first().text.endsWith(QStringLiteral(";%1;2").arg(me)))
            << sets.first().text.toStdString();
        // The picker's own list request came before the pick; one list after it.
        ASSERT_EQ(after.size(), listsBefore + 2);
        EXPECT_GE(after.last().at - hand.pickTime, 0.2);
        EXPECT_GT(after.last().at, sets.first().at);
    }
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return panel->TBtnBox3->text() == QStringLiteral("Red;Blue"); }, 15000));
    EXPECT_EQ(panel->TBtnBox1->text(), QString());
    EXPECT_EQ(Json(simA.Command(R"({"op": "vro"})"))
                  .value(QStringLiteral("dmcs"))
                  .toArray()
                  .at(0)
                  .toArray()
                  .at(3)
                  .toInt(),
              2);

    // Another PC takes over: the notify answer names it, and the role ends
    // with its message while the panel shows.
    ASSERT_TRUE(panel->isVisible());
    ASSERT_TRUE(ProjectorSim::Ok(simA.Command(R"({"op": "configure", "moderator": "other-pc"})")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return lostRole.count() == 1; }, 15000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return hand.boxes.size() == 2; }, 5000));
    EXPECT_EQ(hand.boxes.last(), uiString(3021));
    EXPECT_EQ(panel->role(), Setting::ParticipantRole);
    EXPECT_FALSE(panel->moderatorConfirmed());
    EXPECT_FALSE(panel->Btn_Clear->isEnabled());
    EXPECT_FALSE(panel->Btn_Switch->isChecked());
    EXPECT_FALSE(hand.expired);
}

TEST_F(SettingLanTest, ConfirmedModeratorLosesTheRoleWithTheProjector)
{
    ASSERT_TRUE(StartSim(simA, 2, "Hall"));
    StartPanelAndAgent();
    facade->setIntervals(300, 600);
    BindByClick(simA, Udn(2));
    ModalHand hand;
    QSignalSpy lostRole(panel.get(), &Setting::sigLostModeRator);
    SwitchModeratorOn(hand, {QStringLiteral("secret")});
    ASSERT_EQ(panel->role(), Setting::ModeratorRole);
    EXPECT_TRUE(hand.boxes.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->moderatorConfirmed(); }, 15000));
    // One-way display: this PC in the single box from the projector's list.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return panel->TBtnBoxSingle->text() == QStringLiteral("Red;Blue"); }, 15000));

    ASSERT_TRUE(panel->isVisible());
    ASSERT_TRUE(ProjectorSim::Ok(simA.Command(R"({"op": "byebye"})")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return lostRole.count() == 1; }, 15000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return hand.boxes.size() == 1; }, 5000));
    EXPECT_EQ(hand.boxes.first(), uiString(3021));
    EXPECT_EQ(panel->role(), Setting::ParticipantRole);
    EXPECT_FALSE(panel->moderatorConfirmed());
    EXPECT_FALSE(facade->onDMRReady());
    EXPECT_EQ(panel->stackedWidget->currentIndex(), 1);
    EXPECT_FALSE(hand.expired);
}

// The projector takes the password and never answers: after ten seconds the
// dialog says so and lets the user try again or give up; given up, the
// switch is off and the role unchanged.
TEST_F(SettingLanTest, SilentProjectorTimesOutThePassword)
{
    ASSERT_TRUE(StartSim(simA, 2, "Hall"));
    StartPanelAndAgent();
    BindByClick(simA, Udn(2));
    ASSERT_TRUE(ProjectorSim::Ok(simA.Command(R"({"op": "silence", "action": "X_VroCommand"})")));
    ModalHand hand;
    SwitchModeratorOn(hand, {QStringLiteral("secret")});
    ASSERT_EQ(hand.boxes, QStringList{uiString(3022)});
    ASSERT_EQ(hand.passwordTimes.size(), 1);
    // The reply timer is a coarse one: it may fire up to 5 % early.
    EXPECT_GE(hand.boxTimes.first() - hand.passwordTimes.first(), 9.5);
    EXPECT_LT(hand.boxTimes.first() - hand.passwordTimes.first(), 30.0);
    EXPECT_EQ(panel->role(), Setting::ParticipantRole);
    EXPECT_FALSE(panel->Btn_Switch->isChecked());
    EXPECT_FALSE(panel->Btn_Clear->isEnabled());
    EXPECT_EQ(Starting(VroRequests(simA), QStringLiteral("VRO_SET_MODERATOR;")).size(), 1);
    // The silenced request ends with the simulator, not with the stack.
    panel->hide();
    simA.Stop();
}

// A projector that moves to another address, same UDN, without a byebye,
// while its old entry would live for minutes: once the old address stops
// answering the projector is followed to the new one within seconds, whether
// it goes silent before the new address announces or after the new address
// has waited behind a live old entry for a while.
TEST_F(SettingLanTest, AProjectorThatMovesIsFollowedOnceItsOldAddressIsSilent)
{
    struct Case {
        const char *name;
        bool newAnnouncesFirst;
    };
    const Case cases[] = {{"old silent, then new announces", false}, {"new waits, then old silent", true}};
    const std::vector<std::string> slow = {"--name", "Hall", "--max-age", "300", "--notify-interval", "1"};
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string udn = Udn(10 + round);
        ++round;
        ASSERT_TRUE(simA.Start(2, udn, slow, (dir / ("sim2-" + std::to_string(round) + ".log")).string()));
        if (!panel)
            StartPanelAndAgent();
        auto address = [&]() -> std::string {
            CDeviceItem *row = Row(udn);
            return row && row->device() ? row->device()->address().toStdString() : std::string();
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return address() == "10.77.0.2"; }, 20000));
        if (c.newAnnouncesFirst) {
            ASSERT_TRUE(
                simB.Start(3, udn, slow, (dir / ("sim3-" + std::to_string(round) + ".log")).string()));
            // Long enough for the new address to be described and to ask
            // again: the old one answers, so it keeps the projector.
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < 13000) {
                QTest::qWait(250);
                ASSERT_EQ(address(), "10.77.0.2") << "the twin took a projector that still answers";
            }
            ASSERT_TRUE(ProjectorSim::Ok(simA.Command(R"({"op": "vanish"})")));
        } else {
            ASSERT_TRUE(ProjectorSim::Ok(simA.Command(R"({"op": "vanish"})")));
            ASSERT_TRUE(
                simB.Start(3, udn, slow, (dir / ("sim3-" + std::to_string(round) + ".log")).string()));
        }
        // Far within the old entry's lease: followed, not lapsed.
        EXPECT_TRUE(QTest::qWaitFor([&] { return address() == "10.77.0.3"; }, 30000))
            << "the projector was not followed to its new address (now: " << address() << ")";
        simA.Stop();
        simB.Stop();
    }
}

// A bound projector that moves stays bound: the program never hears it go,
// its notices come from the new address, the next push goes there, and the
// Remote's and the gestures' connections to its own ports follow it.
TEST_F(SettingLanTest, ABoundProjectorThatMovesStaysBoundAndTakesTheNextPush)
{
    const std::string udn = Udn(2);
    const std::vector<std::string> slow = {"--name", "Hall", "--max-age", "300", "--notify-interval", "1"};
    ASSERT_TRUE(simA.Start(2, udn, slow, (dir / "sim2.log").string()));
    StartPanelAndAgent();
    BindByClick(simA, udn);
    ASSERT_TRUE(WaitSubscribed(simA));
    YRGUPNP_MediaRenderDesc *bound = facade->boundRenderer();
    ASSERT_NE(bound, nullptr);
    QSignalSpy lost(facade, &DMRPlayerController::sigCurDMRLost);
    const auto remoteConnections = [](ProjectorSim &sim) {
        return Json(sim.Command(R"({"op": "remote_log"})"))
            .value(QStringLiteral("connections"))
            .toArray()
            .size();
    };
    const auto gesturePeers = [](ProjectorSim &sim) {
        return Json(sim.Command(R"({"op": "gesture_peers"})")).value(QStringLiteral("peers")).toInt();
    };
    QObject notices; // the sockets' notifications are not read here
    CNetCtrl remote(&notices);
    GestureKeyClient gestures;
    gestures.connect(&notices);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return remoteConnections(simA) == 1 && gesturePeers(simA) == 1; }, 15000));

    ASSERT_TRUE(ProjectorSim::Ok(simA.Command(R"({"op": "vanish"})")));
    ASSERT_TRUE(simB.Start(3, udn, slow, (dir / "sim3.log").string()));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return facade->rendererAddress() == QLatin1String("10.77.0.3"); }, 30000))
        << "the bound projector was not followed (now: " << facade->rendererAddress().toStdString() << ")";
    EXPECT_EQ(facade->boundRenderer(), bound);
    CDeviceItem *row = Row(udn);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->device()->address(), QStringLiteral("10.77.0.3"));
    EXPECT_TRUE(WaitSubscribed(simB)) << "the new address was never subscribed";
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return remoteConnections(simB) == 1 && gesturePeers(simB) == 1; }, 15000))
        << "the Remote's and the gestures' connections stayed with the old address";

    const QString picture = QString::fromStdString((dir / "slide.png").string());
    ASSERT_TRUE(QImage(16, 16, QImage::Format_RGB32).save(picture));
    QSignalSpy started(facade, &DMRPlayerController::sigDMRStartPlay);
    LocalMediaInfo media(PhotoMedia);
    media.m_path = picture;
    media.m_width = media.m_height = 16;
    EXPECT_TRUE(facade->open(&media, false, 0, 0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return started.count() >= 1; }, 20000)) << "the push never played";
    QStringList actions;
    for (const QJsonValue &r :
         Json(simB.Command(R"({"op": "requests"})")).value(QStringLiteral("requests")).toArray())
        actions << r.toObject().value(QStringLiteral("action")).toString();
    EXPECT_TRUE(actions.contains(QStringLiteral("SetAVTransportURI"))) << actions.join(' ').toStdString();
    EXPECT_TRUE(actions.contains(QStringLiteral("Play"))) << actions.join(' ').toStdString();
    EXPECT_EQ(lost.count(), 0) << "the page heard the projector go";
}

// Another copy of the program holds the file server's port. Binding says so,
// once; a push is then not claimed: nothing reaches the projector and the
// page hears that its projecting ended, without a box blaming the file.
TEST_F(SettingLanTest, WithTheFileServerPortTakenBindingSaysSoAndNothingIsPushed)
{
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(25554);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr *>(&any), sizeof any), 0) << std::strerror(errno);
    ASSERT_EQ(::listen(holder, 4), 0);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{holder};

    ASSERT_TRUE(StartSim(simA, 2, "Hall"));
    StartPanelAndAgent();
    // The box waits for no answer: no loop of its own holds the binding or
    // Exit behind it.
    struct {
        QStringList boxes;
        bool modal = false;
    } hand;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box || !box->isVisible() || box->buttons().isEmpty())
                continue;
            hand.boxes << box->text();
            hand.modal = hand.modal || box->isModal() || QApplication::activeModalWidget() == box;
            box->buttons().first()->click();
        }
    });
    look.start(20);
    BindByClick(simA, Udn(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !hand.boxes.isEmpty(); }, 15000));
    EXPECT_EQ(hand.boxes, QStringList{uiString(3030)});
    EXPECT_FALSE(hand.modal) << "the box runs a loop of its own";

    const QString picture = QString::fromStdString((dir / "slide.png").string());
    ASSERT_TRUE(QImage(16, 16, QImage::Format_RGB32).save(picture));
    QSignalSpy started(facade, &DMRPlayerController::sigDMRStartPlay);
    QSignalSpy ended(facade, &DMRPlayerController::sigDMCOccupied);
    for (int push = 0; push < 2; ++push) {
        SCOPED_TRACE(push);
        LocalMediaInfo media(PhotoMedia);
        media.m_path = picture;
        media.m_width = media.m_height = 16;
        EXPECT_FALSE(facade->open(&media, false, 0, 0));
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() == push + 1; }, 15000));
        EXPECT_EQ(ended.last().at(0).toString(), hub->uuid()); // the pages' test for "ours"
    }
    QTest::qWait(500);
    EXPECT_EQ(started.count(), 0);
    EXPECT_EQ(hand.boxes, QStringList{uiString(3030)}) << "said more than once";
    int pushes = 0;
    for (const QJsonValue &r :
         Json(simA.Command(R"({"op": "requests"})")).value(QStringLiteral("requests")).toArray())
        if (r.toObject().value(QStringLiteral("action")).toString() == QLatin1String("SetAVTransportURI"))
            ++pushes;
    EXPECT_EQ(pushes, 0);
}

} // namespace

// A projector that moves to another address, same UDN, without a byebye: the
// new address waits while the old entry lives (a twin cannot take a
// projector that still answers), and once that entry lapses the projector is
// offered at its new address.
TEST_F(SettingLanTest, AProjectorAtANewAddressIsOfferedWhenItsOldEntryLapses)
{
    const std::vector<std::string> quick = {"--name", "Hall", "--max-age", "4", "--notify-interval", "1"};
    ASSERT_TRUE(simA.Start(2, Udn(2), quick, (dir / "sim2.log").string()));
    StartPanelAndAgent();
    auto address = [&]() -> std::string {
        CDeviceItem *row = Row(Udn(2));
        return row && row->device() ? row->device()->address().toStdString() : std::string();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return address() == "10.77.0.2"; }, 20000));
    ASSERT_TRUE(simB.Start(3, Udn(2), quick, (dir / "sim3.log").string()));
    // Past two leases of the old entry, renewed all along: it stays.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 9000) {
        QTest::qWait(250);
        ASSERT_EQ(address(), "10.77.0.2") << "the twin took a projector that still answers";
    }
    ASSERT_TRUE(ProjectorSim::Ok(simA.Command(R"({"op": "vanish"})")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return address() == "10.77.0.3"; }, 30000))
        << "the projector at its new address was never offered (now: " << address() << ")";
}
