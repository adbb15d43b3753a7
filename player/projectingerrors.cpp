/*
 * Delays projector errors by single-shot timers, so that a burst ends in one box; the page
 * connects the timeouts and calls the show methods. The player's m_reportStopErr ties two errors
 * together: a notice clears it, and the next Stop error other than 801 sets it again instead of
 * showing a box.
 */
#include "projectingerrors.h"

#include "dmrplayercontroller.h"
#include "skinnedframe.h"
#include "uistringtable.h"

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
    // An 801 never enters this branch: it shows its box even right after a notice, and leaves the
    // flag cleared for the next error.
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
    return skinned::notice(parent, text, name);
}
