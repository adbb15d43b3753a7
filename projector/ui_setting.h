#pragma once
// The projector panel's form, built in code: the projector list tab and the
// projection options tab, skinned from the resource tree.

#include <QButtonGroup>
#include <QDialog>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

namespace Ui
{

class SettingClass
{
public:
    QVBoxLayout *verticalLayout_2 = nullptr;
    QHBoxLayout *horizontalLayout_3 = nullptr;
    QVBoxLayout *verticalLayout = nullptr;
    QFrame *titleFrame = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QLabel *Label_FakeTitle = nullptr;
    QToolButton *TBtn_Close = nullptr;
    QFrame *tabFrame = nullptr;
    QHBoxLayout *horizontalLayout_2 = nullptr;
    QPushButton *Btn_Tab0 = nullptr;
    QPushButton *Btn_Tab1 = nullptr;
    QStackedWidget *Stk_Main = nullptr;
    QWidget *P1 = nullptr;
    QStackedWidget *stackedWidget = nullptr;
    QWidget *P1_1 = nullptr;
    QListWidget *listWidget = nullptr;
    QWidget *P1_2 = nullptr;
    QWidget *layoutWidget = nullptr;
    QVBoxLayout *verticalLayout_3 = nullptr;
    QHBoxLayout *horizontalLayout_4 = nullptr;
    QLabel *hintLabel = nullptr;
    QWidget *P2 = nullptr;
    QLabel *Label_Note = nullptr;
    QGroupBox *Group0 = nullptr;
    QWidget *layoutWidget1 = nullptr;
    QHBoxLayout *horizontalLayout_5 = nullptr;
    QLabel *label_MMode = nullptr;
    QPushButton *Btn_Switch = nullptr;
    QGroupBox *Group1 = nullptr;
    QToolButton *TBtnBox1 = nullptr;
    QToolButton *TBtn_Four = nullptr;
    QToolButton *TBtnBox2 = nullptr;
    QToolButton *TBtnBox4 = nullptr;
    QToolButton *TBtn_One = nullptr;
    QPushButton *PBtn_ChangeUserName = nullptr;
    QToolButton *TBtnBox3 = nullptr;
    QToolButton *TBtnBoxSingle = nullptr;
    QWidget *layoutWidget2 = nullptr;
    QHBoxLayout *horizontalLayout_7 = nullptr;
    QLabel *label_PMode = nullptr;
    QPushButton *Btn_Switch_PM = nullptr;
    QLabel *line_Upper_label = nullptr;
    QLabel *line_bottom_label = nullptr;
    QLabel *Label_Note_Presenter = nullptr;
    QPushButton *Btn_Clear = nullptr;
    QWidget *widget = nullptr;
    QHBoxLayout *horizontalLayout_6 = nullptr;
    QLabel *label_Display = nullptr;
    QButtonGroup *buttonGroup_Tab = nullptr;
    QButtonGroup *buttonGroup = nullptr;

    // Builds the widgets, connects them to the panel's slots by name and shows
    // page 1 of Stk_Main and page 0 of stackedWidget.
    void setupUi(QDialog *SettingClass);
    void retranslateUi(QDialog *SettingClass);
    // The two switches' skins for a UI language that draws words on them
    // (1 simplified Chinese, 2 Japanese); other languages keep the form's.
    void applyLanguageSkins(int uiLanguage);
    // Shrinks the listed fonts above the base DPI.
    void scaleFonts();
};

} // namespace Ui
