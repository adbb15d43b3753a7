// The main window's modal dialogs on a real X server, opened and ended by
// real input (xdotool) as a user does it: whichever way a dialog's run ends
// (Escape, or the window system closing it), its "dialog open" flag is down
// again afterwards, so the title bar maximises on a double click once more
// and the pages take pushes again.
#include "about.h"
#include "appglobals.h"
#include "appmodule.h"
#include "mainwindowview.h"
#include "setting.h"
#include "ui_mainwindowview.h"

#include "netns.h"
#include "shelltestenv.h"
#include "waitfor.h"
#include "xdopointer.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QProcess>
#include <QWindow>

#include <functional>
#include <memory>

namespace
{

// The hub starts the stack: its ports and traffic stay in a network of
// this program's own.
const bool kPrivateNetwork = velto::test::EnterPrivateNetwork();
constexpr int kWaitMs = 20000;

bool xdo(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(kWaitMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QStringList pointAt(QWidget *widget, QPoint local)
{
    return velto::test::PointerTo(widget->mapToGlobal(local));
}

bool click(QWidget *widget)
{
    return xdo(pointAt(widget, widget->rect().center()) +
               QStringList{QStringLiteral("click"), QStringLiteral("1")});
}

bool doubleClick(QWidget *widget, QPoint local)
{
    return xdo(pointAt(widget, local) + QStringList{QStringLiteral("click"), QStringLiteral("--repeat"),
                                                    QStringLiteral("2"), QStringLiteral("--delay"),
                                                    QStringLiteral("80"), QStringLiteral("1")});
}

// Processes events until the condition holds or the wait is up.
bool settle(const std::function<bool()> &condition)
{
    return velto::test::WaitFor(
        [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            return condition();
        },
        kWaitMs);
}

enum class Ending { EscapeKey, WindowClosed };

struct Row {
    const char *name;
    const char *opener; // object name of the main window's button
    bool *flag;         // the dialog's "open" flag
    QDialog *(*dialog)(MainWindowView *);
    Ending ending;
};

QDialog *aboutOf(MainWindowView *w)
{
    return w->aboutDialog();
}
QDialog *settingOf(MainWindowView *w)
{
    return w->settingDialog();
}

const Row kRows[] = {
    {"About, Escape", "aboutBtn", &AboutDialogOpen, aboutOf, Ending::EscapeKey},
    {"About, closed by the window system", "aboutBtn", &AboutDialogOpen, aboutOf, Ending::WindowClosed},
    {"Setting, Escape", "settingBtn", &SettingDialogOpen, settingOf, Ending::EscapeKey},
    {"Setting, closed by the window system", "settingBtn", &SettingDialogOpen, settingOf,
     Ending::WindowClosed},
};

TEST(ModalDialogs, EveryWayOutOfADialogLowersItsFlag)
{
    ASSERT_TRUE(kPrivateNetwork);
    ASSERT_TRUE(xdo({QStringLiteral("version")})) << "xdotool is not installed";
    shelltest::enterProgram();
    AppModule module;
    ASSERT_TRUE(module.init());
    MainWindowView window;
    window.move(40, 40);
    window.show();
    ASSERT_TRUE(settle([&] { return window.isVisible() && window.windowHandle()->isExposed(); }));
    Ui::MainWindowView *ui = window.form();
    QWidget *titleBar = ui->titleBar;
    const QPoint onTitle(300, 10);

    for (const Row &row : kRows) {
        SCOPED_TRACE(row.name);
        QDialog *dialog = row.dialog(&window);
        auto *opener = window.findChild<QWidget *>(QLatin1String(row.opener));
        ASSERT_NE(opener, nullptr);

        // The opener's click runs the dialog's modal loop; what follows
        // happens inside it, once the dialog is up and has the keyboard.
        bool ended = false;
        bool flagWhileOpen = false;
        bool inputSent = false;
        shelltest::onceModal<QDialog>([&](QDialog *modal) {
            EXPECT_EQ(modal, dialog);
            flagWhileOpen = *row.flag;
            if (row.ending == Ending::EscapeKey) {
                modal->activateWindow();
                const QString id = QString::number(modal->windowHandle()->winId());
                inputSent = settle([&] { return QApplication::activeWindow() == modal; }) &&
                            xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), id}) &&
                            xdo({QStringLiteral("key"), QStringLiteral("Escape")});
            } else {
                // What a close request from the window system does to our
                // window (its title bar's close on a managed desktop, or
                // Alt+F4).
                inputSent = modal->windowHandle()->close();
            }
            // A dialog that stays up would hold the test for good.
            if (!settle([&] { return !modal->isVisible(); }))
                modal->done(QDialog::Rejected);
        });
        ASSERT_TRUE(click(opener));
        ended = settle([&] { return flagWhileOpen && !dialog->isVisible(); });
        EXPECT_TRUE(inputSent);
        EXPECT_TRUE(ended);
        EXPECT_TRUE(flagWhileOpen);
        EXPECT_FALSE(*row.flag);
        EXPECT_FALSE(dialog->isVisible());

        // The main window takes its title bar's double click again.
        ASSERT_FALSE(window.isMaximisedByTitleBar());
        ASSERT_TRUE(doubleClick(titleBar, onTitle));
        EXPECT_TRUE(settle([&] { return window.isMaximisedByTitleBar(); }));
        if (window.isMaximisedByTitleBar()) {
            ASSERT_TRUE(click(ui->fullBtn));
            EXPECT_TRUE(settle([&] { return !window.isMaximisedByTitleBar(); }));
        }
        AboutDialogOpen = SettingDialogOpen = false;
    }
}

} // namespace
