#pragma once
// The history popup: the history table as a list; a delete acts at once.

#include "htmlpagelistdialog.h"
#include "ui_webpopups.h"

class HistoryDialog : public HtmlPageListDialog, public Ui::HistoryClass
{
    Q_OBJECT
public:
    explicit HistoryDialog(QWidget *parent);

protected:
    bool storePages(const QList<HtmlItemInfo *> &pages, qint64 now) override;
    bool removePages(const QList<HtmlItemInfo *> &pages) override;
    bool listPages(QList<HtmlItemInfo *> &pages) override;
};
