#pragma once
// Stands in for the embedded web browser control of the web page, with its
// browser events, its document events and its document host handler, over
// Qt WebEngine. The control's events arrive as signals of the same roles:
//   CommandStateChange  commandStateChange(command, enable), after each
//                       navigation from the page's history;
//   NavigateComplete2   navigateComplete(url), from the top frame's URL
//                       change and load end (no per-frame events: a frame
//                       that completes reports nothing of its own);
//   DocumentComplete    documentComplete(url), from the load end;
//   NewWindow3          newWindow(url, answer), asked synchronously;
//   document events     documentEvent(dispid): presses (DispidMouseDown) and
//                       wheel (DispidMouseWheel) on the view, scrolling of
//                       the page (DispidScroll).
// The kept document is the view's current page. The control never shows a
// context menu; its dialogs follow the page's silent mode (BrowserPage).

#include <QPointer>
#include <functional>
#include <QString>
#include <QWebEngineView>

#include "browser/browserpage.h"

class QWebEngineNewWindowRequest;

namespace browser
{

// Command numbers of commandStateChange.
enum Command : long {
    NavigateForward = 1,
    NavigateBack = 2,
};

// Document event numbers of documentEvent.
enum DocumentEventId : int {
    DispidMouseDown = -605,
    DispidScroll = 1014,
    DispidMouseWheel = 1033,
};

// What the host answers to a new window.
enum NewWindowAnswer : int {
    Refuse = 0,
    Allow = 1,
    // Allowed only when the page's active element is an anchor whose href
    // holds "javascript:"; the window is held, unseen and loading nothing,
    // while the page is asked.
    AllowIfJavascriptAnchor = 2,
};

class BrowserView : public QWebEngineView
{
    Q_OBJECT
public:
    explicit BrowserView(QWidget *parent = nullptr);
    ~BrowserView() override;

    BrowserPage *browserPage() const { return m_page; }

    // Loads url as given: no lower-casing, no scheme added.
    void navigate(const QString &url);
    void goBack();
    void goForward();
    void refresh();

    void setSilent(bool silent) { m_page->setSilent(silent); }
    bool silent() const { return m_page->silent(); }

    // The top frame's location and the current document's title.
    QString locationUrl() const;
    QString documentTitle() const;
    // Scrolls the page by dy pixels (negative: up).
    void scrollBy(int dy);
    // The page's pixels as the view shows them (never the screen).
    QImage capture();

    // Answers whether the page's active element is an anchor whose href holds
    // "javascript:" (asynchronously, through receiver's context).
    void askActiveJavascriptAnchor(QObject *receiver, std::function<void(bool)> answer);

    // Whether a window that the host opens loads url itself: only web
    // addresses (http, https) and about:blank, by the URL's scheme.
    static bool hostLoads(const QUrl &url);

signals:
    void commandStateChange(long command, bool enable);
    void navigateComplete(const QString &url);
    void documentComplete(const QString &url);
    // Connect directly: answer is read when the emission returns.
    void newWindow(const QString &url, int *answer);
    void documentEvent(int dispid);
    // A new window was allowed and opened, top-level with a view of its own.
    void windowOpened(browser::BrowserView *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void onUrlChanged(const QUrl &url);
    void onLoadFinished(bool ok);
    void onNewWindowRequested(QWebEngineNewWindowRequest &request);
    void reportHistoryState();
    void watchChild(QObject *child);
    void openWindow(BrowserPage *held, const QUrl &url);

    BrowserPage *m_page;
};

} // namespace browser
