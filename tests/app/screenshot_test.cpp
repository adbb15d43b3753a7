// Renders the main window and the About dialog on a real X server (Xvfb) and
// saves them under artifacts/, so their look can be checked by eye.

#include "about.h"
#include "appglobals.h"
#include "appmodule.h"
#include "mainwindowview.h"
#include "startup.h"
#include "uistringtable.h"

#include "netns.h"
#include "shelltestenv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTranslator>

namespace
{

// The window starts the stack: its ports and traffic stay in a network of
// this program's own.
const bool kPrivateNetwork = velto::test::EnterPrivateNetwork();

QString artifactDir()
{
    const QString dir = QStringLiteral(VELTO_BINARY_DIR "/artifacts");
    QDir().mkpath(dir);
    return dir;
}

void shoot(const char *language, const QString &name, bool withAbout)
{
    shelltest::app();
    qputenv("LANGUAGE", language);
    QTranslator translator;
    const QStringList languages = detectUiLanguages();
    chooseUiLanguage(languages, shelltest::programFolder(), &translator, shelltest::app());
    loadStringTable(QStringLiteral("AppRes.xml"), shelltest::programFolder());
    {
        AppModule module;
        ASSERT_TRUE(module.init());
        MainWindowView window;
        window.move(20, 20);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(200);
        const QImage shot = window.grab().toImage();
        EXPECT_EQ(shot.size(), QSize(1032, 718));
        ASSERT_TRUE(shot.save(artifactDir() + QLatin1Char('/') + name + QStringLiteral(".png")));
        if (withAbout) {
            About *about = window.aboutDialog();
            about->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(about));
            QTest::qWait(200);
            const QImage aboutShot = about->grab().toImage();
            EXPECT_EQ(aboutShot.size(), QSize(450, 175));
            ASSERT_TRUE(
                aboutShot.save(artifactDir() + QLatin1Char('/') + name + QStringLiteral("_about.png")));
            about->hide();
        }
    }
    QCoreApplication::removeTranslator(&translator);
    releaseStringTable();
    UiLanguage = 0;
}

TEST(ScreenshotTest, MainWindowAndAboutInEnglish)
{
    shoot("en_US", QStringLiteral("mainwindow_en-US"), true);
}

TEST(ScreenshotTest, MainWindowInJapanese)
{
    shoot("ja_JP", QStringLiteral("mainwindow_ja-JP"), true);
}

TEST(ScreenshotTest, MainWindowInChinese)
{
    shoot("zh_CN", QStringLiteral("mainwindow_zh-CN"), false);
}

} // namespace
