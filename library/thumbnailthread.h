#pragma once
// The thumbnail service's one worker: takes queued requests, has the manager
// make each picture and hands the result back to the GUI thread.

#include <QThread>

class ThumbnailManager;

class ThumbnailThread : public QThread
{
    Q_OBJECT
public:
    // A child of the manager, which it serves until the manager asks it to stop.
    explicit ThumbnailThread(ThumbnailManager *manager);

signals:
    // A result waits in the manager's finished list (emitted on the worker).
    void requestFinished();

protected:
    void run() override;

private:
    ThumbnailManager *m_manager;
};
