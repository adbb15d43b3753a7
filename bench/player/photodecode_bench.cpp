// Opens 24-megapixel, 8000 x 4500 and 20000 x 10000 JPEGs and a 24-megapixel
// PNG the way the photo host does (decoded at the reduced size of its divisor
// against an 800 x 600 area) and reports wall time and peak resident memory
// of each open, side by side with djpeg at the same scale (libjpeg-turbo) and
// netpbm's pngtopnm on the same files. Every open runs in a process of its
// own so that the peaks do not mix; the median of five runs is shown.
//
// Usage: bench_player_photodecode            (makes the photos once)
//        bench_player_photodecode --open FILE (one open; used by the above)
#include "imageviewerhost.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

const QRect kArea(0, 0, 800, 600);

struct Run {
    double seconds = 0;
    long peakKb = 0;
    bool ok = false;
};

// Runs argv in a child with stdout to /dev/null; wall time and peak RSS.
Run measure(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Run run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakKb = usage.ru_maxrss;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

Run median(const std::vector<std::string> &args)
{
    std::vector<Run> runs;
    for (int i = 0; i < 5; ++i)
        runs.push_back(measure(args));
    std::sort(runs.begin(), runs.end(), [](const Run &a, const Run &b) { return a.seconds < b.seconds; });
    Run m = runs[2];
    for (const Run &r : runs)
        m.ok = m.ok && r.ok;
    return m;
}

QString makePhoto(const QString &dir, const char *name, QSize size, const char *format)
{
    const QString path = dir + QLatin1Char('/') + QLatin1String(name);
    if (QFileInfo::exists(path))
        return path;
    std::printf("making %s (%dx%d)\n", name, size.width(), size.height());
    QImage image(size, QImage::Format_RGB32);
    // Gradients with grain, so the files compress like photos rather than flat colour.
    QPainter p(&image);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, QColor(40, 90, 160));
    g.setColorAt(0.5, QColor(200, 180, 120));
    g.setColorAt(1, QColor(60, 120, 50));
    p.fillRect(image.rect(), g);
    p.end();
    QRandomGenerator rng(7);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int n = int(rng.bounded(24)) - 12;
            const QRgb c = line[x];
            line[x] = qRgb(std::clamp(qRed(c) + n, 0, 255), std::clamp(qGreen(c) + n, 0, 255),
                           std::clamp(qBlue(c) + n, 0, 255));
        }
    }
    QImageWriter writer(path, format);
    writer.setQuality(90);
    writer.write(image);
    return path;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::string(argv[1]) == "--open") {
        QCoreApplication app(argc, argv);
        QImage image;
        QSize size;
        return ImageViewerHost::decodeScaled(QString::fromLocal8Bit(argv[2]), kArea, &image, &size) ? 0 : 1;
    }
    QCoreApplication app(argc, argv);
    const QString dir = QStringLiteral(VELTO_BINARY_DIR "/bench/player-media");
    QDir().mkpath(dir);
    struct Photo {
        const char *name;
        QSize size;
        const char *format;
    };
    const Photo photos[] = {
        {"24mp.jpg", {6000, 4000}, "jpeg"},
        {"8000x4500.jpg", {8000, 4500}, "jpeg"},
        {"20000x10000.jpg", {20000, 10000}, "jpeg"},
        {"24mp.png", {6000, 4000}, "png"},
    };
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    std::printf("%-16s %7s %10s %10s   %-22s %10s %10s %7s\n", "photo", "divisor", "ours s", "ours MB",
                "reference", "ref s", "ref MB", "ratio");
    for (const Photo &photo : photos) {
        const QString path = makePhoto(dir, photo.name, photo.size, photo.format);
        const int d = ImageViewerHost::decodeDivisor(uint32_t(photo.size.width()),
                                                     uint32_t(photo.size.height()), kArea);
        const Run ours = median({self, "--open", path.toStdString()});
        std::vector<std::string> ref;
        std::string refName;
        if (QLatin1String(photo.format) == QLatin1String("jpeg")) {
            refName = "djpeg -scale 1/" + std::to_string(d);
            ref = {"djpeg", "-scale", "1/" + std::to_string(d), "-bmp", path.toStdString()};
        } else {
            refName = "pngtopnm";
            ref = {"pngtopnm", path.toStdString()};
        }
        const Run theirs = median(ref);
        std::printf("%-16s %7d %10.3f %10.1f   %-22s %10.3f %10.1f %7.2f%s\n", photo.name, d, ours.seconds,
                    double(ours.peakKb) / 1024.0, refName.c_str(), theirs.seconds,
                    double(theirs.peakKb) / 1024.0, ours.seconds / theirs.seconds,
                    ours.ok && theirs.ok ? "" : "  (a run failed)");
    }
    return 0;
}
