/*
 * Equality and ordering both compare source kind and key alone, so two descriptors are equal
 * exactly when neither sorts before the other.
 */
#include "thumbnailinfo.h"

CThumbnailInfo::CThumbnailInfo(const QString &key, int sourceKind, int mediaKind, const QString &path,
                               int orientation)
    : m_sourceKind(sourceKind), m_mediaKind(mediaKind), m_key(key), m_path(path), m_orientation(orientation)
{
}

bool CThumbnailInfo::operator==(const CThumbnailInfo &other) const
{
    return m_sourceKind == other.m_sourceKind && m_key == other.m_key;
}

bool CThumbnailInfo::operator!=(const CThumbnailInfo &other) const
{
    return !(*this == other);
}

bool CThumbnailInfo::operator<(const CThumbnailInfo &other) const
{
    // Keys decide only within one source kind: kind 0 with key "b" sorts before kind 1 with key
    // "a".
    if (m_sourceKind != other.m_sourceKind)
        return m_sourceKind < other.m_sourceKind;
    return m_key < other.m_key;
}

bool CThumbnailInfo::operator>(const CThumbnailInfo &other) const
{
    return other < *this;
}
