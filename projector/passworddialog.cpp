/*
 * Shows a password entry and, when accepted, hands the typed text to the application module before
 * the dialog closes. The constructor sets the skin, the texts and an event filter on the edit; the
 * filter turns the edit into a password field as it is shown, and accept() passes its text on.
 * Both act in ProjectorPasswordMode alone: in another mode accept() just closes.
 */
#include "passworddialog.h"

#include "appmodule.h"
#include "qmoveobject.h"
#include "skinnedframe.h"
#include "uistringtable.h"
#include "utilities.h"

#include <QEvent>

PasswordDialog::PasswordDialog(QWidget *parent, int mode) : QDialog(parent), m_mode(mode)
{
    setupUi(this);
    m_mover =
        skinned::dress(this, m_background, QStringLiteral(":/PC_Setting/images/PC_Setting/input_bg.png"),
                       titleFrame, PBtn_OK, PBtn_Cancel);
    skinned::scaleFonts({Label_FakeTitle, Edit_PassWord, PBtn_Cancel, PBtn_OK});
    showWindowTitle(Label_FakeTitle, uiString(3005));
    stackedWidget->setCurrentWidget(password);
    Edit_PassWord->setPlaceholderText(uiString(3011));
    Edit_PassWord->installEventFilter(this);
}

PasswordDialog::~PasswordDialog() = default;

bool PasswordDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (m_mode == ProjectorPasswordMode && watched == Edit_PassWord && event->type() == QEvent::Show) {
        skinned::makePasswordField(Edit_PassWord);
    }
    // The Show event is passed on, not consumed, so the edit still gets it.
    return QDialog::eventFilter(watched, event);
}

void PasswordDialog::paintEvent(QPaintEvent *)
{
    skinned::paintBackground(this, m_background);
}

void PasswordDialog::accept()
{
    if (m_mode == ProjectorPasswordMode) {
        // Nothing in this class enables the controls again, so one object serves one accepted
        // entry.
        PBtn_OK->setEnabled(false);
        PBtn_Cancel->setEnabled(false);
        Edit_PassWord->setEnabled(false);
        // An empty password is a choice too: the projector may have none.
        if (AppModule *hub = AppModule::instance())
            hub->setRemotePassword(Edit_PassWord->text());
    }
    QDialog::accept();
}
