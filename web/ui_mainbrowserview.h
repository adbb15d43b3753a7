/*
 * Fills a bare QWidget with the page's widgets, names them and nests their layouts, so that the
 * bar keeps its height and the browser area takes the rest. The class holds only pointers, which
 * setupUi sets; the widgets belong to the page through Qt's parent tree and are deleted with it.
 * No signal is connected here and no icon or style is set.
 */
#pragma once
// The web page's form, built in code: the bar (back, forward, URL line,
// go/refresh, home, bookmarks, history, home-page setting) over the browser
// area.

#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QWidget>

namespace Ui
{

class MainBrowserView
{
public:
    QVBoxLayout *verticalLayout_3;
    QWidget *topBar;
    QFrame *topFrame;
    QPushButton *prevBtn;
    QPushButton *nextBtn;
    QLineEdit *lineEdit;
    QPushButton *go_refreshBtn;
    QPushButton *homeBtn;
    QPushButton *favoriteBtn;
    QPushButton *historyBtn;
    QPushButton *settingBtn;
    QWidget *webWidget;
    QWidget *contentWidget;
    // Left empty here: a widget added to this layout fills contentWidget edge to edge, as margins
    // and spacing are 0.
    QVBoxLayout *verticalLayout_2;

    // Call it once, on a non-null page that has no layout yet, and before any member is read: the
    // pointers have no initial value, and Qt refuses a second layout on a widget that has one.
    void setupUi(QWidget *page)
    {
        page->setObjectName(QStringLiteral("MainBrowserView"));
        page->resize(1024, 534);
        page->setWindowTitle(QStringLiteral("Form"));
        verticalLayout_3 = new QVBoxLayout(page);
        verticalLayout_3->setSpacing(0);
        verticalLayout_3->setContentsMargins(0, 0, 0, 0);
        topBar = new QWidget(page);
        topBar->setObjectName(QStringLiteral("topBar"));
        topBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        topBar->setFixedHeight(50);
        auto *barLayout = new QHBoxLayout(topBar);
        barLayout->setSpacing(0);
        barLayout->setContentsMargins(0, 0, 0, 0);
        topFrame = new QFrame(topBar);
        topFrame->setObjectName(QStringLiteral("topFrame"));
        topFrame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        topFrame->setFixedHeight(50);
        topFrame->setLineWidth(0);
        barLayout->addWidget(topFrame);
        auto *row = new QHBoxLayout(topFrame);
        row->setSpacing(0);
        row->setContentsMargins(0, 0, 0, 0);
        // The row's own spacing is 0, so these items alone set the distances: gap(28) holds
        // exactly 28 pixels. The row takes ownership of the item.
        auto gap = [row](int w) {
            row->addItem(new QSpacerItem(w, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
        };
        // Reads topFrame through this, so topFrame must be set before the first button is made.
        auto button = [this](const char *name, int w, int h) {
            auto *b = new QPushButton(topFrame);
            b->setObjectName(QLatin1String(name));
            b->setFixedSize(w, h);
            return b;
        };
        prevBtn = button("prevBtn", 19, 15);
        prevBtn->setFocusPolicy(Qt::NoFocus);
        nextBtn = button("nextBtn", 19, 15);
        nextBtn->setFocusPolicy(Qt::NoFocus);
        lineEdit = new QLineEdit(topFrame);
        lineEdit->setObjectName(QStringLiteral("lineEdit"));
        lineEdit->setFixedHeight(30);
        QFont lineFont(QStringLiteral("Segoe UI"));
        lineFont.setPointSize(12);
        lineFont.setItalic(true);
        lineEdit->setFont(lineFont);
        lineEdit->setFocusPolicy(Qt::ClickFocus);
        go_refreshBtn = button("go_refreshBtn", 21, 21);
        go_refreshBtn->setFocusPolicy(Qt::NoFocus);
        go_refreshBtn->setCheckable(true);
        homeBtn = button("homeBtn", 32, 32);
        favoriteBtn = button("favoriteBtn", 32, 32);
        historyBtn = button("historyBtn", 32, 32);
        settingBtn = button("settingBtn", 32, 32);
        // The order of these calls, not that of creation, sets the bar from left to right. Gaps
        // and buttons take 313 fixed pixels, so at the starting width of 1024 the address line
        // gets 711.
        gap(28);
        row->addWidget(prevBtn);
        gap(18);
        row->addWidget(nextBtn);
        gap(28);
        row->addWidget(lineEdit);
        row->addWidget(go_refreshBtn);
        gap(18);
        row->addWidget(homeBtn);
        gap(8);
        row->addWidget(favoriteBtn);
        gap(8);
        row->addWidget(historyBtn);
        gap(8);
        row->addWidget(settingBtn);
        gap(10);
        webWidget = new QWidget(page);
        webWidget->setObjectName(QStringLiteral("webWidget"));
        webWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        auto *webLayout = new QVBoxLayout(webWidget);
        webLayout->setSpacing(0);
        webLayout->setContentsMargins(0, 0, 0, 0);
        contentWidget = new QWidget(webWidget);
        contentWidget->setObjectName(QStringLiteral("contentWidget"));
        contentWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        webLayout->addWidget(contentWidget);
        verticalLayout_2 = new QVBoxLayout(contentWidget);
        verticalLayout_2->setSpacing(0);
        verticalLayout_2->setContentsMargins(0, 0, 0, 0);
        verticalLayout_3->addWidget(topBar);
        verticalLayout_3->addWidget(webWidget);
        // Raising changes the stacking order, not the layout: the bar, raised last, ends up on
        // top.
        webWidget->raise();
        topBar->raise();
    }
};

} // namespace Ui
