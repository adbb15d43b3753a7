#pragma once
// The thumbnail service: accepts requests from the views on the GUI thread,
// answers from its memory cache when it can, and otherwise has its worker read
// the persistent cache or the fetcher of the item's source, scale and crop the
// picture, store it, and hand it back to the listener that asked.
//
// Off the GUI thread everything is a QImage (pixmaps are not safe there on
// every platform); the delivery slot makes the QPixmap that the memory cache
// keeps and the listener borrows.

#include "memorycache.h"
#include "thumbnailrequest.h"

#include <QImage>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPixmap>
#include <QSize>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

class ThumbnailCacheFetcher;
class ThumbnailFetcher;
class ThumbnailListener;
class ThumbnailThread;

class ThumbnailManager : public QObject, public MemoryCache
{
    Q_OBJECT
public:
    // Starts the worker at the priority of the creating thread.
    explicit ThumbnailManager(QObject *parent = nullptr);
    // Stops the worker after the request it is working on, then clear()s.
    ~ThumbnailManager() override;

    // Ids start at 1; each view takes one in its constructor.
    uint32_t newListenerId();
    void registerListener(uint32_t listenerId, ThumbnailListener *listener);
    void unregisterListener(uint32_t listenerId);
    ThumbnailListener *listener(uint32_t listenerId);

    void registerFetcher(int sourceKind, ThumbnailFetcher *fetcher);
    void unregisterFetcher(int sourceKind);
    ThumbnailFetcher *fetcher(int sourceKind);

    // Once, at start-up, before the first request. Not owned.
    void setPersistentCache(ThumbnailCacheFetcher *cache);

    // The cached picture (borrowed; valid until the key is cancelled, declined
    // or cleared), or null with the picture to come through the listener.
    QPixmap *request(uint32_t listenerId, ThumbnailItem *item, int userWord);
    // The item left the visible part of a view: its cached picture and its
    // waiting requests go. A request the worker has taken still delivers.
    void cancel(uint32_t listenerId, ThumbnailItem *item, int userWord);

    // The memory cache: empties the queue and deletes every cached picture.
    void clear() override;

    // Target size of a media kind; empty for kinds without one.
    static QSize targetSize(int mediaKind);
    // The middle of a picture, cut to the aspect ratio of the kind's target.
    static QImage cropToSize(int mediaKind, const QImage &picture);

    // Worker side.
    std::unique_ptr<ThumbnailRequest> takeRequest();
    // As takeRequest(), but waits for a request or for the stop.
    std::unique_ptr<ThumbnailRequest> waitForRequest();
    QImage process(const ThumbnailRequest &request);
    void finish(const ThumbnailRequest &request, const QImage &picture);
    bool stopRequested() const { return m_stopRequested.load(); }
    // The worker's last act: everything it did happens before the destructor
    // goes on past its wait (an order QThread::wait alone does not show to
    // the thread checker).
    void workerStopped();

public slots:
    // Delivers every finished result to its listener (GUI thread).
    void requestFinished();

private:
    void deliver(const ThumbnailRequest &request, const QImage &picture);
    // Removes the key's cached picture when it is still `picture` (or any, when null).
    void dropCached(const QString &key, const QPixmap *picture);

    ThumbnailCacheFetcher *m_persistentCache = nullptr;
    std::recursive_mutex m_fetchersMutex;
    std::map<int, ThumbnailFetcher *> m_fetchers;
    std::recursive_mutex m_listenersMutex;
    std::map<uint32_t, ThumbnailListener *> m_listeners;
    std::recursive_mutex m_listenerIdMutex;
    uint32_t m_lastListenerId = 0;
    std::map<QString, QPixmap *> m_memoryCache; // owns the pictures
    std::mutex m_memoryCacheMutex;
    // The queue; the worker sleeps on the condition while it is empty.
    std::mutex m_todoMutex;
    std::condition_variable m_todoChanged;
    QList<ThumbnailRequest> m_todoList;
    // Results on their way to the GUI thread. They wait here rather than in
    // the signal, so a result whose signal is never delivered (the manager
    // goes first) is still freed, and the hand-over is one plain lock.
    std::mutex m_doneMutex;
    QList<std::pair<ThumbnailRequest, QImage>> m_doneList;
    std::atomic<bool> m_stopRequested{false};
    bool m_workerRunning = true; // under m_todoMutex; false when the worker could not start
    ThumbnailThread *m_worker = nullptr;
};
