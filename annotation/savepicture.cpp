#include "savepicture.h"

#include <QFileInfo>
#include <QImage>

bool savePicture(const QImage &picture, const QString &path)
{
    const bool png = QFileInfo(path).suffix().compare(QLatin1String("png"), Qt::CaseInsensitive) == 0;
    return picture.save(path, nullptr, png ? 0 : 100);
}
