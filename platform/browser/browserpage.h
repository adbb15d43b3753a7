#pragma once
// The page object of the browser layer: the web control's silent mode (no
// dialog of the page is seen while silent), its certificate policy (an
// invalid certificate is always refused, silent or not) and its refusal of
// navigations while a new window waits for the host's answer.

#include <QWebEnginePage>

class QAuthenticator;
class QWebEngineCertificateError;

namespace browser
{

class BrowserPage : public QWebEnginePage
{
    Q_OBJECT
public:
    explicit BrowserPage(QObject *parent = nullptr);

    // Silent: script dialogs and log-in prompts are answered as cancelled
    // without being shown. Not silent: they show.
    void setSilent(bool silent) { m_silent = silent; }
    bool silent() const { return m_silent; }

    // A held page loads nothing: it holds a window the page asked for until
    // the host has decided whether it may open.
    void setHeld(bool held) { m_held = held; }
    bool held() const { return m_held; }

    // How many script dialogs and prompts were answered unseen.
    int suppressedDialogs() const { return m_suppressed; }

protected:
    void javaScriptAlert(const QUrl &origin, const QString &msg) override;
    bool javaScriptConfirm(const QUrl &origin, const QString &msg) override;
    bool javaScriptPrompt(const QUrl &origin, const QString &msg, const QString &defaultValue,
                          QString *result) override;
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;

private:
    void onAuthenticationRequired(const QUrl &url, QAuthenticator *authenticator);
    void onCertificateError(const QWebEngineCertificateError &error);

    bool m_silent = true;
    bool m_held = false;
    int m_suppressed = 0;
};

// Asks for a user name and password in a small dialog of ours. False when
// the user cancels.
bool askCredentials(QWidget *parent, const QUrl &url, QString *user, QString *password);

} // namespace browser
