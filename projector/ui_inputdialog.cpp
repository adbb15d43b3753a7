/*
 * Builds a fixed-size, skinned dialog with a title bar, one input row and a Cancel/OK row. The
 * input row is a stack with a name page and a password page, so one form serves either prompt.
 * setupUi creates the widgets, has retranslateUi fill in the texts, then selects the password page
 * and wires the buttons to the dialog's accept and reject.
 */
#include "ui_inputdialog.h"

#include "ui_skinnedform.h"

#include <QSpacerItem>

namespace Ui
{

void InputDialog::setupUi(QDialog *dialog)
{
    using namespace skinnedform;
    dialog->setObjectName(QStringLiteral("InputDialog"));
    dialog->setFixedSize(433, 165);
    const QString dir = QStringLiteral(":/PC_Setting/images/PC_Setting/");
    // The selectors match object names, so renaming a widget below loses its skin. arg puts the
    // directory in place of every %1 and runs before frameStyle() is appended, which leaves that
    // text untouched.
    dialog->setStyleSheet(
        QStringLiteral("#InputDialog{border-image:url(%1input_bg.png);}"
                       "#Edit_Name{color:gray;padding-left:8px;border-image:url(%1edit_name.png);}"
                       "#Edit_Name:focus{color:black;border-image:url(%1edit_name_push.png);}"
                       "#Edit_PassWord{color:gray;padding-left:8px;border-image:url(%1input_password.png);}"
                       "#Edit_PassWord:focus{color:black;border-image:url(%1input_password_push.png);}")
            .arg(dir) +
        frameStyle());

    verticalLayout = new QVBoxLayout(dialog);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    // Of the 165 pixels of height, the margins take 8, the three spacers 24 and the stack 35,
    // leaving 98 for the title bar and the buttons.
    verticalLayout->setContentsMargins(4, 4, 4, 4);

    titleFrame = titleBar(dialog, horizontalLayout, Label_FakeTitle, Btn_Close);
    verticalLayout->addWidget(titleFrame);
    verticalLayout->addItem(new QSpacerItem(20, 8, QSizePolicy::Minimum, QSizePolicy::Fixed));

    inputFrame = new QFrame(dialog);
    inputFrame->setObjectName(QStringLiteral("inputFrame"));
    horizontalLayout_2 = new QHBoxLayout(inputFrame);
    horizontalLayout_2->setSpacing(0);
    horizontalLayout_2->setContentsMargins(0, 0, 0, 0);
    horizontalLayout_2->addItem(new QSpacerItem(16, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    stackedWidget = new QStackedWidget(inputFrame);
    stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    stackedWidget->setFixedSize(393, 35);
    // Created without a parent; addWidget hands the page to the stack, which then owns it. The
    // order of adding sets the index: name is 0, password is 1.
    name = new QWidget();
    name->setObjectName(QStringLiteral("name"));
    Edit_Name = new QLineEdit(name);
    Edit_Name->setObjectName(QStringLiteral("Edit_Name"));
    // The page has no layout, so the field is given the stack's full 393 by 35 by hand.
    Edit_Name->setGeometry(0, 0, 393, 35);
    Edit_Name->setFont(regular(12));
    stackedWidget->addWidget(name);
    password = new QWidget();
    password->setObjectName(QStringLiteral("password"));
    Edit_PassWord = new QLineEdit(password);
    Edit_PassWord->setObjectName(QStringLiteral("Edit_PassWord"));
    Edit_PassWord->setGeometry(0, 0, 393, 35);
    Edit_PassWord->setFont(regular(12));
    stackedWidget->addWidget(password);
    horizontalLayout_2->addWidget(stackedWidget);
    horizontalLayout_2->addItem(new QSpacerItem(4, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    verticalLayout->addWidget(inputFrame);
    verticalLayout->addItem(new QSpacerItem(20, 6, QSizePolicy::Minimum, QSizePolicy::Fixed));

    horizontalLayout_3 = buttonRow(dialog, PBtn_Cancel, PBtn_OK);
    verticalLayout->addLayout(horizontalLayout_3);
    verticalLayout->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Fixed));

    // setTabOrder passes over widgets that take no focus, and the buttons
    // take none: they join the chain first and lose their focus after.
    for (QPushButton *button : {PBtn_OK, PBtn_Cancel})
        button->setFocusPolicy(Qt::StrongFocus);
    QWidget::setTabOrder(PBtn_OK, PBtn_Cancel);
    QWidget::setTabOrder(PBtn_Cancel, Edit_PassWord);
    for (QPushButton *button : {PBtn_OK, PBtn_Cancel})
        button->setFocusPolicy(Qt::NoFocus);

    // Dereferences the labels, fields and buttons, so it must come after all of them exist.
    retranslateUi(dialog);
    // The password page shows by default; asking for a name takes a switch to index 0.
    stackedWidget->setCurrentIndex(1);
    QObject::connect(Btn_Close, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(PBtn_Cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // Accepts whatever the field holds, an empty text included.
    QObject::connect(PBtn_OK, &QPushButton::clicked, dialog, &QDialog::accept);
}

void InputDialog::retranslateUi(QDialog *dialog)
{
    dialog->setWindowTitle(QStringLiteral("QChangeUserNameDlg"));
    Label_FakeTitle->setText(QStringLiteral("Password"));
    // Real content, not a placeholder: text() returns this sentence until it is replaced, and
    // another call overwrites a typed name. The password field's text() stays empty under its
    // prompt.
    Edit_Name->setText(QStringLiteral("Please input your name"));
    Edit_PassWord->setPlaceholderText(QStringLiteral("Please input password"));
    PBtn_Cancel->setText(QStringLiteral("Cancel"));
    PBtn_OK->setText(QStringLiteral("OK"));
}

} // namespace Ui
