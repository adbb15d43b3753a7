/*
 * Builds the sign-in form in code and runs it. setupUi() creates the widgets and a style sheet
 * whose selectors depend on a dynamic property, "value": "0" for a field without focus, "1" for
 * one with it. The constructor then dresses the form and installs the dialog as event filter on
 * both fields, and eventFilter() flips the property as focus moves. accept() hands the two texts
 * on by signal and closes without waiting for an answer.
 */
#include "logindialog.h"

#include "qmoveobject.h"
#include "skinnedframe.h"
#include "ui_skinnedform.h"
#include "uistringtable.h"
#include "utilities.h"

#include <QEvent>
#include <QSpacerItem>

namespace Ui
{

namespace
{
// Returns the frame and hands its layout and field back through the reference parameters; the
// dialog owns them all as their parent. The field fills the frame inside the margins: 300 - 2*7 =
// 286 wide, 36 - 2*3 = 30 high. The names passed in must match the #ids in the style sheet.
QFrame *fieldFrame(QDialog *dialog, const char *frameName, const char *editName, QHBoxLayout *&layout,
                   QLineEdit *&edit)
{
    auto *frame = new QFrame(dialog);
    frame->setObjectName(QLatin1String(frameName));
    frame->setFixedSize(300, 36);
    // Needed from the start: with no "value" set, neither the [value="0"] nor the [value="1"] rule
    // would match and the frame would have no picture.
    frame->setProperty("value", 0);
    layout = new QHBoxLayout(frame);
    layout->setContentsMargins(7, 3, 7, 3);
    edit = new QLineEdit(frame);
    edit->setObjectName(QLatin1String(editName));
    edit->setFixedSize(286, 30);
    edit->setFont(skinnedform::regular(12));
    edit->setProperty("value", 0);
    layout->addWidget(edit);
    return frame;
}
} // namespace

void LoginDialog::setupUi(QDialog *dialog)
{
    using namespace skinnedform;
    dialog->setObjectName(QStringLiteral("LoginDialog"));
    dialog->setFixedSize(340, 216);
    const QString dir = QStringLiteral(":/PC_Setting/images/PC_Setting/");
    // arg() puts the directory in place of every %1; frameStyle() is added afterwards, so its text
    // takes no part in that.
    dialog->setStyleSheet(
        QStringLiteral(
            "#LoginDialog{border-image:url(%1login_bg.png);}"
            "#NameFrame[value=\"0\"],#PasswordFrame[value=\"0\"]{border-image:url(%1login_name_n.png);}"
            "#NameFrame[value=\"1\"],#PasswordFrame[value=\"1\"]{border-image:url(%1login_name_p.png);}"
            "#Login_Name,#Login_PassWord{color:gray;background:transparent;border:none;}"
            "#Login_Name[value=\"1\"],#Login_PassWord[value=\"1\"]{color:black;}")
            .arg(dir) +
        frameStyle());

    verticalLayout = new QVBoxLayout(dialog);
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(4, 4, 4, 4);
    titleFrame = titleBar(dialog, horizontalLayout, Label_FakeTitle, Btn_Close);
    verticalLayout->addWidget(titleFrame);
    verticalLayout->addItem(new QSpacerItem(20, 14, QSizePolicy::Minimum, QSizePolicy::Fixed));
    NameFrame = fieldFrame(dialog, "NameFrame", "Login_Name", horizontalLayout_2, Login_Name);
    verticalLayout->addWidget(NameFrame, 0, Qt::AlignHCenter);
    verticalLayout->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Fixed));
    PasswordFrame = fieldFrame(dialog, "PasswordFrame", "Login_PassWord", horizontalLayout_3, Login_PassWord);
    verticalLayout->addWidget(PasswordFrame, 0, Qt::AlignHCenter);
    // The one spacer here that may grow: it takes the height the other rows leave in the fixed 216
    // pixels and so keeps the buttons at the bottom.
    verticalLayout->addItem(new QSpacerItem(20, 14, QSizePolicy::Minimum, QSizePolicy::Expanding));
    horizontalLayout_4 = buttonRow(dialog, PBtn_Cancel, PBtn_OK);
    verticalLayout->addLayout(horizontalLayout_4);
    verticalLayout->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Fixed));

    QObject::connect(Btn_Close, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(PBtn_Cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // accept() is virtual, so a click reaches LoginDialog::accept() and the signal goes out before
    // the dialog closes.
    QObject::connect(PBtn_OK, &QPushButton::clicked, dialog, &QDialog::accept);
}

} // namespace Ui

LoginDialog::LoginDialog(QWidget *parent) : QDialog(parent)
{
    setupUi(this);
    // Needs the title frame and buttons that setupUi() has just created.
    m_mover =
        skinned::dress(this, m_background, QStringLiteral(":/PC_Setting/images/PC_Setting/login_bg.png"),
                       titleFrame, PBtn_OK, PBtn_Cancel);
    showWindowTitle(Label_FakeTitle, uiString(7001));
    Login_Name->setPlaceholderText(uiString(7002));
    Login_PassWord->setPlaceholderText(uiString(7003));
    PBtn_Cancel->setText(uiString(7004));
    PBtn_OK->setText(uiString(7005));
    for (QLineEdit *edit : {Login_Name, Login_PassWord})
        edit->installEventFilter(this);
}

LoginDialog::~LoginDialog() = default;

bool LoginDialog::eventFilter(QObject *watched, QEvent *event)
{
    QFrame *frame = watched == Login_Name ? NameFrame : watched == Login_PassWord ? PasswordFrame : nullptr;
    if (frame) {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            // The frame carries the skin and the field its text colour; both
            // are polished again so the style sheet sees the new state.
            const QString value =
                event->type() == QEvent::FocusIn ? QStringLiteral("1") : QStringLiteral("0");
            restyleWidget(frame, "value", value);
            // The cast holds because a non-null frame means watched is one of the two line edits.
            restyleWidget(static_cast<QWidget *>(watched), "value", value);
        } else if (watched == Login_PassWord && event->type() == QEvent::Show)
            Login_PassWord->setEchoMode(QLineEdit::Password);
    }
    return QDialog::eventFilter(watched, event);
}

void LoginDialog::paintEvent(QPaintEvent *)
{
    skinned::paintBackground(this, m_background);
}

void LoginDialog::accept()
{
    // Sent while the dialog is still open; empty fields are passed on as they are.
    emit sigAuthenticate(Login_Name->text(), Login_PassWord->text());
    QDialog::accept();
}
