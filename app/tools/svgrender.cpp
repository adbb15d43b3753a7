// Renders the program's SVG image sources to the PNGs of its resource tree.
// Usage: velto_svgrender MANIFEST SOURCE_DIR OUTPUT_DIR
// Each manifest line: OUTPUT WIDTH HEIGHT SOURCE.svg [KEY=VALUE ...]; every
// @KEY@ in the source becomes VALUE, and a VALUE of the form file:NAME is the
// content of NAME under SOURCE_DIR. Lines starting with '#' are comments.
// An output name writes a blank as "%20". The size is offered too: @W@ and @H@, @CX@ and @CY@ (the centre)
// and @GS@, the scale that fits a 24-unit glyph into 60 % of the shorter side, and
// @RW@, @RH@ (one less, for a half-pixel outline).

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

static QByteArray readFile(const QString &path, bool *ok)
{
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly);
    return *ok ? file.readAll() : QByteArray();
}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: velto_svgrender MANIFEST SOURCE_DIR OUTPUT_DIR\n");
        return 2;
    }
    const QString sourceDir = QString::fromLocal8Bit(argv[2]);
    const QString outputDir = QString::fromLocal8Bit(argv[3]);
    bool ok = false;
    const QByteArray manifest = readFile(QString::fromLocal8Bit(argv[1]), &ok);
    if (!ok) {
        std::fprintf(stderr, "cannot read manifest %s\n", argv[1]);
        return 1;
    }
    int lineNo = 0;
    for (const QByteArray &rawLine : manifest.split('\n')) {
        ++lineNo;
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() < 4) {
            std::fprintf(stderr, "manifest line %d: too few fields\n", lineNo);
            return 1;
        }
        const int width = fields[1].toInt();
        const int height = fields[2].toInt();
        QByteArray svg = readFile(sourceDir + QLatin1Char('/') + fields[3], &ok);
        if (!ok || width <= 0 || height <= 0) {
            std::fprintf(stderr, "manifest line %d: bad size or source\n", lineNo);
            return 1;
        }
        QStringList pairs = fields.mid(4);
        pairs << QStringLiteral("W=%1").arg(width) << QStringLiteral("H=%1").arg(height)
              << QStringLiteral("CX=%1").arg(width / 2.0) << QStringLiteral("CY=%1").arg(height / 2.0)
              << QStringLiteral("GS=%1").arg(std::min(width, height) * 0.6 / 24.0)
              << QStringLiteral("RW=%1").arg(width - 1) << QStringLiteral("RH=%1").arg(height - 1);
        for (int i = 0; i < pairs.size(); ++i) {
            const QString &pair = pairs[i];
            const int eq = pair.indexOf(QLatin1Char('='));
            if (eq <= 0)
                continue;
            QByteArray value = pair.mid(eq + 1).toUtf8();
            if (value.startsWith("file:")) {
                value = readFile(sourceDir + QLatin1Char('/') + QString::fromUtf8(value.mid(5)), &ok);
                if (!ok) {
                    std::fprintf(stderr, "manifest line %d: missing fragment\n", lineNo);
                    return 1;
                }
            }
            svg.replace("@" + pair.left(eq).toUtf8() + "@", value.trimmed());
        }
        QSvgRenderer renderer(svg);
        if (!renderer.isValid()) {
            std::fprintf(stderr, "manifest line %d: invalid SVG after substitution\n", lineNo);
            return 1;
        }
        QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, width, height));
        painter.end();
        // "%20" stands for a blank in a name: fields are split at blanks.
        const QString out = outputDir + QLatin1Char('/') +
                            QString(fields[0]).replace(QLatin1String("%20"), QLatin1String(" "));
        QDir().mkpath(QFileInfo(out).absolutePath());
        if (!image.save(out, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
            return 1;
        }
    }
    return 0;
}
