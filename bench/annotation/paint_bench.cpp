// Paints a 1920 x 1080 annotation canvas holding 10, 100 and 1,000 pen
// strokes: with the pen chosen (the paint starts from the newest item's
// snapshot) and with the zoom tool chosen (no snapshot: background and every
// item redrawn). Then zooms a 1920 x 1080 canvas in step by step until the
// zoom is refused and reports the resident memory after each step, with the
// process's peak.
//
// Usage: bench_annotation_paint [benchmark flags]   (offscreen platform)
#include "cdrawwidget.h"
#include "drawevents.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <cstdio>
#include <memory>

namespace
{

// Each measurement builds a Canvas, which draws its strokes by sending the widget synthetic mouse
// events, and then renders that widget into an image in memory. The two benchmark functions differ
// only in the event delivered before their timed loop, and all setup stays outside that loop.
// zoomSteps runs after the benchmarks in the same process, so the peak it prints includes whatever
// the benchmarks reached.
const QSize kSize(1920, 1080);

QPixmap photo()
{
    QImage image(kSize, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, kSize.width(), kSize.height());
    gradient.setColorAt(0, QColor(30, 60, 120));
    gradient.setColorAt(1, QColor(220, 200, 140));
    painter.fillRect(image.rect(), gradient);
    return QPixmap::fromImage(image);
}

// Delivery is synchronous, so the event can live on the stack and the widget has handled it on
// return. A release names the left button as its cause but lists no button as still held.
void send(QWidget *canvas, QEvent::Type type, QPoint pos)
{
    QMouseEvent event(type, QPointF(pos), QPointF(pos), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(canvas, &event);
}

struct Canvas {
    std::unique_ptr<QWidget> area;
    CDrawWidget *canvas = nullptr;
    QPixmap picture;

    explicit Canvas(int strokes)
    {
        area = std::make_unique<QWidget>();
        area->resize(kSize);
        picture = photo();
        canvas = new CDrawWidget(area.get());
        canvas->initSharing(&picture, false, nullptr, nullptr);
        canvas->setTempDir(QString()); // no push files while measuring
        // Wavy strokes of 40 points each spread over the canvas.
        for (int s = 0; s < strokes; ++s) {
            // The factors share no divisor with the moduli, so 1,000 strokes get 1,000 different
            // heights. Stroke 30 gives 1110 % 1040 = 70, so y0 is 90, and 1590 % 1400 = 190, so x0
            // is 210. The largest x0, 1419, plus 480 still lies inside the width.
            const int y0 = 20 + (s * 37) % 1040;
            const int x0 = 20 + (s * 53) % 1400;
            send(canvas, QEvent::MouseButtonPress, QPoint(x0, y0));
            // The height offsets run -9, 0, 9, -18 and repeat; the press and 39 moves make the 40
            // points.
            for (int i = 1; i < 40; ++i)
                send(canvas, QEvent::MouseMove, QPoint(x0 + i * 12, y0 + ((i % 4) - 2) * 9));
            send(canvas, QEvent::MouseButtonRelease, QPoint(x0 + 480, y0));
        }
    }
};

void paintOnce(CDrawWidget *canvas, QImage &target)
{
    canvas->render(&target);
    benchmark::DoNotOptimize(target.constBits());
}

void BM_PaintPenSnapshot(benchmark::State &state)
{
    Canvas c(static_cast<int>(state.range(0)));
    QImage target(c.canvas->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        paintOnce(c.canvas, target);
}

void BM_PaintZoomToolAllItems(benchmark::State &state)
{
    Canvas c(static_cast<int>(state.range(0)));
    // postEvent takes ownership of the event and only queues it. No event loop runs here, so the
    // queue is flushed by hand to switch the tool before timing starts.
    QCoreApplication::postEvent(c.canvas, new QEvent(drawevent::type(drawevent::ToolZoomIn)));
    QCoreApplication::sendPostedEvents();
    QImage target(c.canvas->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        paintOnce(c.canvas, target);
}

BENCHMARK(BM_PaintPenSnapshot)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintZoomToolAllItems)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// Takes the first word after the field name and its colon, so a line "VmRSS:  2048 kB" gives 2048.
// The result is -1 if the file cannot be opened or has no such field.
long statusKb(const char *field)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLong();
    return -1;
}

void zoomSteps()
{
    Canvas c(100);
    std::printf("\nZoom steps on a 1920 x 1080 canvas with 100 strokes: RSS after each step and its\n"
                "paint (the paint's canvas-size target freed), and the process's peak so far:\n");
    std::printf("%5s %8s %12s %10s %10s\n", "step", "zoom", "canvas", "RSS MB", "peak MB");
    std::printf("%5d %8.3f %5dx%-6d %10.1f %10.1f\n", 0, c.canvas->zoom(), c.canvas->width(),
                c.canvas->height(), statusKb("VmRSS") / 1024.0, statusKb("VmHWM") / 1024.0);
    for (int step = 1; step < 30; ++step) {
        // A refused zoom shows only as an unchanged value, which ends the loop; otherwise it stops
        // after 29 steps.
        const float before = c.canvas->zoom();
        c.canvas->zoomIn(QPoint(c.canvas->width() / 2, c.canvas->height() / 2));
        if (c.canvas->zoom() == before)
            break;
        {
            // The inner scope frees this image before memory is read, so it can raise the peak but
            // is not held during the RSS reading.
            QImage target(c.canvas->size(), QImage::Format_ARGB32_Premultiplied);
            c.canvas->render(&target);
        }
        std::printf("%5d %8.3f %5dx%-6d %10.1f %10.1f\n", step, c.canvas->zoom(), c.canvas->width(),
                    c.canvas->height(), statusKb("VmRSS") / 1024.0, statusKb("VmHWM") / 1024.0);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before QApplication, which chooses its platform plugin on construction. A value
    // set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    zoomSteps();
    return 0;
}
