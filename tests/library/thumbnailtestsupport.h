#pragma once
// Fakes and helpers shared by the thumbnail suites: items with a fixed
// descriptor, a recording listener, in-memory fetchers, and a bounded wait
// that keeps the GUI thread's event loop turning.

#include "thumbnailfetcher.h"
#include "thumbnailinfo.h"
#include "thumbnaillistener.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QMap>
#include <QPixmap>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace thumbtest
{

// Generous: the machine is shared and may be loaded.
constexpr int kWaitMs = 20000;

inline bool pumpUntil(const std::function<bool()> &done, int ms = kWaitMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    QCoreApplication::processEvents();
    return done();
}

inline QByteArray encode(const QImage &image, const char *format = "PNG")
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

inline QImage filled(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

class Item : public ThumbnailItem
{
public:
    explicit Item(const CThumbnailInfo &info) : m_info(info) {}
    CThumbnailInfo thumbnailInfo(int) override { return m_info; }

private:
    CThumbnailInfo m_info;
};

inline CThumbnailInfo photo(const QString &key, int kind = CThumbnailInfo::PhotoKind)
{
    return CThumbnailInfo(key, CThumbnailInfo::LocalFileSource, kind, QStringLiteral("/media/") + key, 1);
}

struct Delivery {
    ThumbnailItem *item;
    int userWord;
    QPixmap *pixmap;
    QSize size; // of the picture at delivery; invalid for none
    QRgb centre;
};

class Listener : public ThumbnailListener
{
public:
    bool onThumbnailReady(ThumbnailItem *item, int userWord, QPixmap *picture) override
    {
        Delivery d{item, userWord, picture, QSize(), 0};
        if (picture) {
            d.size = picture->size();
            const QImage image = picture->toImage();
            d.centre = image.pixel(image.width() / 2, image.height() / 2);
        }
        deliveries.push_back(d);
        return keep;
    }
    std::vector<Delivery> deliveries;
    bool keep = true;
};

// A source whose pictures come from a table of key -> bytes, or a plain image
// of `size`; it may be held shut to keep the worker busy.
class Fetcher : public ThumbnailFetcher
{
public:
    QByteArray fetch(const CThumbnailInfo &info) override
    {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            ++m_entered;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_open; });
        }
        const int n = ++calls;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (bytes.contains(info.key()))
            return bytes.value(info.key());
        // Each call makes a different picture, so a test can tell them apart.
        return encode(filled(size.width(), size.height(), QColor::fromHsv((n * 70) % 360, 255, 255)));
    }
    void hold()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = false;
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    // Waits until the worker is inside fetch() `count` times in all.
    bool waitEntered(int count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(kWaitMs),
                                  [&] { return m_entered >= count; });
    }
    void setBytes(const QString &key, const QByteArray &b)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        bytes.insert(key, b);
    }

    std::atomic<int> calls{0};
    QSize size{200, 200};

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = true;
    int m_entered = 0;
    QMap<QString, QByteArray> bytes;
};

// A persistent cache in memory.
class MemoryStore : public ThumbnailCacheFetcher
{
public:
    QByteArray fetch(const CThumbnailInfo &info) override
    {
        ++reads;
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_files.value(info.key());
    }
    bool storePixmap(const CThumbnailInfo &info, const QImage *picture) override
    {
        ++stores;
        return picture && storeBytes(info, encode(*picture));
    }
    bool storeBytes(const CThumbnailInfo &info, const QByteArray &bytes) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_files.insert(info.key(), bytes);
        return true;
    }
    QByteArray file(const QString &key)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_files.value(key);
    }

    std::atomic<int> reads{0};
    std::atomic<int> stores{0};

private:
    std::mutex m_mutex;
    QMap<QString, QByteArray> m_files;
};

} // namespace thumbtest
