#include "browserview.h"

#include <QChildEvent>
#include <QContextMenuEvent>
#include <QDebug>
#include <QWebEngineHistory>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineSettings>

namespace browser
{

BrowserView::BrowserView(QWidget *parent) : QWebEngineView(parent), m_page(new BrowserPage(this))
{
    setPage(m_page);
    // Pages may ask for windows; the host decides (newWindow).
    m_page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    // The document never offers a context menu.
    setContextMenuPolicy(Qt::NoContextMenu);
    connect(m_page, &QWebEnginePage::urlChanged, this, &BrowserView::onUrlChanged);
    connect(m_page, &QWebEnginePage::loadFinished, this, &BrowserView::onLoadFinished);
    connect(m_page, &QWebEnginePage::newWindowRequested, this, &BrowserView::onNewWindowRequested);
    connect(m_page, &QWebEnginePage::scrollPositionChanged, this,
            [this](const QPointF &) { emit documentEvent(DispidScroll); });
    for (QObject *child : children())
        watchChild(child);
}

BrowserView::~BrowserView()
{
    // The page goes before the view, so that it never outlives its view.
    setPage(nullptr);
    delete m_page;
}

void BrowserView::navigate(const QString &url)
{
    m_page->load(QUrl(url));
}

void BrowserView::goBack()
{
    m_page->triggerAction(QWebEnginePage::Back);
}

void BrowserView::goForward()
{
    m_page->triggerAction(QWebEnginePage::Forward);
}

void BrowserView::refresh()
{
    m_page->triggerAction(QWebEnginePage::Reload);
}

QString BrowserView::locationUrl() const
{
    return m_page->url().toString();
}

QString BrowserView::documentTitle() const
{
    return m_page->title();
}

void BrowserView::scrollBy(int dy)
{
    m_page->runJavaScript(QStringLiteral("window.scrollBy(0, %1);").arg(dy));
}

QImage BrowserView::capture()
{
    return grab().toImage();
}

void BrowserView::askActiveJavascriptAnchor(QObject *receiver, std::function<void(bool)> answer)
{
    static const QString script =
        QStringLiteral("(function() { var e = document.activeElement;"
                       " return !!(e && e.tagName === 'A' && (e.getAttribute('href') || "
                       "'').indexOf('javascript:') >= 0); })()");
    QPointer<QObject> guard(receiver);
    m_page->runJavaScript(script, [guard, answer](const QVariant &result) {
        if (guard)
            answer(result.toBool());
    });
}

void BrowserView::onUrlChanged(const QUrl &url)
{
    reportHistoryState();
    emit navigateComplete(url.toString());
}

void BrowserView::onLoadFinished(bool)
{
    reportHistoryState();
    const QString url = locationUrl();
    emit navigateComplete(url);
    emit documentComplete(url);
}

void BrowserView::reportHistoryState()
{
    emit commandStateChange(NavigateForward, m_page->history()->canGoForward());
    emit commandStateChange(NavigateBack, m_page->history()->canGoBack());
}

void BrowserView::onNewWindowRequested(QWebEngineNewWindowRequest &request)
{
    const QUrl url = request.requestedUrl();
    int answer = Refuse;
    emit newWindow(url.toString(), &answer);
    if (answer == Refuse)
        return; // a request nobody opens is refused
    auto *held = new BrowserPage(this);
    held->setHeld(answer != Allow);
    request.openIn(held);
    if (answer == Allow) {
        openWindow(held, url);
        return;
    }
    QPointer<BrowserPage> guard(held);
    askActiveJavascriptAnchor(this, [this, guard, url](bool allowed) {
        if (!guard)
            return;
        if (!allowed) {
            delete guard.data();
            return;
        }
        openWindow(guard.data(), url);
    });
}

bool BrowserView::hostLoads(const QUrl &url)
{
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return true;
    return url == QUrl(QStringLiteral("about:blank"));
}

void BrowserView::openWindow(BrowserPage *held, const QUrl &url)
{
    // The window belongs to the program's window, which the page it came from
    // sits in: it does not keep the program running once that window closes,
    // and it goes with it.
    QWidget *owner = this->window();
    while (owner->parentWidget())
        owner = owner->parentWidget()->window();
    auto *window = new BrowserView(owner);
    window->setWindowFlag(Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    held->setParent(window);
    held->setHeld(false);
    held->setSilent(m_page->silent());
    window->setPage(held);
    delete window->m_page;
    window->m_page = held;
    connect(held, &QWebEnginePage::urlChanged, window, &BrowserView::onUrlChanged);
    connect(held, &QWebEnginePage::loadFinished, window, &BrowserView::onLoadFinished);
    connect(held, &QWebEnginePage::newWindowRequested, window, &BrowserView::onNewWindowRequested);
    // The held page refused what the opener asked it to load. The host loads
    // it itself only when it is a web address or the blank page: a data: page
    // or one of the program's own resources is what the engine never lets a
    // page open by itself, and the anchor check does not make it any safer.
    if (held->url().isEmpty() && hostLoads(url))
        held->load(url);
    window->resize(size());
    window->show();
    emit windowOpened(window);
}

bool BrowserView::event(QEvent *event)
{
    if (event->type() == QEvent::ChildAdded)
        watchChild(static_cast<QChildEvent *>(event)->child());
    return QWebEngineView::event(event);
}

void BrowserView::watchChild(QObject *child)
{
    // Input goes to the render widget (the view's focus proxy), never to the
    // view itself.
    if (child->isWidgetType())
        child->installEventFilter(this);
}

bool BrowserView::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        emit documentEvent(DispidMouseDown);
        break;
    case QEvent::Wheel:
        emit documentEvent(DispidMouseWheel);
        break;
    default:
        break;
    }
    return QWebEngineView::eventFilter(watched, event);
}

void BrowserView::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
}

} // namespace browser
