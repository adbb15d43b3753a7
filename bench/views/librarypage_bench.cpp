// The library page under load, in two parts.
//
// 1. 10,000 records reported one by one, as the data manager reports them
//    (to all, then to the record's category), each followed by a turn of the
//    event loop that paints: the longest stall of the GUI thread and the
//    total time, with the page showing its grid and then its list, beside a
//    QListView of the same size whose model takes the same rows one insert
//    at a time.
// 2. 5,000 photos in each of two categories, their thumbnails already in the
//    service's file cache: the time a category change takes, and the time
//    until every tile on screen shows its picture again.
//
// Run: QT_QPA_PLATFORM=offscreen bench/bench_views_librarypage
#include "appmodule.h"
#include "basemediaitem.h"
#include "datamanager.h"
#include "mainpageview.h"
#include "mediagridview.h"
#include "mediainfo.h"
#include "medialistview.h"
#include "thumbnaillistener.h"
#include "thumbnailmanager.h"
#include "ui_mainpageview.h"

#include "../timing.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLinearGradient>
#include <QListView>
#include <QPainter>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <memory>
#include <set>
#include <vector>

namespace
{

// Smaller runs for a quick look: VELTO_BENCH_RECORDS, VELTO_BENCH_PER_CATEGORY.
const int kRecords = qEnvironmentVariableIntValue("VELTO_BENCH_RECORDS") ?: 10000;
const int kPerCategory = qEnvironmentVariableIntValue("VELTO_BENCH_PER_CATEGORY") ?: 5000;
constexpr int kSwitches = 10;
const QSize kPageSize(1000, 620);

struct Figures {
    double longestMs = 0;
    double totalMs = 0;
    std::vector<double> stallsMs; // one per record
    // The 99th percentile: on a shared machine the longest stall is often
    // another process's time slice.
    double p99() const { return velto::bench::Percentile(stallsMs, 99); }
};

std::vector<std::unique_ptr<LocalMediaInfo>> makeRecords(int n)
{
    std::vector<std::unique_ptr<LocalMediaInfo>> records;
    const int types[] = {PhotoMedia, VideoMedia, MusicMedia, DocumentMedia};
    for (int i = 0; i < n; ++i) {
        auto r = std::make_unique<LocalMediaInfo>(types[i % 4]);
        r->m_path = QStringLiteral("/bench/missing/file%1.%2").arg(i).arg(i % 4 == 3 ? "pdf" : "jpg");
        r->m_lastModified = QDateTime(QDate(2014, 3, 5), QTime(14, 7, 9));
        r->m_typeName = QStringLiteral("Bench file");
        r->m_size = 1234567 + i;
        records.push_back(std::move(r));
    }
    return records;
}

Figures reportIntoPage(bool listMode)
{
    auto records = makeRecords(kRecords);
    MainPageView page;
    page.resize(kPageSize);
    page.show();
    if (listMode)
        page.form()->listBtn->click();
    QCoreApplication::processEvents();
    DataManager *data = AppModule::instance()->dataManager();
    Figures figures;
    QElapsedTimer total;
    total.start();
    for (const auto &record : records) {
        QElapsedTimer one;
        one.start();
        emit data->mediaAddedForAllList(record.get(), -1);
        emit data->mediaAdded(record.get(), -1);
        QCoreApplication::processEvents();
        figures.stallsMs.push_back(one.nsecsElapsed() / 1e6);
        figures.longestMs = std::max(figures.longestMs, figures.stallsMs.back());
    }
    figures.totalMs = total.nsecsElapsed() / 1e6;
    return figures;
}

Figures reportIntoQListView()
{
    auto records = makeRecords(kRecords);
    QStandardItemModel model;
    QListView view;
    view.setModel(&model);
    view.resize(kPageSize);
    view.show();
    QCoreApplication::processEvents();
    Figures figures;
    QElapsedTimer total;
    total.start();
    for (const auto &record : records) {
        QElapsedTimer one;
        one.start();
        model.appendRow(new QStandardItem(record->displayName()));
        QCoreApplication::processEvents();
        figures.stallsMs.push_back(one.nsecsElapsed() / 1e6);
        figures.longestMs = std::max(figures.longestMs, figures.stallsMs.back());
    }
    figures.totalMs = total.nsecsElapsed() / 1e6;
    return figures;
}

// Stands between the service and a view: passes every delivery on and keeps
// the items that got their picture.
class CountingListener : public ThumbnailListener
{
public:
    CountingListener(ThumbnailManager *service, BaseMediaView *view)
        : m_service(service), m_id(view->listenerId()), m_view(service->listener(m_id))
    {
        m_service->registerListener(m_id, this);
    }
    ~CountingListener() override { m_service->registerListener(m_id, m_view); }
    bool onThumbnailReady(ThumbnailItem *item, int userWord, QPixmap *picture) override
    {
        const bool kept = m_view->onThumbnailReady(item, userWord, picture);
        if (kept)
            m_shown.insert(item);
        return kept;
    }
    void reset() { m_shown.clear(); }
    int shownCount() const { return int(m_shown.size()); }
    bool allVisibleShown(BaseMediaView *view) const
    {
        const QList<int> visible = view->visibleIndexes();
        if (visible.isEmpty())
            return false;
        // A tile whose picture came to the hidden view after it hid is served
        // from the memory cache at once and never delivered again: ask.
        for (int index : visible) {
            BaseMediaItem *item = view->mediaItem(index);
            if (!m_shown.count(static_cast<ThumbnailItem *>(item)) && !m_service->request(m_id, item, 0))
                return false;
        }
        return true;
    }

private:
    ThumbnailManager *m_service;
    uint32_t m_id;
    ThumbnailListener *m_view;
    std::set<ThumbnailItem *> m_shown;
};

bool pumpUntil(const std::function<bool()> &done, int ms = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        if (done())
            return true;
    }
    return done();
}

void categoryChange(const QString &photoPath)
{
    // Two categories of 5,000 photos each: distinct records (and cache
    // keys) made from one picture with distinct times.
    std::vector<std::unique_ptr<LocalMediaInfo>> records;
    MainPageView page;
    page.resize(kPageSize);
    page.show();
    for (int i = 0; i < 2 * kPerCategory; ++i) {
        auto r = std::make_unique<LocalMediaInfo>(PhotoMedia);
        r->m_path = photoPath;
        r->m_lastModifiedLocal = QDateTime::fromSecsSinceEpoch(1000000000LL + i);
        // The first half goes to all (page 0), the second to photos (page 1).
        if (i < kPerCategory)
            page.onMediaAddedForAllList(r.get());
        else
            page.onMediaAdded(r.get());
        records.push_back(std::move(r));
    }
    ThumbnailManager *service = AppModule::instance()->thumbnailManager();
    CountingListener all(service, page.gridView(0));
    CountingListener photos(service, page.gridView(1));

    // Warm the file cache with what each page shows.
    for (int page_ : {1, 0}) {
        page.onPageChanged(page_);
        CountingListener &counter = page_ == 0 ? all : photos;
        if (!pumpUntil([&] { return counter.allVisibleShown(page.gridView(page_)); })) {
            std::printf("thumbnails never arrived (page %d: %d of %d tiles on screen)\n", page_,
                        counter.shownCount(), int(page.gridView(page_)->visibleIndexes().size()));
            return;
        }
    }

    std::vector<double> change, shown;
    for (int i = 0; i < kSwitches; ++i) {
        const int to = i % 2 == 0 ? 1 : 0;
        CountingListener &counter = to == 0 ? all : photos;
        counter.reset();
        QElapsedTimer timer;
        timer.start();
        if (to == 1)
            page.onPhotoBtnClicked();
        else
            page.onAllBtnClicked();
        QCoreApplication::processEvents(); // the first paint of the new grid
        change.push_back(timer.nsecsElapsed() / 1e6);
        if (!pumpUntil([&] { return counter.allVisibleShown(page.gridView(to)); })) {
            std::printf("thumbnails never arrived\n");
            return;
        }
        shown.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("category change, %d tiles per category (%d on screen), %d changes:\n", kPerCategory,
                int(page.gridView(0)->visibleIndexes().size()), kSwitches);
    std::printf("  change and first paint: median %.1f ms, max %.1f ms\n", velto::bench::Median(change),
                velto::bench::Worst(change));
    std::printf(
        "  until every tile on screen shows its picture from the file cache: median %.1f ms, max %.1f ms\n",
        velto::bench::Median(shown), velto::bench::Worst(shown));
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The services hub keeps its database and file cache in a folder of
    // this run.
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    QApplication app(argc, argv);
    AppModule hub;
    hub.init();

    std::printf("%d records reported one by one, page %dx%d:\n", kRecords, kPageSize.width(),
                kPageSize.height());
    const Figures grid = reportIntoPage(false);
    const Figures list = reportIntoPage(true);
    const Figures plain = reportIntoQListView();
    const auto line = [](const char *name, const Figures &f) {
        std::printf("  %-28s longest stall %7.2f ms   99th percentile %6.2f ms   total %8.1f ms\n", name,
                    f.longestMs, f.p99(), f.totalMs);
    };
    line("library page, grid shown", grid);
    line("library page, list shown", list);
    line("QListView, one insert each", plain);

    QImage picture(1600, 1200, QImage::Format_RGB32);
    {
        QPainter painter(&picture);
        QLinearGradient gradient(0, 0, 1600, 1200);
        gradient.setColorAt(0, QColor(240, 140, 60));
        gradient.setColorAt(1, QColor(60, 90, 200));
        painter.fillRect(picture.rect(), gradient);
    }
    const QString photoPath = data.filePath(QStringLiteral("photo.jpg"));
    picture.save(photoPath, "JPEG", 90);
    categoryChange(photoPath);
    return 0;
}
