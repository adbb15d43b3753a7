#pragma once
// The projector errors a projecting page (player or web) reports, each in
// its box a moment after it happens, so that the errors of one failure show
// one box: the projector lost, a URI it refused, a Stop it failed (801 means
// busy) and an error notice of the projector. A Stop error that follows a
// notice was reported by the notice's box and shows none of its own.

#include <QObject>
#include <QPointer>
#include <QTimer>

class DMRPlayerController;
class QMessageBox;
class QWidget;

class ProjectingErrors : public QObject
{
    Q_OBJECT
public:
    // page: the boxes' parent; the page's own box slots take the timers'
    // timeouts (connected by the page).
    explicit ProjectingErrors(QWidget *page);

    QTimer &lostTimer() { return m_lost; }
    QTimer &uriRefusedTimer() { return m_uriRefused; }
    QTimer &stopFailedTimer() { return m_stopFailed; }
    QTimer &projectorNoticeTimer() { return m_projectorNotice; }

    void stopFailed(int code, DMRPlayerController *player);
    void projectorNotice(DMRPlayerController *player);

    void showLost();
    void showUriRefused();
    void showStopFailed();
    void showProjectorNotice();

    // One information box of the projector's texts with its OK button, over
    // parent (over the dialog that runs modal, if one does). It runs no event
    // loop of its own and blocks no window, so that Exit stays within reach
    // while it shows; it closes when the program ends, and none opens after
    // that (null then). Deleted when closed.
    static QMessageBox *showBox(QWidget *parent, int text, const char *name);

private:
    QWidget *m_page;
    QTimer m_lost;
    QTimer m_uriRefused;
    QTimer m_stopFailed;
    QTimer m_projectorNotice;
    int m_stopCode = 0;
    QPointer<QMessageBox> m_noticeBox;
};
