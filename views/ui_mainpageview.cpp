/*
 * Builds the page's widget tree from top to bottom and stores each named part in the form's public
 * pointers. Small helpers supply the spacers, the two view switches and the style sheet, which
 * finds its widgets by object name. setupUi has to run first, because retranslateUi uses the
 * pointers it fills; it calls retranslateUi itself as its last step.
 */
#include "ui_mainpageview.h"

#include "utilities.h"

#include <QCoreApplication>
#include <QSpacerItem>

namespace Ui
{

namespace
{

// The caller must hand the result to a layout, which then owns and deletes it. With the default
// policy the width is fixed; Expanding turns w into a mere preference.
QSpacerItem *hspace(int w, QSizePolicy::Policy policy = QSizePolicy::Fixed)
{
    return new QSpacerItem(w, 20, policy, QSizePolicy::Minimum);
}

// The name must match a selector in pageStyleSheet, since the button gets its picture from there
// and has no icon of its own.
QPushButton *viewButton(QWidget *parent, const char *name)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setFixedSize(30, 25);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCheckable(true);
    return button;
}

QString pageStyleSheet()
{
    QString css = QStringLiteral(
        "#importBtn{color:rgb(77,99,130);background:transparent;border:2px solid rgb(77,99,130);}"
        "#importBtn:hover{color:white;border:none;background:rgb(105,133,173);}"
        "#importBtn:pressed{color:white;border:none;background:rgb(77,99,130);}"
        "#listBtn{border-image:url(@view_list_n.png);}"
        "#listBtn:hover{border-image:url(@view_list_h.png);}"
        "#listBtn:pressed,#listBtn:checked{border-image:url(@view_list_p.png);}"
        "#gridBtn{border-image:url(@view_grid_n.png);}"
        "#gridBtn:hover{border-image:url(@view_grid_h.png);}"
        "#gridBtn:pressed,#gridBtn:checked{border-image:url(@view_grid_p.png);}"
        "#nameLabel,#dateLabel,#typeLabel,#sizeLabel{color:grey;}");
    // Each @ stands for the image folder, so @view_list_n.png becomes
    // :/PC_MainWindow/images/PC_MainWindow/view_list_n.png. The sheet can therefore hold no @ with
    // another meaning.
    css.replace(QLatin1Char('@'), QStringLiteral(":/PC_MainWindow/images/PC_MainWindow/"));
    return css;
}

} // namespace

void MainPageView::setupUi(QWidget *page)
{
    // A name already given by the caller is kept.
    if (page->objectName().isEmpty())
        page->setObjectName(QStringLiteral("MainPageView"));
    page->resize(627, 355);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    policy.setHorizontalStretch(0);
    policy.setVerticalStretch(0);
    page->setSizePolicy(policy);
    page->setMinimumSize(0, 0);
    page->setStyleSheet(pageStyleSheet());

    verticalLayout_3 = new QVBoxLayout(page);
    verticalLayout_3->setObjectName(QStringLiteral("verticalLayout_3"));
    verticalLayout_3->setSpacing(0);
    verticalLayout_3->setContentsMargins(0, 0, 0, 0);

    topFrame = new QFrame(page);
    topFrame->setObjectName(QStringLiteral("topFrame"));
    // Equal minimum and maximum heights pin the bar at 45 pixels while its width stays free.
    topFrame->setMinimumSize(0, 45);
    topFrame->setMaximumSize(16777215, 45);
    horizontalLayout = new QHBoxLayout(topFrame);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(0);
    horizontalLayout->setContentsMargins(0, 0, 0, 0);
    horizontalLayout->addItem(hspace(33));
    importBtn = new QPushButton(topFrame);
    importBtn->setObjectName(QStringLiteral("importBtn"));
    importBtn->setFixedSize(76, 25);
    importBtn->setFont(uiFont(11, true));
    importBtn->setFocusPolicy(Qt::NoFocus);
    // Keeps the Enter key from triggering the import when the page sits in a dialog.
    importBtn->setDefault(false);
    importBtn->setAutoDefault(false);
    importBtn->setFlat(true);
    horizontalLayout->addWidget(importBtn);
    // Takes up the spare width, which keeps the import button on the left and the two switches on
    // the right.
    horizontalLayout->addItem(hspace(278, QSizePolicy::Expanding));
    buttonGroup = new QButtonGroup(page);
    buttonGroup->setObjectName(QStringLiteral("buttonGroup"));
    // Checking one switch unchecks the other. The grid switch is the one checked at the start.
    buttonGroup->setExclusive(true);
    listBtn = viewButton(topFrame, "listBtn");
    buttonGroup->addButton(listBtn);
    horizontalLayout->addWidget(listBtn);
    horizontalLayout->addItem(hspace(18));
    gridBtn = viewButton(topFrame, "gridBtn");
    gridBtn->setChecked(true);
    buttonGroup->addButton(gridBtn);
    horizontalLayout->addWidget(gridBtn);
    horizontalLayout->addItem(hspace(46));
    verticalLayout_3->addWidget(topFrame);

    bottomWidget = new QWidget(page);
    bottomWidget->setObjectName(QStringLiteral("bottomWidget"));
    verticalLayout = new QVBoxLayout(bottomWidget);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);

    headerFrame = new QFrame(bottomWidget);
    headerFrame->setObjectName(QStringLiteral("headerFrame"));
    headerFrame->setMinimumSize(0, 28);
    headerFrame->setMaximumSize(16777215, 28);
    horizontalLayout_2 = new QHBoxLayout(headerFrame);
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    horizontalLayout_2->setSpacing(0);
    horizontalLayout_2->setContentsMargins(0, 0, 0, 0);
    horizontalLayout_2->addItem(hspace(40));
    // Holds the addresses of the member pointers, so the loop can create each label and store it
    // in its member. The order of the entries is the order of the columns from left to right.
    const struct {
        QLabel **label;
        const char *name;
    } labels[] = {{&nameLabel, "nameLabel"},
                  {&dateLabel, "dateLabel"},
                  {&typeLabel, "typeLabel"},
                  {&sizeLabel, "sizeLabel"}};
    for (const auto &entry : labels) {
        auto *label = new QLabel(headerFrame);
        label->setObjectName(QLatin1String(entry.name));
        label->setFont(uiFont(14, false));
        label->setMinimumSize(0, 0);
        label->setMaximumSize(16777215, 16777215);
        horizontalLayout_2->addWidget(label);
        *entry.label = label;
    }
    horizontalLayout_2->addItem(hspace(40));
    verticalLayout->addWidget(headerFrame);

    contentWidget = new QWidget(bottomWidget);
    contentWidget->setObjectName(QStringLiteral("contentWidget"));
    // Left empty here; widgets added to it later fill the area without margins.
    verticalLayout_2 = new QVBoxLayout(contentWidget);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout_2->setSpacing(0);
    verticalLayout_2->setContentsMargins(0, 0, 0, 0);
    verticalLayout->addWidget(contentWidget);
    verticalLayout_3->addWidget(bottomWidget);

    // Must stay behind the creation of all widgets, because it uses their pointers without
    // checking them.
    retranslateUi(page);
}

// Sets texts only and creates nothing, so it can be called again after a language change. The
// context string has to match the one in the translation files.
void MainPageView::retranslateUi(QWidget *page)
{
    page->setWindowTitle(QCoreApplication::translate("MainPageView", "Form"));
    importBtn->setText(QCoreApplication::translate("MainPageView", "import"));
    // Comes after setText, because a text with an ampersand would set a shortcut of its own.
    importBtn->setShortcut(QKeySequence());
    // The switches show only their style sheet images, so they carry no text.
    listBtn->setText(QString());
    gridBtn->setText(QString());
    nameLabel->setText(QCoreApplication::translate("MainPageView", "Name"));
    dateLabel->setText(QCoreApplication::translate("MainPageView", "Date modified"));
    typeLabel->setText(QCoreApplication::translate("MainPageView", "Type"));
    sizeLabel->setText(QCoreApplication::translate("MainPageView", "Size"));
}

} // namespace Ui
