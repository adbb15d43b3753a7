/*
 * Builds a fixed-size panel with a title bar, two tab buttons and a stack of two pages, then wires
 * it to slots on the dialog it is given. Small helpers make the fonts, spacers and named widgets;
 * setupUi assembles them, calls retranslateUi for the texts and connects the signals. The object
 * names are shared ground: the style sheet selects by them, and applyLanguageSkins reads them back
 * from the two switches. The widget pointers stay null until setupUi has run, so retranslateUi,
 * applyLanguageSkins and scaleFonts must come after it.
 */
#include "ui_setting.h"

#include "skinnedframe.h"

#include <QCoreApplication>
#include <QSpacerItem>

namespace Ui
{

namespace
{

QFont font(const char *family, int pointSize, bool bold = false)
{
    QFont f{QString::fromLatin1(family)};
    f.setPointSize(pointSize);
    if (bold) {
        f.setBold(true);
        f.setWeight(QFont::Bold);
    }
    return f;
}

// With Fixed the gap is exactly w pixels; with Expanding w is only the preferred width and the gap
// takes up spare room. The layout the item is added to owns and deletes it.
QSpacerItem *hspace(int w, QSizePolicy::Policy policy = QSizePolicy::Fixed)
{
    return new QSpacerItem(w, 20, policy, QSizePolicy::Minimum);
}

// Here policy governs the height, the reverse of hspace.
QSpacerItem *vspace(int h, QSizePolicy::Policy policy = QSizePolicy::Fixed)
{
    return new QSpacerItem(20, h, QSizePolicy::Minimum, policy);
}

// Returning the widget lets creation, naming and assignment fit in one statement. It works for
// layouts too, as it needs only setObjectName. The name has to match the # selectors in styleSheet
// exactly.
template <typename T> T *named(T *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// The box isn't checkable; its on or off look comes from the dynamic property value, which the
// sheet tests with [value="1"]. Qt doesn't restyle a widget when a dynamic property changes, so
// code that sets value must also have the style evaluated again, for instance by unpolishing and
// polishing the widget.
QToolButton *screenBox(QWidget *parent, const char *name, const QRect &geometry)
{
    auto *box = named(new QToolButton(parent), name);
    box->setGeometry(geometry);
    box->setFont(font("Segoe UI", 16));
    box->setFocusPolicy(Qt::NoFocus);
    box->setCheckable(false);
    box->setProperty("value", QStringLiteral("0"));
    return box;
}

// @ stands for the panel's image folder and is expanded at the end, so @panel.png becomes
// :/PC_Setting/images/PC_Setting/panel.png; the close button's images come from another folder and
// are written in full. A rule with more conditions beats one with fewer: a hovered box whose value
// is 1 matches :hover, [value="1"] and the two combined, and the combined rule wins.
QString styleSheet()
{
    return QStringLiteral(
               "#SettingClass{color:#4D6281;border-image:url(@panel.png);}"
               "#TBtn_Close{border-image:url(:/PC_MainWindow/images/PC_MainWindow/close_n.png);}"
               "#TBtn_Close:hover{border-image:url(:/PC_MainWindow/images/PC_MainWindow/close_h.png);}"
               "#TBtn_Close:pressed{border-image:url(:/PC_MainWindow/images/PC_MainWindow/close_p.png);}"
               "#Label_FakeTitle{color:#4D6281;background-color:#EAECEF;}"
               "#Btn_Tab0:checked,#Btn_Tab1:checked{color:#7CC0F2;border:none;background-color:#E9EBEF;}"
               "#Btn_Tab0:!checked,#Btn_Tab1:!checked{color:white;border:none;background:transparent;}"
               "#Btn_Tab0:!checked:hover,#Btn_Tab1:!checked:hover{color:#E9EBEF;}"
               "#Group0,#Group1{border:none;}"
               "#listWidget{background-color:#E7EAED;color:#4D6281;border:none;}"
               "#listWidget::item{padding-left:10px;color:#4D6281;border-image:url(@projector_unselected.png)"
               ";}"
               "#listWidget::item:hover{color:#8FC9F3;border-image:url(@projector_unselected_p.png);}"
               "#listWidget::item:selected{color:#7CC1F3;border-image:url(@projector_selected.png);}"
               "#label_MMode,#label_PMode,#label_Display{color:#7CC0F2;}"
               "#Label_Note,#Label_Note_Presenter{color:gray;}"
               "#Btn_Switch:checked,#Btn_Switch_PM:checked{border-image:url(@switch_on.png);}"
               "#Btn_Switch:checked:hover,#Btn_Switch_PM:checked:hover{border-image:url(@switch_on_push.png);"
               "}"
               "#Btn_Switch:!checked,#Btn_Switch_PM:!checked{border-image:url(@switch_off.png);}"
               "#Btn_Switch:!checked:hover,#Btn_Switch_PM:!checked:hover{border-image:url(@switch_off_push."
               "png);}"
               "#Btn_Switch:checked:disabled,#Btn_Switch_PM:checked:disabled{border-image:url(@switch_on_dis."
               "png);}"
               "#Btn_Switch:!checked:disabled,#Btn_Switch_PM:!checked:disabled{border-image:url(@switch_off_"
               "dis.png);}"
               "#PBtn_ChangeUserName{border-image:url(@change user "
               "name.png);text-align:left;color:#7CC0F2;padding-left:34px;}"
               "#PBtn_ChangeUserName:hover{border-image:url(@change user name_push.png);}"
               "#Btn_Clear{color:white;border-image:url(@btn_clear.png);}"
               "#Btn_Clear:disabled{color:#a0a0a0;border-image:url(@btn_clear_dis.png);}"
               "#Btn_Clear:hover{border-image:url(@btn_clear_hover.png);}"
               "#Btn_Clear:pressed{border-image:url(@btn_clear_push.png);}"
               "#TBtn_One:!checked{border-image:url(@view_one.png);}"
               "#TBtn_One:!checked:hover{border-image:url(@view_one_hover.png);}"
               "#TBtn_One:checked{border-image:url(@view_one_push.png);}"
               "#TBtn_Four:!checked{border-image:url(@view_four.png);}"
               "#TBtn_Four:!checked:hover{border-image:url(@view_four_hover.png);}"
               "#TBtn_Four:checked{border-image:url(@view_four_push.png);}"
               "#TBtnBox1,#TBtnBox2,#TBtnBox3,#TBtnBox4,#TBtnBoxSingle"
               "{color:white;border-image:url(@view_on_display.png);}"
               "#TBtnBox1:hover,#TBtnBox2:hover,#TBtnBox3:hover,#TBtnBox4:hover,#TBtnBoxSingle:hover"
               "{border-image:url(@view_on_display_push.png);}"
               "#TBtnBox1[value=\"1\"],#TBtnBox2[value=\"1\"],#TBtnBox3[value=\"1\"],#TBtnBox4[value=\"1\"],"
               "#TBtnBoxSingle[value=\"1\"]{border-image:url(@view_display.png);}"
               "#TBtnBox1[value=\"1\"]:hover,#TBtnBox2[value=\"1\"]:hover,#TBtnBox3[value=\"1\"]:hover,"
               "#TBtnBox4[value=\"1\"]:hover,#TBtnBoxSingle[value=\"1\"]:hover"
               "{border-image:url(@view_display_push.png);}"
               "#TBtnBoxSingle{padding:10px;}"
               "#hintLabel{color:grey;}"
               "#line_Upper_label,#line_bottom_label{border-image:url(@divideline.png);}")
        .replace(QLatin1Char('@'), QLatin1String(":/PC_Setting/images/PC_Setting/"));
}

} // namespace

// The parameter has the same name as the class and hides it in this body, so SettingClass here
// means the dialog object. Containers come before what they hold, texts and connections after the
// widgets they use.
void SettingClass::setupUi(QDialog *SettingClass)
{
    SettingClass->setObjectName(QStringLiteral("SettingClass"));
    SettingClass->resize(418, 675);
    SettingClass->setMinimumSize(418, 675);
    SettingClass->setMaximumSize(418, 675);
    QFont base = SettingClass->font();
    base.setPointSize(9);
    SettingClass->setFont(base);
    SettingClass->setSizeGripEnabled(false);
    SettingClass->setModal(false);
    SettingClass->setStyleSheet(styleSheet());

    verticalLayout_2 = named(new QVBoxLayout(SettingClass), "verticalLayout_2");
    verticalLayout_2->setSpacing(0);
    verticalLayout_2->setContentsMargins(0, 0, 0, 9);
    // Side gaps of 10 and 8 leave a column 400 pixels wide in the 418-pixel window, enough for the
    // 398-pixel tab strip.
    horizontalLayout_3 = named(new QHBoxLayout(), "horizontalLayout_3");
    horizontalLayout_3->setSpacing(0);
    horizontalLayout_3->addItem(hspace(10));
    verticalLayout = named(new QVBoxLayout(), "verticalLayout");
    verticalLayout->setSpacing(0);
    // A margin of -1 leaves that side unset, which comes to 0 for a nested layout, so only the top
    // 4 pixels count.
    verticalLayout->setContentsMargins(-1, 4, -1, -1);

    titleFrame = named(new QFrame(SettingClass), "titleFrame");
    titleFrame->setMinimumSize(0, 30);
    // Only the height is pinned; 16777215 is Qt's default maximum and leaves the width free.
    titleFrame->setMaximumSize(16777215, 30);
    horizontalLayout = named(new QHBoxLayout(titleFrame), "horizontalLayout");
    horizontalLayout->setSpacing(0);
    horizontalLayout->setContentsMargins(0, 0, 0, 0);
    horizontalLayout->addItem(hspace(12));
    Label_FakeTitle = named(new QLabel(titleFrame), "Label_FakeTitle");
    Label_FakeTitle->setFont(font("Segoe UI Semibold", 15, true));
    Label_FakeTitle->setAutoFillBackground(false);
    Label_FakeTitle->setIndent(0);
    horizontalLayout->addWidget(Label_FakeTitle);
    horizontalLayout->addItem(hspace(218, QSizePolicy::Expanding));
    TBtn_Close = named(new QToolButton(titleFrame), "TBtn_Close");
    TBtn_Close->setFixedSize(24, 16);
    horizontalLayout->addWidget(TBtn_Close);
    horizontalLayout->addItem(hspace(2));
    verticalLayout->addWidget(titleFrame);
    verticalLayout->addItem(vspace(6));

    tabFrame = named(new QFrame(SettingClass), "tabFrame");
    tabFrame->setFixedSize(398, 47);
    horizontalLayout_2 = named(new QHBoxLayout(tabFrame), "horizontalLayout_2");
    horizontalLayout_2->setSpacing(0);
    horizontalLayout_2->setContentsMargins(0, 0, 0, 0);
    // The group is no widget and draws nothing; being exclusive, it unchecks one tab when the
    // other is checked and keeps a checked tab from being clicked off. addButton without an id
    // hands out negative ids from -2 down, so a group id isn't a page index.
    buttonGroup_Tab = new QButtonGroup(SettingClass);
    buttonGroup_Tab->setObjectName(QStringLiteral("buttonGroup_Tab"));
    buttonGroup_Tab->setExclusive(true);
    Btn_Tab0 = named(new QPushButton(tabFrame), "Btn_Tab0");
    Btn_Tab1 = named(new QPushButton(tabFrame), "Btn_Tab1");
    for (QPushButton *tab : {Btn_Tab0, Btn_Tab1}) {
        tab->setFixedSize(199, 47);
        tab->setFont(font("Segoe UI Semibold", 16, true));
        tab->setFocusPolicy(Qt::NoFocus);
        tab->setCheckable(true);
        buttonGroup_Tab->addButton(tab);
        horizontalLayout_2->addWidget(tab);
    }
    Btn_Tab0->setChecked(true);
    verticalLayout->addWidget(tabFrame);

    Stk_Main = named(new QStackedWidget(SettingClass), "Stk_Main");
    // Pages are made without a parent and belong to the stack once addWidget takes them. Their
    // index is the order of those calls: P1 gets 0 and P2 gets 1 in Stk_Main, P1_1 gets 0 and P1_2
    // gets 1 in stackedWidget.
    P1 = named(new QWidget(), "P1");
    stackedWidget = named(new QStackedWidget(P1), "stackedWidget");
    // The inner stack starts 10 pixels above the page and its contents 10 pixels down, so the two
    // cancel: the list's top is at -10 + 10 = 0 on P1 and its bottom at 571. If one offset moves,
    // the other has to follow.
    stackedWidget->setGeometry(0, -10, 398, 581);
    P1_1 = named(new QWidget(), "P1_1");
    listWidget = named(new QListWidget(P1_1), "listWidget");
    listWidget->setGeometry(0, 10, 398, 571);
    listWidget->setFont(font("Segoe UI", 14));
    listWidget->setFocusPolicy(Qt::NoFocus);
    listWidget->setAlternatingRowColors(false);
    listWidget->setIconSize(QSize(40, 40));
    listWidget->setUniformItemSizes(false);
    stackedWidget->addWidget(P1_1);
    P1_2 = named(new QWidget(), "P1_2");
    layoutWidget = named(new QWidget(P1_2), "layoutWidget");
    layoutWidget->setGeometry(0, 10, 391, 571);
    verticalLayout_3 = named(new QVBoxLayout(layoutWidget), "verticalLayout_3");
    verticalLayout_3->setSpacing(0);
    verticalLayout_3->setContentsMargins(0, 0, 0, 0);
    // Both spacers expand, but the lower one asks for 298 pixels against 208 here, which holds the
    // hint somewhat above the middle. The equal spacers beside it centre it across.
    verticalLayout_3->addItem(vspace(208, QSizePolicy::Expanding));
    horizontalLayout_4 = named(new QHBoxLayout(), "horizontalLayout_4");
    horizontalLayout_4->setSpacing(0);
    horizontalLayout_4->addItem(hspace(40, QSizePolicy::Expanding));
    hintLabel = named(new QLabel(layoutWidget), "hintLabel");
    hintLabel->setFont(font("Segoe UI Semibold", 16, true));
    horizontalLayout_4->addWidget(hintLabel);
    horizontalLayout_4->addItem(hspace(40, QSizePolicy::Expanding));
    verticalLayout_3->addLayout(horizontalLayout_4);
    verticalLayout_3->addItem(vspace(298, QSizePolicy::Expanding));
    stackedWidget->addWidget(P1_2);
    Stk_Main->addWidget(P1);

    // P2 has no layout, so its parts sit at fixed places from top to bottom: Group0 ends at 51,
    // the note runs from 48 to 99 and Group1 starts at 100.
    P2 = named(new QWidget(), "P2");
    Label_Note = named(new QLabel(P2), "Label_Note");
    Label_Note->setGeometry(15, 48, 371, 51);
    Label_Note->setFont(font("Segoe UI Semibold", 12));
    Label_Note->setFrameShape(QFrame::NoFrame);
    Label_Note->setFrameShadow(QFrame::Plain);
    Label_Note->setLineWidth(1);
    Label_Note->setMidLineWidth(0);
    Label_Note->setTextFormat(Qt::AutoText);
    Label_Note->setWordWrap(true);
    Label_Note->setIndent(0);

    Group0 = named(new QGroupBox(P2), "Group0");
    Group0->setGeometry(0, 0, 398, 51);
    Group0->setTitle(QString());
    layoutWidget1 = named(new QWidget(Group0), "layoutWidget1");
    layoutWidget1->setGeometry(1, 0, 398, 44);
    horizontalLayout_5 = named(new QHBoxLayout(layoutWidget1), "horizontalLayout_5");
    horizontalLayout_5->setSpacing(6);
    horizontalLayout_5->setContentsMargins(0, 0, 0, 0);
    horizontalLayout_5->addItem(hspace(14));
    label_MMode = named(new QLabel(layoutWidget1), "label_MMode");
    label_MMode->setFont(font("Segoe UI Semibold", 18));
    label_MMode->setAlignment(Qt::AlignCenter);
    horizontalLayout_5->addWidget(label_MMode);
    horizontalLayout_5->addItem(hspace(78, QSizePolicy::Expanding));
    Btn_Switch = named(new QPushButton(layoutWidget1), "Btn_Switch");
    horizontalLayout_5->addWidget(Btn_Switch);
    horizontalLayout_5->addItem(hspace(13));

    // Positions inside count from the group's own corner: TBtnBox1 at y 120 is at 220 on P2.
    Group1 = named(new QGroupBox(P2), "Group1");
    Group1->setGeometry(0, 100, 398, 481);
    Group1->setTitle(QString());
    // Four 115-pixel boxes form a two by two grid: x is 15 or 130 and y is 120 or 235, each second
    // value being the first plus 115. Together they cover 230 by 230 pixels from 15, 120.
    TBtnBox1 = screenBox(Group1, "TBtnBox1", QRect(15, 120, 115, 115));
    TBtnBox1->setAcceptDrops(false);
    TBtnBox1->setAutoExclusive(true);
    TBtn_Four = named(new QToolButton(Group1), "TBtn_Four");
    TBtn_Four->setGeometry(316, 290, 58, 58);
    TBtnBox2 = screenBox(Group1, "TBtnBox2", QRect(130, 120, 115, 115));
    TBtnBox4 = screenBox(Group1, "TBtnBox4", QRect(130, 235, 115, 115));
    TBtn_One = named(new QToolButton(Group1), "TBtn_One");
    TBtn_One->setGeometry(316, 220, 58, 58);
    buttonGroup = new QButtonGroup(SettingClass);
    buttonGroup->setObjectName(QStringLiteral("buttonGroup"));
    buttonGroup->setExclusive(true);
    for (QToolButton *view : {TBtn_Four, TBtn_One}) {
        view->setFocusPolicy(Qt::NoFocus);
        view->setCheckable(true);
        buttonGroup->addButton(view);
    }
    // The panel's slots listen to clicked, which setChecked doesn't emit, so this starting choice
    // calls none of them.
    TBtn_One->setChecked(true);
    PBtn_ChangeUserName = named(new QPushButton(Group1), "PBtn_ChangeUserName");
    PBtn_ChangeUserName->setGeometry(15, 60, 358, 47);
    PBtn_ChangeUserName->setFont(font("Segoe UI Semibold", 15));
    PBtn_ChangeUserName->setFocusPolicy(Qt::NoFocus);
    TBtnBox3 = screenBox(Group1, "TBtnBox3", QRect(15, 235, 115, 115));
    // Covers exactly the four boxes' area and, created after them, lies above them while both are
    // visible. Nothing in setupUi hides either set.
    TBtnBoxSingle = screenBox(Group1, "TBtnBoxSingle", QRect(15, 120, 230, 230));
    TBtnBoxSingle->setAutoRaise(false);

    layoutWidget2 = named(new QWidget(Group1), "layoutWidget2");
    layoutWidget2->setGeometry(0, 380, 391, 44);
    horizontalLayout_7 = named(new QHBoxLayout(layoutWidget2), "horizontalLayout_7");
    horizontalLayout_7->setSpacing(0);
    horizontalLayout_7->setContentsMargins(0, 0, 0, 0);
    horizontalLayout_7->addItem(hspace(15));
    label_PMode = named(new QLabel(layoutWidget2), "label_PMode");
    label_PMode->setFont(font("Segoe UI Semibold", 18));
    horizontalLayout_7->addWidget(label_PMode);
    horizontalLayout_7->addItem(hspace(98, QSizePolicy::Expanding));
    Btn_Switch_PM = named(new QPushButton(layoutWidget2), "Btn_Switch_PM");
    horizontalLayout_7->addWidget(Btn_Switch_PM);
    horizontalLayout_7->addItem(hspace(12));
    for (QPushButton *toggle : {Btn_Switch, Btn_Switch_PM}) {
        toggle->setFixedSize(78, 42);
        // Only the size is changed; the family stays the one the button already has.
        QFont f = toggle->font();
        f.setPointSize(12);
        toggle->setFont(f);
        toggle->setFocusPolicy(Qt::NoFocus);
        // The sheet picks the on or off image from the checked state. A click flips that state
        // before clicked(bool) is emitted, so the slot receives the new one.
        toggle->setCheckable(true);
    }

    line_Upper_label = named(new QLabel(Group1), "line_Upper_label");
    line_Upper_label->setGeometry(0, 10, 398, 2);
    line_bottom_label = named(new QLabel(Group1), "line_bottom_label");
    line_bottom_label->setGeometry(0, 365, 398, 2);
    Label_Note_Presenter = named(new QLabel(Group1), "Label_Note_Presenter");
    Label_Note_Presenter->setGeometry(15, 420, 371, 51);
    Label_Note_Presenter->setFont(font("Segoe UI Semibold", 12, true));
    Label_Note_Presenter->setWordWrap(true);
    Btn_Clear = named(new QPushButton(Group1), "Btn_Clear");
    Btn_Clear->setGeometry(314, 130, 64, 28);
    Btn_Clear->setFixedSize(64, 28);
    Btn_Clear->setFont(font("Segoe UI Semibold", 12, true));
    Btn_Clear->setFocusPolicy(Qt::NoFocus);
    widget = named(new QWidget(Group1), "widget");
    widget->setGeometry(1, 20, 396, 34);
    horizontalLayout_6 = named(new QHBoxLayout(widget), "horizontalLayout_6");
    horizontalLayout_6->setSpacing(6);
    horizontalLayout_6->setContentsMargins(0, 0, 0, 0);
    horizontalLayout_6->addItem(hspace(15));
    label_Display = named(new QLabel(widget), "label_Display");
    label_Display->setFont(font("Segoe UI Semibold", 18));
    horizontalLayout_6->addWidget(label_Display);
    horizontalLayout_6->addItem(hspace(288, QSizePolicy::Expanding));
    Stk_Main->addWidget(P2);
    // The stack takes what is left of the height: 675 less margins of 4 and 9, the title's 30,
    // gaps of 6 and 2 and the tabs' 47 leaves 577 pixels.
    verticalLayout->addWidget(Stk_Main);
    verticalLayout->addItem(vspace(2));

    horizontalLayout_3->addLayout(verticalLayout);
    horizontalLayout_3->addItem(hspace(8));
    verticalLayout_2->addLayout(horizontalLayout_3);

    // Icon-only buttons: screen readers read these names.
    const auto tr = [](const char *text) { return QCoreApplication::translate("SettingClass", text); };
    // These go through translate with the context SettingClass and are set only here, so a later
    // retranslateUi leaves them as they are.
    TBtn_Close->setAccessibleName(tr("Close"));
    TBtn_One->setAccessibleName(tr("One-way display"));
    TBtn_Four->setAccessibleName(tr("Four-way display"));
    TBtnBoxSingle->setAccessibleName(tr("Whole screen"));
    TBtnBox1->setAccessibleName(tr("Top left"));
    TBtnBox2->setAccessibleName(tr("Top right"));
    TBtnBox3->setAccessibleName(tr("Bottom left"));
    TBtnBox4->setAccessibleName(tr("Bottom right"));
    for (QAbstractButton *button : std::initializer_list<QAbstractButton *>{
             TBtn_Close, TBtn_One, TBtn_Four, TBtnBoxSingle, TBtnBox1, TBtnBox2, TBtnBox3, TBtnBox4})
        button->setToolTip(button->accessibleName());

    retranslateUi(SettingClass);
    // String-based connections are needed because the parameter is a plain QDialog, which doesn't
    // declare these slots. They are matched by signature at run time: if the dialog's class
    // renames a slot, this still compiles, but connect fails with a warning and the button does
    // nothing.
    QObject::connect(TBtn_Close, SIGNAL(clicked()), SettingClass, SLOT(onClose()));
    QObject::connect(Btn_Tab0, SIGNAL(clicked(bool)), SettingClass, SLOT(onTab0(bool)));
    QObject::connect(Btn_Tab1, SIGNAL(clicked(bool)), SettingClass, SLOT(onTab1(bool)));
    QObject::connect(listWidget, SIGNAL(clicked(QModelIndex)), SettingClass,
                     SLOT(onClickListWidget(QModelIndex)));
    QObject::connect(Btn_Switch, SIGNAL(clicked(bool)), SettingClass, SLOT(onBtnSwitch(bool)));
    QObject::connect(TBtnBox1, SIGNAL(clicked()), SettingClass, SLOT(onBtnBox1()));
    QObject::connect(TBtn_Four, SIGNAL(clicked()), SettingClass, SLOT(onClickBtnFour()));
    QObject::connect(TBtnBox2, SIGNAL(clicked()), SettingClass, SLOT(onBtnBox2()));
    QObject::connect(TBtnBox4, SIGNAL(clicked()), SettingClass, SLOT(onBtnBox4()));
    QObject::connect(TBtn_One, SIGNAL(clicked()), SettingClass, SLOT(onClickBtnOne()));
    QObject::connect(PBtn_ChangeUserName, SIGNAL(clicked()), SettingClass, SLOT(onBtnChangeUserName()));
    QObject::connect(TBtnBox3, SIGNAL(clicked()), SettingClass, SLOT(onBtnBox3()));
    QObject::connect(TBtnBoxSingle, SIGNAL(clicked()), SettingClass, SLOT(onBtnBoxSingle()));
    QObject::connect(Btn_Switch_PM, SIGNAL(clicked(bool)), SettingClass, SLOT(onPModeBtnSwitch(bool)));
    QObject::connect(Btn_Clear, SIGNAL(clicked()), SettingClass, SLOT(onBtnClear()));

    Stk_Main->setCurrentIndex(1);
    stackedWidget->setCurrentIndex(0);
    // Also connects slots whose names are on_, an object name, an underscore and a signal name, so
    // it has to follow the naming of the widgets. The slots connected above lack the on_ prefix
    // and aren't connected twice.
    QMetaObject::connectSlotsByName(SettingClass);
}

// The texts are literals set directly, so each call writes the same English whatever the UI
// language. The widgets have to exist already, as the pointers are used unchecked.
void SettingClass::retranslateUi(QDialog *SettingClass)
{
    SettingClass->setWindowTitle(QStringLiteral("Setting"));
    Label_FakeTitle->setText(QStringLiteral("Setting"));
    Btn_Tab0->setText(QStringLiteral("Projector"));
    Btn_Tab1->setText(QStringLiteral("Projection Option"));
    hintLabel->setText(QStringLiteral("No projector found."));
    Label_Note->setText(QStringLiteral(
        "It is allowed to control the display including other participants when this mode is on."));
    label_MMode->setText(QStringLiteral("Moderator Mode"));
    PBtn_ChangeUserName->setText(QStringLiteral("  Change user name"));
    label_PMode->setText(QStringLiteral("Presenter Mode"));
    Label_Note_Presenter->setText(
        QStringLiteral("It allows the projector is occupied exclusively when this mode is on."));
    Btn_Clear->setText(QStringLiteral("Clear"));
    label_Display->setText(QStringLiteral("Display"));
}

// Each call sets a whole new sheet on both switches, so repeated calls don't add up; a language
// other than 1 or 2 returns before touching them.
void SettingClass::applyLanguageSkins(int uiLanguage)
{
    QString prefix;
    if (uiLanguage == 1)
        prefix = QStringLiteral("cn_");
    else if (uiLanguage == 2)
        prefix = QStringLiteral("jp_");
    else
        return;
    // No disabled state here: the widget's own sheet wins, so a disabled
    // switch shows the language image of its state.
    for (QPushButton *toggle : {Btn_Switch, Btn_Switch_PM}) {
        // For language 1 and Btn_Switch_PM the first rule reads
        // #Btn_Switch_PM:checked{border-image:url(:/PC_Setting/images/PC_Setting/cn_switch_on.png);}.
        // The @ is replaced after arg, in the finished text.
        const QString id = QLatin1Char('#') + toggle->objectName();
        toggle->setStyleSheet(
            QStringLiteral("%1:checked{border-image:url(@%2switch_on.png);}"
                           "%1:checked:hover{border-image:url(@%2switch_on_push.png);}"
                           "%1:!checked{border-image:url(@%2switch_off.png);}"
                           "%1:!checked:hover{border-image:url(@%2switch_off_push.png);}")
                .arg(id, prefix)
                .replace(QLatin1Char('@'), QLatin1String(":/PC_Setting/images/PC_Setting/")));
    }
}

// Hands over the widgets that setupUi gave their own font, apart from the five screen boxes and
// the two switches. A new widget isn't scaled through here until it is added to the list.
void SettingClass::scaleFonts()
{
    skinned::scaleFonts({Label_FakeTitle, Btn_Tab0, Btn_Tab1, hintLabel, label_MMode, Label_Note,
                         PBtn_ChangeUserName, label_Display, Btn_Clear, label_PMode, Label_Note_Presenter,
                         listWidget});
}

} // namespace Ui
