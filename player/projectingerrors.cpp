#include "projectingerrors.h"

#include "dmrplayercontroller.h"
#include "uistringtable.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

ProjectingErrors::ProjectingErrors(QWidget *page) : QObject(page), m_page(page)
{
    const std::pair<QTimer *, int> timers[] = {
        {&m_lost, 500}, {&m_uriRefused, 200}, {&m_stopFailed, 2000}, {&m_projectorNotice, 200}};
    for (const auto &[timer, ms] : timers) {
        timer->setSingleShot(true);
        timer->setInterval(ms);
    }
}

void ProjectingErrors::stopFailed(int code, DMRPlayerController *player)
{
    if (code != 801 && player && !player->m_reportStopErr) {
        player->m_reportStopErr = true;
        return;
    }
    m_stopCode = code;
    m_stopFailed.start();
}

void ProjectingErrors::projectorNotice(DMRPlayerController *player)
{
    if (player)
        player->m_reportStopErr = false;
    m_stopFailed.stop();
    m_projectorNotice.stop();
    m_projectorNotice.start();
}

void ProjectingErrors::showLost()
{
    showBox(m_page, 2019, "lostBox");
}

void ProjectingErrors::showUriRefused()
{
    showBox(m_page, 3008, "setUriErrorBox");
}

void ProjectingErrors::showStopFailed()
{
    showBox(m_page, m_stopCode == 801 ? 3010 : 3008, "stopErrorBox");
}

void ProjectingErrors::showProjectorNotice()
{
    if (!m_page->isVisible() || (m_noticeBox && m_noticeBox->isVisible()))
        return;
    m_noticeBox = showBox(m_page, 3026, "projectorErrorBox");
}

QMessageBox *ProjectingErrors::showBox(QWidget *parent, int text, const char *name)
{
    // These boxes open from timers, whenever a projector's answer comes or
    // its bound passes. A modal one would keep the user from Exit for as
    // long as it shows, and its loop would hold the program's end.
    const ProjectorBinding *binding = DMRPlayerController::instance()->binding();
    if (binding->state() == ProjectorBinding::State::Leaving)
        return nullptr;
    // A dialog the user runs meanwhile (the projector panel, the Remote)
    // blocks every window but its own: the box goes over it, or it could not
    // be closed before the dialog is.
    QWidget *modal = QApplication::activeModalWidget();
    auto *box = new QMessageBox(QMessageBox::Information, uiString(3001), uiString(text),
                                QMessageBox::NoButton, modal ? modal : parent);
    box->setObjectName(QLatin1String(name));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->addButton(uiString(2016), QMessageBox::AcceptRole);
    connect(binding, &ProjectorBinding::stateChanged, box, [box](ProjectorBinding::State state) {
        if (state == ProjectorBinding::State::Leaving)
            box->reject();
    });
    box->show();
    return box;
}
