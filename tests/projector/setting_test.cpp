// The projector panel and its picker driven through their widgets and slots,
// with projector rows made by the test and the facade's answers emitted by
// the test: forms, fonts and skins, the projector list, the participant's
// display and position, presenter mode, the moderator role's participant
// list, picks and its end, the file server's box. Commands to a real projector are covered by the
// LAN suites.
#include "appglobals.h"
#include "appmodule.h"
#include "deviceitem.h"
#include "dmcagentimpl.h"
#include "dmrdevicemanager.h"
#include "dmrplayercontroller.h"
#include "participant.h"
#include "setting.h"
#include "uistringtable.h"
#include "utilities.h"

#include "fakestack.h"
#include "netns.h"
#include "shelltestenv.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{

// As a namespace-scope initializer this call runs before main, so it comes ahead of any fixture
// that builds the agent and could open a socket.
const bool kPrivateNetwork = velto::test::EnterPrivateNetwork();

// A renderer record as the agent's copies look, owned by the test.
struct Renderer {
    // The record's pointers aim into the two byte arrays, so a Renderer has to stay alive and
    // unchanged for as long as a device or a signal carries its record.
    explicit Renderer(const char *udn, const char *name) : udnText(udn), nameText(name)
    {
        record.szUDN = udnText.data();
        record.szFriendlyName = nameText.data();
    }
    QByteArray udnText, nameText;
    // Value-initialized before the constructor body sets two of its fields, so the rest do not
    // hold leftover stack contents.
    YRGUPNP_MediaRenderDesc record{};
};

// Gives a test an AppModule, a device manager and, through makePanel(), the panel. The tests work
// from two ends: they click the panel's widgets or call its slots, and they emit signals on the
// DMRPlayerController singleton as if a projector had answered. The singleton and a few globals
// outlive a single test, so SetUp and TearDown put them back.
class SettingTest : public ::testing::Test
{
protected:
    // The application object comes first because widgets need it. LANGUAGE is set before the
    // string table is loaded, so it is in place during the load. Expected texts are then read with
    // uiString from the same table.
    static void SetUpTestSuite()
    {
        shelltest::app();
        qputenv("LANGUAGE", "en_US");
        loadStringTable(QStringLiteral("AppRes.xml"), shelltest::programFolder());
    }
    static void TearDownTestSuite() { releaseStringTable(); }

    void SetUp() override
    {
        // Settings left by an earlier test would change what the panel opens with, so the folder
        // goes before the module reads it.
        QDir(appDataFolder()).removeRecursively();
        module = std::make_unique<AppModule>();
        ASSERT_TRUE(module->init());
        module->setDmcName(QStringLiteral("Presenter"));
        // The facade is reached through instance() and keeps state of its own, so it is set to
        // one-way display (0) at position 0. The step tables below count on that start.
        DMRPlayerController::instance()->onSetDisplayMode(0, true);
        DMRPlayerController::instance()->onSetScreenIndex(0, true);
        manager = std::make_unique<CDMRDeviceManager>();
    }
    void TearDown() override
    {
        // A projector left bound by a test is released while the module and its agent still exist.
        DMRPlayerController *facade = DMRPlayerController::instance();
        if (facade->boundRenderer())
            facade->unbindRenderer(facade->boundRenderer(), false);
        // Users go before what they use: the panel holds rows for the devices, the devices were
        // built with the manager's pointer, and the module goes last.
        panel.reset();
        devices.clear();
        manager.reset();
        module.reset();
        // These are globals shared by the whole process; a value left over would change the fonts,
        // the switch images or the open state seen by the next test.
        ScreenDpi = 96;
        UiLanguage = 0;
        SettingDialogOpen = false;
    }

    // The fixture keeps ownership and the returned pointer is valid until the next call or
    // panel.reset(). Assigning builds the new panel before the old one is deleted, so loops that
    // want just one alive reset it first.
    Setting *makePanel()
    {
        panel = std::make_unique<Setting>();
        return panel.get();
    }
    // Needs makePanel() first, because the device is handed straight to the panel's slot. The
    // device keeps a pointer to the renderer's record, and that address is what the panel's
    // signals are compared with later.
    CDMRDevice *addDevice(Renderer &renderer)
    {
        devices.push_back(std::make_unique<CDMRDevice>(manager.get(), QString::fromUtf8(renderer.nameText),
                                                       QString::fromUtf8(renderer.udnText), QString(),
                                                       &renderer.record));
        panel->onDeviceAdded(devices.back().get());
        return devices.back().get();
    }
    // Returned without a copy, which QSettings as a QObject would not allow. QSettings objects on
    // one file within a process share their values, so a read here sees what the module has just
    // set.
    QSettings ini() const { return QSettings(module->settingsPath(), QSettings::IniFormat); }
    // Answers the next message box with its one button; its text lands in *text.
    static void answerNextBox(QString *text)
    {
        // Must be called before the action that opens the box, since that action blocks in the
        // box's own event loop. The zero timer fires inside that loop. The string behind text has
        // to live until then, and a failed ASSERT leaves just the lambda, not the test.
        QTimer::singleShot(0, [text] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            *text = box->text();
            box->buttons().first()->click();
        });
    }
    // The dynamic property that tells a box's state: in the checks below "1" is a box with
    // somebody in it and "0" an empty one.
    static QString value(QWidget *w) { return w->property("value").toString(); }

    // Records what a bound projector is sent, for the tests that bind one.
    fakestack::FakeStack stack;
    // Declared after the fake stack, so the stack outlives the module whose agent may have been
    // pointed at it.
    std::unique_ptr<AppModule> module;
    std::unique_ptr<CDMRDeviceManager> manager;
    std::vector<std::unique_ptr<CDMRDevice>> devices;
    std::unique_ptr<Setting> panel;
};

TEST_F(SettingTest, FormHasItsNamesSizesAndTexts)
{
    Setting *p = makePanel();
    EXPECT_EQ(p->objectName(), QStringLiteral("SettingClass"));
    // Equal minimum and maximum make the size fixed.
    EXPECT_EQ(p->minimumSize(), QSize(418, 675));
    EXPECT_EQ(p->maximumSize(), QSize(418, 675));
    EXPECT_TRUE(p->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(p->testAttribute(Qt::WA_TranslucentBackground));
    // The single box covers exactly the square of the four small ones: 15 + 115 = 130 starts the
    // second column, 120 + 115 = 235 the second row, and 2 * 115 = 230 is its side.
    const struct {
        const char *name;
        QRect geometry;
    } rows[] = {
        {"listWidget", {0, 10, 398, 571}},  {"TBtnBox1", {15, 120, 115, 115}},
        {"TBtnBox2", {130, 120, 115, 115}}, {"TBtnBox3", {15, 235, 115, 115}},
        {"TBtnBox4", {130, 235, 115, 115}}, {"TBtnBoxSingle", {15, 120, 230, 230}},
        {"TBtn_One", {316, 220, 58, 58}},   {"TBtn_Four", {316, 290, 58, 58}},
        {"Btn_Clear", {314, 130, 64, 28}},  {"PBtn_ChangeUserName", {15, 60, 358, 47}},
        {"Group1", {0, 100, 398, 481}},     {"Label_Note_Presenter", {15, 420, 371, 51}},
    };
    // Widgets are looked up by object name, so renaming one in the form breaks this table. A
    // missing one ends the test, because its geometry is read through the pointer next.
    for (const auto &row : rows) {
        auto *w = p->findChild<QWidget *>(QLatin1String(row.name));
        ASSERT_NE(w, nullptr) << row.name;
        EXPECT_EQ(w->geometry(), row.geometry) << row.name;
    }
    EXPECT_EQ(p->Btn_Tab0->minimumSize(), QSize(199, 47));
    EXPECT_EQ(p->Btn_Switch->maximumSize(), QSize(78, 42));
    EXPECT_EQ(p->Label_FakeTitle->text(), uiString(2012));
    EXPECT_EQ(p->PBtn_ChangeUserName->text(), QStringLiteral("  ") + uiString(3004));
    EXPECT_EQ(p->hintLabel->text(), uiString(3017));
    // Opens on the projector tab with the hint; the moderator switch and Clear wait.
    EXPECT_EQ(p->Stk_Main->currentIndex(), 0);
    // Page 1 of this stack is the hint and page 0 the projector list.
    EXPECT_EQ(p->stackedWidget->currentIndex(), 1);
    EXPECT_FALSE(p->Btn_Switch->isEnabled());
    EXPECT_FALSE(p->Btn_Clear->isEnabled());
    // Icon-only buttons are named for screen readers.
    for (QAbstractButton *b : std::initializer_list<QAbstractButton *>{
             p->TBtn_Close, p->TBtn_One, p->TBtn_Four, p->TBtnBox1, p->TBtnBoxSingle})
        EXPECT_FALSE(b->accessibleName().isEmpty()) << b->objectName().toStdString();
}

TEST_F(SettingTest, FontsShrinkAboveTheBaseDpi)
{
    // Sizes scale by 96 / dpi and the fraction is dropped: at 120 the tab's 16 gives 12.8 and so
    // 12, at 144 the list's 14 gives 9.33 and so 9, at 192 the title's 15 gives 7.5 and so 7.
    const struct {
        int dpi;
        int list;
        int tab;
        int title;
    } rows[] = {
        {96, 14, 16, 15},
        {120, 11, 12, 12},
        {144, 9, 10, 10},
        {192, 7, 8, 7},
    };
    for (const auto &row : rows) {
        // Set before the panel is built, and each row builds a new one, so no size is scaled
        // twice.
        ScreenDpi = row.dpi;
        Setting *p = makePanel();
        EXPECT_EQ(p->listWidget->font().pointSize(), row.list) << row.dpi;
        EXPECT_EQ(p->Btn_Tab0->font().pointSize(), row.tab) << row.dpi;
        EXPECT_EQ(p->Label_FakeTitle->font().pointSize(), row.title) << row.dpi;
        // Switches and boxes keep their sizes.
        EXPECT_EQ(p->Btn_Switch->font().pointSize(), 12) << row.dpi;
        EXPECT_EQ(p->TBtnBox1->font().pointSize(), 16) << row.dpi;
        panel.reset();
    }
}

TEST_F(SettingTest, SwitchesWearTheLanguageImages)
{
    // The language number selects the image file's prefix; the same image is expected on both
    // switches.
    const struct {
        int language;
        const char *image;
    } rows[] = {{1, "cn_switch_off.png"}, {2, "jp_switch_off.png"}};
    for (const auto &row : rows) {
        // Has to be in place before makePanel(), as the sheets are checked right after
        // construction.
        UiLanguage = row.language;
        Setting *p = makePanel();
        EXPECT_TRUE(p->Btn_Switch_PM->styleSheet().contains(QLatin1String(row.image)));
        // No disabled state in the language sheet: the disabled moderator
        // switch shows the language image of its state.
        EXPECT_FALSE(p->Btn_Switch->isEnabled());
        EXPECT_TRUE(p->Btn_Switch->styleSheet().contains(QLatin1String(row.image)));
        EXPECT_FALSE(p->Btn_Switch->styleSheet().contains(QLatin1String("disabled")));
        panel.reset();
    }
    UiLanguage = 0;
    // Language 0 puts no sheet on the switch itself, so whatever look it has comes from elsewhere.
    EXPECT_TRUE(makePanel()->Btn_Switch->styleSheet().isEmpty());
}

TEST_F(SettingTest, ProjectorListShowsTheHintWhenEmpty)
{
    Setting *p = makePanel();
    // Both spies are attached before the first device arrives, so their counts cover the whole
    // life of the list.
    QSignalSpy removed(p, &Setting::sigDMRRemoved);
    QSignalSpy selected(p, &Setting::sigDMRSelected);
    Renderer hall("udn-hall", "Hall"),
        long_("udn-long", "A projector with a very long name in the great lecture hall");
    CDMRDevice *first = addDevice(hall);
    // The first row is enough to turn the hint page into the list page.
    EXPECT_EQ(p->stackedWidget->currentIndex(), 0);
    CDMRDevice *second = addDevice(long_);
    ASSERT_EQ(p->listWidget->count(), 2);
    EXPECT_EQ(p->listWidget->item(0)->text(), QStringLiteral("Hall"));
    EXPECT_EQ(p->listWidget->item(0)->sizeHint(), QSize(50, 50));
    // A new row's name is cut to the list's width less 55 pixels. The expectation uses the list's
    // own font metrics, so it holds with whichever font the machine supplies.
    EXPECT_EQ(p->listWidget->item(1)->text(),
              elideText(p->listWidget->fontMetrics(), p->listWidget->width() - 55,
                        QString::fromUtf8(long_.nameText), nullptr));
    // U+2026 is the ellipsis. This check proves the name really was too long, so the comparison
    // above did not pass with an uncut text.
    EXPECT_TRUE(p->listWidget->item(1)->text().endsWith(QChar(0x2026)));

    // A click asks the facade to bind that row's record; again on a second click.
    for (int i = 0; i < 2; ++i)
        p->onClickListWidget(p->listWidget->model()->index(1, 0));
    // Two clicks on the same row give two requests: the panel does not filter out a row that is
    // already selected, so a user can ask for the binding again.
    ASSERT_EQ(selected.count(), 2);
    // The addresses are compared: the signal carries the very record the device was built with.
    EXPECT_EQ(selected.at(1).at(0).value<YRGUPNP_MediaRenderDesc *>(), &long_.record);

    // A name answer renames the row whole; short or foreign answers do nothing.
    p->onDmrNameRet({QStringLiteral("VRO_GET_DMR_NAME"), QStringLiteral("udn-long"),
                     QStringLiteral("Renamed projector with its name shown whole however long it is")});
    // Element 1 of the answer finds the row by its UDN and element 2 is the new name. Unlike the
    // name of a newly added row, it is not elided.
    EXPECT_EQ(p->listWidget->item(1)->text(),
              QStringLiteral("Renamed projector with its name shown whole however long it is"));
    p->onDmrNameRet({QStringLiteral("x"), QStringLiteral("udn-hall")});
    p->onDmrNameRet({QStringLiteral("x"), QStringLiteral("udn-none"), QStringLiteral("Other")});
    // The two-element answer is too short to hold a name although its UDN matches this row, and
    // the other one names a UDN that has no row.
    EXPECT_EQ(p->listWidget->item(0)->text(), QStringLiteral("Hall"));

    p->onDeviceRemoved(first);
    ASSERT_EQ(removed.count(), 1);
    // The removal signal is checked for the record too, so a listener can tell which projector
    // went.
    EXPECT_EQ(removed.at(0).at(0).value<YRGUPNP_MediaRenderDesc *>(), &hall.record);
    // One row is left, so the list page stays; only the last removal brings the hint back.
    EXPECT_EQ(p->stackedWidget->currentIndex(), 0);
    p->onDeviceRemoved(first); // no row any more: only the page check
    EXPECT_EQ(removed.count(), 1);
    p->onDeviceRemoved(second);
    EXPECT_EQ(p->listWidget->count(), 0);
    EXPECT_EQ(p->stackedWidget->currentIndex(), 1);
}

// Each step starts from the state the one before it left, so the order of the rows is part of the
// test. Mode 0 is one-way and 1 four-way display, and boxes 1 to 4 are positions 0 to 3.
TEST_F(SettingTest, ParticipantDisplayAndPositionAsATable)
{
    Setting *p = makePanel();
    QSignalSpy changed(p, &Setting::sigScreenChange);
    struct Step {
        const char *click;
        int mode, index, changes;
        const char *markedBox;
    };
    // For example, the first click on TBtnBox3 moves from position 0 to 2 and reports one change;
    // the second finds position 2 already set and reports none. Going one-way resets the position,
    // so the next four-way step starts at box 1.
    const Step steps[] = {
        {"TBtn_One", 0, 0, 0, "TBtnBoxSingle"}, // already one-way: nothing
        {"TBtn_Four", 1, 0, 1, "TBtnBox1"},     {"TBtnBox3", 1, 2, 1, "TBtnBox3"},
        {"TBtnBox3", 1, 2, 0, "TBtnBox3"}, // the current position: nothing
        {"TBtn_Four", 1, 2, 0, "TBtnBox3"},     {"TBtn_One", 0, 0, 1, "TBtnBoxSingle"},
        {"TBtn_Four", 1, 0, 1, "TBtnBox1"}, // the position went back to 0
        {"TBtnBox4", 1, 3, 1, "TBtnBox4"},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.click);
        // Cleared per step, so the count is that of this click alone.
        changed.clear();
        p->findChild<QAbstractButton *>(QLatin1String(step.click))->click();
        EXPECT_EQ(changed.count(), step.changes);
        if (step.changes) {
            EXPECT_TRUE(changed.at(0).at(0).toBool());
        }
        EXPECT_EQ(p->displayMode(), step.mode);
        EXPECT_EQ(p->screenIndex(), step.index);
        // The file has to agree with the panel after every step, including those that report no
        // change. A key that is absent reads as 0.
        EXPECT_EQ(ini().value(QStringLiteral("DisplayMode")).toInt(), step.mode);
        EXPECT_EQ(ini().value(QStringLiteral("ScreenIndex")).toInt(), step.index);
        auto *marked = p->findChild<QToolButton *>(QLatin1String(step.markedBox));
        EXPECT_EQ(value(marked), QStringLiteral("1"));
        EXPECT_EQ(marked->text(), QStringLiteral("Presenter"));
        // The hidden boxes of one-way display keep what they showed.
        for (QToolButton *box : {p->TBtnBox1, p->TBtnBox2, p->TBtnBox3, p->TBtnBox4})
            if (step.mode == 1 && box != marked) {
                // In four-way display just one box may carry this PC, so a move has to empty the
                // box it came from.
                EXPECT_EQ(value(box), QStringLiteral("0")) << box->objectName().toStdString();
            }
        // The panel is not shown here, so isVisible() would be false for every child. isHidden()
        // tells what the panel asked for, whether or not its window is on screen.
        EXPECT_EQ(p->TBtnBoxSingle->isHidden(), step.mode == 1);
        EXPECT_EQ(p->TBtnBox1->isHidden(), step.mode == 0);
        // Presenter mode cannot be chosen in four-way display.
        EXPECT_EQ(p->Btn_Switch_PM->isEnabled(), step.mode == 0);
    }
}

TEST_F(SettingTest, LongUserNameIsElidedInItsBox)
{
    // Set before the panel is built, so the panel finds the long name when it fills its boxes.
    module->setDmcName(QStringLiteral("A name far too wide for one quarter of the screen"));
    Setting *p = makePanel();
    // Four-way display puts the name into a quarter-size box, where it has less room than in the
    // single one.
    p->TBtn_Four->click();
    // The text has the box's content width less 20 pixels to fit in, measured with the box's own
    // font.
    EXPECT_EQ(p->TBtnBox1->text(),
              elideText(p->TBtnBox1->fontMetrics(), p->TBtnBox1->contentsRect().width() - 20,
                        module->dmcName(), nullptr));
    EXPECT_TRUE(p->TBtnBox1->text().endsWith(QChar(0x2026)));
}

TEST_F(SettingTest, ProjectorAnswersAboutTheDisplay)
{
    Setting *p = makePanel();
    DMRPlayerController *facade = DMRPlayerController::instance();
    // Leaves the panel at four-way display, position 2. That is not the default, so a reset and a
    // kept value can be told apart below.
    p->TBtn_Four->click();
    p->TBtnBox3->click();
    // Four-way from the projector keeps the stored position.
    emit facade->sigGetDisplayModeRet(1);
    // The emit reaches the panel through its own connection, and the result is there as soon as
    // the emit returns; no event loop runs in between.
    EXPECT_EQ(p->displayMode(), 1);
    EXPECT_EQ(p->screenIndex(), 2);
    // A new display mode of 1 changes nothing; 0 puts this PC on the whole screen.
    emit facade->sigDisplayChanged(1);
    EXPECT_EQ(p->displayMode(), 1);
    emit facade->sigDisplayChanged(0);
    // The value 0 acts like a click on TBtn_One: mode and position both go back to 0 in the panel
    // and in the file, and the presenter switch becomes usable again.
    EXPECT_EQ(p->displayMode(), 0);
    EXPECT_EQ(ini().value(QStringLiteral("DisplayMode")).toInt(), 0);
    EXPECT_EQ(ini().value(QStringLiteral("ScreenIndex")).toInt(), 0);
    EXPECT_EQ(p->TBtnBoxSingle->text(), QStringLiteral("Presenter"));
    EXPECT_TRUE(p->Btn_Switch_PM->isEnabled());
    // One-way from the projector: position 0.
    p->TBtn_Four->click();
    // Moves to position 1 first, so that the 0 expected afterwards can only come from the
    // projector's answer.
    p->TBtnBox2->click();
    emit facade->sigGetDisplayModeRet(0);
    EXPECT_EQ(p->screenIndex(), 0);
    EXPECT_EQ(ini().value(QStringLiteral("ScreenIndex")).toInt(), 0);
}

TEST_F(SettingTest, PresenterSwitchWritesTheSettingAndShowsTheProjectorsValue)
{
    // Stored before the panel is built, since the switch takes its first state from the setting.
    module->setPresenterMode(1);
    Setting *p = makePanel();
    EXPECT_TRUE(p->Btn_Switch_PM->isChecked());
    // Each click flips the switch and writes the new state: 1 becomes 0 and then 1 again.
    p->Btn_Switch_PM->click();
    EXPECT_EQ(module->presenterMode(), 0);
    p->Btn_Switch_PM->click();
    EXPECT_EQ(module->presenterMode(), 1);
    // The projector's value only shows.
    emit DMRPlayerController::instance()->sigPresenterChanged(0);
    // Changing the switch from code must not run the path that writes the setting. Otherwise a
    // projector's answer would overwrite the user's own choice, which is still 1 here.
    EXPECT_FALSE(p->Btn_Switch_PM->isChecked());
    EXPECT_EQ(module->presenterMode(), 1);
}

TEST_F(SettingTest, ModeratorSwitchWithoutAProjectorSaysSo)
{
    Setting *p = makePanel();
    p->show();
    QString text;
    // Armed before the click, because the click does not return until the box is closed.
    answerNextBox(&text);
    // click() on a disabled button does nothing, so the switch has to be enabled for the slot to
    // run at all.
    p->Btn_Switch->setEnabled(true); // the flow behind the switch, as it runs once usable
    p->Btn_Switch->click();
    EXPECT_EQ(text, uiString(3016));
    // The click had checked the switch; with no projector to ask, the panel takes that back and
    // the role stays as it was.
    EXPECT_FALSE(p->Btn_Switch->isChecked());
    EXPECT_EQ(p->role(), Setting::ParticipantRole);
}

TEST_F(SettingTest, EscapeClosesLikeTheCloseButton)
{
    Setting *p = makePanel();
    QSignalSpy closed(p, &Setting::sigPopDialogClose);
    // One panel serves both rounds, so the second also shows that a closed panel can be opened
    // again.
    for (const char *how : {"close button", "Escape"}) {
        SCOPED_TRACE(how);
        closed.clear();
        // Queued first because onShow() blocks until the panel is closed; the lambda runs inside
        // that wait.
        QTimer::singleShot(0, p, [p, how] {
            // Leaves the first tab on purpose, so that index 0 after closing proves the panel went
            // back to it.
            p->onTab1(true);
            if (QLatin1String(how) == QLatin1String("Escape"))
                QTest::keyClick(p, Qt::Key_Escape);
            else
                p->TBtn_Close->click();
        });
        p->onShow();
        // The flag has to be down once onShow() returns, whichever way the panel was closed.
        EXPECT_FALSE(SettingDialogOpen);
        ASSERT_EQ(closed.count(), 1);
        EXPECT_FALSE(closed.at(0).at(0).toBool());
        EXPECT_EQ(p->Stk_Main->currentIndex(), 0);
        EXPECT_FALSE(p->isVisible());
        // The name poll goes on while the panel is hidden.
        EXPECT_TRUE(p->namePollRunning());
    }
    // Closing the window leaves the poll alone; this call is what ends it.
    p->onHide();
    EXPECT_FALSE(p->namePollRunning());
}

TEST_F(SettingTest, TheFileServerBoxIsShownOnceWhileItIsOpen)
{
    // The facade says it at every binding: three row clicks, or a drop and
    // a return, while the user has not closed the first box yet.
    Setting *p = makePanel();
    DMRPlayerController *facade = DMRPlayerController::instance();
    // Counts visible boxes and not mere children, since a closed box may still be a child of the
    // panel for a while.
    const auto boxes = [p] {
        int open = 0;
        for (QMessageBox *box : p->findChildren<QMessageBox *>(QStringLiteral("fileServerBox")))
            open += box->isVisible() ? 1 : 0;
        return open;
    };
    for (int i = 0; i < 3; ++i)
        emit facade->sigFileServerFailed();
    // The emits return while the box is open, so the box does not block the caller, and the second
    // and third find it already there.
    EXPECT_EQ(boxes(), 1);
    // Once closed, the next binding says it again.
    QMessageBox *box = p->findChild<QMessageBox *>(QStringLiteral("fileServerBox"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), uiString(3030));
    box->buttons().first()->click();
    // Waits until no box is visible before the next emit, which would otherwise be taken for a
    // repeat.
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes() == 0; }, 5000));
    emit facade->sigFileServerFailed();
    emit facade->sigFileServerFailed();
    // The second emit of this pair adds nothing either: the rule holds for each newly opened box,
    // not just the first.
    EXPECT_EQ(boxes(), 1);
}

TEST_F(SettingTest, ParticipantListIsReadOnlyInTheModeratorRole)
{
    Setting *p = makePanel();
    // The entry itself is well formed and would make a row in the moderator role, so it is the
    // role that keeps it out.
    p->onGetDMCListRet({QStringLiteral("VRO_GET_DMC_LIST"), QStringLiteral("id1,Ann,0")});
    EXPECT_TRUE(p->participantRows().isEmpty());
    EXPECT_EQ(value(p->TBtnBoxSingle), QStringLiteral("1")); // still this PC's own box
}

TEST_F(SettingTest, GrantTurnsThePanelToTheModerator)
{
    Setting *p = makePanel();
    // The display mode is set before the role is taken, and the role must leave it as it is.
    p->onDisplayModeChange(1);
    // Called directly, so the test needs neither a password dialog nor a projector's answer.
    p->takeModeratorRole();
    EXPECT_EQ(p->role(), Setting::ModeratorRole);
    EXPECT_FALSE(p->Btn_Switch_PM->isEnabled());
    EXPECT_TRUE(p->Btn_Clear->isEnabled());
    EXPECT_EQ(p->label_Display->text(), uiString(3014));
    EXPECT_EQ(p->displayMode(), 1);
    // In the moderator role the boxes show participants from the list answer. Until one arrives
    // they are empty, this PC's own name included.
    for (QToolButton *box : {p->TBtnBox1, p->TBtnBox2, p->TBtnBox3, p->TBtnBox4})
        EXPECT_EQ(value(box), QStringLiteral("0"));
    // Kept by the facade, not stored.
    EXPECT_EQ(DMRPlayerController::instance()->onGetDisplayMode(), 1);
    // The display chosen for moderating is not written to the file, so the participant's own
    // stored choice survives it.
    EXPECT_EQ(ini().value(QStringLiteral("DisplayMode")).toInt(), 0);
}

TEST_F(SettingTest, ParticipantListAnswerBuildsRowsAndBoxes)
{
    Setting *p = makePanel();
    // Four-way display first, so that positions 0 to 3 each have a box for the answer to fill.
    p->onDisplayModeChange(1);
    p->takeModeratorRole();
    QSignalSpy offered(p, &Setting::sigDmcAdded);
    emit DMRPlayerController::instance()->sigGetDMCListRet(
        {QStringLiteral("id0,Never,1"), // element 0 is not read
         QStringLiteral("id7,Ann!@!Lee,2"), QStringLiteral("two,fields"), QStringLiteral("f,o,u,r"),
         QStringLiteral("idB,Bob,abc"), // no number: position 0
         QStringLiteral("idO,Outside,7"), QStringLiteral("idN,Nowhere,-1"), QStringLiteral("no comma")});
    // An entry needs exactly three fields: id, name and position. Element 0 and the entries with
    // one, two or four fields drop out, which leaves id7, idB, idO and idN. Positions 7 and -1 lie
    // outside the four boxes but still give rows, so such participants can be picked.
    EXPECT_EQ(offered.count(), 4);
    EXPECT_EQ(p->participantRows().size(), 4);
    // The sequence !@! in a name is turned back into a semicolon, and position 2 is the third box.
    EXPECT_EQ(p->TBtnBox3->text(), QStringLiteral("Ann;Lee"));
    EXPECT_EQ(value(p->TBtnBox3), QStringLiteral("1"));
    // The text abc does not convert to a number and counts as 0, so Bob lands in the first box.
    EXPECT_EQ(p->TBtnBox1->text(), QStringLiteral("Bob"));
    EXPECT_EQ(value(p->TBtnBox2), QStringLiteral("0"));
    EXPECT_EQ(p->TBtnBox2->text(), QString());
    EXPECT_EQ(value(p->TBtnBox4), QStringLiteral("0"));

    // A second answer replaces the rows and the boxes.
    emit DMRPlayerController::instance()->sigGetDMCListRet({QString(), QStringLiteral("idC,Cy,3")});
    // Rows are rebuilt and not merged: the four earlier ones are gone, so a row pointer must not
    // be kept across an answer.
    ASSERT_EQ(p->participantRows().size(), 1);
    EXPECT_EQ(value(p->TBtnBox3), QStringLiteral("0"));
    EXPECT_EQ(p->TBtnBox4->text(), QStringLiteral("Cy"));

    // In one-way display only position 0 shows, on the whole screen.
    p->onDisplayModeChange(0);
    emit DMRPlayerController::instance()->sigGetDMCListRet(
        {QString(), QStringLiteral("a,Ann,1"), QStringLiteral("b,Bea,0")});
    // Ann holds position 1, which has no box in this display, so Bea at 0 is shown although she
    // comes second in the list.
    EXPECT_EQ(p->TBtnBoxSingle->text(), QStringLiteral("Bea"));

    // Clear empties every box and keeps the rows.
    p->onBtnClear();
    EXPECT_EQ(value(p->TBtnBoxSingle), QStringLiteral("0"));
    EXPECT_EQ(p->TBtnBoxSingle->text(), QString());
    // Clearing touches the boxes alone; the participants are still connected and can be picked
    // again.
    EXPECT_EQ(p->participantRows().size(), 2);
}

TEST_F(SettingTest, PickMovesTheParticipantInFourWayDisplay)
{
    // A bound projector whose commands are recorded.
    module->dmcAgent()->useComponentForTesting(stack.component());
    Renderer hall("udn-hall", "Hall");
    // The first interval is ten minutes, far longer than the test, so its timer adds no command to
    // the exact lists compared below.
    DMRPlayerController::instance()->setIntervals(600000, 600); // no presence notice in between
    DMRPlayerController::instance()->bindRenderer(&hall.record);
    // Reduces the recorded calls to the text of the XVroCommand ones, in the order they were made.
    auto commands = [this] {
        std::vector<std::string> out;
        for (const fakestack::Call &c : stack.of("XVroCommand"))
            out.push_back(c.text);
        return out;
    };
    auto listAsked = [&] {
        const auto all = commands();
        return std::count(all.begin(), all.end(), std::string("VRO_GET_DMC_LIST"));
    };
    Setting *p = makePanel();
    p->onDisplayModeChange(1);
    p->takeModeratorRole();
    // The request goes out some time after the grant. Waiting for it here keeps it from arriving
    // after the records are cleared and being mistaken for a pick's.
    ASSERT_TRUE(QTest::qWaitFor([&] { return listAsked() == 1; }, 5000)) << "the grant's list request";
    emit DMRPlayerController::instance()->sigGetDMCListRet(
        {QString(), QStringLiteral("a,Ann,1"), QStringLiteral("b,Bea,3")});
    // Searches the rows afresh on each call, because a list answer replaces them. The id is
    // compared exactly, so it has to be given as the answer spelled it.
    auto rowOf = [p](const char *id) {
        for (CDmcDeviceItem *row : p->participantRows())
            if (row->dmcId() == QLatin1String(id))
                return row;
        return static_cast<CDmcDeviceItem *>(nullptr);
    };
    // Picking the place it holds does nothing at all: no command, and no
    // list request when a pick's would have gone out.
    stack.calls.clear();
    // The arguments are id, name, new position and old position; here both positions are 1.
    p->onSetScreenIndex(QStringLiteral("a"), QStringLiteral("Ann"), 1, 1);
    EXPECT_EQ(p->TBtnBox2->text(), QStringLiteral("Ann"));
    // A real pick is followed by a list request after PickToListMs, so the wait runs 300 ms past
    // it before the silence counts.
    QTest::qWait(Setting::PickToListMs + 300);
    EXPECT_EQ(commands(), std::vector<std::string>());
    // Bea from bottom-right to top-right: Ann there loses her place, matched case-insensitively.
    p->onSetScreenIndex(QStringLiteral("B"), QStringLiteral("Bea"), 1, 3);
    const std::string me = DMRPlayerController::instance()->onGetDMCUuid().toStdString();
    // The command goes out at once and carries the id as the pick gave it, B, although the row is
    // stored as b. The later list request is not due yet, so there is exactly one entry.
    EXPECT_EQ(commands(), std::vector<std::string>{"VRO_SET_SCREEN_INDEX;" + me + ";B;1"});
    EXPECT_EQ(p->TBtnBox2->text(), QStringLiteral("Bea"));
    // Position 3, where Bea came from, is the fourth box and has to be emptied, or she would show
    // in two places.
    EXPECT_EQ(value(p->TBtnBox4), QStringLiteral("0"));
    EXPECT_EQ(rowOf("b")->position(), 1);
    EXPECT_EQ(rowOf("a")->position(), 1); // keeps it until the list answer rebuilds the rows
}

// Role 2 is the moderator and 1 the participant. Until the projector has named this PC as
// moderator, a NULL or foreign answer and a loss leave the role alone. After that confirmation, a
// foreign id or a lost projector ends the role with a message, while switching it off ends it
// silently.
TEST_F(SettingTest, ModeratorRoleStateTable)
{
    struct Step {
        const char *event;
        int role;
        bool confirmed;
        bool lostSignal;
    };
    // The state runs on from row to row. The foreign id in the third row comes before any
    // confirmation and is ignored; the same id in the sixth follows one and ends the role. The
    // third row from the end confirms again, so that switching off is tried on a confirmed
    // moderator.
    const Step steps[] = {
        {"notify NULL", 2, false, false}, {"lost", 2, false, false},      {"notify other", 2, false, false},
        {"notify own", 2, true, false},   {"notify own", 2, true, false}, {"notify other", 1, false, true},
        {"notify own", 1, false, false}, // a participant ignores the answers
        {"grant", 2, false, false},       {"notify own", 2, true, false}, {"lost", 1, false, true},
        {"grant", 2, false, false},       {"notify own", 2, true, false}, {"switch off", 1, false, false},
        {"lost", 1, false, false},
    };
    Setting *p = makePanel();
    p->show();
    QSignalSpy lost(p, &Setting::sigLostModeRator);
    const QString own = DMRPlayerController::instance()->onGetDMCUuid();
    // An empty id would make the own answer meaningless, so the test stops here in that case.
    ASSERT_FALSE(own.isEmpty());
    p->takeModeratorRole();
    for (const Step &step : steps) {
        SCOPED_TRACE(step.event);
        lost.clear();
        QString text;
        // Armed just for the steps that open a box; in the others the helper would find no modal
        // window and fail.
        if (step.lostSignal)
            answerNextBox(&text);
        const QLatin1String e(step.event);
        if (e == QLatin1String("notify NULL"))
            emit DMRPlayerController::instance()->sigNotifyRet(QStringLiteral("NULL"));
        else if (e == QLatin1String("notify other"))
            emit DMRPlayerController::instance()->sigNotifyRet(QStringLiteral("another-pc"));
        else if (e == QLatin1String("notify own"))
            emit DMRPlayerController::instance()->sigNotifyRet(own);
        else if (e == QLatin1String("lost"))
            emit DMRPlayerController::instance()->sigCurDMRLost(true);
        else if (e == QLatin1String("grant"))
            p->takeModeratorRole();
        else if (e == QLatin1String("switch off"))
            p->onBtnSwitch(false);
        // For the steps with a message the emit has returned only after the box was answered, so
        // role, signal and switch are all settled here.
        EXPECT_EQ(p->role(), step.role);
        EXPECT_EQ(p->moderatorConfirmed(), step.confirmed);
        EXPECT_EQ(lost.count(), step.lostSignal ? 1 : 0);
        if (step.lostSignal) {
            EXPECT_EQ(text, uiString(3021));
            // Losing the role has to take the controls back with it, or the switch would still
            // claim a role that is gone.
            EXPECT_FALSE(p->Btn_Switch->isChecked());
            EXPECT_FALSE(p->Btn_Clear->isEnabled());
        }
    }
}

TEST_F(SettingTest, PickerReportsThePickAndGivesTheRowsBack)
{
    Setting *p = makePanel();
    p->onDisplayModeChange(1);
    p->takeModeratorRole();
    // Ann holds position 1 and Bea has none, which the answer gives as -1.
    emit DMRPlayerController::instance()->sigGetDMCListRet(
        {QString(), QStringLiteral("a,Ann,1"), QStringLiteral("b,Bea,-1")});
    // The picker opens 500 ms after its list request; the test clicks Bea in it.
    QTimer *clicker = new QTimer(p);
    QObject::connect(clicker, &QTimer::timeout, p, [&] {
        auto *picker = qobject_cast<CParticipant *>(QApplication::activeModalWidget());
        // The timer polls every 20 ms; until the picker is the active modal window there is
        // nothing to click yet.
        if (!picker)
            return;
        // Stopped before the pick, so that a further tick cannot pick a second time.
        clicker->stop();
        EXPECT_EQ(picker->Label_Title->text(), uiString(2018));
        ASSERT_EQ(picker->listWidget->count(), 2);
        EXPECT_EQ(picker->listWidget->item(1)->sizeHint(), QSize(65, 65));
        EXPECT_EQ(picker->listWidget->item(1)->text(), QStringLiteral("   Bea"));
        // Emitting the list's signal picks the row without depending on where it is drawn.
        emit picker->listWidget->itemClicked(picker->listWidget->item(1));
    });
    clicker->start(20);
    p->TBtnBox3->click();
    // TBtnBox3 is position 2. The wait is needed because the picker opens with a delay and the box
    // changes only after the pick.
    EXPECT_TRUE(QTest::qWaitFor([p] { return p->TBtnBox3->text() == QStringLiteral("Bea"); }, 5000));
    // The rows survived the picker and Bea carries her new place.
    ASSERT_EQ(p->participantRows().size(), 2);
    // The picker borrows the row items for its own list and has to hand them back; a list that
    // kept them would delete them along with itself.
    for (CDmcDeviceItem *row : p->participantRows())
        EXPECT_EQ(row->position(), row->dmcId() == QLatin1String("b") ? 2 : 1);
    // The lambda refers to locals of this test, so the picker's loop has to be over before they
    // go.
    EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, 2000));
}

TEST_F(SettingTest, PickerAlone)
{
    // The rows live on the stack and outlive both pickers in the inner scope, so a picker that
    // deleted its items would crash here.
    CDmcDeviceItem ann(QStringLiteral("a"), QStringLiteral("Ann"), 1);
    CDmcDeviceItem bea(QStringLiteral("b"), QStringLiteral("Bea"), -1);
    {
        // The second argument is the place being picked for: 2 here, and 1 for the other picker
        // below.
        CParticipant picker(1, 2);
        EXPECT_EQ(picker.minimumSize(), QSize(433, 642));
        EXPECT_EQ(picker.maximumSize(), QSize(433, 642));
        QSignalSpy picked(&picker, &CParticipant::sigSetScreenIndex);
        picker.onDmcAdded(&ann);
        picker.onDmcAdded(&bea);
        picker.show();
        // Closing emits nothing.
        picker.Btn_Close->click();
        // The rows are listed but none was clicked, so closing ends as Rejected and leaves their
        // positions as they are.
        EXPECT_EQ(picker.result(), QDialog::Rejected);
        EXPECT_EQ(picked.count(), 0);
        // Ann already on the picked place is still reported, with equal positions.
        CParticipant again(0, 1);
        QSignalSpy pickedAgain(&again, &CParticipant::sigSetScreenIndex);
        // Called directly with a row that is in the other picker's list; the slot needs the item
        // alone. The signal carries id, name, new position and old position.
        again.onItemClicked(&ann);
        ASSERT_EQ(pickedAgain.count(), 1);
        EXPECT_EQ(pickedAgain.at(0), (QList<QVariant>{QStringLiteral("a"), QStringLiteral("Ann"), 1, 1}));
        EXPECT_EQ(again.result(), QDialog::Accepted);
        // The picker of position 2 moves Bea there.
        picker.onItemClicked(&bea);
        // The old position of -1 is reported as it was before the pick, so the receiver can tell
        // that there is no box to empty.
        EXPECT_EQ(picked.at(0), (QList<QVariant>{QStringLiteral("b"), QStringLiteral("Bea"), 2, -1}));
        // The picker writes the new place into the row itself, after it has taken the old one for
        // the signal.
        EXPECT_EQ(bea.position(), 2);
    }
    // The pickers are gone; the rows are intact and out of their lists.
    EXPECT_EQ(ann.listWidget(), nullptr);
    EXPECT_EQ(bea.text(), QStringLiteral("   Bea"));
}

} // namespace
