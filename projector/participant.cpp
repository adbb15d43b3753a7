/*
 * Builds a frameless, fixed-size dialog whose list shows rows that belong to someone else, and
 * turns a click on one into a signal and a closed dialog. The constructor has Ui::CParticipant
 * create the widgets, then adds the skin, the title and the click connection. Rows enter through
 * onDmcAdded(); a click runs onItemClicked(), which reports the pick, updates the row and accepts.
 * Closing by the button or onQuit() rejects and reports nothing. On destruction the remaining rows
 * leave the list undeleted.
 */
#include "participant.h"

#include "deviceitem.h"
#include "qmoveobject.h"
#include "skinnedframe.h"
#include "ui_skinnedform.h"
#include "uistringtable.h"
#include "utilities.h"

#include <QCoreApplication>
#include <QSpacerItem>

namespace Ui
{

void CParticipant::setupUi(QDialog *dialog)
{
    using namespace skinnedform;
    dialog->setObjectName(QStringLiteral("CParticipant"));
    dialog->setFixedSize(433, 642);
    dialog->setFont(regular(14));
    // The "@" stands for the image folder: url(@participant_bg.png) becomes
    // url(:/PC_Setting/images/PC_Setting/participant_bg.png). Each "@" in the sheet is replaced,
    // so it can serve no other purpose here. The selectors go by object name, so a name set below
    // has to match its "#..." rule or the widget loses its style.
    dialog->setStyleSheet(
        QStringLiteral("#CParticipant{border-image:url(@participant_bg.png);}"
                       "#Label_Title{color:white;}"
                       "#Btn_Close{border-image:url(:/PC_About/images/PC_About/close.png);}"
                       "#Btn_Close:hover{border-image:url(:/PC_About/images/PC_About/close_hover.png);}"
                       "#Btn_Close:pressed{border-image:url(:/PC_About/images/PC_About/close_push.png);}"
                       "#listWidget{background-color:#E7EAED;color:#4D6281;border:none;}"
                       "#listWidget::item{color:#4D6281;border-image:url(@user_name_list_bg.png);}"
                       "#listWidget::item:hover{color:#8fc9f3;}"
                       "#listWidget::item:selected{color:#7CC1F3;}")
            .replace(QLatin1Char('@'), QLatin1String(":/PC_Setting/images/PC_Setting/")));

    verticalLayout = new QVBoxLayout(dialog);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    // With 4 pixels on each side of 433 x 642, 425 x 634 remain; the title bar takes 30 of the
    // height and the list gets the other 604.
    verticalLayout->setContentsMargins(4, 4, 4, 4);
    titleBarFrame = new QFrame(dialog);
    titleBarFrame->setObjectName(QStringLiteral("titleBarFrame"));
    titleBarFrame->setMinimumSize(0, 30);
    titleBarFrame->setMaximumSize(1600000, 30);
    horizontalLayout = new QHBoxLayout(titleBarFrame);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(0);
    horizontalLayout->setContentsMargins(0, 0, 0, 0);
    horizontalLayout->addItem(new QSpacerItem(20, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    Label_Title = new QLabel(titleBarFrame);
    Label_Title->setObjectName(QStringLiteral("Label_Title"));
    Label_Title->setFont(semibold(15));
    Label_Title->setIndent(0);
    horizontalLayout->addWidget(Label_Title);
    // This spacer takes the spare width and so pushes the close button to the right edge.
    horizontalLayout->addItem(new QSpacerItem(178, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    Btn_Close = new QPushButton(titleBarFrame);
    Btn_Close->setObjectName(QStringLiteral("Btn_Close"));
    Btn_Close->setFixedSize(24, 18);
    Btn_Close->setFocusPolicy(Qt::NoFocus);
    Btn_Close->setAccessibleName(QCoreApplication::translate("SkinnedDialog", "Close"));
    Btn_Close->setToolTip(Btn_Close->accessibleName());
    horizontalLayout->addWidget(Btn_Close);
    horizontalLayout->addItem(new QSpacerItem(12, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    verticalLayout->addWidget(titleBarFrame);
    listWidget = new QListWidget(dialog);
    listWidget->setObjectName(QStringLiteral("listWidget"));
    listWidget->setFont(regular(16));
    listWidget->setMouseTracking(true);
    listWidget->setFocusPolicy(Qt::NoFocus);
    verticalLayout->addWidget(listWidget);

    // Sets the text of Label_Title, so it has to run after the labels exist.
    retranslateUi(dialog);
    QObject::connect(Btn_Close, &QPushButton::clicked, dialog, &QDialog::reject);
}

void CParticipant::retranslateUi(QDialog *dialog)
{
    dialog->setWindowTitle(QStringLiteral("CParticipant"));
    Label_Title->setText(QStringLiteral("Participant"));
}

} // namespace Ui

CParticipant::CParticipant(int /*displayMode*/, int position, QWidget *parent)
    : QDialog(parent), m_position(position)
{
    // Needed before installEventFilter() below, which hands it the title bar's events.
    m_moveObject = new QMoveObject(this);
    // Creates Label_Title, listWidget and titleBarFrame; the lines that follow dereference them,
    // so none can move above this one.
    setupUi(this);
    skinned::makeFrameless(this);
    m_background.load(QStringLiteral(":/PC_Setting/images/PC_Setting/participant_bg.png"));
    connect(listWidget, &QListWidget::itemClicked, this, &CParticipant::onItemClicked);
    showWindowTitle(Label_Title, uiString(2018));
    skinned::scaleFonts({Label_Title, listWidget});
    titleBarFrame->installEventFilter(m_moveObject);
}

// The list deletes the items it still holds when it is destroyed, and that happens after this
// body, with the child widgets. Taking the rows out here is what keeps the owner's pointers valid.
// Each takeItem(0) moves the next row up to index 0, so the loop ends with an empty list.
CParticipant::~CParticipant()
{
    // The rows are the panel's: take them out, first to last, never delete.
    while (listWidget->count() > 0)
        listWidget->takeItem(0);
}

void CParticipant::onClickListWidget(QModelIndex) {}

void CParticipant::onDmcAdded(CDmcDeviceItem *item)
{
    if (!item)
        return;
    item->setSizeHint(QSize(65, 65));
    // From here until takeItem() the list counts the row as its own, which the destructor undoes.
    // A row can be in one list widget at a time.
    listWidget->addItem(item);
}

void CParticipant::onDmcRemoved(CDmcDeviceItem *) {}

void CParticipant::onItemClicked(QListWidgetItem *clicked)
{
    // A null item or a row of another type gives null here and leaves the dialog open.
    auto *item = dynamic_cast<CDmcDeviceItem *>(clicked);
    if (!item)
        return;
    // Emitted before setPosition(), so that the last argument is still the old position. For a
    // picker opened for position 2 and a row at 0, the signal carries 2 and 0, and the row then
    // moves to 2. Swapping the two lines would report 2 twice.
    emit sigSetScreenIndex(item->dmcId(), item->dmcName(), m_position, item->position());
    item->setPosition(m_position);
    accept();
}

void CParticipant::onQuit()
{
    reject();
}

void CParticipant::paintEvent(QPaintEvent *)
{
    skinned::paintBackground(this, m_background);
}
