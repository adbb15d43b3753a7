/*
 * Everything here hangs on the event override. Activation changes are recorded in the global
 * AppActive, and native messages are lent to the main window before Qt's own handling. A first
 * Quit event is swallowed and starts a single-shot timer, whose slot marks the application as
 * quitting and ends the event loop with exit code 0.
 */
#include "application.h"

#include "appglobals.h"
#include "mainwindowview.h"

#include "nativemessage/nativemessage.h"
#include "debugoutput/debugoutput.h"

#include <QDebug>

Application::Application(int &argc, char **argv) : QApplication(argc, argv)
{
    // Single-shot, because one expiry is enough to leave the loop. The interval is set once here,
    // and each start() counts the full 2000 ms again.
    m_quitTimer.setSingleShot(true);
    m_quitTimer.setInterval(2000);
    connect(&m_quitTimer, &QTimer::timeout, this, &Application::onDelayClose);
    setStyleSheet(QStringLiteral(
        "QScrollBar:vertical{border:0px solid grey;background:white;width:8px;margin:0px 0px 0px 0px;}"
        "QScrollBar::handle:vertical{background:#4d6382;min-height:20px;}"
        "QScrollBar::handle:vertical:hover{background:#6985ad;min-height:20px;}"
        "QScrollBar::handle:vertical:pressed{background:#445873;min-height:20px;}"
        "QScrollBar::add-line:vertical{border:none;background:#32CC99;height:0px;"
        "subcontrol-position:bottom;subcontrol-origin:margin;}"
        "QScrollBar::sub-line:vertical{border:none;background:#32CC99;height:0px;"
        "subcontrol-position:top;subcontrol-origin:margin;}"
        "QScrollBar::up-arrow:vertical,QScrollBar::down-arrow:vertical"
        "{border:none;width:0px;height:0px;background:white;}"));
}

Application::~Application() = default;

bool Application::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ApplicationActivate:
        AppActive = true;
        qCDebug(veltoDebug) << "dovra log:"
                            << "===ApplicationActivate";
        break;
    case QEvent::ApplicationDeactivate:
        AppActive = false;
        qCDebug(veltoDebug) << "dovra log:"
                            << "===ApplicationDeactivate";
        break;
    case QEvent::Quit:
        // The pages get two seconds to say goodbye to the projector before
        // the loop ends; a second quit in that time restarts the wait.
        if (!m_quitting) {
            // Returning here keeps the event from QApplication, so the loop runs on and the timer
            // can fire.
            m_quitTimer.start();
            return true;
        }
        break;
    default:
        // The type comes from a function call, so it is compared here and not as a case label. The
        // window's result is dropped, and Qt still receives the event afterwards.
        if (event->type() == nativemsg::NativeMessageEvent::eventType()) {
            // Before the main window exists, or after it is gone, Qt alone
            // sees the message.
            if (g_mainWindow) {
                qintptr result = 0;
                g_mainWindow->nativeEventHandler(
                    &static_cast<nativemsg::NativeMessageEvent *>(event)->message(), &result);
            }
        }
        break;
    }
    return QApplication::event(event);
}

void Application::onDelayClose()
{
    // Set before exit(), so that a Quit event arriving from now on passes through to QApplication
    // and no longer restarts the timer.
    m_quitting = true;
    QCoreApplication::exit(0);
}
