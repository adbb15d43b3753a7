/*
 * Runs one form in two roles, picked in the constructor by mode: a page to edit the user name or a
 * page to enter a password. A name is settled within accept(), while a password is only sent there
 * and the dialog stays open, locked by setWaiting(). After that a positive onSetModeRatorRet()
 * closes it, and a refusal or checkPassWordTimeout() clears the field and unlocks it for another
 * try.
 */
#include "inputdialog.h"

#include "appmodule.h"
#include "dmrplayercontroller.h"
#include "qmoveobject.h"
#include "skinnedframe.h"
#include "uistringtable.h"
#include "utilities.h"

#include <QEvent>
#include <QRegularExpressionValidator>

namespace
{
// The projector shows names in plain ASCII: one or more printable characters.
constexpr int MaxNameLength = 20;
} // namespace

InputDialog::InputDialog(QWidget *parent, int mode, Qt::WindowFlags flags)
    : QDialog(parent, flags), m_mode(mode), m_replyTimer(this)
{
    setupUi(this);
    m_mover =
        skinned::dress(this, m_background, QStringLiteral(":/PC_Setting/images/PC_Setting/input_bg.png"),
                       titleFrame, PBtn_OK, PBtn_Cancel);
    skinned::scaleFonts({Label_FakeTitle, Edit_PassWord, PBtn_Cancel, PBtn_OK});

    if (m_mode == UserNameMode) {
        showWindowTitle(Label_FakeTitle, uiString(3004));
        stackedWidget->setCurrentWidget(name);
        m_curName = AppModule::instance() ? AppModule::instance()->dmcName() : QString();
        // Set before the text, so a longer name is cut: of 25 characters the field keeps 20, which
        // then differs from m_curName and counts as a change in accept().
        Edit_Name->setMaxLength(MaxNameLength);
        Edit_Name->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[ -~]+")), Edit_Name));
        Edit_Name->setText(m_curName);
    } else {
        showWindowTitle(Label_FakeTitle, uiString(3005));
        stackedWidget->setCurrentWidget(password);
        Edit_PassWord->setPlaceholderText(uiString(3011));
    }
    Edit_PassWord->installEventFilter(this);

    m_replyTimer.setSingleShot(true);
    m_replyTimer.setInterval(ReplyTimeoutMs);
    connect(&m_replyTimer, &QTimer::timeout, this, &InputDialog::checkPassWordTimeout);
}

InputDialog::~InputDialog() = default;

bool InputDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (m_mode == ModeratorPasswordMode && watched == Edit_PassWord && event->type() == QEvent::Show) {
        skinned::makePasswordField(Edit_PassWord);
    }
    // The filter only watches: the base class's result goes back, so the field still gets its
    // Show.
    return QDialog::eventFilter(watched, event);
}

void InputDialog::paintEvent(QPaintEvent *)
{
    skinned::paintBackground(this, m_background);
}

void InputDialog::accept()
{
    if (m_mode == UserNameMode) {
        const QString newName = Edit_Name->text();
        // The validator's pattern needs one character, but an empty field merely counts as
        // unfinished input, so it is refused here and the dialog stays open.
        if (newName.isEmpty())
            return;
        if (newName != m_curName)
            DMRPlayerController::instance()->onChanageDmcName(newName);
        QDialog::accept();
        return;
    }
    emit sigSendPassWord(Edit_PassWord->text());
    setWaiting(true);
    m_replyTimer.start();
}

void InputDialog::onEditPasswordTextChanged(QString) {}

void InputDialog::onSetModeRatorRet(int result, int mode)
{
    // Stopped first, so an answered password cannot also be reported as timed out.
    m_replyTimer.stop();
    if (result == 1) {
        emit sigDisplayModeChange(mode);
        QDialog::accept();
        return;
    }
    skinned::information(this, 3006);
    Edit_PassWord->clear();
    setWaiting(false);
}

void InputDialog::checkPassWordTimeout()
{
    skinned::information(this, 3022);
    Edit_PassWord->clear();
    setWaiting(false);
}

void InputDialog::setWaiting(bool waiting)
{
    // The close button stays live: the user may give up while waiting.
    PBtn_OK->setEnabled(!waiting);
    PBtn_Cancel->setEnabled(!waiting);
    Edit_PassWord->setEnabled(!waiting);
}
