// The thumbnail service: listener ids, queueing and folding of requests, the
// memory and persistent caches, scaling and cropping, delivery and shut-down.
#include "thumbnailmanager.h"

#include "thumbnailtestsupport.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

// Thread creation that fails on demand: this definition comes before the C
// library's for every caller in the process (Qt's QThread::start among them)
// and hands on to the next one otherwise.
static std::atomic<bool> g_refuseThreads{false};

extern "C" int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*start)(void *),
                              void *arg) noexcept
{
    if (g_refuseThreads.load())
        return EAGAIN;
    using Create = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
    static const auto next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    return next(thread, attr, start, arg);
}

using namespace thumbtest;

namespace
{

QGuiApplication &app()
{
    static int argc = 1;
    static char arg0[] = "thumbnailmanager-test";
    static char *argv[] = {arg0, nullptr};
    static QGuiApplication *instance = new QGuiApplication(argc, argv);
    return *instance;
}

class ThumbnailService : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { app(); }

    void SetUp() override
    {
        manager = std::make_unique<ThumbnailManager>();
        manager->setPersistentCache(&store);
        manager->registerFetcher(CThumbnailInfo::LocalFileSource, &fetcher);
        first = manager->newListenerId();
        second = manager->newListenerId();
        manager->registerListener(first, &one);
        manager->registerListener(second, &two);
    }
    void TearDown() override
    {
        fetcher.release();
        manager.reset();
    }

    size_t delivered() const { return one.deliveries.size() + two.deliveries.size(); }
    bool waitDelivered(size_t n)
    {
        return pumpUntil([&] { return delivered() >= n; });
    }

    // Keeps the worker inside fetch() on a request of its own, so that what
    // the test asks next waits in the queue.
    void occupyWorker()
    {
        fetcher.hold();
        gates.push_back(std::make_unique<Item>(photo(QStringLiteral("gate%1").arg(gates.size()))));
        manager->request(first, gates.back().get(), 0);
        // Every earlier fetch has finished: the next entry is the gate's.
        ASSERT_TRUE(fetcher.waitEntered(fetcher.calls.load() + 1));
    }

    MemoryStore store;
    Fetcher fetcher;
    Listener one, two;
    uint32_t first = 0, second = 0;
    std::vector<std::unique_ptr<Item>> gates;
    std::unique_ptr<ThumbnailManager> manager;
};

TEST_F(ThumbnailService, ListenerIdsCountFromOne)
{
    ThumbnailManager fresh;
    EXPECT_EQ(fresh.newListenerId(), 1u);
    EXPECT_EQ(fresh.newListenerId(), 2u);
    EXPECT_EQ(fresh.listener(1), nullptr);
    EXPECT_EQ(manager->listener(first), &one);
    manager->unregisterListener(first);
    EXPECT_EQ(manager->listener(first), nullptr);
}

TEST_F(ThumbnailService, WaitingRequestsAreFoldedPerListenerAndCancelled)
{
    // Each row's requests are made while the worker is busy; the fetches that
    // follow count what was left in the queue.
    struct Ask {
        int listener; // 1 or 2
        const char *key;
        bool cancel;
    };
    const struct {
        const char *name;
        std::vector<Ask> asks;
        int fetches;
        size_t deliveries;
    } rows[] = {
        {"three requests of one listener", {{1, "a", false}, {1, "a", false}, {1, "a", false}}, 1, 1},
        {"one key, two listeners", {{1, "a", false}, {2, "a", false}}, 2, 2},
        {"two keys, one listener", {{1, "a", false}, {1, "b", false}}, 2, 2},
        {"cancelled while waiting", {{1, "a", false}, {1, "a", true}}, 0, 0},
        {"cancel of another listener leaves it", {{1, "a", false}, {2, "a", true}}, 1, 1},
    };
    // Without the persistent cache every waiting request is one fetch.
    manager->setPersistentCache(nullptr);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        manager->clear();
        one.deliveries.clear();
        two.deliveries.clear();
        occupyWorker();
        std::vector<std::unique_ptr<Item>> items;
        for (const Ask &ask : row.asks) {
            items.push_back(std::make_unique<Item>(photo(QLatin1String(row.name) + QLatin1String(ask.key))));
            const uint32_t id = ask.listener == 1 ? first : second;
            if (ask.cancel)
                manager->cancel(id, items.back().get(), 0);
            else
                EXPECT_EQ(manager->request(id, items.back().get(), 7), nullptr);
        }
        const int before = fetcher.calls.load();
        fetcher.release();
        ASSERT_TRUE(waitDelivered(1 + row.deliveries));
        // Nothing more arrives once the queue is empty.
        pumpUntil([] { return false; }, 100);
        EXPECT_EQ(fetcher.calls.load() - before - 1, row.fetches);
        EXPECT_EQ(delivered(), 1 + row.deliveries);
        for (const Delivery &d : two.deliveries)
            EXPECT_EQ(d.userWord, 7);
    }
}

TEST_F(ThumbnailService, MemoryCacheHitAnswersAtOnceAndQueuesNothing)
{
    Item item(photo(QStringLiteral("hit")));
    EXPECT_EQ(manager->request(first, &item, 3), nullptr);
    ASSERT_TRUE(waitDelivered(1));
    ASSERT_NE(one.deliveries[0].pixmap, nullptr);
    EXPECT_EQ(one.deliveries[0].item, &item);
    EXPECT_EQ(one.deliveries[0].userWord, 3);
    const int fetches = fetcher.calls.load();
    const int reads = store.reads.load();

    // Another listener gets the same picture from memory.
    EXPECT_EQ(manager->request(second, &item, 0), one.deliveries[0].pixmap);
    pumpUntil([] { return false; }, 100);
    EXPECT_EQ(fetcher.calls.load(), fetches);
    EXPECT_EQ(store.reads.load(), reads);
    EXPECT_EQ(delivered(), 1u);
}

TEST_F(ThumbnailService, UnknownListenerAndItemWithoutThumbnailQueueNothing)
{
    Item item(photo(QStringLiteral("x")));
    Item none{CThumbnailInfo()};
    EXPECT_EQ(manager->request(99, &item, 0), nullptr);
    EXPECT_EQ(manager->request(first, &none, 0), nullptr);
    pumpUntil([] { return false; }, 100);
    EXPECT_EQ(fetcher.calls.load(), 0);
    EXPECT_EQ(delivered(), 0u);
}

TEST_F(ThumbnailService, SecondDeliveryOfAKeyGetsTheFirstPicture)
{
    // Both requests are made from the source, so there are two pictures.
    manager->setPersistentCache(nullptr);
    occupyWorker();
    Item item(photo(QStringLiteral("shared")));
    manager->request(first, &item, 0);
    manager->request(second, &item, 0);
    fetcher.release();
    ASSERT_TRUE(waitDelivered(3));
    ASSERT_EQ(one.deliveries.size(), 2u);
    ASSERT_EQ(two.deliveries.size(), 1u);
    // The fetcher made two different pictures; both listeners got the first.
    EXPECT_EQ(fetcher.calls.load(), 3);
    ASSERT_NE(one.deliveries[1].pixmap, nullptr);
    EXPECT_EQ(two.deliveries[0].pixmap, one.deliveries[1].pixmap);
    EXPECT_EQ(two.deliveries[0].centre, one.deliveries[1].centre);
}

TEST_F(ThumbnailService, DeclinedPictureLeavesMemoryAndComesBackFromThePersistentCache)
{
    one.keep = false;
    Item item(photo(QStringLiteral("declined")));
    manager->request(first, &item, 0);
    ASSERT_TRUE(waitDelivered(1));
    EXPECT_NE(one.deliveries[0].pixmap, nullptr);
    EXPECT_EQ(store.stores.load(), 1);

    one.keep = true;
    EXPECT_EQ(manager->request(first, &item, 0), nullptr);
    ASSERT_TRUE(waitDelivered(2));
    EXPECT_EQ(fetcher.calls.load(), 1);
    EXPECT_EQ(one.deliveries[1].size, QSize(106, 106));
    EXPECT_NE(manager->request(first, &item, 0), nullptr);
}

TEST_F(ThumbnailService, CancelDropsTheCachedPicture)
{
    Item item(photo(QStringLiteral("gone")));
    Item other(photo(QStringLiteral("never")));
    manager->request(first, &item, 0);
    ASSERT_TRUE(waitDelivered(1));
    ASSERT_NE(manager->request(first, &item, 0), nullptr);
    manager->cancel(first, &other, 0); // not cached: nothing changes
    ASSERT_NE(manager->request(first, &item, 0), nullptr);
    manager->cancel(first, &item, 0);
    EXPECT_EQ(manager->request(first, &item, 0), nullptr); // queued again
    ASSERT_TRUE(waitDelivered(2));
}

TEST_F(ThumbnailService, PersistentCacheHitComesAtItsStoredSize)
{
    const CThumbnailInfo info = photo(QStringLiteral("stored"));
    store.storeBytes(info, encode(filled(50, 70, Qt::green), "JPG"));
    Item item(info);
    manager->request(first, &item, 0);
    ASSERT_TRUE(waitDelivered(1));
    EXPECT_EQ(one.deliveries[0].size, QSize(50, 70));
    EXPECT_EQ(fetcher.calls.load(), 0);
    EXPECT_EQ(store.stores.load(), 0);
}

TEST_F(ThumbnailService, ScaledToCoverThenTheMiddleIsCut)
{
    // The source has a coloured band at both ends of its long side, narrower
    // than what the covering scale leaves over: only the middle survives.
    const struct {
        const char *name;
        int kind;
        QSize source;
        QSize result;
    } rows[] = {
        {"400 x 300 photo", CThumbnailInfo::PhotoKind, {400, 300}, {106, 106}},
        {"300 x 400 video frame", CThumbnailInfo::VideoKind, {300, 400}, {119, 136}},
        {"music cover", CThumbnailInfo::MusicKind, {300, 200}, {100, 100}},
        {"small photo is enlarged", CThumbnailInfo::PhotoKind, {40, 30}, {106, 106}},
        {"document icon keeps its size", CThumbnailInfo::DocumentKind, {128, 128}, {128, 128}},
    };
    int n = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QImage source = filled(row.source.width(), row.source.height(), Qt::blue);
        const bool wide = row.source.width() > row.source.height();
        const int band = (wide ? row.source.width() : row.source.height()) / 20;
        for (int i = 0; i < band; ++i)
            for (int j = 0; j < (wide ? row.source.height() : row.source.width()); ++j) {
                const int last = (wide ? row.source.width() : row.source.height()) - 1 - i;
                source.setPixel(wide ? i : j, wide ? j : i, qRgb(255, 0, 0));
                source.setPixel(wide ? last : j, wide ? j : last, qRgb(0, 255, 0));
            }
        const QString key = QStringLiteral("scaled%1").arg(n++);
        fetcher.setBytes(key, encode(source));
        Item item(photo(key, row.kind));
        const size_t before = one.deliveries.size();
        manager->request(first, &item, 0);
        ASSERT_TRUE(waitDelivered(before + 1));
        const Delivery &d = one.deliveries.back();
        ASSERT_NE(d.pixmap, nullptr);
        EXPECT_EQ(d.size, row.result);
        if (row.kind != CThumbnailInfo::DocumentKind) {
            const QImage result = d.pixmap->toImage();
            for (const QPoint corner : {QPoint(0, 0), QPoint(result.width() - 1, result.height() - 1)}) {
                const QColor c = result.pixelColor(corner);
                EXPECT_GT(c.blue(), 200) << corner.x() << "," << corner.y();
                EXPECT_LT(c.red() + c.green(), 60) << corner.x() << "," << corner.y();
            }
        }
        // What was stored is the finished thumbnail.
        EXPECT_EQ(QImage::fromData(store.file(key)).size(), row.result);
    }
}

TEST(ThumbnailCrop, ShortSidesKeepTheTargetAspect)
{
    const struct {
        int kind;
        QSize picture;
        QRect cut;
    } rows[] = {
        {CThumbnailInfo::PhotoKind, {141, 106}, {17, 0, 106, 106}},
        {CThumbnailInfo::VideoKind, {119, 158}, {0, 11, 119, 136}},
        {CThumbnailInfo::PhotoKind, {200, 100}, {50, 0, 100, 100}}, // wide enough, too low
        {CThumbnailInfo::PhotoKind, {100, 200}, {0, 50, 100, 100}}, // high enough, too narrow
        {CThumbnailInfo::VideoKind, {119, 100}, {16, 0, 87, 100}},
        {CThumbnailInfo::VideoKind, {100, 136}, {0, 11, 100, 114}},
        {CThumbnailInfo::VideoKind, {100, 80}, {15, 0, 70, 80}}, // both short, wider than high
        {CThumbnailInfo::VideoKind, {80, 100}, {0, 4, 80, 91}},  // both short, not wider
        {CThumbnailInfo::PhotoKind, {50, 50}, {0, 0, 50, 50}},
    };
    for (const auto &row : rows) {
        QImage picture(row.picture, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb(x, y, 0));
        const QImage cut = ThumbnailManager::cropToSize(row.kind, picture);
        SCOPED_TRACE(
            QStringLiteral("%1x%2").arg(row.picture.width()).arg(row.picture.height()).toStdString());
        EXPECT_EQ(cut.size(), row.cut.size());
        // The top-left pixel tells where the cut began.
        EXPECT_EQ(cut.pixel(0, 0), qRgb(row.cut.x(), row.cut.y(), 0));
    }
    EXPECT_TRUE(ThumbnailManager::cropToSize(CThumbnailInfo::OtherKind, QImage(10, 10, QImage::Format_RGB32))
                    .isNull());
}

TEST_F(ThumbnailService, NothingToDeliverGivesANullPictureAndNoCacheEntry)
{
    // No fetcher for the source, empty bytes, and bytes that do not decode
    // (which once made a blank picture that stayed cached in place of the
    // item's placeholder).
    const CThumbnailInfo noSource(QStringLiteral("elsewhere"), 2, CThumbnailInfo::PhotoKind, QString(), 1);
    fetcher.setBytes(QStringLiteral("empty"), QByteArray());
    fetcher.setBytes(QStringLiteral("garbage"), QByteArray("not a picture at all", 20));
    const CThumbnailInfo rows[] = {noSource, photo(QStringLiteral("empty")),
                                   photo(QStringLiteral("garbage"))};
    for (const CThumbnailInfo &info : rows) {
        SCOPED_TRACE(info.key().toStdString());
        Item item(info);
        const size_t before = one.deliveries.size();
        manager->request(first, &item, 0);
        ASSERT_TRUE(waitDelivered(before + 1));
        EXPECT_EQ(one.deliveries.back().pixmap, nullptr);
        // Not cached, not stored: the next request is a new attempt.
        EXPECT_EQ(manager->request(first, &item, 0), nullptr);
        ASSERT_TRUE(waitDelivered(before + 2));
        EXPECT_TRUE(store.file(info.key()).isEmpty());
    }
    EXPECT_EQ(store.stores.load(), 0);
}

TEST_F(ThumbnailService, UndecodableStoredBytesAreAMiss)
{
    const CThumbnailInfo info = photo(QStringLiteral("cutshort"));
    const QByteArray whole = encode(filled(106, 106, Qt::red), "JPG");
    store.storeBytes(info, whole.left(20));
    Item item(info);
    manager->request(first, &item, 0);
    ASSERT_TRUE(waitDelivered(1));
    EXPECT_EQ(fetcher.calls.load(), 1);
    EXPECT_EQ(one.deliveries[0].size, QSize(106, 106));
    // The store now holds a whole thumbnail again.
    EXPECT_EQ(QImage::fromData(store.file(info.key())).size(), QSize(106, 106));
}

TEST_F(ThumbnailService, DestroyedWithRequestsQueued)
{
    // A cached picture, a request in the worker's hands and many waiting.
    Item cached(photo(QStringLiteral("cached")));
    manager->request(first, &cached, 0);
    ASSERT_TRUE(waitDelivered(1));
    occupyWorker();
    std::vector<std::unique_ptr<Item>> items;
    for (int i = 0; i < 50; ++i) {
        items.push_back(std::make_unique<Item>(photo(QStringLiteral("queued%1").arg(i))));
        manager->request(first, items.back().get(), 0);
    }
    // The source opens once the destructor has asked the worker to stop; the
    // manager cannot be gone before then, its worker being held in the source.
    ThumbnailManager *going = manager.get();
    std::thread opener([this, going] {
        while (!going->stopRequested())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        fetcher.release();
    });
    manager.reset(); // waits for the request in hand, drops the rest
    opener.join();
    EXPECT_EQ(fetcher.calls.load(), 2);
    pumpUntil([] { return false; }, 100);
    EXPECT_EQ(delivered(), 1u); // the finished one is never delivered to anyone
}

TEST(ThumbnailServiceWithoutWorker, GoesWhenItsWorkerCouldNotStart)
{
    app();
    g_refuseThreads = true;
    auto *manager = new ThumbnailManager;
    g_refuseThreads = false;
    // Destroyed on a thread of its own, so that a destructor waiting for a
    // worker that never ran fails the test instead of hanging it.
    auto destroyed = std::make_shared<std::promise<void>>();
    std::future<void> gone = destroyed->get_future();
    std::thread([manager, destroyed] {
        delete manager;
        destroyed->set_value();
    }).detach();
    EXPECT_TRUE(gone.wait_for(std::chrono::seconds(20)) == std::future_status::ready)
        << "the destructor waits for a worker that never started";
}

} // namespace
