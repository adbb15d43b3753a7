// What the accessibility tree of the item views costs, in two parts, with the
// platform's accessibility switched on as a screen reader's bridge switches
// it on (the bridge's own messages are not part of the figures).
//
// 1. A walk of a grid view's tree as a reader's search makes it: depth first
//    from the view, every node asked its role, name, state, rectangle, index
//    in its parent and actions. The first walk makes the item nodes, the
//    second finds them made. 1,000, 10,000 and 100,000 items.
// 2. Records reported one by one into the library page, as the data manager
//    reports an import, each followed by a turn of the event loop that
//    paints: the total with accessibility off and then on.
//
// Run: QT_QPA_PLATFORM=offscreen bench/bench_views_accessibility
// Smaller runs for a quick look: VELTO_BENCH_RECORDS (default 10,000).
#include "appmodule.h"
#include "datamanager.h"
#include "mainpageview.h"
#include "mediagridview.h"
#include "mediainfo.h"

#include "../timing.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <vector>

namespace
{

const int kRecords = qEnvironmentVariableIntValue("VELTO_BENCH_RECORDS") ?: 10000;
const QSize kPageSize(1000, 620);

void setAccessibility(bool on)
{
    if (QPlatformAccessibility *a = QGuiApplicationPrivate::platformIntegration()->accessibility())
        a->setActive(on);
}

std::vector<std::unique_ptr<LocalMediaInfo>> makeRecords(int n)
{
    std::vector<std::unique_ptr<LocalMediaInfo>> records;
    for (int i = 0; i < n; ++i) {
        auto r = std::make_unique<LocalMediaInfo>(PhotoMedia);
        r->m_path = QStringLiteral("/bench/missing/photo%1.jpg").arg(i);
        records.push_back(std::move(r));
    }
    return records;
}

struct Walk {
    int nodes = 0;
    qint64 checksum = 0; // keeps the answers from being optimised away
};

void walk(QAccessibleInterface *node, Walk &w)
{
    ++w.nodes;
    w.checksum +=
        node->role() + node->text(QAccessible::Name).size() + node->state().selected + node->rect().width();
    if (QAccessibleInterface *parent = node->parent())
        w.checksum += parent->indexOfChild(node);
    if (QAccessibleActionInterface *actions = node->actionInterface())
        w.checksum += actions->actionNames().size();
    const int children = node->childCount();
    for (int i = 0; i < children; ++i)
        if (QAccessibleInterface *child = node->child(i))
            walk(child, w);
}

void walkGrid(int items)
{
    auto records = makeRecords(items);
    QList<MediaInfo *> list;
    for (const auto &r : records)
        list.append(r.get());
    MediaGridView view;
    view.resize(kPageSize);
    view.show();
    QCoreApplication::processEvents();
    setAccessibility(true);
    view.setMediaList(list);
    QCoreApplication::processEvents();
    QAccessibleInterface *root = QAccessible::queryAccessibleInterface(&view);
    for (const char *pass : {"first walk", "second walk"}) {
        Walk w;
        QElapsedTimer timer;
        timer.start();
        walk(root, w);
        std::printf("  %7d items, %-11s %8.1f ms  (%d nodes, %.2f us a node)\n", items, pass,
                    timer.nsecsElapsed() / 1e6, w.nodes, timer.nsecsElapsed() / 1e3 / w.nodes);
    }
    view.clear();
    setAccessibility(false);
}

double reportIntoPage(bool accessible)
{
    auto records = makeRecords(kRecords);
    MainPageView page;
    page.resize(kPageSize);
    page.show();
    QCoreApplication::processEvents();
    setAccessibility(accessible);
    DataManager *data = AppModule::instance()->dataManager();
    QElapsedTimer total;
    total.start();
    for (const auto &record : records) {
        emit data->mediaAddedForAllList(record.get(), -1);
        emit data->mediaAdded(record.get(), -1);
        QCoreApplication::processEvents();
    }
    const double ms = total.nsecsElapsed() / 1e6;
    setAccessibility(false);
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    QApplication app(argc, argv);
    AppModule hub;
    hub.init();

    std::printf("A walk of a grid view's accessibility tree:\n");
    for (int items : {1000, 10000, 100000})
        walkGrid(items);

    std::printf("%d records reported one by one into the library page, page %dx%d:\n", kRecords,
                kPageSize.width(), kPageSize.height());
    const double off = reportIntoPage(false);
    const double on = reportIntoPage(true);
    std::printf("  accessibility off %9.1f ms\n  accessibility on  %9.1f ms   (%.2f times)\n", off, on,
                on / off);
    return 0;
}
