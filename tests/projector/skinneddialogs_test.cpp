// The projector's skinned dialogs driven through their widgets: the name and
// password fields' limits, the moderator password's wait for its verdict,
// the projector password kept sealed in the settings, the password dialogs'
// tab order, confirmation answers and high-DPI fonts.
#include "appglobals.h"
#include "appmodule.h"
#include "clineeditst.h"
#include "dmrplayercontroller.h"
#include "inputdialog.h"
#include "logindialog.h"
#include "messagedialog.h"
#include "passworddialog.h"
#include "uistringtable.h"

#include "netns.h"
#include "shelltestenv.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QKeyEvent>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>

namespace
{

// The hub builds the agent; nothing here may reach a real network.
const bool kPrivateNetwork = velto::test::EnterPrivateNetwork();

// Builds a module per test and nothing else. The dialogs are locals of the tests, so they are
// destroyed before TearDown removes the module they read from and write to.
class SkinnedDialogTest : public ::testing::Test
{
protected:
    // The dialogs take their texts from the table while they are built, so it is loaded once
    // before any test and released after the last.
    static void SetUpTestSuite()
    {
        shelltest::app();
        qputenv("LANGUAGE", "en_US");
        loadStringTable(QStringLiteral("AppRes.xml"), shelltest::programFolder());
    }
    static void TearDownTestSuite() { releaseStringTable(); }

    // The settings folder is not emptied here, so a test that depends on a stored name or password
    // stores it first.
    void SetUp() override
    {
        module = std::make_unique<AppModule>();
        ASSERT_TRUE(module->init());
    }
    void TearDown() override
    {
        module.reset();
        // A global that the font test changes; the other tests expect sizes for 96.
        ScreenDpi = 96;
    }

    // Answers the next information box with OK and hands back its text.
    static void answerNextBox(QString *text)
    {
        // Arm it before the call that opens the box: that call blocks, and the timer fires inside
        // the box's loop. Beyond the text it checks the title and that there is a single button
        // with the expected label.
        QTimer::singleShot(0, [text] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            *text = box->text();
            EXPECT_EQ(box->windowTitle(), uiString(3001));
            ASSERT_EQ(box->buttons().size(), 1);
            EXPECT_EQ(box->buttons().first()->text(), uiString(2016));
            box->buttons().first()->click();
        });
    }

    std::unique_ptr<AppModule> module;
};

TEST_F(SkinnedDialogTest, NameFieldTakesTwentyPrintableAsciiCharacters)
{
    module->setDmcName(QStringLiteral("Presenter"));
    InputDialog dialog(nullptr, InputDialog::UserNameMode);
    dialog.show();
    // The mode given to the constructor selects the page; one dialog class serves the name and the
    // moderator password.
    EXPECT_EQ(dialog.stackedWidget->currentWidget(), dialog.name);
    EXPECT_EQ(dialog.Label_FakeTitle->text(), uiString(3004));
    EXPECT_EQ(dialog.Edit_Name->text(), QStringLiteral("Presenter"));
    EXPECT_EQ(dialog.PBtn_OK->text(), uiString(2016));
    EXPECT_EQ(dialog.PBtn_Cancel->text(), uiString(2017));

    // The field takes characters from space to tilde, 20 at most: of the 26 letters a to t stay.
    // Others are dropped one by one without ending the input, so the last row loses two characters
    // and keeps its trailing space.
    const struct {
        const char *typed;
        const char *kept;
    } rows[] = {
        {"abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrst"},
        {" ~\\[]{}", " ~\\[]{}"},
        {"caf\xc3\xa9", "caf"},
        {"na\xc3\xafve \xe6\x97\xa5", "nave "},
    };
    for (const auto &row : rows) {
        dialog.Edit_Name->clear();
        dialog.Edit_Name->setFocus();
        // Typed key by key, as a keyboard would, so the validator has its say.
        for (const QChar ch : QString::fromUtf8(row.typed)) {
            // The key code is 0 and only the text is set, so any character can be sent, including
            // those without a key of their own. setText() would put the text in as a whole and
            // bypass the check of each character.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(dialog.Edit_Name, &press);
        }
        EXPECT_EQ(dialog.Edit_Name->text(), QString::fromUtf8(row.kept)) << row.typed;
    }
}

TEST_F(SkinnedDialogTest, EmptyNameStaysOpenAndANewNameReachesTheFacade)
{
    module->setDmcName(QStringLiteral("Presenter"));
    InputDialog dialog(nullptr, InputDialog::UserNameMode);
    dialog.show();
    dialog.Edit_Name->clear();
    dialog.PBtn_OK->click();
    EXPECT_TRUE(dialog.isVisible());
    // Rejected is also the value a dialog has before it is answered, so it is the visibility above
    // that shows the empty name was refused.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);

    dialog.Edit_Name->setText(QStringLiteral("Lecturer"));
    dialog.PBtn_OK->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // A new name has to reach both places: the stored setting and the facade.
    EXPECT_EQ(module->dmcName(), QStringLiteral("Lecturer"));
    EXPECT_EQ(DMRPlayerController::instance()->dmcName(), QStringLiteral("Lecturer"));
}

TEST_F(SkinnedDialogTest, UnchangedNameIsNotHandedOn)
{
    // The facade's name and the stored one differ, so a call would show.
    DMRPlayerController::instance()->onChanageDmcName(QStringLiteral("Facade"));
    // Set after the facade's name, so the dialog opens with Stored. OK without an edit then counts
    // as unchanged.
    module->setDmcName(QStringLiteral("Stored"));
    InputDialog dialog(nullptr, InputDialog::UserNameMode);
    dialog.show();
    dialog.PBtn_OK->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Had the dialog passed its name on, the facade would now say Stored.
    EXPECT_EQ(DMRPlayerController::instance()->dmcName(), QStringLiteral("Facade"));
    EXPECT_EQ(module->dmcName(), QStringLiteral("Stored"));
}

TEST_F(SkinnedDialogTest, PasswordFieldsShowBulletsAndTakeThirtyTwoCharacters)
{
    InputDialog moderator(nullptr, InputDialog::ModeratorPasswordMode);
    PasswordDialog projector(nullptr, PasswordDialog::ProjectorPasswordMode);
    // The casts give both dialogs one type for the list; the widgets are found by object name,
    // which the two classes share.
    for (QDialog *dialog : {static_cast<QDialog *>(&moderator), static_cast<QDialog *>(&projector)}) {
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("Edit_PassWord"));
        ASSERT_NE(edit, nullptr);
        dialog->show();
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
        EXPECT_EQ(edit->placeholderText(), uiString(3011));
        // Forty characters are typed and the last eight are refused, so a long password is cut at
        // 32 and not rejected as a whole.
        QTest::keyClicks(edit, QString(40, QLatin1Char('x')));
        EXPECT_EQ(edit->text().size(), 32);
        EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("Label_FakeTitle"))->text(), uiString(3005));
    }
}

// OK does not close this dialog: it sends the password, locks the inputs and starts a timer. Then
// onSetModeRatorRet() or the time-out decides whether the user gets another try or the dialog
// closes.
TEST_F(SkinnedDialogTest, ModeratorPasswordWaitsForTheVerdict)
{
    InputDialog dialog(nullptr, InputDialog::ModeratorPasswordMode);
    QSignalSpy sent(&dialog, &InputDialog::sigSendPassWord);
    QSignalSpy mode(&dialog, &InputDialog::sigDisplayModeChange);
    dialog.show();
    auto *timer = dialog.findChild<QTimer *>();
    ASSERT_NE(timer, nullptr);

    // Sends one password and checks the waiting state. Only the close button stays usable, so the
    // user can still leave while no answer comes.
    auto submit = [&](const QString &password) {
        dialog.Edit_PassWord->setText(password);
        dialog.PBtn_OK->click();
        EXPECT_FALSE(dialog.PBtn_OK->isEnabled());
        EXPECT_FALSE(dialog.PBtn_Cancel->isEnabled());
        EXPECT_FALSE(dialog.Edit_PassWord->isEnabled());
        EXPECT_TRUE(dialog.Btn_Close->isEnabled());
        EXPECT_TRUE(timer->isActive());
        EXPECT_EQ(timer->interval(), InputDialog::ReplyTimeoutMs);
        EXPECT_TRUE(dialog.isVisible());
    };
    // The state after a failed try: the password is gone and the inputs work again. It also
    // expects that no mode has been sent, so it can be used only before the allowed answer.
    auto expectRecovered = [&] {
        EXPECT_TRUE(dialog.Edit_PassWord->text().isEmpty());
        EXPECT_TRUE(dialog.PBtn_OK->isEnabled());
        EXPECT_TRUE(dialog.PBtn_Cancel->isEnabled());
        EXPECT_TRUE(dialog.Edit_PassWord->isEnabled());
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(mode.count(), 0);
    };

    // Refused: the message, then another try.
    submit(QStringLiteral("wrong"));
    ASSERT_EQ(sent.count(), 1);
    EXPECT_EQ(sent.at(0).at(0).toString(), QStringLiteral("wrong"));
    QString text;
    answerNextBox(&text);
    // The first argument is the verdict, 0 for refused, and the second the display mode. The call
    // returns after the message box has been answered.
    dialog.onSetModeRatorRet(0, 1);
    EXPECT_EQ(text, uiString(3006));
    // The timer has to stop with the verdict, or the time-out's message would follow the refusal.
    EXPECT_FALSE(timer->isActive());
    expectRecovered();

    // No answer: the time-out's message and the same recovery.
    submit(QString());
    // An empty password is sent like any other; the dialog leaves it to the receiver to refuse it.
    EXPECT_EQ(sent.at(1).at(0).toString(), QString());
    answerNextBox(&text);
    // Stops the clock and calls the time-out's slot directly, so the test need not wait the full
    // ReplyTimeoutMs.
    timer->stop();
    dialog.checkPassWordTimeout();
    EXPECT_EQ(text, uiString(3022));
    expectRecovered();

    // Allowed: the mode goes on and the dialog closes.
    submit(QStringLiteral("right"));
    // The mode is passed on just as it came with the verdict, and no message box appears on this
    // path.
    dialog.onSetModeRatorRet(1, 1);
    ASSERT_EQ(mode.count(), 1);
    EXPECT_EQ(mode.at(0).at(0).toInt(), 1);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(timer->isActive());
}

TEST_F(SkinnedDialogTest, ProjectorPasswordIsStoredEvenWhenEmpty)
{
    for (const QString &typed : {QStringLiteral("s3cret pass"), QString()}) {
        // A known value is stored first, so that reading back an empty password proves it was
        // written and not merely missing.
        module->setRemotePassword(QStringLiteral("before"));
        PasswordDialog dialog(nullptr, PasswordDialog::ProjectorPasswordMode);
        dialog.show();
        dialog.Edit_PassWord->setText(typed);
        dialog.PBtn_OK->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(module->remotePassword(), typed);
    }
    // Cancel keeps what was stored.
    PasswordDialog dialog(nullptr, PasswordDialog::ProjectorPasswordMode);
    dialog.show();
    dialog.Edit_PassWord->setText(QStringLiteral("ignored"));
    dialog.PBtn_Cancel->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // The loop's last round stored an empty password, so that is what a cancelled dialog has to
    // leave behind.
    EXPECT_EQ(module->remotePassword(), QString());
}

// What the user typed goes to "Velto.ini" sealed: the file never holds it
// in any readable form, and the hub reads it back whole.
TEST_F(SkinnedDialogTest, ProjectorPasswordIsSealedInTheSettingsFile)
{
    // The space, the semicolon and the hash have meaning in ini files, so this password also tests
    // that it comes back unchanged.
    const QString typed = QStringLiteral("Lamp#42 ;ceiling");
    PasswordDialog dialog(nullptr, PasswordDialog::ProjectorPasswordMode);
    dialog.show();
    dialog.Edit_PassWord->setFocus();
    QTest::keyClicks(dialog.Edit_PassWord, typed);
    dialog.PBtn_OK->click();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);

    EXPECT_TRUE(module->settingsPath().endsWith(QStringLiteral("/Velto.ini")));
    QFile ini(module->settingsPath());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray text = ini.readAll();
    // Makes sure the key is in the file at all; without it the searches below would succeed on a
    // file that holds nothing.
    EXPECT_TRUE(text.contains("RemotePassword=")) << text.toStdString();
    // Looks for two plain fragments as well as the whole password in Base64 and in hex, so a mere
    // re-encoding would fail too.
    for (const QByteArray &piece :
         {QByteArray("Lamp"), QByteArray("ceiling"), typed.toUtf8().toBase64(), typed.toUtf8().toHex()})
        EXPECT_FALSE(text.contains(piece)) << piece.toStdString();
    EXPECT_EQ(module->remotePassword(), typed);
}

// Both password dialogs keep the chain OK, Cancel, password; the buttons
// take no keyboard focus, so Tab always lands in the password field.
TEST_F(SkinnedDialogTest, PasswordDialogsTabOrder)
{
    InputDialog moderator(nullptr, InputDialog::ModeratorPasswordMode);
    PasswordDialog projector(nullptr, PasswordDialog::ProjectorPasswordMode);
    const struct {
        QDialog *dialog;
        QPushButton *ok, *cancel;
        QLineEdit *password;
    } rows[] = {
        {&moderator, moderator.PBtn_OK, moderator.PBtn_Cancel, moderator.Edit_PassWord},
        {&projector, projector.PBtn_OK, projector.PBtn_Cancel, projector.Edit_PassWord},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.dialog->metaObject()->className());
        // The focus chain is a ring that also runs through other widgets. The walk starts at OK,
        // collects just these three in the order met, and gives up after 100 steps if one is
        // missing.
        QList<QWidget *> chain;
        QWidget *w = row.ok;
        for (int step = 0; step < 100 && chain.size() < 3; ++step, w = w->nextInFocusChain())
            if (w == row.ok || w == row.cancel || w == row.password)
                chain << w;
        EXPECT_EQ(chain, (QList<QWidget *>{row.ok, row.cancel, row.password}));
        // Without keyboard focus the buttons are passed over, though they keep their places in the
        // chain.
        EXPECT_EQ(row.ok->focusPolicy(), Qt::NoFocus);
        EXPECT_EQ(row.cancel->focusPolicy(), Qt::NoFocus);

        row.dialog->show();
        // A widget gets the keyboard focus only in the active window, so the dialog is activated
        // before setFocus().
        QApplication::setActiveWindow(row.dialog);
        row.password->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), row.password);
        QTest::keyClick(row.password, Qt::Key_Tab);
        // Tab goes round the ring and finds no other widget that accepts it, so the focus ends
        // where it began; Backtab does the same in the other direction.
        EXPECT_EQ(QApplication::focusWidget(), row.password);
        QTest::keyClick(row.password, Qt::Key_Backtab);
        EXPECT_EQ(QApplication::focusWidget(), row.password);
        // Hidden before the next row, so that the two dialogs do not compete for the active
        // window.
        row.dialog->hide();
    }
}

TEST_F(SkinnedDialogTest, MessageDialogAnswersByButton)
{
    const struct {
        const char *button;
        int result;
    } rows[] = {
        {"PBtn_OK", QDialog::Accepted},
        {"PBtn_Cancel", QDialog::Rejected},
        {"Btn_Close", QDialog::Rejected},
    };
    // A new dialog per row, so that no result is carried over from the one before.
    for (const auto &row : rows) {
        MessageDialog dialog(uiString(9007), uiString(9008));
        EXPECT_EQ(dialog.Label_FakeTitle->text(), uiString(9007));
        EXPECT_EQ(dialog.Label_Information->text(), uiString(9008));
        // Queued before exec(), which blocks until the click ends it and then returns the result.
        QTimer::singleShot(0, [&] { dialog.findChild<QPushButton *>(QLatin1String(row.button))->click(); });
        EXPECT_EQ(dialog.exec(), row.result) << row.button;
    }
}

TEST_F(SkinnedDialogTest, FontsShrinkAboveTheBaseDpi)
{
    // The size is multiplied by 96 / dpi and cut to a whole number: at 120 the title's 15 gives 12
    // and the field's 12 gives 9.6, so 9; at 192 the title gives 7.5, so 7.
    const struct {
        int dpi;
        int title;
        int edit;
        int button;
    } rows[] = {
        {96, 15, 12, 12},
        {120, 12, 9, 9},
        {192, 7, 6, 6},
    };
    for (const auto &row : rows) {
        ScreenDpi = row.dpi;
        InputDialog input(nullptr, InputDialog::ModeratorPasswordMode);
        EXPECT_EQ(input.Label_FakeTitle->font().pointSize(), row.title) << row.dpi;
        EXPECT_EQ(input.Edit_PassWord->font().pointSize(), row.edit) << row.dpi;
        EXPECT_EQ(input.PBtn_OK->font().pointSize(), row.button) << row.dpi;
        // The name field is not in the list: it keeps its size.
        EXPECT_EQ(input.Edit_Name->font().pointSize(), 12);
        MessageDialog message(QStringLiteral("t"), QStringLiteral("i"));
        // The message text scales from the same base as the title, 15 at 96.
        EXPECT_EQ(message.Label_Information->font().pointSize(), row.title) << row.dpi;
    }
}

TEST_F(SkinnedDialogTest, LoginFieldsFollowTheFocusAndSignInHandsBothOn)
{
    LoginDialog dialog;
    QSignalSpy spy(&dialog, &LoginDialog::sigAuthenticate);
    dialog.show();
    // Focus events need an active window; without this the frames would not follow the fields.
    QApplication::setActiveWindow(&dialog);
    EXPECT_EQ(dialog.Login_PassWord->echoMode(), QLineEdit::Password);
    dialog.Login_Name->setFocus();
    // The frame around the focused field has the value 1 and the other 0, so each focus change has
    // to update both.
    EXPECT_EQ(dialog.NameFrame->property("value").toString(), QStringLiteral("1"));
    EXPECT_EQ(dialog.PasswordFrame->property("value").toString(), QStringLiteral("0"));
    dialog.Login_PassWord->setFocus();
    EXPECT_EQ(dialog.NameFrame->property("value").toString(), QStringLiteral("0"));
    EXPECT_EQ(dialog.PasswordFrame->property("value").toString(), QStringLiteral("1"));
    dialog.Login_Name->setText(QStringLiteral("admin"));
    dialog.Login_PassWord->setText(QStringLiteral("pw"));
    dialog.PBtn_OK->click();
    // One click sends name and password together, and the dialog accepts at once without waiting
    // for an answer.
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("admin"));
    EXPECT_EQ(spy.at(0).at(1).toString(), QStringLiteral("pw"));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(SkinnedDialogTest, HintFieldClearsOnlyOnItsFirstFocus)
{
    QWidget window;
    // A second field to take the focus away, so that the tested one can receive it twice.
    auto *other = new QLineEdit(&window);
    auto *field = new CLineEditST(&window);
    // The hint is ordinary text in the field, which is why it has to be removed before the user
    // types.
    field->setText(QStringLiteral("Password"));
    window.show();
    QApplication::setActiveWindow(&window);
    field->setFocus();
    EXPECT_TRUE(field->text().isEmpty());
    // With the hint gone the field hides its text, so what is typed next does not show.
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    field->setText(QStringLiteral("typed"));
    other->setFocus();
    field->setFocus();
    // The second focus must not clear again, or returning to the field would lose what the user
    // had entered.
    EXPECT_EQ(field->text(), QStringLiteral("typed"));
}

} // namespace
