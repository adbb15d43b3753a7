#include "passworddialog.h"

#include "appmodule.h"
#include "qmoveobject.h"
#include "skinnedframe.h"
#include "uistringtable.h"

#include <QEvent>

namespace {
constexpr int MaxPasswordLength = 32;
}

PasswordDialog::PasswordDialog(QWidget *parent, int mode) : QDialog(parent), m_mode(mode)
{
    setupUi(this);
    skinned::makeFrameless(this);
    m_background.load(QStringLiteral(":/PC_Setting/images/PC_Setting/input_bg.png"));
    m_mover = new QMoveObject(this);
    titleFrame->installEventFilter(m_mover);
    PBtn_OK->setText(uiString(2016));
    PBtn_Cancel->setText(uiString(2017));
    skinned::scaleFonts({Label_FakeTitle, Edit_PassWord, PBtn_Cancel, PBtn_OK});
    Label_FakeTitle->setText(uiString(3005));
    stackedWidget->setCurrentWidget(password);
    Edit_PassWord->setPlaceholderText(uiString(3011));
    Edit_PassWord->installEventFilter(this);
}

PasswordDialog::~PasswordDialog() = default;

bool PasswordDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (m_mode == ProjectorPasswordMode && watched == Edit_PassWord && event->type() == QEvent::Show) {
        Edit_PassWord->setEchoMode(QLineEdit::Password);
        Edit_PassWord->setMaxLength(MaxPasswordLength);
    }
    return QDialog::eventFilter(watched, event);
}

void PasswordDialog::paintEvent(QPaintEvent *)
{
    skinned::paintBackground(this, m_background);
}

void PasswordDialog::accept()
{
    if (m_mode == ProjectorPasswordMode) {
        PBtn_OK->setEnabled(false);
        PBtn_Cancel->setEnabled(false);
        Edit_PassWord->setEnabled(false);
        // An empty password is a choice too: the projector may have none.
        if (AppModule *hub = AppModule::instance())
            hub->setRemotePassword(Edit_PassWord->text());
    }
    QDialog::accept();
}
