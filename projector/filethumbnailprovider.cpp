// The file server's thumbnails of shared music files (part of DMCAgentImpl).
#include "dmcagentimpl.h"

#include "coverartreader.h"
#include "imaging/boundedimagereader.h"
#include "metadatareaders.h"
#include "regularfile.h"

#include <QBuffer>
#include <QFileInfo>
#include <QPainter>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{

constexpr int kCanvas = 600;
// The file server refuses blocks above this size.
constexpr qsizetype kMaxBlock = 4 * 1024 * 1024;
const char kDefaultCover[] = ":/PC_Thumb/images/PC_Thumb/default_music_cover.png";

int part(double fraction)
{
    return int(std::lround(kCanvas * fraction));
}

// The cover as a picture, null when it does not decode. Its declared size is
// checked before anything is decoded: the provider runs with the stack lock
// held, and a small file may declare a picture of gigabytes. The cover ends
// at half the canvas, so a large one is reduced at decode to no less than
// twice that.
QImage decodeCover(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return QImage();
    BoundedImageReader reader(bytes);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return QImage();
    const int divisor = std::max(1, std::min(size.width(), size.height()) / (2 * part(0.5)));
    return reader.read(divisor);
}

} // namespace

int DMCAgentImpl::OnGetFileThumbnail(int thumbnailClass, const char *path, void **data, size_t *length)
{
    // The class mark only says which kind the server guessed; the suffix
    // decides here.
    (void)thumbnailClass;
    if (!path || !data || !length)
        return 0;
    return makeFileThumbnail(QString::fromUtf8(path), data, length);
}

int DMCAgentImpl::makeFileThumbnail(const QString &path, void **data, size_t *length)
{
    // Only a regular file has a thumbnail (a link to one counts): the file
    // server calls this with the stack lock held, and a FIFO under a song's
    // name would hold the open, and with it the whole stack, for good.
    const QFileInfo info(path);
    if (!RegularFile::isRegular(path))
        return 0;
    const QString suffix = info.suffix().toUpper();
    QByteArray coverBytes;
    if (suffix == QLatin1String("M4A"))
        coverBytes = readMp4CoverArt(info.absoluteFilePath());
    else if (suffix == QLatin1String("MP3"))
        coverBytes = readId3CoverArt(info.absoluteFilePath());
    else if (suffix != QLatin1String("WAV"))
        return 0;

    QImage cover = decodeCover(coverBytes);
    if (cover.width() == 0 || cover.height() == 0)
        cover.load(QString::fromLatin1(kDefaultCover));
    QString title = info.fileName();
    QString album;
    readMusicTitleAlbum(path, title, album);
    composeThumbnailJpeg(cover, title, album, data, length);
    return 0;
}

void DMCAgentImpl::composeThumbnailJpeg(const QImage &cover, const QString &title, const QString &album,
                                        void **data, size_t *length)
{
    QByteArray jpeg;
    // Text drawing keeps a font cache per thread, freed only when a Qt thread
    // ends; the stack's threads outlive Qt's globals, so the painting runs on
    // a short-lived Qt thread of its own while this one waits.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        const QSize coverSize(part(0.5), part(0.5));
        const QImage scaled = cover.scaled(coverSize, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        QImage canvas(kCanvas, kCanvas, QImage::Format_RGB32);
        canvas.fill(1u);
        {
            QPainter painter(&canvas);
            painter.drawImage(QPoint(part(0.25), part(0.1)), scaled);
            painter.setPen(Qt::white);
            QFont font = painter.font();
            font.setBold(true);
            font.setPixelSize(30);
            painter.setFont(font);
            painter.drawText(QRect(0, part(0.6), kCanvas, part(0.25)), Qt::AlignCenter, title);
            painter.drawText(QRect(0, part(0.7), kCanvas, part(0.25)), Qt::AlignCenter, album);
        }
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        canvas.save(&buffer, "JPG");
    }));
    worker->start();
    worker->wait();
    if (jpeg.isEmpty() || jpeg.size() > kMaxBlock)
        return;
    // The stack releases the block with free() once it has copied it.
    void *block = std::malloc(size_t(jpeg.size()));
    if (!block)
        return;
    std::memcpy(block, jpeg.constData(), size_t(jpeg.size()));
    *length = size_t(jpeg.size());
    *data = block;
}
