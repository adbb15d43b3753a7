#pragma once
// One row of the bookmark or history popup: the page's address (used to
// navigate and to delete) and its title as stored. The two labels belong to
// the row widget, not to the item.

#include <QListWidgetItem>
#include <QString>

class QLabel;
class QListWidget;

class CHtmlPageItem : public QListWidgetItem
{
public:
    CHtmlPageItem(QString url, QString title, QLabel *icon, QLabel *titleLabel, QListWidget *list)
        : QListWidgetItem(list, 0), url(std::move(url)), title(std::move(title)), iconLabel(icon),
          titleLabel(titleLabel)
    {
    }

    QString url;
    QString title;
    QLabel *iconLabel;
    QLabel *titleLabel;
};
