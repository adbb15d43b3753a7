#include "thumbnailmanager.h"

#include "thumbnailfetcher.h"
#include "thumbnaillistener.h"
#include "thumbnailthread.h"
#include "debugoutput/debugoutput.h"
#include "imaging/boundedimagereader.h"
#include "imaging/opaqueimage.h"

#include <QDebug>

#include <algorithm>

namespace
{

// Bytes that do not decode are no picture at all: an empty image would be
// cached and painted as a blank square in place of the item's placeholder.
// The bytes are a file's embedded cover as often as a thumbnail of ours: they
// are read only as a raster picture within the bounded reader's budget, and
// reduced at decode to no less than the target that the picture must cover.
QImage decode(const QByteArray &bytes, const QSize &target)
{
    if (bytes.isEmpty())
        return {};
    BoundedImageReader reader(bytes);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return {};
    const int divisor =
        target.isEmpty()
            ? 1
            : std::max(1, std::min(size.width() / target.width(), size.height() / target.height()));
    return reader.read(divisor);
}

} // namespace

ThumbnailManager::ThumbnailManager(QObject *parent) : QObject(parent)
{
    m_worker = new ThumbnailThread(this);
    connect(m_worker, &ThumbnailThread::requestFinished, this, &ThumbnailManager::requestFinished);
    m_worker->start(QThread::InheritPriority);
    // A thread that could not be made never runs to the point where it says
    // it has stopped; the destructor must not wait for that.
    if (!m_worker->isRunning()) {
        std::lock_guard<std::mutex> lock(m_todoMutex);
        m_workerRunning = false;
    }
}

ThumbnailManager::~ThumbnailManager()
{
    {
        std::lock_guard<std::mutex> lock(m_todoMutex);
        m_stopRequested.store(true);
    }
    m_todoChanged.notify_all();
    m_worker->wait();
    {
        std::unique_lock<std::mutex> lock(m_todoMutex);
        m_todoChanged.wait(lock, [this] { return !m_workerRunning; });
    }
    clear();
    std::lock_guard<std::mutex> lock(m_doneMutex);
    m_doneList.clear();
}

uint32_t ThumbnailManager::newListenerId()
{
    std::lock_guard<std::recursive_mutex> lock(m_listenerIdMutex);
    return ++m_lastListenerId;
}

void ThumbnailManager::registerListener(uint32_t listenerId, ThumbnailListener *listener)
{
    std::lock_guard<std::recursive_mutex> lock(m_listenersMutex);
    m_listeners[listenerId] = listener;
}

void ThumbnailManager::unregisterListener(uint32_t listenerId)
{
    std::lock_guard<std::recursive_mutex> lock(m_listenersMutex);
    m_listeners.erase(listenerId);
}

ThumbnailListener *ThumbnailManager::listener(uint32_t listenerId)
{
    std::lock_guard<std::recursive_mutex> lock(m_listenersMutex);
    const auto it = m_listeners.find(listenerId);
    return it == m_listeners.end() ? nullptr : it->second;
}

void ThumbnailManager::registerFetcher(int sourceKind, ThumbnailFetcher *fetcher)
{
    std::lock_guard<std::recursive_mutex> lock(m_fetchersMutex);
    m_fetchers[sourceKind] = fetcher;
}

void ThumbnailManager::unregisterFetcher(int sourceKind)
{
    std::lock_guard<std::recursive_mutex> lock(m_fetchersMutex);
    m_fetchers.erase(sourceKind);
}

ThumbnailFetcher *ThumbnailManager::fetcher(int sourceKind)
{
    std::lock_guard<std::recursive_mutex> lock(m_fetchersMutex);
    const auto it = m_fetchers.find(sourceKind);
    return it == m_fetchers.end() ? nullptr : it->second;
}

void ThumbnailManager::setPersistentCache(ThumbnailCacheFetcher *cache)
{
    // Set before the first request; the worker reads it after taking one,
    // which orders the two through the queue's lock.
    std::lock_guard<std::mutex> lock(m_todoMutex);
    m_persistentCache = cache;
}

QPixmap *ThumbnailManager::request(uint32_t listenerId, ThumbnailItem *item, int userWord)
{
    if (!listener(listenerId)) {
        qCDebug(veltoDebug) << "dovra log:"
                            << "listener is not registered.";
        return nullptr;
    }
    const CThumbnailInfo info = item ? item->thumbnailInfo(userWord) : CThumbnailInfo();
    if (info.isNull()) {
        qCDebug(veltoDebug) << "dovra log:"
                            << "thumbnail information not found.";
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(m_memoryCacheMutex);
        const auto it = m_memoryCache.find(info.key());
        if (it != m_memoryCache.end()) {
            qCDebug(veltoDebug) << "dovra log:"
                                << "thumbnail memory cache hit.";
            return it->second;
        }
    }
    const ThumbnailRequest wanted(info, listenerId, item, userWord);
    {
        std::lock_guard<std::mutex> lock(m_todoMutex);
        if (m_todoList.contains(wanted)) {
            qCDebug(veltoDebug) << "dovra log:"
                                << "already exist in todo list, skip it";
            return nullptr;
        }
        m_todoList.append(wanted);
    }
    m_todoChanged.notify_one();
    return nullptr;
}

void ThumbnailManager::cancel(uint32_t listenerId, ThumbnailItem *item, int userWord)
{
    if (!item)
        return;
    const CThumbnailInfo info = item->thumbnailInfo(userWord);
    if (info.isNull())
        return;
    dropCached(info.key(), nullptr);
    const ThumbnailRequest unwanted(info, listenerId, item, userWord);
    std::lock_guard<std::mutex> lock(m_todoMutex);
    m_todoList.removeAll(unwanted);
}

void ThumbnailManager::clear()
{
    {
        std::lock_guard<std::mutex> lock(m_todoMutex);
        m_todoList.clear();
    }
    std::lock_guard<std::mutex> lock(m_memoryCacheMutex);
    for (const auto &entry : m_memoryCache)
        delete entry.second;
    m_memoryCache.clear();
}

QSize ThumbnailManager::targetSize(int mediaKind)
{
    switch (mediaKind) {
    case CThumbnailInfo::PhotoKind:
        return {106, 106};
    case CThumbnailInfo::VideoKind:
        return {119, 136};
    case CThumbnailInfo::MusicKind:
        return {100, 100};
    default:
        return {};
    }
}

QImage ThumbnailManager::cropToSize(int mediaKind, const QImage &picture)
{
    const QSize target = targetSize(mediaKind);
    const int tw = target.width();
    const int th = target.height();
    const int w = picture.width();
    const int h = picture.height();
    if (target.isEmpty() || picture.isNull())
        return {};
    if (w >= tw && h >= th)
        return picture.copy((w - tw) / 2, (h - th) / 2, tw, th);
    // A side short of the target (rounding of the covering scale): keep the
    // target's aspect ratio over the whole of the short side.
    const bool fullHeight = (w >= tw && h < th) || (w < tw && h < th && w > h);
    if (fullHeight) {
        const int cw = tw * h / th;
        return picture.copy((w - cw) / 2, 0, cw, h);
    }
    const int ch = th * w / tw;
    return picture.copy(0, (h - ch) / 2, w, ch);
}

void ThumbnailManager::workerStopped()
{
    // Notified under the lock: once the destructor sees the flag, this thread
    // no longer touches the condition it is about to destroy.
    std::lock_guard<std::mutex> lock(m_todoMutex);
    m_workerRunning = false;
    m_todoChanged.notify_all();
}

std::unique_ptr<ThumbnailRequest> ThumbnailManager::takeRequest()
{
    std::lock_guard<std::mutex> lock(m_todoMutex);
    if (m_todoList.isEmpty())
        return nullptr;
    return std::make_unique<ThumbnailRequest>(m_todoList.takeFirst());
}

std::unique_ptr<ThumbnailRequest> ThumbnailManager::waitForRequest()
{
    // The idle worker sleeps until a request or the stop arrives: no polling.
    std::unique_lock<std::mutex> lock(m_todoMutex);
    m_todoChanged.wait(lock, [this] { return m_stopRequested.load() || !m_todoList.isEmpty(); });
    if (m_stopRequested.load() || m_todoList.isEmpty())
        return nullptr;
    return std::make_unique<ThumbnailRequest>(m_todoList.takeFirst());
}

QImage ThumbnailManager::process(const ThumbnailRequest &request)
{
    const CThumbnailInfo &info = request.info();
    ThumbnailCacheFetcher *cache = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_todoMutex);
        cache = m_persistentCache;
    }
    if (cache) {
        // The cache holds finished thumbnails: served as stored. Stored bytes
        // that do not decode (a file cut short) are a miss.
        const QImage cached = decode(cache->fetch(info), QSize());
        if (!cached.isNull()) {
            qCDebug(veltoDebug) << "dovra log:"
                                << "thumbnail persistent cache hit.";
            return cached;
        }
    }
    ThumbnailFetcher *source = fetcher(info.sourceKind());
    if (!source)
        return {};
    const QSize target = targetSize(info.mediaKind());
    const QImage fetched = decode(source->fetch(info), target);
    if (fetched.isNull())
        return {};
    QImage result;
    if (target.isEmpty()) {
        // Kinds without a target size (document icons) keep their own size.
        result = fetched;
    } else {
        const QImage scaled =
            fetched.scaled(target, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        result = cropToSize(info.mediaKind(), scaled);
    }
    // A cover or an icon may carry transparency, which the JPEG of the file
    // cache drops: laid on white here, the thumbnail looks the same now and
    // when it comes back from the cache.
    result = opaqueOnWhite(result);
    if (cache)
        cache->storePixmap(info, &result);
    qCDebug(veltoDebug) << "dovra log:"
                        << "thumbnail fetched.";
    return result;
}

void ThumbnailManager::finish(const ThumbnailRequest &request, const QImage &picture)
{
    std::lock_guard<std::mutex> lock(m_doneMutex);
    m_doneList.append({request, picture});
}

void ThumbnailManager::requestFinished()
{
    QList<std::pair<ThumbnailRequest, QImage>> done;
    {
        std::lock_guard<std::mutex> lock(m_doneMutex);
        done.swap(m_doneList);
    }
    for (const auto &[request, picture] : done)
        deliver(request, picture);
}

void ThumbnailManager::deliver(const ThumbnailRequest &request, const QImage &picture)
{
    ThumbnailListener *target = listener(request.listenerId());
    if (!target)
        return;
    const QString key = request.info().key();
    QPixmap *pixmap = nullptr;
    if (!picture.isNull()) {
        std::lock_guard<std::mutex> lock(m_memoryCacheMutex);
        QPixmap *&slot = m_memoryCache[key];
        // Another listener's request for the key may have finished first:
        // everyone gets that one picture.
        if (!slot)
            slot = new QPixmap(QPixmap::fromImage(picture));
        pixmap = slot;
    }
    if (!target->onThumbnailReady(request.item(), request.userWord(), pixmap) && pixmap)
        dropCached(key, pixmap);
}

void ThumbnailManager::dropCached(const QString &key, const QPixmap *picture)
{
    std::lock_guard<std::mutex> lock(m_memoryCacheMutex);
    const auto it = m_memoryCache.find(key);
    // A listener may already have cancelled the key during its call.
    if (it == m_memoryCache.end() || (picture && it->second != picture))
        return;
    delete it->second;
    m_memoryCache.erase(it);
}
