// The program run as root with the web engine's sandbox left on, as it is
// for every user (the other suites switch it off for themselves): the
// engine would end the process, so the Web tab says in its area why it
// shows no pages, and the program goes on, its library tab included. The
// window on the Web tab is saved under artifacts/ to be checked by eye.

#include "appmodule.h"
#include "mainbrowserview.h"
#include "mainwindowview.h"
#include "ui_mainbrowserview.h"
#include "ui_mainwindowview.h"
#include "uistringtable.h"
#include "utilities.h"

#include "netns.h"
#include "shelltestenv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QStackedWidget>
#include <QTest>

#include <unistd.h>

namespace
{

// The window starts the stack: its ports and traffic stay in a network of
// this program's own.
const bool kPrivateNetwork = velto::test::EnterPrivateNetwork();
constexpr int kWaitMs = 30000;

TEST(WebWithoutEngine, RootSeesWhyAndTheProgramGoesOn)
{
    ASSERT_TRUE(kPrivateNetwork);
    if (geteuid() != 0)
        GTEST_SKIP() << "the engine refuses only root";
    qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    shelltest::enterProgram();
    QDir(appDataFolder()).removeRecursively();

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
    auto *message = page->findChild<QLabel *>(QStringLiteral("engineMessage"));
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(message->text(), uiString(9009));
    EXPECT_EQ(page->browserView(), nullptr);
    EXPECT_GT(message->height(), page->form()->contentWidget->height() / 2);

    // The bar still takes an address; there is just nothing to show it.
    Ui::MainBrowserView *form = page->form();
    QTest::mouseClick(form->lineEdit, Qt::LeftButton);
    form->lineEdit->selectAll();
    QTest::keyClicks(form->lineEdit, QStringLiteral("Example.invalid"));
    QTest::keyClick(form->lineEdit, Qt::Key_Return);
    EXPECT_EQ(form->lineEdit->text(), QStringLiteral("http://example.invalid"));
    QTest::mouseClick(form->homeBtn, Qt::LeftButton);
    QTest::qWait(300);
    const QString artifacts = QStringLiteral(VELTO_BINARY_DIR "/artifacts");
    QDir().mkpath(artifacts);
    EXPECT_TRUE(window.grab().save(artifacts + QStringLiteral("/web_no_engine.png")));

    // The library tab, and back.
    QTest::mouseClick(window.form()->photoBtn, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window.stackedWidget()->currentWidget() == window.libraryPage(); }, kWaitMs));
    EXPECT_EQ(window.currentCategory(), 1);
    EXPECT_TRUE(window.libraryPage()->isVisible());
    QTest::mouseClick(window.form()->webBtn, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.stackedWidget()->currentWidget() == page; }, kWaitMs));
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(page->browserView(), nullptr);

    releaseStringTable();
}

} // namespace
