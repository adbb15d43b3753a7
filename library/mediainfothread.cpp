/*
 * Runs a worker loop that takes copies of local records off a mutex-guarded queue, reads a video's
 * duration or a photo's size from its file, stores it and emits the copy. The loop sleeps on the
 * condition while the queue is empty. A null entry ends it after the record in hand, so wait() has
 * to follow stop().
 */
#include "mediainfothread.h"

#include "appmodule.h"
#include "mediainfo.h"
#include "metadatareaders.h"
#include "zepdb.h"

MediaInfoThread::MediaInfoThread(QObject *parent) : QThread(parent) {}

MediaInfoThread::~MediaInfoThread()
{
    if (isRunning())
        stop();
    wait();
    dropQueue();
}

void MediaInfoThread::dropQueue()
{
    QMutexLocker guard(&m_queueMutex);
    qDeleteAll(m_queue);
    m_queue.clear();
}

void MediaInfoThread::enqueue(const QList<MediaInfo *> &records)
{
    QMutexLocker guard(&m_queueMutex);
    // Only the record being read is skipped; one still waiting in the queue is added again.
    const QString current = m_current ? m_current->cacheKey() : QString();
    for (MediaInfo *record : records) {
        auto *local = dynamic_cast<LocalMediaInfo *>(record);
        if (!local || local->source() != LocalMediaSource || (m_current && local->cacheKey() == current))
            continue;
        m_queue.append(new LocalMediaInfo(*local));
    }
    m_queueCondition.wakeAll();
}

void MediaInfoThread::stop()
{
    QMutexLocker guard(&m_queueMutex);
    qDeleteAll(m_queue);
    m_queue.clear();
    m_queue.append(nullptr);
    m_queueCondition.wakeAll();
}

void MediaInfoThread::restart()
{
    if (isRunning())
        stop();
    wait();
    // A null entry left by stop() on a thread that had already ended would end the new run at
    // once.
    dropQueue();
    start(QThread::InheritPriority);
}

void MediaInfoThread::run()
{
    AppModule *hub = AppModule::instance();
    ZEPDB *db = hub ? hub->database() : nullptr;
    if (db)
        db->open();
    for (;;) {
        LocalMediaInfo *copy = nullptr;
        {
            QMutexLocker guard(&m_queueMutex);
            // Checked again after each wake-up, as takeFirst() needs a non-empty list.
            while (m_queue.isEmpty())
                m_queueCondition.wait(&m_queueMutex);
            copy = static_cast<LocalMediaInfo *>(m_queue.takeFirst());
            m_current = copy;
        }
        if (!copy)
            break;
        if (copy->m_type == VideoMedia) {
            int seconds = 0;
            if (!readVideoDuration(copy->m_path, seconds))
                seconds = 0;
            copy->m_duration = seconds;
            if (db)
                db->updateMediaInfo(copy->m_id, copy->m_duration, copy->m_width, copy->m_height);
        } else if (copy->m_type == PhotoMedia) {
            // Stays 1 by 1 when the file does not open, since readImageSize then leaves both
            // alone.
            int width = 1;
            int height = 1;
            readImageSize(copy->m_path, width, height);
            if (db)
                db->updateMediaInfo(copy->m_id, copy->m_duration, width, height);
        }
        {
            // Cleared before the emit: the receiver may delete the copy while enqueue() would
            // still read its key through m_current.
            QMutexLocker guard(&m_queueMutex);
            m_current = nullptr;
        }
        emit mediaInfoUpdated(copy);
    }
    if (db)
        db->close();
}
