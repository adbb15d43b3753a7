/*
 * Makes the parts that skinned dialogs share: two fonts, a title bar, a row with cancel and ok
 * buttons, and the style sheet text for them. The builders set the object names that frameStyle's
 * rules select by, so names and rules have to change together. It is left to the caller to put the
 * returned frame and row into a layout, apply the sheet, fill in the title and button texts and
 * connect the clicks.
 */
#include "ui_skinnedform.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>

namespace Ui::skinnedform
{

QFont semibold(int pointSize)
{
    QFont font(QStringLiteral("Segoe UI Semibold"));
    font.setPointSize(pointSize);
    font.setBold(true);
    return font;
}

QFont regular(int pointSize)
{
    QFont font(QStringLiteral("Segoe UI"));
    font.setPointSize(pointSize);
    return font;
}

// The three references are overwritten with the new objects. The frame belongs to parent and owns
// the rest, but it isn't placed in any layout here.
QFrame *titleBar(QWidget *parent, QHBoxLayout *&layout, QLabel *&title, QPushButton *&close)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("titleFrame"));
    frame->setFixedHeight(28);
    layout = new QHBoxLayout(frame);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addItem(new QSpacerItem(18, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    title = new QLabel(frame);
    title->setObjectName(QStringLiteral("Label_FakeTitle"));
    title->setFont(semibold(15));
    layout->addWidget(title);
    layout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    close = new QPushButton(frame);
    close->setObjectName(QStringLiteral("Btn_Close"));
    close->setFixedSize(24, 18);
    close->setFocusPolicy(Qt::NoFocus);
    // Icon-only: screen readers need a name.
    close->setAccessibleName(QCoreApplication::translate("SkinnedDialog", "Close"));
    close->setToolTip(close->accessibleName());
    layout->addWidget(close);
    layout->addItem(new QSpacerItem(12, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    return frame;
}

// The buttons belong to parent at once, while the row itself has no owner until the caller adds it
// to a layout, which should be one that manages parent.
QHBoxLayout *buttonRow(QWidget *parent, QPushButton *&cancel, QPushButton *&ok)
{
    auto *row = new QHBoxLayout();
    row->setSpacing(0);
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    cancel = new QPushButton(parent);
    cancel->setObjectName(QStringLiteral("PBtn_Cancel"));
    ok = new QPushButton(parent);
    ok->setObjectName(QStringLiteral("PBtn_OK"));
    for (QPushButton *button : {cancel, ok}) {
        button->setFixedSize(111, 32);
        button->setFont(semibold(12));
        button->setFocusPolicy(Qt::NoFocus);
    }
    // In a dialog Enter then presses OK; with NoFocus, Cancel can't take the default over by
    // gaining keyboard focus.
    ok->setDefault(true);
    row->addWidget(cancel);
    row->addItem(new QSpacerItem(4, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    row->addWidget(ok);
    row->addItem(new QSpacerItem(18, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    return row;
}

QString frameStyle()
{
    const QString dir = QStringLiteral(":/PC_Setting/images/PC_Setting/");
    // %1 becomes the folder, as in :/PC_Setting/images/PC_Setting/btn.png. The disabled rule
    // stands last, so it wins over the others where several match.
    return QStringLiteral(
               "#Btn_Close{border-image:url(:/PC_About/images/PC_About/close.png);}"
               "#Btn_Close:hover{border-image:url(:/PC_About/images/PC_About/close_hover.png);}"
               "#Btn_Close:pressed{border-image:url(:/PC_About/images/PC_About/close_push.png);}"
               "#Label_FakeTitle{color:white;}"
               "#PBtn_OK,#PBtn_Cancel{color:white;border-image:url(%1btn.png);}"
               "#PBtn_OK:hover,#PBtn_Cancel:hover{border-image:url(%1btn_hover.png);}"
               "#PBtn_OK:pressed,#PBtn_Cancel:pressed{border-image:url(%1btn_push.png);}"
               "#PBtn_OK:disabled,#PBtn_Cancel:disabled{color:#a0a0a0;border-image:url(%1btn_dis.png);}")
        .arg(dir);
}

} // namespace Ui::skinnedform
