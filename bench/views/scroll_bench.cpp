// Scroll steps at the end of a 10,000-row list and a 10,000-tile grid of our
// item view (layout and painting into an offscreen image), beside QListView
// with uniform item sizes scrolled the same way over the same rows; and a
// flick of speed 20: the cost of one deceleration tick (a scroll step with
// its layout) and of one painted frame.
// Run: QT_QPA_PLATFORM=offscreen bench/bench_views_scroll
#include <benchmark/benchmark.h>

#include "qadvanceditem.h"
#include "qadvancedview.h"

#include <QApplication>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTimer>

namespace
{

constexpr int kCount = 10000;
constexpr int kRow = 44;

class BenchItem : public QAdvancedTightedItem
{
public:
    BenchItem(QAdvancedView *view, QSize size, int number) : QAdvancedTightedItem(view), m_number(number)
    {
        m_size = size;
    }
    bool contains(int x, int y, bool *onSubArea) const override
    {
        if (onSubArea)
            *onSubArea = false;
        return m_rect.contains(x, y);
    }
    void paint(QPainter *painter, const QStyleOption *) override
    {
        painter->fillRect(m_rect.adjusted(1, 1, -1, -1), QColor(230, 230, 240));
        painter->drawText(m_rect, Qt::AlignVCenter, QString::number(m_number));
    }

private:
    int m_number;
};

class BenchView : public QAdvancedView
{
public:
    BenchView() : QAdvancedView(nullptr, true, 0, false, true) {}
    void tick() { onDecelerateAnimation(); }
    void flick(int velocity)
    {
        m_velocity = velocity;
        m_flickDirection = velocity < 0 ? FlickUp : FlickDown;
        // Started so that the tick runs; the benchmark ticks it by hand.
        m_decelerateTimer->start(3600 * 1000);
    }
    bool flicking() const { return m_decelerateTimer->isActive(); }
};

void fill(BenchView &view, QSize itemSize)
{
    QList<QAdvancedItem *> items;
    for (int i = 0; i < kCount; ++i)
        items.append(new BenchItem(&view, itemSize, i));
    view.insertItems(items, -1, false);
}

void scrollSteps(benchmark::State &state, QWidget &widget, QScrollBar *bar, int step, bool paint = true)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    const int end = bar->maximum();
    int n = 0;
    for (auto _ : state) {
        // Back and forth over the last rows, one row per step.
        bar->setValue(end - (n++ % 8) * step);
        if (paint)
            widget.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_AdvancedListScroll(benchmark::State &state)
{
    BenchView view;
    LayoutParams p;
    p.mode = LayoutParams::ListLayout;
    p.zoomMin = p.zoomMax = 1.0;
    p.orientation = 1;
    p.singleStep = kRow;
    view.setLayoutParams(p);
    fill(view, QSize(400, kRow));
    view.resize(420, 600);
    view.show();
    scrollSteps(state, view, view.scrollBar(), kRow);
}
BENCHMARK(BM_AdvancedListScroll);

// The same list placed by a walk from index 0 on every step, as it was before
// the offsets were kept: an unsized last item (height -1 steps backwards)
// makes the placing pass give up the search.
void BM_AdvancedListScrollWalk(benchmark::State &state)
{
    BenchView view;
    LayoutParams p;
    p.mode = LayoutParams::ListLayout;
    p.zoomMin = p.zoomMax = 1.0;
    p.orientation = 1;
    p.singleStep = kRow;
    view.setLayoutParams(p);
    fill(view, QSize(400, kRow));
    view.insertItem(new BenchItem(&view, QSize(-1, -1), kCount), -1, false);
    view.resize(420, 600);
    view.show();
    scrollSteps(state, view, view.scrollBar(), kRow);
}
BENCHMARK(BM_AdvancedListScrollWalk);

// Layout alone (no painting) of the two lists above.
void BM_AdvancedListLayoutOnly(benchmark::State &state)
{
    const bool walk = state.range(0) != 0;
    BenchView view;
    LayoutParams p;
    p.mode = LayoutParams::ListLayout;
    p.zoomMin = p.zoomMax = 1.0;
    p.orientation = 1;
    p.singleStep = kRow;
    view.setLayoutParams(p);
    fill(view, QSize(400, kRow));
    if (walk)
        view.insertItem(new BenchItem(&view, QSize(-1, -1), kCount), -1, false);
    view.resize(420, 600);
    view.show();
    scrollSteps(state, view, view.scrollBar(), kRow, false);
}
BENCHMARK(BM_AdvancedListLayoutOnly)->Arg(0)->Arg(1);

void BM_AdvancedGridScroll(benchmark::State &state)
{
    BenchView view;
    LayoutParams p;
    p.mode = LayoutParams::GridLayout;
    p.zoomMin = p.zoomMax = 1.0;
    p.spacing = 10;
    p.minHSpacing = p.maxHSpacing = 8;
    p.cellWidth = 131;
    p.cellHeight = 152;
    view.setLayoutParams(p);
    fill(view, QSize());
    view.resize(780, 600);
    view.show();
    scrollSteps(state, view, view.scrollBar(), 162);
}
BENCHMARK(BM_AdvancedGridScroll);

void BM_QListViewScroll(benchmark::State &state)
{
    QStandardItemModel model;
    for (int i = 0; i < kCount; ++i)
        model.appendRow(new QStandardItem(QString::number(i)));
    model.item(0)->setSizeHint(QSize(400, kRow));
    QListView view;
    view.setUniformItemSizes(true);
    view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view.setModel(&model);
    view.resize(420, 600);
    view.show();
    QApplication::processEvents();
    scrollSteps(state, view, view.verticalScrollBar(), kRow);
}
BENCHMARK(BM_QListViewScroll);

// One tick of a flick near the end of the list: a scroll step and its layout.
void BM_FlickTick(benchmark::State &state)
{
    BenchView view;
    LayoutParams p;
    p.mode = LayoutParams::ListLayout;
    p.zoomMin = p.zoomMax = 1.0;
    p.orientation = 1;
    p.singleStep = kRow;
    view.setLayoutParams(p);
    fill(view, QSize(400, kRow));
    view.resize(420, 600);
    view.show();
    QScrollBar *bar = view.scrollBar();
    for (auto _ : state) {
        if (!view.flicking()) {
            state.PauseTiming();
            bar->setValue(bar->maximum() - 2000);
            view.flick(-20);
            state.ResumeTiming();
        }
        view.tick();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FlickTick);

// One painted frame during a flick.
void BM_FlickFrame(benchmark::State &state)
{
    BenchView view;
    LayoutParams p;
    p.mode = LayoutParams::ListLayout;
    p.zoomMin = p.zoomMax = 1.0;
    p.orientation = 1;
    p.singleStep = kRow;
    view.setLayoutParams(p);
    fill(view, QSize(400, kRow));
    view.resize(420, 600);
    view.show();
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        view.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_FlickFrame);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
