#pragma once
// What the bookmark and history popups share: a frameless, skinned, modal
// list of the pages one table of the media database keeps (newest first, at
// most kPageLimit), rebuilt whole after every add and delete, so that each
// row's delete button is named after its row index.

#include <QDialog>
#include <QPixmap>

class HtmlItemInfo;
class QListWidget;
class QModelIndex;
class QMoveObject;
class QWidget;
class ZEPDB;

class HtmlPageListDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kPageLimit = 10;
    // Titles wider than this are cut with an ellipsis at their end.
    static constexpr int kTitleWidth = 335;

    ~HtmlPageListDialog() override;

signals:
    void sigNavigate(QString url);
    void sigDialogHide();

public slots:
    virtual void onShow();
    void onHide();
    void onClose() { onHide(); }
    void onClickListWidget(const QModelIndex &index);
    void onHtmlPageAdded(HtmlItemInfo *page);
    void onInitList();
    virtual void onDeleteBtnClicked();

    // Escape and the window's close come here: they hide the popup like its
    // close button, so the web page hears of it too.
    void reject() override;

protected:
    explicit HtmlPageListDialog(QWidget *parent);
    // Called by the popup's constructor once its form is built.
    void finishSetup(QListWidget *list, QWidget *titleFrame, QString iconPath);

    virtual bool storePages(const QList<HtmlItemInfo *> &pages, qint64 now) = 0;
    virtual bool removePages(const QList<HtmlItemInfo *> &pages) = 0;
    virtual bool listPages(QList<HtmlItemInfo *> &pages) = 0;
    // After every rebuild of the list.
    virtual void listChanged() {}

    void addPageItem(const QString &url, const QString &title);
    void clearList();
    // Deletes the page in row; true when it was removed.
    bool deleteRow(int row);
    void paintEvent(QPaintEvent *event) override;

    ZEPDB *m_database = nullptr;
    QListWidget *m_list = nullptr;

private:
    QPixmap m_background;
    QMoveObject *m_mover = nullptr;
    QString m_iconPath;
};
