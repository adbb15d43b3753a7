/*
 * Shows a titled message with OK and Cancel buttons in the skinned frame. setupUi() lays out the
 * widgets, fills them with stock texts and wires the buttons; the constructor then dresses the
 * form, puts in the caller's title and message and scales the fonts last. The caller learns the
 * choice from the dialog's result: OK accepts, Cancel and the close button reject.
 */
#include "messagedialog.h"

#include "qmoveobject.h"
#include "skinnedframe.h"
#include "ui_skinnedform.h"
#include "uistringtable.h"
#include "utilities.h"

#include <QSpacerItem>

namespace Ui
{

void MessageDialog::setupUi(QDialog *dialog)
{
    using namespace skinnedform;
    dialog->setObjectName(QStringLiteral("MessageDialog"));
    dialog->setFixedSize(433, 165);
    dialog->setStyleSheet(
        QStringLiteral("#MessageDialog{border-image:url(:/PC_Setting/images/PC_Setting/input_bg.png);}"
                       "#Label_Information{color:gray;}") +
        frameStyle());

    verticalLayout = new QVBoxLayout(dialog);
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(4, 4, 4, 4);
    titleFrame = titleBar(dialog, horizontalLayout, Label_FakeTitle, Btn_Close);
    verticalLayout->addWidget(titleFrame);

    horizontalLayout_2 = new QHBoxLayout();
    horizontalLayout_2->setSpacing(0);
    horizontalLayout_2->addItem(new QSpacerItem(40, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    Label_Information = new QLabel(dialog);
    Label_Information->setObjectName(QStringLiteral("Label_Information"));
    Label_Information->setMinimumHeight(80);
    Label_Information->setWordWrap(true);
    // Keeps the label from guessing at rich text: a message holding "<b>" shows those characters
    // instead of turning bold.
    Label_Information->setTextFormat(Qt::PlainText);
    Label_Information->setFont(semibold(15));
    horizontalLayout_2->addWidget(Label_Information);
    // Takes up spare width on the right, while the fixed spacer before the label holds the text 40
    // pixels in from the left.
    horizontalLayout_2->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout->addLayout(horizontalLayout_2);

    horizontalLayout_3 = buttonRow(dialog, PBtn_Cancel, PBtn_OK);
    verticalLayout->addLayout(horizontalLayout_3);
    verticalLayout->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Fixed));

    // Must follow the creation of the labels and buttons, whose pointers it uses without a check.
    retranslateUi(dialog);
    QObject::connect(Btn_Close, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(PBtn_Cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(PBtn_OK, &QPushButton::clicked, dialog, &QDialog::accept);
}

void MessageDialog::retranslateUi(QDialog *)
{
    // Stands only until the constructor sets the real title; the information text below is
    // replaced there as well.
    Label_FakeTitle->setText(QStringLiteral("Tiltle"));
    Label_Information->setText(QStringLiteral("Information"));
    PBtn_Cancel->setText(QStringLiteral("Cancel"));
    PBtn_OK->setText(QStringLiteral("OK"));
}

} // namespace Ui

MessageDialog::MessageDialog(const QString &title, const QString &information, QWidget *parent)
    : QDialog(parent)
{
    setupUi(this);
    m_mover =
        skinned::dress(this, m_background, QStringLiteral(":/PC_Setting/images/PC_Setting/input_bg.png"),
                       titleFrame, PBtn_OK, PBtn_Cancel);
    showWindowTitle(Label_FakeTitle, title);
    Label_Information->setText(information);
    // Comes after setupUi(), which gives the information label its own font; setting that font
    // later would undo the scaling.
    skinned::scaleFonts({Label_FakeTitle, Label_Information, PBtn_Cancel, PBtn_OK});
}

MessageDialog::~MessageDialog() = default;

void MessageDialog::hideCancelButton()
{
    // Leaves OK as the one button in the row, but the close button still rejects, so a caller can
    // get a rejected result even so.
    PBtn_Cancel->hide();
}

void MessageDialog::paintEvent(QPaintEvent *)
{
    skinned::paintBackground(this, m_background);
}
