// The program's own main, with a driver that acts as its user on the X
// server: once the main window shows, Web is clicked, a page served on
// loopback is opened and loads, and Exit is clicked. The program then has to
// end by itself. Started by programexit_test.cpp; it prints what it did on
// standard error, so that a run that never got as far as Exit says where it
// stopped.
#include "appglobals.h"
#include "browser/browserview.h"
#include "mainbrowserview.h"
#include "mainwindowview.h"
#include "startup.h"
#include "ui_mainwindowview.h"

#include "pageserver.h"
#include "xdopointer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <cstdio>

namespace
{

// Well above what a loaded machine needs to start the engine and load a page.
constexpr qint64 kDriveLimitMs = 90000;

void say(const char *text)
{
    std::fprintf(stderr, "driver: %s\n", text);
    std::fflush(stderr);
}

bool clickInto(QWidget *widget)
{
    const QPoint g = widget->mapToGlobal(widget->rect().center());
    return QProcess::execute(QStringLiteral("xdotool"), velto::test::ClickAt(g)) == 0;
}

class Driver : public QObject
{
public:
    explicit Driver(QObject *parent) : QObject(parent)
    {
        m_server.setPage("/page", "<html><head><title>Page</title></head>"
                                  "<body style='background:#2c5d8f'>a page</body></html>");
        m_clock.start();
        connect(&m_tick, &QTimer::timeout, this, &Driver::step);
        m_tick.start(100);
    }

private:
    void step()
    {
        if (m_clock.elapsed() > kDriveLimitMs) {
            say("gave up before Exit");
            m_tick.stop();
            QCoreApplication::exit(3);
            return;
        }
        MainWindowView *window = g_mainWindow;
        if (!window || !window->isVisible() || !window->windowHandle() ||
            !window->windowHandle()->isExposed())
            return;
        auto *page = qobject_cast<MainBrowserView *>(window->webPage());
        switch (m_stage) {
        case 0:
            if (!clickInto(window->form()->webBtn))
                return;
            say("Web clicked");
            m_stage = 1;
            return;
        case 1:
            if (!page || !page->browserView())
                return;
            connect(page->browserView(), &QWebEngineView::loadFinished, this,
                    [this](bool ok) { m_loaded = ok; });
            page->onNavigate(m_server.url(QStringLiteral("/page")));
            say("page opened");
            m_stage = 2;
            return;
        case 2:
            if (!m_loaded || page->browserView()->url().path() != QLatin1String("/page"))
                return;
            say("page loaded");
            m_stage = 3;
            return;
        case 3:
            if (!clickInto(window->form()->exitBtn))
                return;
            say("Exit clicked");
            m_tick.stop();
            return;
        }
    }

    velto::test::PageServer m_server;
    QTimer m_tick;
    QElapsedTimer m_clock;
    int m_stage = 0;
    bool m_loaded = false;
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
    return runVelto(argc, argv);
}
