// The program's own main, with a driver that acts as its user on the X
// server: once the main window shows, a photo is imported and opened from the
// library page, the simulated projector is bound through its row in the
// projector panel and the photo is projected. Once its Play has gone out,
// Exit is clicked on the X server, either a few seconds later (while the
// Play still waits for its answer) or once the box of the refused Play is
// open; the program then has to end by itself. Started by
// exit_lan_test.cpp; it says on standard error what it did, and every box
// that opens after Exit.
//
// Arguments: when to click Exit ("waiting" or "box"), the photo, the
// projector's device name, where to save the screen when Exit is clicked.
#include "appglobals.h"
#include "dmrcontrollerimpl.h"
#include "dmrplayercontroller.h"
#include "mainpageview.h"
#include "mainplayerview.h"
#include "mainwindowview.h"
#include "setting.h"
#include "startup.h"
#include "ui_mainpageview.h"
#include "ui_mainwindowview.h"

#include "windowlan.h"
#include "xdopointer.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstring>

namespace
{

// Well above what a loaded machine needs to start the program, find the
// projector and push a photo.
constexpr qint64 kDriveLimitMs = 120000;
// How long after the Play went out Exit is clicked while the Play waits:
// well within the push road's 4 s bound on an unanswered action, so that a
// slow click still lands before the bound.
constexpr int kWhilePlayWaitsMs = 2500;

struct Arguments {
    bool atBox = false;
    QString photo;
    std::string udn;
    QString shot;
};
Arguments g_args;

void say(const QByteArray &text)
{
    std::fprintf(stderr, "driver: %s\n", text.constData());
    std::fflush(stderr);
}

bool clickInto(QWidget *widget)
{
    const QPoint g = widget->mapToGlobal(widget->rect().center());
    return windowlan::run(QStringLiteral("xdotool"), velto::test::ClickAt(g), 20000);
}

QMessageBox *openBox()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            return box;
    return nullptr;
}

class Driver : public QObject
{
public:
    explicit Driver(QObject *parent) : QObject(parent)
    {
        m_clock.start();
        connect(&m_tick, &QTimer::timeout, this, &Driver::step);
        m_tick.start(100);
        qApp->installEventFilter(this);
    }

protected:
    // Every dialog or box that shows once Exit has been taken is named: none
    // may.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (m_exitTaken && event->type() == QEvent::Show) {
            if (auto *dialog = qobject_cast<QDialog *>(watched); dialog && dialog->isWindow()) {
                auto *box = qobject_cast<QMessageBox *>(dialog);
                say("box after Exit: " + dialog->objectName().toUtf8() +
                    (box ? " " + box->text().toUtf8() : ""));
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void step()
    {
        if (m_clock.elapsed() > kDriveLimitMs) {
            say("gave up at stage " + QByteArray::number(m_stage));
            m_tick.stop();
            QCoreApplication::exit(3);
            return;
        }
        MainWindowView *window = g_mainWindow;
        if (!window || !window->isVisible() || !window->windowHandle() ||
            !window->windowHandle()->isExposed())
            return;
        auto *library = qobject_cast<MainPageView *>(window->libraryPage());
        MainPlayerView *player = window->playerView();
        Setting *panel = window->settingDialog();
        DMRPlayerController *facade = DMRPlayerController::instance();
        if (!library || !player || !panel)
            return;
        MediaGridView *all = library->gridView(0);
        switch (m_stage) {
        case 0:
            emit library->ScanImportFiles({g_args.photo});
            say("photo imported");
            m_stage = 1;
            return;
        case 1:
            if (BaseMediaItem *item = windowlan::itemOf(all, g_args.photo)) {
                QTest::mouseDClick(all, Qt::LeftButton, Qt::NoModifier, item->rect().center());
                m_stage = 2;
            }
            return;
        case 2:
            if (window->stackedWidget()->currentWidget() != player)
                return;
            say("photo opened");
            m_stage = 3;
            return;
        case 3:
            if (!windowlan::rowOf(panel, g_args.udn))
                return;
            panel->show();
            m_stage = 4;
            return;
        case 4:
            if (!panel->windowHandle() || !panel->windowHandle()->isExposed())
                return;
            panel->onTab0(true);
            QTest::mouseClick(
                panel->listWidget->viewport(), Qt::LeftButton, {},
                panel->listWidget->visualItemRect(windowlan::rowOf(panel, g_args.udn)).center());
            m_stage = 5;
            return;
        case 5:
            if (!facade->onDMRReady())
                return;
            panel->hide();
            say("projector bound");
            m_stage = 6;
            return;
        case 6:
            if (QPushButton *project = window->form()->projectBtn; project->isEnabled()) {
                QTest::mouseClick(project, Qt::LeftButton);
                say("Project clicked");
                m_stage = 7;
            }
            return;
        case 7: {
            auto *controller = qobject_cast<DMRControllerImpl *>(facade->controller());
            if (!controller || controller->playCount() == 0)
                return;
            say("Play sent");
            m_sincePlay.start();
            // Exit is taken (its click handled) when the window says the
            // program quits.
            connect(window, &MainWindowView::sigQuitApp, this, [this, watched = QPointer(controller)] {
                say(watched && watched->playCount() > 0 ? "Exit taken while the Play waits"
                                                        : "Exit taken after the Play's bound");
                m_exitTaken = true;
            });
            m_stage = 8;
            return;
        }
        case 8: {
            QMessageBox *box = openBox();
            if (g_args.atBox ? !box : m_sincePlay.elapsed() < kWhilePlayWaitsMs)
                return;
            if (box)
                say("box open: " + box->objectName().toUtf8());
            if (!g_args.shot.isEmpty())
                window->screen()->grabWindow(0).save(g_args.shot);
            if (!clickInto(window->form()->exitBtn)) {
                say("xdotool failed");
                return;
            }
            say("Exit clicked " + QByteArray::number(m_sincePlay.elapsed()) + " ms after the Play");
            m_tick.stop();
            return;
        }
        }
    }

    QTimer m_tick;
    QElapsedTimer m_clock;
    QElapsedTimer m_sincePlay;
    int m_stage = 0;
    bool m_exitTaken = false;
};

void startDriver()
{
    // Belongs to the application, and goes with it.
    new Driver(QCoreApplication::instance());
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startDriver)

int main(int argc, char *argv[])
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s waiting|box PHOTO UDN SCREENSHOT\n", argv[0]);
        return 2;
    }
    g_args.atBox = std::strcmp(argv[1], "box") == 0;
    g_args.photo = QString::fromLocal8Bit(argv[2]);
    g_args.udn = argv[3];
    g_args.shot = QString::fromLocal8Bit(argv[4]);
    return runVelto(1, argv);
}
