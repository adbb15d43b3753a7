#pragma once
// The worker that reads again the play time of videos listed without one,
// stores it and reports an updated copy of the record to the GUI thread.

#include "mediainfo.h"

#include <QList>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

class MediaInfoThread : public QThread
{
    Q_OBJECT
public:
    explicit MediaInfoThread(QObject *parent = nullptr);
    // Stops a running thread, waits for it and drops what is queued.
    ~MediaInfoThread() override;

    // Queues a copy of each local record that is not the one being read.
    void enqueue(const QList<MediaInfo *> &records);
    // Drops the queue and tells the thread to end.
    void stop();
    // Ends a running thread and starts it again with an empty queue.
    void restart();

signals:
    // A copy that the receiver owns and deletes.
    void mediaInfoUpdated(MediaInfo *record);

protected:
    void run() override;

private:
    void dropQueue();

    QMutex m_queueMutex;
    QWaitCondition m_queueCondition;
    QList<MediaInfo *> m_queue; // a null entry ends the thread
    MediaInfo *m_current = nullptr;
};
