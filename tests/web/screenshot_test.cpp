// The web page and its three popups on a real X server (Xvfb), saved under
// artifacts/ so that their look can be checked by eye: the main window on
// the Web tab showing a served page, the bookmark popup with a few pages
// (one title too wide for its row), the history popup (one title with markup
// in it), and the home-page popup.

#include "appmodule.h"
#include "browser/browserview.h"
#include "favoritedialog.h"
#include "historydialog.h"
#include "mainbrowserview.h"
#include "mainwindowview.h"
#include "ui_mainbrowserview.h"
#include "ui_mainwindowview.h"
#include "uistringtable.h"
#include "utilities.h"
#include "websettingdialog.h"

#include "netns.h"
#include "pageserver.h"
#include "shelltestenv.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QListWidget>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

namespace
{

// The window starts the stack: its ports and traffic stay in a network of
// this program's own.
const bool kPrivateNetwork = velto::test::EnterPrivateNetwork();
constexpr int kWaitMs = 30000;

QString artifact(const char *name)
{
    const QString dir = QStringLiteral(VELTO_BINARY_DIR "/artifacts");
    QDir().mkpath(dir);
    return dir + QStringLiteral("/web_%1.png").arg(QLatin1String(name));
}

QByteArray article(const char *title, const char *colour)
{
    return QByteArray("<html><head><title>") + title +
           "</title></head>"
           "<body style='margin:0;font-family:sans-serif;color:#223'>"
           "<div style='background:" +
           colour +
           ";color:white;padding:24px 40px'>"
           "<h1 style='margin:0'>" +
           title +
           "</h1><p style='margin:8px 0 0'>Quarterly review, room 4B</p></div>"
           "<div style='padding:16px 40px;font-size:18px;line-height:1.5'>"
           "<h2>Agenda</h2><ol><li>Sales by region</li><li>New projector roll-out</li>"
           "<li>Questions</li></ol><p>The projectors in the hall and the meeting rooms show what this PC "
           "sends, "
           "one snapshot after every change of the page.</p>"
           "<table style='border-collapse:collapse;font-size:16px'>"
           "<tr style='background:#dde'><th style='padding:6px 20px'>Region</th><th style='padding:6px "
           "20px'>Q1</th>"
           "<th style='padding:6px 20px'>Q2</th></tr>"
           "<tr><td style='padding:6px 20px'>North</td><td>120</td><td>134</td></tr>"
           "<tr><td style='padding:6px "
           "20px'>South</td><td>98</td><td>110</td></tr></table></div></body></html>";
}

// Buttons without a text that carry no accessible name, and list rows
// without an accessible text: a screen reader would have nothing to say.
std::string unnamed(QWidget *root)
{
    QStringList out;
    for (QAbstractButton *b : root->findChildren<QAbstractButton *>())
        if (b->text().isEmpty() && b->accessibleName().isEmpty() && b->toolTip().isEmpty())
            out << b->objectName();
    for (QListWidget *list : root->findChildren<QListWidget *>())
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->data(Qt::AccessibleTextRole).toString().isEmpty())
                out << list->objectName() + QStringLiteral(" row ") + QString::number(i);
    return out.join(QLatin1Char(' ')).toStdString();
}

TEST(WebScreenshots, PageAndItsThreePopups)
{
    ASSERT_TRUE(kPrivateNetwork);
    shelltest::app();
    qputenv("LANGUAGE", "en_US");
    loadStringTable(QStringLiteral("AppRes.xml"), shelltest::programFolder());
    QDir(appDataFolder()).removeRecursively();

    velto::test::PageServer server;
    server.setPage("/review", article("Quarterly review", "#2c5d8f"));
    server.setPage("/plan", article("Projector roll-out plan", "#2f7d5b"));
    // A title with markup in it shows its characters.
    server.setPage("/markup", article("<b>Budget</b> &amp; <i>plan</i>", "#5d4b8a"));
    server.setPage(
        "/notes",
        article("Meeting notes of the regional sales team, with every figure of the quarter and the "
                "questions asked afterwards",
                "#8a4b2d"));

    AppModule module;
    ASSERT_TRUE(module.init());
    MainWindowView window;
    window.move(0, 0);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto *page = qobject_cast<MainBrowserView *>(window.webPage());
    ASSERT_NE(page, nullptr);
    QTest::mouseClick(window.form()->webBtn, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.stackedWidget()->currentWidget() == page; }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->browserView() != nullptr; }, kWaitMs));
    browser::BrowserView *view = page->browserView();

    // Each page visited, the last two bookmarked through the popup's button.
    auto visit = [&](const char *path) {
        QSignalSpy loaded(view, &QWebEngineView::loadFinished);
        page->form()->lineEdit->setText(server.url(QLatin1String(path)));
        QTest::keyClick(page->form()->lineEdit, Qt::Key_Return);
        return QTest::qWaitFor([&] { return !loaded.isEmpty() && view->url().path() == QLatin1String(path); },
                               kWaitMs);
    };
    FavoriteDialog *bookmarks = page->favoriteDialog();
    auto bookmark = [&] {
        shelltest::onceModal<FavoriteDialog>([](FavoriteDialog *dialog) {
            dialog->addToFavoriteBtn->click();
            dialog->closeBtn->click();
        });
        QTest::mouseClick(page->form()->favoriteBtn, Qt::LeftButton);
    };
    ASSERT_TRUE(visit("/markup"));
    for (const char *path : {"/notes", "/plan", "/review"}) {
        ASSERT_TRUE(visit(path)) << path;
        if (qstrcmp(path, "/review") != 0)
            bookmark();
    }
    ASSERT_EQ(bookmarks->favoriteListWidget->count(), 2);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return page->historyDialog()->historyListWidget->count() == 4; }, kWaitMs));

    // Every icon-only button says what it does, and no two alike.
    EXPECT_EQ(unnamed(page), "");
    QStringList names;
    QStringList tips;
    for (QPushButton *b :
         {page->form()->prevBtn, page->form()->nextBtn, page->form()->go_refreshBtn, page->form()->homeBtn,
          page->form()->favoriteBtn, page->form()->historyBtn, page->form()->settingBtn}) {
        names << b->accessibleName();
        if (!b->toolTip().isEmpty())
            tips << b->toolTip();
    }
    const qsizetype shown = tips.size();
    names.removeDuplicates();
    tips.removeDuplicates();
    EXPECT_EQ(names.size(), 7) << names.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(tips.size(), shown) << tips.join(QLatin1Char('|')).toStdString();
    for (QWidget *popup :
         std::initializer_list<QWidget *>{bookmarks, page->historyDialog(), page->webSettingDialog()})
        EXPECT_EQ(unnamed(popup), "") << popup->objectName().toStdString();

    // The page as it shows.
    QTest::qWait(500);
    ASSERT_TRUE(window.grab().save(artifact("page")));

    // Each popup from its button, grabbed while it runs, then closed by its
    // own close button.
    auto shoot = [&](auto *dialog, QPushButton *button, const char *name) {
        using Dialog = std::remove_pointer_t<decltype(dialog)>;
        bool shot = false;
        shelltest::onceModal<Dialog>([&](Dialog *d) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(d));
            QTest::qWait(300);
            shot = d->grab().save(artifact(name));
            d->closeBtn->click();
        });
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return shot && !dialog->isVisible(); }, kWaitMs)) << name;
    };
    shoot(bookmarks, page->form()->favoriteBtn, "bookmarks");
    shoot(page->historyDialog(), page->form()->historyBtn, "history");
    module.setHomePage(server.url(QStringLiteral("/review")));
    shoot(page->webSettingDialog(), page->form()->settingBtn, "homepage");

    releaseStringTable();
}

} // namespace
