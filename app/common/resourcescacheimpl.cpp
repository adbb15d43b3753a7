/*
 * Keeps the built-in pictures by numeric id. An id selects a path in kPaths; pixmap() loads that
 * resource on the first request and stores it in m_pixmaps, and later requests get the stored
 * entry. After clear() pictures load again on demand.
 */
#include "resourcescacheimpl.h"

namespace
{
// The position in this list is the picture id, so reordering rows changes what existing ids show.
const char *const kPaths[ResourcesCacheImpl::kCount] = {
    ":/default_thumb/images/default_thumb/default_video.png",
    ":/default_thumb/images/default_thumb/default_photo.png",
    ":/default_thumb/images/default_thumb/default_file.png",
    ":/PC_Thumb/images/PC_Thumb/word.png",
    ":/PC_Thumb/images/PC_Thumb/ppt.png",
    ":/PC_Thumb/images/PC_Thumb/xls.png",
    ":/PC_Thumb/images/PC_Thumb/pdf.png",
    ":/PC_Thumb/images/PC_Thumb/txt.png",
    ":/PC_Thumb/images/PC_Thumb/photo_icon.png",
    ":/PC_Thumb/images/PC_Thumb/video_icon.png",
    ":/PC_Thumb/images/PC_Thumb/music_icon.png",
    ":/PC_Thumb/images/PC_Thumb/doc_icon.png",
    ":/PC_Thumb/images/PC_Thumb/photo_thumb_bg.png",
    ":/PC_Thumb/images/PC_Thumb/video_thumb_bg.png",
    ":/PC_Thumb/images/PC_Thumb/music_thumb_bg.png",
    ":/PC_Thumb/images/PC_Thumb/default_music_cover.png",
    ":/PC_Thumb/images/PC_Thumb/default_video_cover.png",
    ":/PC_Thumb/images/PC_Thumb/default_photo_cover.png",
    ":/PC_Thumb/images/PC_Thumb/player_bg.png",
    ":/PC_Thumb/images/PC_Thumb/transparent.png",
    ":/PC_Thumb/images/PC_Thumb/video_icon_big.png",
    ":/PC_Thumb/images/PC_Thumb/music_icon_big.png",
    ":/PC_Index/images/PC_Index/duration_bg.png",
};
}

ResourcesCacheImpl::~ResourcesCacheImpl()
{
    clear();
}

void ResourcesCacheImpl::clear()
{
    // Ends the life of the stored entries: references handed out by pixmap() must not be used
    // afterwards.
    m_pixmaps = QMap<quint32, QPixmap>();
}

QString ResourcesCacheImpl::resourcePath(int id)
{
    if (id < 0 || id >= kCount)
        return QString();
    return QString::fromLatin1(kPaths[id]);
}

QPixmap &ResourcesCacheImpl::pixmap(int id)
{
    // An id outside the list also gets an entry, a null picture, so the caller receives a usable
    // reference either way.
    QPixmap &entry = m_pixmaps[quint32(id)];
    if (entry.isNull() && id >= 0 && id < kCount)
        entry = QPixmap(QString::fromLatin1(kPaths[id])); // stays null on failure; retried next time
    return entry;
}
