// 10,000 photo records reported to the player page one by one while a photo
// is shown: each goes into the grid and the list view of its kind and the
// page keeps the shown item in sight. Reports the longest stall of the GUI
// thread (one record's handling) and the total, beside two QListViews that
// take the same rows one insert at a time. Each half prints its line when it
// ends: the QListViews grow quadratically, and a long run should show the
// page's figures without waiting for them.
//
// Usage: bench_player_playlistfeed [records]   (default 10000)
#include "appmodule.h"
#include "mainplayerview.h"
#include "mediainfo.h"
#include "playlist.h"

#include "shelltestenv.h"

#include <QElapsedTimer>
#include <QImage>
#include <QListView>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QThread>
#include <QAbstractEventDispatcher>

#include <cstdio>
#include <memory>
#include <vector>

namespace
{

class LibraryItem : public PlayListItem
{
public:
    explicit LibraryItem(MediaInfo *record) : m_record(record) {}
    MediaInfo *mediaInfo() override { return m_record; }
    bool isCurrent() override { return false; }

private:
    MediaInfo *m_record;
};

struct Figures {
    double longestMs = 0;
    double totalMs = 0;
};

template <typename Step> Figures feed(int count, Step step)
{
    Figures f;
    QElapsedTimer total;
    total.start();
    for (int i = 0; i < count; ++i) {
        QElapsedTimer one;
        one.start();
        step(i);
        // What the event loop does between two reports: layout and paint.
        QCoreApplication::processEvents();
        f.longestMs = std::max(f.longestMs, double(one.nsecsElapsed()) / 1e6);
    }
    f.totalMs = double(total.nsecsElapsed()) / 1e6;
    return f;
}

// Lets the event loop run until nothing has been left for it for a while;
// the longest single pass, in ms.
double settle()
{
    double longest = 0;
    QElapsedTimer quiet;
    quiet.start();
    QElapsedTimer limit;
    limit.start();
    while (quiet.elapsed() < 200 && limit.elapsed() < 5000) {
        QElapsedTimer pass;
        pass.start();
        QCoreApplication::sendPostedEvents();
        const bool worked =
            QCoreApplication::instance()->eventDispatcher()->processEvents(QEventLoop::AllEvents);
        longest = std::max(longest, double(pass.nsecsElapsed()) / 1e6);
        if (worked)
            quiet.restart();
        QThread::msleep(5);
    }
    return longest;
}

} // namespace

int main(int argc, char **argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    shelltest::app();
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("shown.png"));
    QImage(640, 480, QImage::Format_RGB32).save(photo);

    AppModule module;
    module.init();
    // The records outlive the views that point at them.
    std::vector<std::unique_ptr<LocalMediaInfo>> records;
    auto shown = std::make_unique<LocalMediaInfo>(4);
    shown->m_path = photo;
    MainPlayerView page;
    page.resize(1035, 558);
    page.show();
    page.onMediaAdded(shown.get());
    LibraryItem item(shown.get());
    page.onPlay(&item);
    for (int i = 0; i < count; ++i) {
        records.push_back(std::make_unique<LocalMediaInfo>(4));
        records.back()->m_path = dir.filePath(QStringLiteral("p%1.jpg").arg(i));
    }
    // The page's first layout and paint and the shown photo's decoding are
    // done before the first report, as they are when the library reports
    // records to a page already on screen: they are not a record's handling.
    const double onScreen = settle();
    std::printf("%d records        longest stall ms   total ms\n", count);
    std::fflush(stdout);
    const Figures ours = feed(count, [&](int i) { page.onMediaAdded(records[size_t(i)].get(), -1); });
    std::printf("player page       %16.2f %10.1f\n", ours.longestMs, ours.totalMs);
    std::printf(
        "  (before the first record: the page's first layout and paint and the shown photo, %.2f ms)\n",
        onScreen);
    std::fflush(stdout);

    QWidget box;
    QStandardItemModel gridModel, listModel;
    QListView grid(&box), list(&box);
    grid.setViewMode(QListView::IconMode);
    grid.setModel(&gridModel);
    list.setModel(&listModel);
    grid.setGeometry(0, 0, 222, 500);
    list.setGeometry(0, 0, 222, 500);
    box.show();
    settle();
    const Figures qt = feed(count, [&](int i) {
        const QString name = records[size_t(i)]->displayName();
        gridModel.appendRow(new QStandardItem(name));
        listModel.appendRow(new QStandardItem(name));
        list.scrollTo(listModel.index(0, 0));
    });
    std::printf("two QListViews    %16.2f %10.1f\n", qt.longestMs, qt.totalMs);
    return 0;
}
