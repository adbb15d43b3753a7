#include "filethumbnailfetcher.h"

#include "coverartreader.h"
#include "datafolder/datafolder.h"
#include "imaging/boundedimagereader.h"
#include "imaging/opaqueimage.h"
#include "regularfile.h"
#include "utilities.h"
#include "vromediainfo.h"
#include "debugoutput/debugoutput.h"

#include <QAbstractFileIconProvider>
#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <algorithm>
#include <dlfcn.h>
#include <mutex>

namespace
{

// Every call into the media-information library and the image reader's
// thumbnails, process-wide; it also keeps the library loaded during a call.
std::mutex mediaInfoMutex;

constexpr int kWantedSide = 250;
constexpr int kIconSide = 128;

QByteArray encode(const QImage &image, const char *format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    return image.save(&buffer, format, quality) ? bytes : QByteArray();
}

} // namespace

FileThumbnailFetcher::FileThumbnailFetcher() : FileThumbnailFetcher(datafolder::programFolder()) {}

FileThumbnailFetcher::FileThumbnailFetcher(const QString &libraryFolder)
{
    std::lock_guard<std::mutex> lock(mediaInfoMutex);
    if (libraryFolder.isEmpty() || !QFileInfo(libraryFolder).isAbsolute())
        return;
    const QByteArray path = QFile::encodeName(libraryFolder + QStringLiteral("/libVroMediaInfo.so"));
    // RTLD_NODELETE: the module stays mapped after dlclose. Memory that
    // threads still running (the GUI thread among them) got from it stays
    // referenced from its data; unmapping that data would strand it.
    m_library = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!m_library)
        return;
    m_createFunction = ::dlsym(m_library, "CreateVroMI");
    if (!m_createFunction)
        return;
    const auto create = reinterpret_cast<PFN_CreateVroMI>(m_createFunction);
    IVroMediaInfo *object = nullptr;
    if (create(&object) != MI_OK || !object)
        return;
    m_mediaInfo = object;
}

FileThumbnailFetcher::~FileThumbnailFetcher()
{
    std::lock_guard<std::mutex> lock(mediaInfoMutex);
    m_createFunction = nullptr;
    if (m_mediaInfo)
        m_mediaInfo->vtbl->Release(m_mediaInfo);
    m_mediaInfo = nullptr;
    if (m_library)
        ::dlclose(m_library);
    m_library = nullptr;
}

QByteArray FileThumbnailFetcher::fetchthumb(const QString &path, int width, int height)
{
    std::lock_guard<std::mutex> lock(mediaInfoMutex);
    if (!m_mediaInfo)
        return {};
    IVroMediaInfo *mi = m_mediaInfo;
    MIHANDLE handle = mi->vtbl->Open(mi, reinterpret_cast<const char16_t *>(path.utf16()));
    if (!handle)
        return {};
    MIThumbnail thumbnail{width, height, MI_FORMAT_JPEG, 0, nullptr, 0};
    QByteArray bytes;
    const MIResult result = mi->vtbl->GetMediaInfo(mi, handle, nullptr, &thumbnail, 0xFFFF);
    if (result == MI_OK) {
        if (thumbnail.data && thumbnail.size > 0)
            bytes = QByteArray(reinterpret_cast<const char *>(thumbnail.data), thumbnail.size);
        mi->vtbl->FreeMediaInfo(mi, handle, nullptr, &thumbnail);
    } else {
        qCDebug(veltoDebug) << "dovra log:"
                            << "FileThumbnailFetcher::fetchthumb mvromi->GetMediaInfo failed!!! hr = "
                            << result;
    }
    mi->vtbl->Close(mi, handle);
    return bytes;
}

QByteArray FileThumbnailFetcher::fetchShellThumbnail(const QString &path, int orientation, int width,
                                                     int height)
{
    Q_UNUSED(height); // the width is the largest side
    std::lock_guard<std::mutex> lock(mediaInfoMutex);
    // Decoded within the bounded reader's bounds (Qt's reader bounds only the
    // picture it returns, not the decoder's working memory), reduced at
    // decode to no less than the thumbnail, as stored: turned once, below,
    // by the descriptor's orientation.
    BoundedImageReader reader(path);
    const QSize natural = reader.size();
    if (!natural.isValid() || natural.isEmpty())
        return {};
    // Fitted into the square both ways, as the media-information library
    // fits every picture into its box: a small picture comes enlarged too.
    QSize fitted = natural.scaled(width, width, Qt::KeepAspectRatio);
    fitted = QSize(std::max(fitted.width(), 1), std::max(fitted.height(), 1));
    const int divisor =
        std::max(1, std::min(natural.width() / fitted.width(), natural.height() / fitted.height()));
    QImage image = reader.read(divisor);
    if (image.isNull())
        return {};
    if (image.size() != fitted)
        image = image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // A JPEG keeps no alpha: a picture with transparency is laid on white.
    image = applyExifOrientation(opaqueOnWhite(image), orientation);
    return encode(image, "JPG", 100);
}

QByteArray FileThumbnailFetcher::fetch(const CThumbnailInfo &info)
{
    const QString path = info.path();
    QByteArray bytes;
    switch (info.mediaKind()) {
    case CThumbnailInfo::PhotoKind:
    case CThumbnailInfo::VideoKind: {
        // The media-information library and the image reader open the file
        // by a name: a FIFO or device that has taken the name of an imported
        // file would hold the thumbnail worker, and with it the program's
        // exit, for good. They are handed the name of the regular file opened
        // here instead.
        RegularFile source(path);
        if (!source.isOpen())
            break;
        const QString opened = QFile::decodeName(QByteArray::fromStdString(source.handOverName()));
        bytes = fetchthumb(opened, kWantedSide, kWantedSide);
        if (bytes.isEmpty())
            bytes = fetchShellThumbnail(opened, info.orientation(), kWantedSide, kWantedSide);
        break;
    }
    case CThumbnailInfo::MusicKind:
        bytes = QFileInfo(path).suffix().toUpper() == QLatin1String("M4A") ? readMp4CoverArt(path)
                                                                           : readId3CoverArt(path);
        break;
    case CThumbnailInfo::DocumentKind:
        // Icons are pixmaps; without a GUI application there are none.
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
            const QIcon icon = QAbstractFileIconProvider().icon(QFileInfo(path));
            bytes = encode(icon.pixmap(kIconSide, kIconSide, QIcon::Normal, QIcon::Off).toImage(), "PNG", -1);
        }
        break;
    default:
        break;
    }
    if (bytes.isEmpty())
        qCDebug(veltoDebug) << "dovra log:"
                            << "fetch thumbnail " << path << "error";
    return bytes;
}
