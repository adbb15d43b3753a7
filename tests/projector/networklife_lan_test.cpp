// A presenter's network life, with the main window as the program builds it
// under Xvfb in the test LAN and the projector bound by a click on its row:
// one row per event (the PC's address renewed or moved to another subnet,
// its link down for a moment or past the wait, the PC stopped past the
// projector's lease, the projector restarted where it was or elsewhere or
// moved without a word, another projector chosen) while a photo, a document
// page, a web page or a song is projected, against the simulated projector
// and against Rygel's renderer, which says byebye as it starts. Within the
// wait the projector is bound again by itself, Project stays on, the page
// says it is reconnecting and no box opens, and the projector fetches and
// plays what the page shows (a song from where it was); past the wait the
// user is told, Project goes off, and the projector, listed again, takes the
// next click on Project without the panel. A projector the user left is
// never taken back. On a /16, Rygel's renderer in another third number
// projects, and a network change that leaves our address keeps the stack.
//
// Hosts: 1 this program (it serves the web page on loopback), 2 the
// projector, 3 where it restarts or moves, or another projector.
#include "appmodule.h"
#include "browser/browserview.h"
#include "dmcagentimpl.h"
#include "dmrplayercontroller.h"
#include "mainbrowserview.h"
#include "mainpageview.h"
#include "mainplayerview.h"
#include "mainwindowview.h"
#include "mediagridview.h"
#include "setting.h"
#include "ui_mainbrowserview.h"
#include "ui_mainpageview.h"
#include "ui_mainplayerview.h"
#include "ui_mainwindowview.h"
#include "uistringtable.h"

#include "boxcloser.h"
#include "docfixtures.h"
#include "netns.h"
#include "pageserver.h"
#include "rygelrendererpeer.h"
#include "projectorsim.h"
#include "projectorsimreplies.h"
#include "shelltestenv.h"
#include "stackcall.h"
#include "windowlan.h"

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

using velto::test::ProjectorSim;

namespace
{

using namespace windowlan;
using State = ProjectorBinding::State;

const bool kInLan = velto::test::EnterTestLan(3);
constexpr int kWaitMs = 30000;
// The wait for a projector that went, shortened from the program's minute so
// that an outage past it fits a test run.
constexpr int kReconnectMs = 12000;
// From the network's return to the projector playing what the page shows:
// found again (its next announcement or our search), bound, pushed, fetched.
constexpr double kBackWithinSeconds = 15.0;

// The simulator's clock is the monotonic one: times compare directly.
double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool Shell(const QString &command)
{
    return run(QStringLiteral("sh"), {QStringLiteral("-c"), command});
}

// While it stands stopped the program leads a process group of its own, and
// goes back to the run's group after. The kernel hangs up a group that loses
// its last parent outside it while a member is stopped: SIGHUP, then SIGCONT,
// to every member. The run's group is ctest's and that of whatever started
// ctest, whose shell job may end at any moment, and the program, stopped in
// it then, died. A group whose one member is the program has its link in the
// program's parent, which waits for it and so outlives the stop.
class OwnProcessGroup
{
public:
    OwnProcessGroup() : before_(::getpgrp()) { ::setpgid(0, 0); }
    ~OwnProcessGroup()
    {
        if (before_ != ::getpgrp())
            ::setpgid(0, before_);
    }
    OwnProcessGroup(const OwnProcessGroup &) = delete;
    OwnProcessGroup &operator=(const OwnProcessGroup &) = delete;

    // Whether the program leads its group (a session leader already does).
    static bool Leads() { return ::getpgrp() == ::getpid(); }

private:
    const pid_t before_;
};

// The simulated projector as it runs in these rows: announcing every second
// with a short lease, so that a PC that sleeps past it loses it.
bool StartSim(ProjectorSim &sim, int host, int udnHost, const QTemporaryDir &dir)
{
    return sim.Start(
        host, Udn(udnHost),
        {"--name", "Hall " + std::to_string(udnHost), "--notify-interval", "1", "--max-age", "4"},
        dir.filePath(QStringLiteral("sim%1-on-%2.log").arg(udnHost).arg(host)).toStdString());
}

enum class Content { Photo, Document, Web, Music };

// The main window with the library holding a photo, a document and a song,
// the web page's page served, and the shared checks of a row.
class NetworkLife : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kInLan);
        shelltest::enterProgram();
        QString why;
        ASSERT_TRUE(velto::test::EnsureDocFixtures(&docs, &why)) << why.toStdString();
        photo = dir.filePath(QStringLiteral("Harbour.png"));
        ASSERT_TRUE(run(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("640x400"),
                                                    QStringLiteral("gradient:navy-orange"), photo}));
        song = dir.filePath(QStringLiteral("Overture.mp3"));
        ASSERT_TRUE(run(QStringLiteral("ffmpeg"),
                        {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                         QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                         QStringLiteral("sine=frequency=440:duration=120"), QStringLiteral("-c:a"),
                         QStringLiteral("libmp3lame"), song}));
        QByteArray html = "<html><body style='margin:0;font:40px sans-serif'>";
        for (int i = 0; i < 12; ++i)
            html += "<div style='height:400px;background:hsl(" + QByteArray::number(i * 30) + ",60%,50%)'>" +
                    QByteArray::number(i) + "</div>";
        server = std::make_unique<velto::test::PageServer>();
        server->setPage("/talk", html + "</body></html>");

        module = std::make_unique<AppModule>();
        ASSERT_TRUE(module->init());
        module->setDisplayMode(0);
        module->setScreenIndex(0);
        window = std::make_unique<MainWindowView>(); // starts the agent
        window->move(0, 0);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        library = qobject_cast<MainPageView *>(window->libraryPage());
        player = window->playerView();
        web = qobject_cast<MainBrowserView *>(window->webPage());
        ASSERT_TRUE(library && player && web);
        project = window->findChild<QPushButton *>(QStringLiteral("projectBtn"));
        ASSERT_NE(project, nullptr);
        facade = DMRPlayerController::instance();
        facade->setReconnectWaits(kReconnectMs, 1000);
        binding = facade->binding();
        panel = window->settingDialog();
        panelAsked = std::make_unique<QSignalSpy>(window.get(), &MainWindowView::sigShowSetting);
        closer = std::make_unique<velto::test::BoxCloser>();

        shelltest::onceModal<QFileDialog>([&](QFileDialog *dialog) {
            dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))
                ->setText(QStringLiteral("\"%1\" \"%2\" \"%3\"").arg(photo, docs.pdf, song));
            static_cast<QDialog *>(dialog)->accept();
        });
        library->form()->importBtn->click();
        all = library->gridView(0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return all->count() == 3; }, kWaitMs)) << all->count();
    }
    void TearDown() override
    {
        restoreNetwork();
        if (player->sharing() || web->isSharing())
            QTest::mouseClick(project, Qt::LeftButton);
        window.reset();
        module.reset();
        releaseStringTable();
    }

    static void restoreNetwork()
    {
        Shell(QStringLiteral(
            "ip link set br0 up; ip addr del 10.77.0.51/24 dev br0 2>/dev/null;"
            "ip addr del 10.78.0.1/24 dev br0 2>/dev/null; ip addr replace 10.77.0.1/24 dev br0;"
            "ip route replace 224.0.0.0/4 dev br0"));
    }
    bool boundTo(int udnHost) const
    {
        return binding->state() == State::Bound && facade->boundRenderer() &&
               std::string(facade->boundRenderer()->szUDN) == Udn(udnHost);
    }
    void bind(int udnHost)
    {
        ASSERT_TRUE(clickProjectorRow(panel, Udn(udnHost), kWaitMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return boundTo(udnHost); }, kWaitMs));
        panel->hide();
    }
    // Shows the row's content on its page.
    void open(Content c)
    {
        if (c == Content::Web) {
            QTest::mouseClick(window->form()->webBtn, Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor([&] { return web->browserView() != nullptr; }, kWaitMs));
            if (web->browserView()->url() != QUrl(server->url(QStringLiteral("/talk")))) {
                QSignalSpy loaded(web->browserView(), &QWebEngineView::loadFinished);
                QTest::mouseClick(web->form()->lineEdit, Qt::LeftButton);
                web->form()->lineEdit->selectAll();
                QTest::keyClicks(web->form()->lineEdit, server->url(QStringLiteral("/talk")));
                QTest::keyClick(web->form()->lineEdit, Qt::Key_Return);
                ASSERT_TRUE(QTest::qWaitFor([&] { return !loaded.isEmpty(); }, kWaitMs));
            }
            return;
        }
        QTest::mouseClick(window->form()->allBtn, Qt::LeftButton);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return window->stackedWidget()->currentWidget() == library; }, kWaitMs));
        BaseMediaItem *item = itemOf(all, fileOf(c));
        ASSERT_NE(item, nullptr);
        QTest::mouseDClick(all, Qt::LeftButton, Qt::NoModifier, item->rect().center());
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return window->stackedWidget()->currentWidget() == player; }, kWaitMs));
        if (c == Content::Document) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !player->docLoading() && player->host(); }, kWaitMs));
        }
    }
    QString fileOf(Content c) const
    {
        return c == Content::Photo ? photo : c == Content::Document ? docs.pdf : song;
    }
    QString pushedMd5(Content c) const
    {
        return c == Content::Web ? web->lastPushedMd5() : player->lastPushedMd5();
    }
    // The file the projector is to fetch for what the page shows now.
    QString pushedFile(Content c) const
    {
        if (c == Content::Music)
            return song;
        return c == Content::Web ? web->captureFiles().value(web->captureFiles().size() - 1)
                                 : player->lastCaptureFile();
    }
    bool sharing(Content c) const { return c == Content::Web ? web->isSharing() : player->sharing(); }
    // The song projected to the simulator on host 2, which says it is 5 s
    // into every song.
    void projectSong(ProjectorSim &sim)
    {
        ASSERT_TRUE(StartSim(sim, 2, 2, dir));
        bind(2);
        if (HasFatalFailure())
            return;
        open(Content::Music);
        if (HasFatalFailure())
            return;
        QTest::mouseClick(project, Qt::LeftButton);
        ASSERT_TRUE(sharing(Content::Music));
        ASSERT_TRUE(QTest::qWaitFor([&] { return player->rendererPosition() == 5; }, kWaitMs));
    }
    // The value of one argument of each request for the action received
    // since the time, in the order received.
    static QStringList argumentOf(ProjectorSim &sim, const char *action, const char *argument, double since)
    {
        QStringList values;
        for (const auto &r : velto::test::ReceivedRequests(sim)) {
            const QJsonObject o = r.toObject();
            if (o.value(QStringLiteral("action")).toString() != QLatin1String(action) ||
                o.value(QStringLiteral("t")).toDouble() < since)
                continue;
            for (const auto &arg : o.value(QStringLiteral("args")).toArray())
                if (arg.toArray().at(0).toString() == QLatin1String(argument))
                    values << arg.toArray().at(1).toString();
        }
        return values;
    }
    QLabel *notice(Content c) const
    {
        QWidget *page = c == Content::Web ? static_cast<QWidget *>(web) : player;
        return page->findChild<QLabel *>(QStringLiteral("reconnectNotice"));
    }
    // How often the file server has served a file; the count starts again
    // with a stack that restarted.
    uint32_t served(const QString &path) const
    {
        uint32_t count = 0;
        callStack(module->dmcAgent()->component(), &UpnpFuncTable::DOZUZA_MSGetFetchCount,
                  static_cast<const char *>(path.toUtf8().constData()), &count);
        return count;
    }

    // What the window showed when the projector came to be waited for.
    struct Seen {
        bool waited = false;
        bool noticeShown = false;
        QString noticeText;
        bool projectOn = false;
        int boxes = 0;
    };
    void watchTheWait(Seen *seen, Content c, QObject *scope, bool screenshot)
    {
        QObject::connect(binding, &ProjectorBinding::stateChanged, scope, [=, this](State s) {
            if (s != State::Reconnecting || seen->waited)
                return;
            seen->waited = true;
            QLabel *label = notice(c);
            seen->noticeShown = label && label->isVisible();
            seen->noticeText = label ? label->text() : QString();
            seen->projectOn = project->isChecked();
            seen->boxes = int(boxes().size());
            if (screenshot) {
                const QString artifacts = QStringLiteral(VELTO_BINARY_DIR "/artifacts");
                QDir().mkpath(artifacts);
                window->grab().save(artifacts + QStringLiteral("/networklife_reconnecting.png"));
            }
        });
    }
    // Back within the wait: what the window shows now and showed meanwhile.
    void expectBackWithinTheWait(const Seen &seen, Content c)
    {
        EXPECT_TRUE(seen.waited);
        EXPECT_TRUE(seen.noticeShown);
        EXPECT_EQ(seen.noticeText, uiString(3031));
        EXPECT_TRUE(seen.projectOn);
        EXPECT_EQ(seen.boxes, 0);
        EXPECT_EQ(binding->state(), State::Bound);
        EXPECT_TRUE(project->isChecked());
        EXPECT_TRUE(sharing(c));
        EXPECT_FALSE(notice(c)->isVisible());
        EXPECT_TRUE(boxes().isEmpty()) << boxes().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(panelAsked->count(), 0);
    }

    QTemporaryDir dir;
    velto::test::DocFixtures docs;
    QString photo;
    QString song;
    std::unique_ptr<velto::test::PageServer> server;
    std::unique_ptr<AppModule> module;
    std::unique_ptr<MainWindowView> window;
    MainPageView *library = nullptr;
    MainPlayerView *player = nullptr;
    MainBrowserView *web = nullptr;
    MediaGridView *all = nullptr;
    QPushButton *project = nullptr;
    DMRPlayerController *facade = nullptr;
    const ProjectorBinding *binding = nullptr;
    Setting *panel = nullptr;
    std::unique_ptr<velto::test::BoxCloser> closer;
    QStringList &boxes() { return closer->texts; }
    std::unique_ptr<QSignalSpy> panelAsked;
};

// The events a presenter's PC meets, against the simulated projector.
TEST_F(NetworkLife, TheSimulatedProjectorComesBackByItself)
{
    enum class Event {
        AddressRenewed,
        LinkDownShort,
        LinkDownPastTheWait,
        StoppedPastTheLease,
        RestartedElsewhere,
        MovedWithoutAWord,
        LeftForAnother,
    };
    struct Row {
        const char *name;
        Event event;
        Content content;
    };
    ProjectorSim sim;       // the projector, on host 2 unless a row moved it
    ProjectorSim elsewhere; // where it went, or another projector
    ASSERT_TRUE(StartSim(sim, 2, 2, dir));
    bind(2);
    if (HasFatalFailure())
        return;

    // The projector (whichever simulator plays it now) fetched the page's
    // last picture after `since` and was told to play it: when it played.
    auto playedSince = [&](ProjectorSim &at, double since, const QString &md5) -> double {
        bool fetched = false;
        for (const auto &f : velto::test::FinishedFetches(at)) {
            const QJsonObject o = f.toObject();
            if (o.value(QStringLiteral("t")).toDouble() >= since &&
                o.value(QStringLiteral("md5")).toString() == md5)
                fetched = true;
        }
        if (!fetched)
            return 0;
        for (const auto &r : velto::test::ReceivedRequests(at)) {
            const QJsonObject o = r.toObject();
            if (o.value(QStringLiteral("action")).toString() == QLatin1String("Play") &&
                o.value(QStringLiteral("t")).toDouble() >= since)
                return o.value(QStringLiteral("t")).toDouble();
        }
        return 0;
    };
    auto playing = [&](ProjectorSim &at) {
        return velto::test::ReplyObject(at, R"({"op": "vro"})")
                   .value(QStringLiteral("instances"))
                   .toObject()
                   .value(QStringLiteral("0"))
                   .toObject()
                   .value(QStringLiteral("transport"))
                   .toString() == QLatin1String("PLAYING");
    };
    auto fetchUri = [&](ProjectorSim &at) {
        const QJsonArray fetches = velto::test::FinishedFetches(at);
        return fetches.isEmpty() ? QString()
                                 : fetches.last().toObject().value(QStringLiteral("uri")).toString();
    };
    // Back to the LAN as it was: this PC at 10.77.0.1, the link up, the
    // projector on host 2, bound, and nothing projected.
    bool simGone = false; // the last row stopped or silenced the projector on host 2
    auto restore = [&] {
        // The Project button reaches the page that shows, the row's own.
        if (player->sharing() || web->isSharing())
            QTest::mouseClick(project, Qt::LeftButton);
        restoreNetwork();
        elsewhere.Stop();
        if (simGone) {
            sim.Stop();
            ASSERT_TRUE(StartSim(sim, 2, 2, dir));
            simGone = false;
        }
        if (!boundTo(2))
            bind(2);
        boxes().clear();
        panelAsked->clear();
    };

    const Row rows[] = {
        {"the PC's address renewed, a photo", Event::AddressRenewed, Content::Photo},
        {"the link down for a moment, a web page", Event::LinkDownShort, Content::Web},
        {"the link down past the wait, a photo", Event::LinkDownPastTheWait, Content::Photo},
        {"the PC stopped past the lease, a document page", Event::StoppedPastTheLease, Content::Document},
        {"the projector restarted at another address, a web page", Event::RestartedElsewhere, Content::Web},
        {"the projector moved without a word, a web page", Event::MovedWithoutAWord, Content::Web},
        {"another projector chosen, then this one back", Event::LeftForAnother, Content::Photo},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        restore();
        if (HasFatalFailure())
            return;
        open(row.content);
        if (HasFatalFailure())
            return;
        // Projecting, and the projector shows it.
        const double started = Now();
        QTest::mouseClick(project, Qt::LeftButton);
        ASSERT_TRUE(sharing(row.content));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return !pushedMd5(row.content).isEmpty() &&
                       playedSince(sim, started, pushedMd5(row.content)) > 0;
            },
            kWaitMs));
        // No notice left from a wait that ended while the page was hidden.
        EXPECT_FALSE(notice(row.content)->isVisible());

        Seen seen;
        QObject scope;
        watchTheWait(&seen, row.content, &scope, row.event == Event::LinkDownShort);
        ProjectorSim *now = &sim; // the simulator that plays the projector after the event
        double back = 0;          // when the network, or the projector, returned
        switch (row.event) {
        case Event::AddressRenewed:
            ASSERT_TRUE(Shell(
                QStringLiteral("ip addr del 10.77.0.1/24 dev br0 && ip addr add 10.77.0.51/24 dev br0")));
            back = Now();
            // The address poll sees it within seconds.
            ASSERT_TRUE(QTest::qWaitFor([&] { return seen.waited; }, kWaitMs));
            break;
        case Event::LinkDownShort:
        case Event::LinkDownPastTheWait:
            ASSERT_TRUE(Shell(QStringLiteral("ip link set br0 down")));
            if (row.event == Event::LinkDownShort) {
                QTest::qWait(3000);
                EXPECT_TRUE(seen.waited);
            } else {
                // Past the wait: the user is told, once, and Project goes off.
                ASSERT_TRUE(
                    QTest::qWaitFor([&] { return binding->state() == State::Away; }, kReconnectMs + kWaitMs));
                ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes().isEmpty(); }, kWaitMs));
                EXPECT_EQ(boxes(), QStringList{uiString(2019)});
                EXPECT_FALSE(project->isChecked());
                EXPECT_FALSE(sharing(row.content));
                EXPECT_FALSE(notice(row.content)->isVisible());
            }
            ASSERT_TRUE(Shell(QStringLiteral("ip link set br0 up && ip route replace 224.0.0.0/4 dev br0")));
            back = Now();
            break;
        case Event::StoppedPastTheLease: {
            // The PC sleeps: the projector's announcements go unheard, and the
            // whole program stands still past the projector's lease.
            ASSERT_TRUE(ProjectorSim::Ok(sim.Command(R"({"op": "quiet", "seconds": 9})")));
            // The program goes back to the run's group only once the
            // stopper has woken it, however late the stopper ran.
            const OwnProcessGroup group;
            ASSERT_TRUE(OwnProcessGroup::Leads());
            const QString woke = dir.filePath(QStringLiteral("woke"));
            const double slept = Now();
            ASSERT_TRUE(QProcess::startDetached(
                QStringLiteral("sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("sleep 0.2; kill -STOP %1; sleep 7; kill -CONT %1; : >\"$1\"")
                     .arg(::getpid()),
                 QStringLiteral("stopper"), woke}));
            ASSERT_TRUE(QTest::qWaitFor([&] { return Now() - slept > 7.5 && QFile::exists(woke); }, kWaitMs));
            back = slept + 9;
            break;
        }
        case Event::RestartedElsewhere:
            simGone = true;
            sim.Stop(); // it says byebye
            // A restart outlasts the byebye's way to us: its going is heard
            // before it is back. Back first (a starved machine here), its
            // old entry would move to the new address, which to a bound
            // projector is no return.
            ASSERT_TRUE(QTest::qWaitFor([&] { return seen.waited; }, kWaitMs));
            ASSERT_TRUE(StartSim(elsewhere, 3, 2, dir));
            now = &elsewhere;
            back = Now();
            break;
        case Event::MovedWithoutAWord:
            // Gone from its address without a word; the page changes meanwhile,
            // and its picture finds no one there.
            simGone = true;
            ASSERT_TRUE(ProjectorSim::Ok(sim.Command(R"({"op": "vanish"})")));
            web->onGestureDown();
            ASSERT_TRUE(QTest::qWaitFor([&] { return seen.waited; }, kWaitMs));
            ASSERT_TRUE(StartSim(elsewhere, 3, 2, dir));
            now = &elsewhere;
            back = Now();
            break;
        case Event::LeftForAnother: {
            ASSERT_TRUE(StartSim(elsewhere, 3, 3, dir));
            bind(3);
            if (HasFatalFailure())
                return;
            // The first projector restarts and is listed again: it stays
            // left, and nothing goes to it.
            sim.Stop();
            ASSERT_TRUE(StartSim(sim, 2, 2, dir));
            ASSERT_TRUE(QTest::qWaitFor([&] { return rowOf(panel, Udn(2)) != nullptr; }, kWaitMs));
            QTest::qWait(3000);
            EXPECT_TRUE(boundTo(3));
            int pushes = 0;
            for (const auto &r : velto::test::ReceivedRequests(sim))
                if (r.toObject().value(QStringLiteral("action")).toString() ==
                    QLatin1String("SetAVTransportURI"))
                    ++pushes;
            EXPECT_EQ(pushes, 0);
            EXPECT_FALSE(seen.waited);
            continue;
        }
        }

        if (row.event == Event::LinkDownPastTheWait) {
            // Listed again: bound again, Project stays off, and a click on it
            // projects without the panel.
            ASSERT_TRUE(QTest::qWaitFor([&] { return binding->state() == State::Bound; }, kWaitMs));
            QTest::qWait(500);
            EXPECT_FALSE(project->isChecked());
            EXPECT_EQ(boxes().size(), 1);
            const double clicked = Now();
            QTest::mouseClick(project, Qt::LeftButton);
            EXPECT_TRUE(sharing(row.content));
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return playedSince(*now, clicked, pushedMd5(row.content)) > 0; }, kWaitMs));
            EXPECT_EQ(panelAsked->count(), 0);
            continue;
        }

        // Within the wait: bound again by itself, and the projector plays what
        // the page shows, fetched anew after its return.
        double played = 0;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return (played = playedSince(*now, back, pushedMd5(row.content))) > 0 && playing(*now); },
            kWaitMs));
        std::printf("%s: the projector plays again %.1f s after the return\n", row.name, played - back);
        EXPECT_LT(played - back, kBackWithinSeconds);
        expectBackWithinTheWait(seen, row.content);
        if (row.event == Event::AddressRenewed) {
            EXPECT_TRUE(fetchUri(*now).contains(QStringLiteral("//10.77.0.51:")))
                << fetchUri(*now).toStdString();
        }
    }
    restore();
}

// The projector stays listed (its announcements go on) but answers nothing
// while a song plays, as one whose network stack hangs: its failing polls
// are a drop like any other. The page says it is reconnecting, Project stays
// on, no box opens; once the projector answers again the song is pushed
// again and goes on from where the projector had it.
TEST_F(NetworkLife, AProjectorThatFallsSilentWhileASongPlaysIsWaitedFor)
{
    const char *const actions[] = {"GetTransportInfo", "GetPositionInfo", "GetMediaInfo", "X_VroCommand"};
    ProjectorSim sim;
    projectSong(sim);
    if (HasFatalFailure())
        return;

    Seen seen;
    QObject scope;
    watchTheWait(&seen, Content::Music, &scope, false);
    for (const char *action : actions)
        ASSERT_TRUE(ProjectorSim::Ok(
            sim.Command(std::string(R"({"op": "silence", "action": ")") + action + R"("})")));
    const double silent = Now();
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.waited; }, kWaitMs));
    std::printf("noticed %.1f s after the projector fell silent\n", Now() - silent);
    // Within the controller's bound and the polls that follow it, well before
    // the projector's lease or the user's patience runs out.
    EXPECT_LT(Now() - silent, 12.0);
    EXPECT_TRUE(seen.noticeShown);
    EXPECT_EQ(seen.noticeText, uiString(3031));
    EXPECT_TRUE(seen.projectOn);
    EXPECT_EQ(seen.boxes, 0);

    QTest::qWait(2000);
    for (const char *action : actions)
        ASSERT_TRUE(
            ProjectorSim::Ok(sim.Command(std::string(R"({"op": "clear", "action": ")") + action + R"("})")));
    const double back = Now();
    // Pushed again, and sent to where the projector had it.
    auto seekedTo = [&] { return argumentOf(sim, "Seek", "Target", back).value(0); };
    EXPECT_TRUE(QTest::qWaitFor([&] { return !seekedTo().isEmpty(); }, kWaitMs))
        << "the song was not sent on";
    EXPECT_EQ(seekedTo(), QStringLiteral("00:00:05"));
    std::printf("the song goes on %.1f s after the projector answers again\n", Now() - back);
    EXPECT_LT(Now() - back, kBackWithinSeconds);
    expectBackWithinTheWait(seen, Content::Music);
    if (player->sharing())
        QTest::mouseClick(project, Qt::LeftButton);
    sim.Stop();
}

// A song paused, the projector's row clicked again (a new controller), play,
// then Project off: the new controller plays and stops where the song is
// shown, and no box opens.
TEST_F(NetworkLife, APausedSongPlaysAndStopsAfterItsProjectorsRowIsClickedAgain)
{
    auto receivedAt = [](ProjectorSim &at, const char *action, double since) {
        return argumentOf(at, action, "InstanceID", since);
    };
    ProjectorSim sim;
    projectSong(sim);
    if (HasFatalFailure())
        return;
    QAbstractButton *playPause = player->form()->playpauseBtn;
    const double paused = Now();
    QTest::mouseClick(playPause, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !receivedAt(sim, "Pause", paused).isEmpty(); }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->rendererState() == 2; }, kWaitMs));

    bind(2);
    if (HasFatalFailure())
        return;
    const double played = Now();
    QTest::mouseClick(playPause, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !receivedAt(sim, "Play", played).isEmpty(); }, kWaitMs));
    EXPECT_EQ(receivedAt(sim, "Play", played), QStringList{QStringLiteral("0")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->rendererState() == 3; }, kWaitMs));
    // The paused song is not pushed again: it plays on where it was.
    EXPECT_TRUE(receivedAt(sim, "SetAVTransportURI", paused).isEmpty());
    EXPECT_TRUE(boxes().isEmpty()) << boxes().join(QLatin1Char('|')).toStdString();

    const double off = Now();
    QTest::mouseClick(project, Qt::LeftButton);
    EXPECT_FALSE(player->sharing());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !receivedAt(sim, "Stop", off).isEmpty(); }, 5000))
        << "the Stop never reached the projector";
    EXPECT_EQ(receivedAt(sim, "Stop", off).value(0), QStringLiteral("0"));
    QTest::qWait(500);
    EXPECT_TRUE(boxes().isEmpty()) << boxes().join(QLatin1Char('|')).toStdString();
    sim.Stop();
}

// A real renderer that says byebye as it starts, restarted where it was while
// a photo and while a song is projected, and moved with this PC to another
// subnet while a document page is. The song goes on from where it was.
TEST_F(NetworkLife, RygelsRendererComesBackByItself)
{
    if (!run(QStringLiteral("rygel"), {QStringLiteral("--version")}))
        GTEST_SKIP() << "rygel is not installed";
    enum class Event { Restarted, MovedToAnotherSubnet };
    struct Row {
        const char *name;
        Event event;
        Content content;
    };
    velto::test::RygelRendererPeer rygel;
    const std::filesystem::path folder = dir.filePath(QStringLiteral("rygel")).toStdString();
    ASSERT_TRUE(rygel.Start(2, Udn(2), "Rygel", folder)) << rygel.Log();
    bind(2);
    if (HasFatalFailure())
        return;
    QSignalSpy started(facade, &DMRPlayerController::sigDMRStartPlay);

    const Row rows[] = {
        {"Rygel restarted, a photo", Event::Restarted, Content::Photo},
        {"Rygel restarted, a song", Event::Restarted, Content::Music},
        {"this PC and Rygel moved to another subnet, a document page", Event::MovedToAnotherSubnet,
         Content::Document},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        if (player->sharing() || web->isSharing())
            QTest::mouseClick(project, Qt::LeftButton);
        boxes().clear();
        panelAsked->clear();
        if (!boundTo(2))
            bind(2);
        if (HasFatalFailure())
            return;
        open(row.content);
        if (HasFatalFailure())
            return;
        started.clear();
        QTest::mouseClick(project, Qt::LeftButton);
        ASSERT_TRUE(sharing(row.content));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !started.isEmpty(); }, kWaitMs));
        ASSERT_TRUE(started.first().at(0).toBool());
        const QString file = pushedFile(row.content);
        ASSERT_TRUE(QTest::qWaitFor([&] { return served(file) > 0; }, kWaitMs)) << file.toStdString();
        int position = 0; // where the song was on the projector
        if (row.content == Content::Music) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return player->rendererPosition() >= 5; }, kWaitMs));
            position = player->rendererPosition();
        }

        Seen seen;
        QObject scope;
        watchTheWait(&seen, row.content, &scope, false);
        const uint32_t servedBefore = served(file);
        const UpnpComponent *stackBefore = module->dmcAgent()->component();
        auto servedAgain = [&] {
            return served(file) > (module->dmcAgent()->component() == stackBefore ? servedBefore : 0);
        };
        started.clear();
        rygel.Stop();
        if (row.event == Event::MovedToAnotherSubnet) {
            ASSERT_TRUE(Shell(
                QStringLiteral("ip addr del 10.77.0.1/24 dev br0 && ip addr add 10.78.0.1/24 dev br0 && "
                               "ip netns exec h2 ip addr del 10.77.0.2/24 dev eth0 && "
                               "ip netns exec h2 ip addr add 10.78.0.2/24 dev eth0")));
        }
        ASSERT_TRUE(rygel.Start(2, Udn(2), "Rygel", folder)) << rygel.Log();
        const double back = Now();
        // Pushed again and fetched anew, and playing.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return servedAgain() && !started.isEmpty() && started.last().at(0).toBool(); }, kWaitMs))
            << "served " << served(file) << " times, " << started.count() << " starts";
        std::printf("%s: the projector plays again %.1f s after it is back\n", row.name, Now() - back);
        EXPECT_LT(Now() - back, kBackWithinSeconds);
        expectBackWithinTheWait(seen, row.content);
        if (row.content == Content::Music) {
            // From where it was, not from the start.
            EXPECT_TRUE(QTest::qWaitFor([&] { return player->rendererPosition() >= position; }, kWaitMs))
                << player->rendererPosition() << " < " << position;
        }
        if (row.event == Event::MovedToAnotherSubnet) {
            EXPECT_EQ(facade->rendererAddress(), QStringLiteral("10.78.0.2"));
            rygel.Stop();
            restoreNetwork();
            ASSERT_TRUE(Shell(QStringLiteral("ip netns exec h2 ip addr del 10.78.0.2/24 dev eth0; "
                                             "ip netns exec h2 ip addr replace 10.77.0.2/24 dev eth0")));
            ASSERT_TRUE(rygel.Start(2, Udn(2), "Rygel", folder)) << rygel.Log();
        }
    }
    if (player->sharing() || web->isSharing())
        QTest::mouseClick(project, Qt::LeftButton);
    rygel.Stop();
}

// A school's or an office's network: this PC at 10.77.0.1 and Rygel's
// renderer at 10.77.7.2 on one /16. Bound by a click on its row, the renderer
// fetches the photo from the PC's address and plays it; a network change
// that leaves that address (another one coming and going) keeps the stack
// and the binding.
class NetworkLifeOnASlash16 : public NetworkLife
{
protected:
    // Shaped before the window starts the stack.
    void SetUp() override
    {
        ASSERT_TRUE(kInLan);
        ASSERT_TRUE(velto::test::ReshapeTestLan(16));
        NetworkLife::SetUp();
    }
    void TearDown() override
    {
        EXPECT_TRUE(velto::test::ReshapeTestLan(24));
        NetworkLife::TearDown();
    }
};

TEST_F(NetworkLifeOnASlash16, RygelsRendererProjectsAndANetworkChangeKeepsIt)
{
    if (!run(QStringLiteral("rygel"), {QStringLiteral("--version")}))
        GTEST_SKIP() << "rygel is not installed";
    velto::test::RygelRendererPeer rygel;
    const std::filesystem::path folder = dir.filePath(QStringLiteral("rygel")).toStdString();
    ASSERT_TRUE(rygel.Start(2, Udn(2), "Rygel", folder)) << rygel.Log();
    bind(2);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(facade->rendererAddress(), QStringLiteral("10.77.7.2"));
    open(Content::Photo);
    if (HasFatalFailure())
        return;
    QSignalSpy started(facade, &DMRPlayerController::sigDMRStartPlay);
    QTest::mouseClick(project, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !started.isEmpty(); }, kWaitMs));
    EXPECT_TRUE(started.first().at(0).toBool());
    const QString file = pushedFile(Content::Photo);
    EXPECT_TRUE(QTest::qWaitFor([&] { return served(file) > 0; }, kWaitMs)) << file.toStdString();
    EXPECT_TRUE(project->isChecked());
    EXPECT_TRUE(boxes().isEmpty()) << boxes().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(module->dmcAgent()->localAddress(), QStringLiteral("10.77.0.1"));

    const UpnpComponent *stack = module->dmcAgent()->component();
    QSignalSpy changed(module.get(), &AppModule::networkChanged);
    for (const char *step : {"add", "del"}) {
        SCOPED_TRACE(step);
        const int before = int(changed.count());
        ASSERT_TRUE(Shell(QStringLiteral("ip addr %1 10.79.0.1/24 dev br0").arg(QLatin1String(step))));
        ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() > before; }, kWaitMs));
        QTest::qWait(500);
        EXPECT_EQ(module->dmcAgent()->component(), stack);
        EXPECT_EQ(binding->state(), State::Bound);
    }
    QTest::mouseClick(project, Qt::LeftButton);
    rygel.Stop();
}

// A projector that stays listed (its announcements go on) but answers
// nothing for a while, as one whose network stack hangs or that is warming
// up: past the wait the user is told, and once it answers again the next
// click on Project projects to it without the panel. A Stop made after a
// Play it never answered reaches it within the push road's bound.
TEST_F(NetworkLife, AProjectorThatStaysListedButAnswersNothing)
{
    static const char *const kActions[] = {
        "Stop",         "SetAVTransportURI", "Play",      "Pause",   "Seek",      "GetTransportInfo",
        "GetMediaInfo", "GetPositionInfo",   "GetVolume", "GetMute", "SetVolume", "SetMute",
        "X_VroCommand"};
    auto script = [](ProjectorSim &at, const char *op, const char *action) {
        return ProjectorSim::Ok(
            at.Command(std::string(R"({"op": ")") + op + R"(", "action": ")" + action + "\"}"));
    };
    auto received = [](ProjectorSim &at, const char *action, double since) {
        int n = 0;
        for (const auto &r : velto::test::ReceivedRequests(at)) {
            const QJsonObject o = r.toObject();
            if (o.value(QStringLiteral("action")).toString() == QLatin1String(action) &&
                o.value(QStringLiteral("t")).toDouble() >= since)
                ++n;
        }
        return n;
    };
    // The projector, asked whether it answers again, is asked this often
    // once it is away: shortened as the wait is.
    facade->setReconnectWaits(kReconnectMs, 1000, 1500, 2000);
    ProjectorSim sim;
    ASSERT_TRUE(StartSim(sim, 2, 2, dir));
    bind(2);
    if (HasFatalFailure())
        return;

    // Project off while the Play is still waited for, and once its bound
    // passed and the projector counts as away: its polls and its vendor
    // commands unanswered too, since any answer takes it back.
    struct Off {
        const char *name;
        int afterMs;
        bool pollsQuiet;
    };
    for (const Off &row : {Off{"a Play never answered, Project off 3 s later", 3000, false},
                           Off{"a Play and the rest never answered, Project off once away", 0, true}}) {
        SCOPED_TRACE(row.name);
        open(Content::Photo);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(script(sim, "silence", "Play"));
        if (row.pollsQuiet) {
            ASSERT_TRUE(script(sim, "silence", "GetTransportInfo"));
            ASSERT_TRUE(script(sim, "silence", "X_VroCommand"));
        }
        const double started = Now();
        QTest::mouseClick(project, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return received(sim, "Play", started) > 0; }, kWaitMs));
        if (row.pollsQuiet) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return binding->state() == State::Reconnecting; }, kWaitMs));
        } else {
            QTest::qWait(row.afterMs);
        }
        const double off = Now();
        QTest::mouseClick(project, Qt::LeftButton);
        EXPECT_FALSE(player->sharing());
        EXPECT_TRUE(QTest::qWaitFor([&] { return received(sim, "Stop", off) > 0; }, 5000))
            << "the Stop never reached the projector";
        EXPECT_TRUE(boxes().isEmpty()) << boxes().join(QLatin1Char('|')).toStdString();
        for (const char *action : {"Play", "GetTransportInfo", "X_VroCommand"})
            ASSERT_TRUE(script(sim, "clear", action));
        boxes().clear();
        panelAsked->clear();
        ASSERT_TRUE(QTest::qWaitFor([&] { return boundTo(2); }, kWaitMs));
    }
    {
        SCOPED_TRACE("quiet past the wait, then answering");
        open(Content::Web);
        if (HasFatalFailure())
            return;
        const double started = Now();
        QTest::mouseClick(project, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return received(sim, "Play", started) > 0; }, kWaitMs));
        for (const char *action : kActions)
            ASSERT_TRUE(script(sim, "silence", action));
        // The page changes: its picture finds no answer.
        web->onGestureDown();
        ASSERT_TRUE(QTest::qWaitFor([&] { return binding->state() == State::Reconnecting; }, kWaitMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return binding->state() == State::Away; }, kReconnectMs + kWaitMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes().isEmpty(); }, kWaitMs));
        EXPECT_EQ(boxes(), QStringList{uiString(2019)});
        EXPECT_FALSE(project->isChecked());
        // Still listed all along; now it answers again.
        EXPECT_NE(rowOf(panel, Udn(2)), nullptr);
        for (const char *action : kActions)
            ASSERT_TRUE(script(sim, "clear", action));
        // Asserted: a click on Project now would open the panel, whose loop
        // the test would wait in.
        ASSERT_TRUE(QTest::qWaitFor([&] { return binding->state() == State::Bound; }, kWaitMs))
            << "the projector answers again but is not bound again";
        const double clicked = Now();
        QTest::mouseClick(project, Qt::LeftButton);
        EXPECT_TRUE(sharing(Content::Web));
        EXPECT_TRUE(QTest::qWaitFor([&] { return received(sim, "Play", clicked) > 0; }, 5000))
            << "no Play within 5 s of the click";
        EXPECT_EQ(panelAsked->count(), 0);
        EXPECT_EQ(boxes().size(), 1);
        if (web->isSharing())
            QTest::mouseClick(project, Qt::LeftButton);
    }
    sim.Stop();
}

} // namespace
