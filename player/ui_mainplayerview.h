/*
 * Builds the widget tree of a form with two columns: a left one 222 pixels wide for the import and
 * view buttons and the list, and a right one with the name strip, the player area and a bar of two
 * pages. setupUi() makes everything from the outside in, fills in the texts through
 * retranslateUi(), picks the bar's page and connects slots by object name, in that order. The
 * pointers are null before it runs. Small static helpers at the end create the named widgets, bar
 * buttons and spacers.
 */
#pragma once
// The player page's form, built in code.

#include "qnopageslider.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

namespace Ui
{

// The pointers own nothing and the class deletes nothing: widgets and layouts end up below the
// form given to setupUi() and die with it, so no pointer may be used after the form is gone.
class MainPlayerView
{
public:
    QHBoxLayout *horizontalLayout_8 = nullptr;
    QFrame *leftFrame = nullptr;
    QVBoxLayout *verticalLayout_3 = nullptr;
    QFrame *topFrame = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QPushButton *importBtn = nullptr;
    QPushButton *listBtn = nullptr;
    QPushButton *gridBtn = nullptr;
    // Not a widget but a plain object; it only links listBtn and gridBtn and has no part in the
    // layout.
    QButtonGroup *buttonGroup = nullptr;
    QWidget *listWidget = nullptr;
    QVBoxLayout *verticalLayout = nullptr;
    QWidget *contentWidget = nullptr;
    QVBoxLayout *verticalLayout_2 = nullptr;
    QFrame *rightFrame = nullptr;
    QVBoxLayout *verticalLayout_5 = nullptr;
    QFrame *nameFrame = nullptr;
    QHBoxLayout *horizontalLayout_4 = nullptr;
    QLabel *fileNameLabel = nullptr;
    QHBoxLayout *horizontalLayout_7 = nullptr;
    QVBoxLayout *verticalLayout_4 = nullptr;
    QPushButton *backBtn = nullptr;
    QHBoxLayout *horizontalLayout_5 = nullptr;
    QWidget *horizontalWidget = nullptr;
    QHBoxLayout *horizontalLayout_2 = nullptr;
    QWidget *playerWidget = nullptr;
    QHBoxLayout *horizontalLayout_3 = nullptr;
    // Index 0 is page (zoom, previous, next), index 1 is pageVideo (playback bar). The numbers
    // come from the order of the addWidget calls in setupUi().
    QStackedWidget *stackedWidget = nullptr;
    QWidget *page = nullptr;
    QVBoxLayout *verticalLayout_7 = nullptr;
    QVBoxLayout *verticalLayout_6 = nullptr;
    QHBoxLayout *horizontalLayout_9 = nullptr;
    QHBoxLayout *horizontalLayout_6 = nullptr;
    QPushButton *zoomInBtn = nullptr;
    QPushButton *prevBtn = nullptr;
    QPushButton *nextBtn = nullptr;
    QPushButton *zoomOutBtn = nullptr;
    QWidget *pageVideo = nullptr;
    QVBoxLayout *verticalLayout_8 = nullptr;
    QHBoxLayout *horizontalLayout_11 = nullptr;
    QFrame *videoBarFrame = nullptr;
    QHBoxLayout *horizontalLayout_10 = nullptr;
    QPushButton *playpauseBtn = nullptr;
    QPushButton *VprevBtn = nullptr;
    QLabel *currentPosition_label = nullptr;
    QNoPageSlider *Progress_horizontalSlider = nullptr;
    QLabel *duration_Label = nullptr;
    QPushButton *VnextBtn = nullptr;
    QToolButton *volumeMuteBtn = nullptr;
    QNoPageSlider *volume_orizontalSlider = nullptr;

    // Call it once, on a form that has no layout yet: Qt refuses a second layout on the same
    // widget, and a second run would overwrite the pointers to the first set of widgets.
    void setupUi(QWidget *form)
    {
        // A name the caller has already given is kept, so style sheet rules that select the form
        // by it go on matching.
        if (form->objectName().isEmpty())
            form->setObjectName(QStringLiteral("MainPlayerView"));
        // Only a starting size. It leaves the right column 1035 - 222 = 813 pixels, enough for the
        // video bar, which is fixed at 800.
        form->resize(1035, 558);

        horizontalLayout_8 = new QHBoxLayout(form);
        horizontalLayout_8->setSpacing(0);
        horizontalLayout_8->setContentsMargins(0, 0, 0, 0);

        leftFrame = named<QFrame>(form, "leftFrame");
        leftFrame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        // Equal minimum and maximum pin the width, while 16777215, Qt's largest widget size,
        // leaves the height free to follow the form.
        leftFrame->setMinimumSize(222, 0);
        leftFrame->setMaximumSize(222, 16777215);
        verticalLayout_3 = new QVBoxLayout(leftFrame);
        verticalLayout_3->setSpacing(0);
        verticalLayout_3->setContentsMargins(0, 0, 0, 0);

        topFrame = named<QFrame>(leftFrame, "topFrame");
        topFrame->setFixedSize(222, 45);
        horizontalLayout = new QHBoxLayout(topFrame);
        horizontalLayout->setSpacing(0);
        horizontalLayout->setContentsMargins(0, 0, 0, 0);
        // The fixed parts of this row take 15 + 76 + 30 + 18 + 30 + 15 = 184 of 222 pixels. The
        // one Expanding spacer gets the other 38 and so pushes the two view buttons to the right
        // edge.
        horizontalLayout->addItem(fixedH(15));
        importBtn = named<QPushButton>(topFrame, "importBtn");
        importBtn->setFixedSize(76, 25);
        QFont importFont(QStringLiteral("Segoe UI"));
        importFont.setPointSize(11);
        importFont.setBold(true);
        importFont.setWeight(QFont::Bold);
        importBtn->setFont(importFont);
        // The buttons of this form refuse focus, so clicking one leaves the keyboard with the
        // widget that had it.
        importBtn->setFocusPolicy(Qt::NoFocus);
        horizontalLayout->addWidget(importBtn);
        horizontalLayout->addItem(new QSpacerItem(32, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        listBtn = named<QPushButton>(topFrame, "listBtn");
        listBtn->setFixedSize(30, 25);
        listBtn->setFocusPolicy(Qt::NoFocus);
        listBtn->setCheckable(true);
        horizontalLayout->addWidget(listBtn);
        horizontalLayout->addItem(fixedH(18));
        gridBtn = named<QPushButton>(topFrame, "gridBtn");
        gridBtn->setFixedSize(30, 25);
        gridBtn->setFocusPolicy(Qt::NoFocus);
        gridBtn->setCheckable(true);
        // Checked before any slot can be connected to it, so this first state calls no handler.
        gridBtn->setChecked(true);
        horizontalLayout->addWidget(gridBtn);
        horizontalLayout->addItem(fixedH(15));
        // A button group is exclusive by default: checking one button unchecks the other, and a
        // click on the checked one does not clear it. With gridBtn checked beforehand, exactly one
        // is on from the start.
        buttonGroup = new QButtonGroup(form);
        buttonGroup->setObjectName(QStringLiteral("buttonGroup"));
        buttonGroup->addButton(listBtn);
        buttonGroup->addButton(gridBtn);
        verticalLayout_3->addWidget(topFrame);

        listWidget = named<QWidget>(leftFrame, "listWidget");
        listWidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        listWidget->setMinimumSize(222, 100);
        listWidget->setMaximumWidth(222);
        verticalLayout = new QVBoxLayout(listWidget);
        verticalLayout->setSpacing(0);
        verticalLayout->setContentsMargins(0, 0, 0, 0);
        contentWidget = named<QWidget>(listWidget, "contentWidget");
        contentWidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        contentWidget->setFixedWidth(222);
        // Gets no item in setupUi(); a widget added to it later has the full 222 pixels, without
        // margin or spacing.
        verticalLayout_2 = new QVBoxLayout(contentWidget);
        verticalLayout_2->setSpacing(0);
        verticalLayout_2->setContentsMargins(0, 0, 0, 0);
        verticalLayout->addWidget(contentWidget);
        verticalLayout_3->addWidget(listWidget);
        horizontalLayout_8->addWidget(leftFrame);

        rightFrame = named<QFrame>(form, "rightFrame");
        verticalLayout_5 = new QVBoxLayout(rightFrame);
        verticalLayout_5->setSpacing(0);
        verticalLayout_5->setContentsMargins(0, 0, 0, 0);
        nameFrame = named<QFrame>(rightFrame, "nameFrame");
        // The same height as topFrame, so the two strips line up across the columns.
        nameFrame->setFixedHeight(45);
        horizontalLayout_4 = new QHBoxLayout(nameFrame);
        // This spacer and its twin after the label are both Expanding and share the spare width
        // equally, which keeps the name centred whatever its length.
        horizontalLayout_4->addItem(new QSpacerItem(428, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        fileNameLabel = named<QLabel>(nameFrame, "fileNameLabel");
        fileNameLabel->setFixedHeight(30);
        // It shows the item's file name or tag title: text, never markup.
        fileNameLabel->setTextFormat(Qt::PlainText);
        QFont nameFont(QStringLiteral("Segoe UI"));
        nameFont.setPointSize(16);
        fileNameLabel->setFont(nameFont);
        // The one widget of this form that a click can focus; clicking the name therefore takes
        // the keyboard away from whatever held it.
        fileNameLabel->setFocusPolicy(Qt::ClickFocus);
        horizontalLayout_4->addWidget(fileNameLabel);
        horizontalLayout_4->addItem(new QSpacerItem(428, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        verticalLayout_5->addWidget(nameFrame);

        // The middle row takes the height that the two fixed strips leave: 558 - 45 - 58 = 455
        // pixels at the starting size.
        horizontalLayout_7 = new QHBoxLayout();
        horizontalLayout_7->setSpacing(0);
        verticalLayout_4 = new QVBoxLayout();
        verticalLayout_4->setSpacing(0);
        verticalLayout_4->addItem(new QSpacerItem(20, 118, QSizePolicy::Minimum, QSizePolicy::Expanding));
        // The parent is passed explicitly because verticalLayout_4 belongs to no widget yet and
        // could not supply one until it is added to the outer layouts.
        backBtn = named<QPushButton>(rightFrame, "backBtn");
        backBtn->setFixedSize(21, 134);
        backBtn->setFocusPolicy(Qt::NoFocus);
        verticalLayout_4->addWidget(backBtn);
        verticalLayout_4->addItem(new QSpacerItem(20, 108, QSizePolicy::Minimum, QSizePolicy::Expanding));
        horizontalLayout_7->addLayout(verticalLayout_4);
        horizontalLayout_5 = new QHBoxLayout();
        horizontalLayout_5->setSpacing(0);
        horizontalLayout_5->addItem(fixedH(20));
        horizontalWidget = named<QWidget>(rightFrame, "horizontalWidget");
        horizontalLayout_2 = new QHBoxLayout(horizontalWidget);
        horizontalLayout_2->setSpacing(0);
        horizontalLayout_2->setContentsMargins(0, 0, 0, 0);
        playerWidget = named<QWidget>(horizontalWidget, "playerWidget");
        // Expanding makes the player area, not the column of backBtn, take the spare width: 813 -
        // 21 - 20 - 20 = 752 pixels at the starting size.
        playerWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        playerWidget->setMinimumSize(0, 0);
        // Also left empty here, but its margins are not set to zero, so a widget added to it keeps
        // the style's default border around it.
        horizontalLayout_3 = new QHBoxLayout(playerWidget);
        horizontalLayout_2->addWidget(playerWidget);
        horizontalLayout_5->addWidget(horizontalWidget);
        horizontalLayout_5->addItem(fixedH(20));
        horizontalLayout_7->addLayout(horizontalLayout_5);
        verticalLayout_5->addLayout(horizontalLayout_7);

        stackedWidget = named<QStackedWidget>(rightFrame, "stackedWidget");
        stackedWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // One height for both pages, so switching between them does not resize the player area
        // above. It equals the height of playpauseBtn, which fills the bar from top to bottom.
        stackedWidget->setFixedHeight(58);
        // Made without a parent; stackedWidget becomes its owner in addWidget() below. The same
        // goes for pageVideo.
        page = named<QWidget>(nullptr, "page");
        verticalLayout_7 = new QVBoxLayout(page);
        verticalLayout_7->setSpacing(0);
        verticalLayout_7->setContentsMargins(0, 0, 0, 0);
        verticalLayout_6 = new QVBoxLayout();
        // The hints 18 + 34 + 17 = 69 exceed the 58 pixels of the bar. That works because
        // Expanding spacers may shrink to nothing: they share what is left beside the 34-pixel
        // buttons, 24 pixels at most.
        verticalLayout_6->addItem(new QSpacerItem(20, 18, QSizePolicy::Minimum, QSizePolicy::Expanding));
        horizontalLayout_9 = new QHBoxLayout();
        horizontalLayout_9->addItem(new QSpacerItem(298, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        horizontalLayout_6 = new QHBoxLayout();
        zoomInBtn = barButton(page, "zoomInBtn", 34, 34);
        horizontalLayout_6->addWidget(zoomInBtn);
        horizontalLayout_6->addItem(fixedH(30));
        prevBtn = barButton(page, "prevBtn", 34, 34);
        horizontalLayout_6->addWidget(prevBtn);
        horizontalLayout_6->addItem(fixedH(30));
        nextBtn = barButton(page, "nextBtn", 34, 34);
        horizontalLayout_6->addWidget(nextBtn);
        horizontalLayout_6->addItem(fixedH(30));
        zoomOutBtn = barButton(page, "zoomOutBtn", 34, 34);
        horizontalLayout_6->addWidget(zoomOutBtn);
        horizontalLayout_9->addLayout(horizontalLayout_6);
        horizontalLayout_9->addItem(new QSpacerItem(288, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        verticalLayout_6->addLayout(horizontalLayout_9);
        verticalLayout_6->addItem(new QSpacerItem(20, 17, QSizePolicy::Minimum, QSizePolicy::Expanding));
        verticalLayout_7->addLayout(verticalLayout_6);
        stackedWidget->addWidget(page);

        pageVideo = named<QWidget>(nullptr, "pageVideo");
        verticalLayout_8 = new QVBoxLayout(pageVideo);
        verticalLayout_8->setSpacing(0);
        verticalLayout_8->setContentsMargins(0, 0, 0, 0);
        horizontalLayout_11 = new QHBoxLayout();
        horizontalLayout_11->setSpacing(0);
        // The frame between this spacer and its twin cannot grow, so both widen by the same amount
        // and keep the bar centred in a wide window.
        horizontalLayout_11->addItem(new QSpacerItem(2, 20, QSizePolicy::Preferred, QSizePolicy::Minimum));
        videoBarFrame = named<QFrame>(pageVideo, "videoBarFrame");
        // Without the two time labels the contents add up to 681 pixels, gaps included, which
        // leaves 119 for both labels together. Widening a button, slider or gap takes that room
        // from the times.
        videoBarFrame->setFixedWidth(800);
        horizontalLayout_10 = new QHBoxLayout(videoBarFrame);
        horizontalLayout_10->setSpacing(0);
        horizontalLayout_10->setContentsMargins(0, 0, 0, 0);
        playpauseBtn = barButton(videoBarFrame, "playpauseBtn", 58, 58);
        // Qt flips the checked state before it emits clicked, so a handler reads the new state,
        // not the old one. This holds for volumeMuteBtn as well.
        playpauseBtn->setCheckable(true);
        horizontalLayout_10->addWidget(playpauseBtn);
        horizontalLayout_10->addItem(fixedH(18));
        VprevBtn = barButton(videoBarFrame, "VprevBtn", 52, 34);
        horizontalLayout_10->addWidget(VprevBtn);
        horizontalLayout_10->addItem(fixedH(6));
        QFont timeFont(QStringLiteral("Segoe UI"));
        timeFont.setPointSize(14);
        timeFont.setBold(true);
        timeFont.setWeight(QFont::Bold);
        currentPosition_label = named<QLabel>(videoBarFrame, "currentPosition_label");
        currentPosition_label->setFont(timeFont);
        // Right-aligned here and left-aligned in duration_Label, so both times sit close to the
        // slider between them and spare label width falls on the outer sides.
        currentPosition_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        horizontalLayout_10->addWidget(currentPosition_label);
        horizontalLayout_10->addItem(fixedH(10));
        Progress_horizontalSlider = new QNoPageSlider(videoBarFrame);
        Progress_horizontalSlider->setObjectName(QStringLiteral("Progress_horizontalSlider"));
        Progress_horizontalSlider->setFixedSize(312, 28);
        Progress_horizontalSlider->setFocusPolicy(Qt::NoFocus);
        Progress_horizontalSlider->setOrientation(Qt::Horizontal);
        horizontalLayout_10->addWidget(Progress_horizontalSlider);
        horizontalLayout_10->addItem(fixedH(10));
        duration_Label = named<QLabel>(videoBarFrame, "duration_Label");
        duration_Label->setFont(timeFont);
        duration_Label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        horizontalLayout_10->addWidget(duration_Label);
        horizontalLayout_10->addItem(fixedH(6));
        VnextBtn = barButton(videoBarFrame, "VnextBtn", 52, 34);
        horizontalLayout_10->addWidget(VnextBtn);
        horizontalLayout_10->addItem(fixedH(8));
        // A QToolButton, which barButton() cannot make, so size and focus policy are set by hand.
        volumeMuteBtn = named<QToolButton>(videoBarFrame, "volumeMuteBtn");
        volumeMuteBtn->setFixedSize(47, 34);
        volumeMuteBtn->setFocusPolicy(Qt::NoFocus);
        volumeMuteBtn->setCheckable(true);
        horizontalLayout_10->addWidget(volumeMuteBtn);
        horizontalLayout_10->addItem(fixedH(2));
        volume_orizontalSlider = new QNoPageSlider(videoBarFrame);
        volume_orizontalSlider->setObjectName(QStringLiteral("volume_orizontalSlider"));
        volume_orizontalSlider->setFixedSize(100, 28);
        volume_orizontalSlider->setFocusPolicy(Qt::NoFocus);
        volume_orizontalSlider->setOrientation(Qt::Horizontal);
        horizontalLayout_10->addWidget(volume_orizontalSlider);
        horizontalLayout_11->addWidget(videoBarFrame);
        horizontalLayout_11->addItem(new QSpacerItem(2, 20, QSizePolicy::Preferred, QSizePolicy::Minimum));
        verticalLayout_8->addLayout(horizontalLayout_11);
        stackedWidget->addWidget(pageVideo);
        verticalLayout_5->addWidget(stackedWidget);
        horizontalLayout_8->addWidget(rightFrame);

        // Must come after the last widget is made, since it uses the pointers without checking
        // them.
        retranslateUi(form);
        stackedWidget->setCurrentIndex(1);
        // Connects slots of the form named on_<object name>_<signal> to the children that exist
        // now, so it has to stay last. Renaming an object breaks such a connection without a
        // compile error, and a slot also connected by hand would run twice.
        QMetaObject::connectSlotsByName(form);
    }

    // Needs a finished setupUi(). It can run again after a change of language, but it then puts
    // the placeholders back over the file name and both times, so the caller has to set the
    // current values again.
    void retranslateUi(QWidget *form)
    {
        form->setWindowTitle(QCoreApplication::translate("MainPlayerView", "Form"));
        importBtn->setText(QCoreApplication::translate("MainPlayerView", "import"));
        fileNameLabel->setText(QCoreApplication::translate("MainPlayerView", "FileName"));
        currentPosition_label->setText(QCoreApplication::translate("MainPlayerView", "00:00"));
        duration_Label->setText(QCoreApplication::translate("MainPlayerView", "00:00"));
        // The list mixes push buttons and a tool button, hence the casts to their common base.
        // importBtn is left out because it keeps its caption.
        for (QAbstractButton *b :
             {static_cast<QAbstractButton *>(listBtn), static_cast<QAbstractButton *>(gridBtn),
              static_cast<QAbstractButton *>(backBtn), static_cast<QAbstractButton *>(zoomInBtn),
              static_cast<QAbstractButton *>(prevBtn), static_cast<QAbstractButton *>(nextBtn),
              static_cast<QAbstractButton *>(zoomOutBtn), static_cast<QAbstractButton *>(playpauseBtn),
              static_cast<QAbstractButton *>(VprevBtn), static_cast<QAbstractButton *>(VnextBtn),
              static_cast<QAbstractButton *>(volumeMuteBtn)})
            b->setText(QString());
    }

private:
    // W needs a constructor that takes just a parent. With a null parent the caller must hand the
    // widget to an owner, as is done for the two bar pages.
    template <typename W> static W *named(QWidget *parent, const char *name)
    {
        auto *w = new W(parent);
        w->setObjectName(QLatin1String(name));
        return w;
    }
    static QPushButton *barButton(QWidget *parent, const char *name, int w, int h)
    {
        auto *b = named<QPushButton>(parent, name);
        b->setFixedSize(w, h);
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    }
    // Returns a new item on each call, because a layout owns and deletes its items and one spacer
    // cannot sit in two places. The width neither grows nor shrinks; 20 is only the least height
    // and stays below that of the buttons beside it.
    static QSpacerItem *fixedH(int width)
    {
        return new QSpacerItem(width, 20, QSizePolicy::Fixed, QSizePolicy::Minimum);
    }
};

} // namespace Ui
