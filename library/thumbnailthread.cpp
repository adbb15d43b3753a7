#include "thumbnailthread.h"

#include "thumbnailmanager.h"

ThumbnailThread::ThumbnailThread(ThumbnailManager *manager) : QThread(manager), m_manager(manager) {}

void ThumbnailThread::run()
{
    // Nothing made here needs the media database or any per-thread set-up.
    while (!m_manager->stopRequested()) {
        const std::unique_ptr<ThumbnailRequest> request = m_manager->waitForRequest();
        if (!request)
            continue;
        QImage picture = m_manager->process(*request);
        m_manager->finish(*request, picture);
        emit requestFinished();
    }
    m_manager->workerStopped();
}
