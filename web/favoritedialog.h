#pragma once
// The bookmark popup: the favourites table as a list, with an add button
// that asks the web page for its current page (disabled at the limit) and a
// delete that asks first.

#include "htmlpagelistdialog.h"
#include "ui_webpopups.h"

class FavoriteDialog : public HtmlPageListDialog, public Ui::FavoriteClass
{
    Q_OBJECT
public:
    explicit FavoriteDialog(QWidget *parent);

signals:
    void sigAddToFavorite();

public slots:
    void onShow() override;
    void onAddToFavorite() { emit sigAddToFavorite(); }
    void onDeleteBtnClicked() override;
    void onMouseHover(const QModelIndex &index);

protected:
    bool storePages(const QList<HtmlItemInfo *> &pages, qint64 now) override;
    bool removePages(const QList<HtmlItemInfo *> &pages) override;
    bool listPages(QList<HtmlItemInfo *> &pages) override;
    void listChanged() override;

private:
    void scaleFonts();
};
