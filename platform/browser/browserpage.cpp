/*
 * Filters what a web page may ask of the user. Script dialogs and log-in requests pass through the
 * silent flag, which either answers them as cancelled and counts them or lets them show; site and
 * proxy log-ins share one handler and one credentials dialog. Navigations depend on the held flag
 * instead, and certificate errors on neither.
 */
#include "browserpage.h"
#include "debugoutput/debugoutput.h"

#include <QAuthenticator>
#include <QDebug>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QWebEngineCertificateError>
#include <QWebEngineView>

namespace browser
{

BrowserPage::BrowserPage(QObject *parent) : QWebEnginePage(parent)
{
    connect(this, &QWebEnginePage::authenticationRequired, this, &BrowserPage::onAuthenticationRequired);
    connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
            [this](const QUrl &, QAuthenticator *authenticator, const QString &host) {
                // The proxy signal gives a bare host name. It is wrapped in a URL because the
                // dialog takes its title and label from url.host().
                onAuthenticationRequired(QUrl(QStringLiteral("http://") + host), authenticator);
            });
    connect(this, &QWebEnginePage::certificateError, this, &BrowserPage::onCertificateError);
}

void BrowserPage::javaScriptAlert(const QUrl &origin, const QString &msg)
{
    if (m_silent) {
        ++m_suppressed;
        return;
    }
    QWebEnginePage::javaScriptAlert(origin, msg);
}

// False is what the script sees when the user presses Cancel.
bool BrowserPage::javaScriptConfirm(const QUrl &origin, const QString &msg)
{
    if (m_silent) {
        ++m_suppressed;
        return false;
    }
    return QWebEnginePage::javaScriptConfirm(origin, msg);
}

bool BrowserPage::javaScriptPrompt(const QUrl &origin, const QString &msg, const QString &defaultValue,
                                   QString *result)
{
    if (m_silent) {
        ++m_suppressed;
        return false;
    }
    return QWebEnginePage::javaScriptPrompt(origin, msg, defaultValue, result);
}

bool BrowserPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    // Refusing here covers the first load of a new window too, so whoever lifts the hold must
    // start that load again.
    if (m_held)
        return false;
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

void BrowserPage::onAuthenticationRequired(const QUrl &url, QAuthenticator *authenticator)
{
    QString user;
    QString password;
    // The silent test comes first, so that no dialog is built. A cancel by the user takes the same
    // path but is not counted as suppressed.
    if (m_silent || !askCredentials(QWebEngineView::forPage(this), url, &user, &password)) {
        if (m_silent)
            ++m_suppressed;
        // A null authenticator cancels the request.
        *authenticator = QAuthenticator();
        return;
    }
    authenticator->setUser(user);
    authenticator->setPassword(password);
}

void BrowserPage::onCertificateError(const QWebEngineCertificateError &error)
{
    // Nobody here can judge a certificate for the user, and a projected page
    // must not be one an attacker put in the middle: refused in both modes.
    qCDebug(veltoDebug).noquote() << "dovra log: certificate error refused for" << error.url().host();
    // The signal hands over a const reference and rejecting is not a const call, hence the copy,
    // which still refers to the same error.
    QWebEngineCertificateError refused(error);
    refused.rejectCertificate();
}

// Blocks in a nested event loop until the dialog is closed, so other events of the program run
// meanwhile. The two results are written only on acceptance; after a cancel they keep their old
// values.
bool askCredentials(QWidget *parent, const QUrl &url, QString *user, QString *password)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(url.host());
    auto *form = new QFormLayout(&dialog);
    auto *userEdit = new QLineEdit(&dialog);
    auto *passwordEdit = new QLineEdit(&dialog);
    passwordEdit->setEchoMode(QLineEdit::Password);
    userEdit->setAccessibleName(QStringLiteral("user"));
    passwordEdit->setAccessibleName(QStringLiteral("password"));
    auto *host = new QLabel(url.host(), &dialog);
    // A label would otherwise guess the format and could render markup in the text.
    host->setTextFormat(Qt::PlainText);
    form->addRow(host);
    form->addRow(QStringLiteral("User"), userEdit);
    form->addRow(QStringLiteral("Password"), passwordEdit);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *user = userEdit->text();
    *password = passwordEdit->text();
    return true;
}

} // namespace browser
