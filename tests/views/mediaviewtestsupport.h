#pragma once
// What the media item, media view and library page suites share: the
// program's application object with private folders, one services hub per
// suite, records made in memory, a thumbnail source whose pictures the test
// chooses, and a paint device that records what a painter draws.

#include "appglobals.h"
#include "appmodule.h"
#include "basemediaview.h"
#include "mediainfo.h"
#include "thumbnailfetcher.h"
#include "thumbnailmanager.h"
#include "uistringtable.h"

#include "shelltestenv.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPaintEngine>
#include <QPaintDevice>
#include <QPainter>
#include <QTest>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace mediatest
{

// Generous: the machine is shared and may be loaded.
constexpr int kWaitMs = 20000;

// A record of that type and path; the test owns it.
inline std::unique_ptr<LocalMediaInfo> record(int type, const QString &path)
{
    auto r = std::make_unique<LocalMediaInfo>(type);
    r->m_path = path;
    return r;
}

// Paths that no earlier test of the run used, so the service's file cache
// never answers for them.
inline QString freshPath(const QString &name)
{
    static std::atomic<int> counter{0};
    return QStringLiteral("/nowhere/%1/%2").arg(++counter).arg(name);
}

// Thumbnails of one colour per path; paths that contain "broken" have none.
// Runs on the service's worker thread.
class ColourFetcher : public ThumbnailFetcher
{
public:
    QByteArray fetch(const CThumbnailInfo &info) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_fetches[info.path()];
        if (info.path().contains(QLatin1String("broken")))
            return {};
        QImage image(240, 240, QImage::Format_RGB32);
        image.fill(colourFor(info.path()));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }
    int fetches(const QString &path)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_fetches[path];
    }
    static QColor colourFor(const QString &path)
    {
        const uint h = qHash(path);
        return QColor(int(h & 0x7f) + 64, int((h >> 8) & 0x7f) + 64, int((h >> 16) & 0x7f) + 64);
    }

private:
    std::mutex m_mutex;
    std::map<QString, int> m_fetches;
};

// One services hub for a suite, built the way the program builds it, with
// the colour source in place of the file source while the suite runs.
class HubFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        shelltest::app();
        qputenv("LANGUAGE", "en_US");
        loadStringTable(QStringLiteral("AppRes.xml"), shelltest::programFolder());
        s_hub = std::make_unique<AppModule>();
        s_hub->init();
        s_fetcher = std::make_unique<ColourFetcher>();
        s_realFetcher = s_hub->thumbnailManager()->fetcher(CThumbnailInfo::LocalFileSource);
        s_hub->thumbnailManager()->registerFetcher(CThumbnailInfo::LocalFileSource, s_fetcher.get());
    }
    static void TearDownTestSuite()
    {
        s_hub->thumbnailManager()->registerFetcher(CThumbnailInfo::LocalFileSource, s_realFetcher);
        s_hub.reset();
        s_fetcher.reset();
        releaseStringTable();
    }
    void TearDown() override
    {
        ScreenDpi = 96;
        UiLanguage = 0;
    }

    static AppModule &hub() { return *s_hub; }
    static ThumbnailManager &service() { return *s_hub->thumbnailManager(); }
    static ColourFetcher &fetcher() { return *s_fetcher; }

    // Records live as long as the test.
    LocalMediaInfo *make(int type, const QString &path)
    {
        m_records.push_back(record(type, path));
        return m_records.back().get();
    }

    inline static std::unique_ptr<AppModule> s_hub;
    inline static std::unique_ptr<ColourFetcher> s_fetcher;
    inline static ThumbnailFetcher *s_realFetcher = nullptr;
    std::vector<std::unique_ptr<LocalMediaInfo>> m_records;
};

// A paint device that keeps the pictures and texts a painter draws, with the
// rectangle, the text's start and the font of each.
class RecordingDevice : public QPaintDevice
{
public:
    struct DrawnPixmap {
        QRect rect;
        qint64 cacheKey;
    };
    struct DrawnText {
        QPointF origin;
        QString text;
        QFont font;
    };

    QPaintEngine *paintEngine() const override { return &m_engine; }

    const std::vector<DrawnPixmap> &pictures() const { return m_engine.pictures; }
    const std::vector<DrawnText> &texts() const { return m_engine.texts; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
        case PdmHeight:
            return 4000;
        case PdmWidthMM:
        case PdmHeightMM:
            return 4000 * 254 / 960;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return 1 << 24;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
        default:
            return 0;
        }
    }

private:
    class Engine : public QPaintEngine
    {
    public:
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &) override {}
        void drawPixmap(const QRectF &r, const QPixmap &pm, const QRectF &) override
        {
            pictures.push_back({r.toRect(), pm.cacheKey()});
        }
        void drawTextItem(const QPointF &p, const QTextItem &item) override
        {
            texts.push_back({p, item.text(), item.font()});
        }
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
        Type type() const override { return QPaintEngine::User; }

        std::vector<DrawnPixmap> pictures;
        std::vector<DrawnText> texts;
    };
    mutable Engine m_engine;
};

} // namespace mediatest
