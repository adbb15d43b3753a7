#pragma once
// One queued thumbnail request: what is wanted, who asked and for which item.
// Two requests are duplicates when the same listener asks for the same key from
// the same source.

#include "thumbnailinfo.h"

#include <cstdint>

class ThumbnailRequest final
{
public:
    ThumbnailRequest() = default;
    ThumbnailRequest(const CThumbnailInfo &info, uint32_t listenerId, ThumbnailItem *item, int userWord)
        : m_info(info), m_listenerId(listenerId), m_item(item), m_userWord(userWord)
    {
    }

    const CThumbnailInfo &info() const { return m_info; }
    uint32_t listenerId() const { return m_listenerId; }
    // Not owned and never dereferenced by the service: handed back to the listener.
    ThumbnailItem *item() const { return m_item; }
    int userWord() const { return m_userWord; }

    bool operator==(const ThumbnailRequest &other) const
    {
        return m_listenerId == other.m_listenerId && m_info == other.m_info;
    }
    bool operator!=(const ThumbnailRequest &other) const { return !(*this == other); }
    bool operator<(const ThumbnailRequest &other) const
    {
        if (m_listenerId != other.m_listenerId)
            return m_listenerId < other.m_listenerId;
        return m_info < other.m_info;
    }
    bool operator>(const ThumbnailRequest &other) const
    {
        if (m_listenerId != other.m_listenerId)
            return m_listenerId > other.m_listenerId;
        return m_info > other.m_info;
    }

private:
    CThumbnailInfo m_info;
    uint32_t m_listenerId = 0;
    ThumbnailItem *m_item = nullptr;
    int m_userWord = 0;
};
