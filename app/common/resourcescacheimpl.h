#pragma once
// The built-in pictures (default thumbnails, document icons, backgrounds),
// loaded from the compiled-in resources on first use and shared afterwards.

#include "memorycache.h"

#include <QMap>

class ResourcesCacheImpl : public ResourceCache
{
public:
    ResourcesCacheImpl() = default;
    ~ResourcesCacheImpl() override;

    void clear() override;
    QPixmap &pixmap(int id) override;

    // Resource path of a picture id; empty outside 0..22.
    static QString resourcePath(int id);
    static constexpr int kCount = 23;

private:
    QMap<quint32, QPixmap> m_pixmaps;
};
