#pragma once
// One web page of the favourites or the history: its address and title.
// Made on the heap and deleted by its owner.

#include <QString>

class HtmlItemInfo
{
public:
    HtmlItemInfo(QString url, QString title) : m_url(std::move(url)), m_title(std::move(title)) {}
    HtmlItemInfo(const HtmlItemInfo &) = default;
    HtmlItemInfo &operator=(const HtmlItemInfo &) = default;
    ~HtmlItemInfo() = default;

    QString url() const { return m_url; }
    QString title() const { return m_title; }

private:
    QString m_url;
    QString m_title;
};
