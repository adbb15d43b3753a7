#include "savepicture.h"

#include <QFileInfo>
#include <QImage>
#include <QSaveFile>

bool savePicture(const QImage &picture, const QString &path)
{
    const QByteArray format = QFileInfo(path).suffix().toLower().toLatin1();
    const bool png = format == "png";
    // Written beside and renamed into place: pushes within one second share
    // a name, and the projector may still be fetching the file the earlier
    // one named. A reader keeps the whole old picture, the next gets the
    // whole new one, never a half-written file.
    QSaveFile file(path);
    // A folder the user picked may let the file be written but no file be
    // made beside it.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (!picture.save(&file, format.isEmpty() ? nullptr : format.constData(), png ? 0 : 100)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
