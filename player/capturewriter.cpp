#include "capturewriter.h"

#include "utilities.h"
#include "debugoutput/debugoutput.h"
#include "imaging/opaqueimage.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QPixmap>
#include <QSaveFile>
#include <QWidget>

#include <algorithm>

namespace
{

// A folder itself, not a link to one: the name is looked at without a
// trailing "/", which would make the system follow a link.
bool isOwnFolder(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const QFileInfo info(path);
    return !path.isEmpty() && !info.isSymLink() && info.isDir();
}

} // namespace

QString CaptureWriter::freshFolder(const QString &name)
{
    const QString temp = tempFolderPath();
    // Without the private temporary folder there is nowhere safe to write or
    // to clear: no capture folder at all, rather than one in the working
    // folder.
    if (temp.isEmpty() || name.isEmpty())
        return QString();
    const QString path = temp + name;
    if (QFileInfo(path).isSymLink())
        QFile::remove(path); // the link, never what it points at
    else
        removeFilesUnder(path + QLatin1Char('/'));
    QDir tempDir(temp);
    tempDir.rmdir(name);
    tempDir.mkdir(name);
    return path + QLatin1Char('/');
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
    : m_folder(folder), m_level(std::clamp(level, 0, 9))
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
    // file larger. What a grab leaves transparent is laid on white, as the
    // photo host lays a photo's transparency, not left black.
    const QImage opaque = opaqueOnWhite(image);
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
    if (image.isNull() || !isOwnFolder(m_folder))
        return {};
    const QString name = newFileName();
    qCDebug(veltoDebug) << "dovra log:"
                        << "tempFile: " << name;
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
    while (m_files.size() > kKeep) {
        const QString oldest = m_files.takeFirst();
        // The projector may fetch what it shows again (a renderer that
        // reloads, a second viewer): the last push stays until the next one.
        if (oldest != m_lastPushed)
            QFile::remove(oldest);
    }
    return result;
}

void CaptureWriter::setLastPushed(const QString &path)
{
    // Only a file of ours is ever kept, or deleted later.
    if (path == m_lastPushed || !m_files.contains(path))
        return;
    const QString previous = m_lastPushed;
    m_lastPushed = path;
    if (!previous.isEmpty() && !m_files.contains(previous))
        QFile::remove(previous);
}

void CaptureWriter::removeAll()
{
    for (const QString &file : std::as_const(m_files))
        QFile::remove(file);
    if (!m_lastPushed.isEmpty() && !m_files.contains(m_lastPushed))
        QFile::remove(m_lastPushed);
    m_files.clear();
    m_lastPushed.clear();
}
