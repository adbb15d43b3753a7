#include "capturewriter.h"

#include "utilities.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QPixmap>
#include <QSaveFile>
#include <QWidget>

#include <algorithm>

QString CaptureWriter::freshFolder(const QString &name)
{
    const QString temp = tempFolderPath();
    removeFilesUnder(temp + name + QLatin1Char('/'));
    QDir tempDir(temp);
    tempDir.rmdir(name);
    tempDir.mkdir(name);
    return temp + name + QLatin1Char('/');
}

void CaptureWriter::removeFilesUnder(const QString &folder)
{
    QStringList files;
    if (!listFilesRecursive(folder, files))
        return;
    // The list holds links as links: removing one never touches its target.
    for (const QString &file : files)
        QFile::remove(file);
}

CaptureWriter::CaptureWriter(const QString &folder, int level)
    : m_folder(folder)
    , m_level(std::clamp(level, 0, 9))
{
}

CaptureWriter::~CaptureWriter() = default;

CaptureWriter::Capture CaptureWriter::capture(QWidget *widget, const QRect &area)
{
    if (!widget)
        return {};
    return write(widget->grab(area).toImage());
}

bool CaptureWriter::encodePng(const QImage &image, int level, QIODevice *out)
{
    if (image.isNull() || !out)
        return false;
    // The projector shows the page as it looks: alpha would only make the
    // file larger.
    const QImage opaque = image.hasAlphaChannel() || image.format() != QImage::Format_RGB32
                              ? image.convertToFormat(QImage::Format_RGB32)
                              : image;
    QImageWriter writer(out, "png");
    // The PNG writer takes its zlib level only from the quality: quality q
    // gives level (100 - q) * 9 / 91, so quality 100 stores the pixels
    // uncompressed. The smallest quality of each level.
    const int clamped = std::clamp(level, 0, 9);
    int quality = 100;
    while (quality > 0 && (100 - quality) * 9 / 91 < clamped)
        --quality;
    writer.setQuality(quality);
    return writer.write(opaque);
}

QString CaptureWriter::newFileName() const
{
    // Milliseconds since 1970 name the file; two captures within the same
    // millisecond would share a name, and the projector could fetch a file
    // being overwritten: the later one takes the next free number.
    qint64 stamp = QDateTime::currentDateTime().toMSecsSinceEpoch();
    QString name;
    do {
        name = QStringLiteral("%1%2%3").arg(m_folder).arg(stamp).arg(QStringLiteral(".png"));
        ++stamp;
    } while (QFile::exists(name) || m_files.contains(name));
    return name;
}

CaptureWriter::Capture CaptureWriter::write(const QImage &image)
{
    if (image.isNull())
        return {};
    const QString name = newFileName();
    qDebug() << "dovra log:" << "tempFile: " << name;
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    // The file appears under its name only complete: a projector never
    // fetches half a picture.
    if (!encodePng(image, m_level, &file) || !file.commit())
        return {};
    Capture result{name, fileMd5Hex(name)};
    if (result.md5.isEmpty()) {
        QFile::remove(name);
        return {};
    }
    m_files.append(name);
    while (m_files.size() > kKeep)
        QFile::remove(m_files.takeFirst());
    return result;
}

void CaptureWriter::removeAll()
{
    for (const QString &file : std::as_const(m_files))
        QFile::remove(file);
    m_files.clear();
}
