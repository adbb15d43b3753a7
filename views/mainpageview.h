#pragma once
// The library page: the imported media of one category at a time (all,
// photo, video, music, document) as a grid of tiles or a list of rows, an
// import button that hands picked files to the media library, and a double
// click that opens an item on the player page. It holds one grid view and one
// list view per category in one stack, of which one is shown.

#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <array>

namespace Ui
{
class MainPageView;
}
class MediaGridView;
class MediaInfo;
class MediaListView;
class PlayListItem;
class QStackedWidget;
class BaseMediaView;

class MainPageView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kPageCount = 5;

    explicit MainPageView(QWidget *parent = nullptr);
    ~MainPageView() override;

    Ui::MainPageView *form() const { return ui; }
    QStackedWidget *viewStack() const { return m_viewStack; }
    MediaGridView *gridView(int page) const;
    MediaListView *listView(int page) const;
    int currentPage() const { return m_currentPage; }
    QTimer *headerTimer() { return &m_headerTimer; }

    // The media type a page shows (1 all, 4 photo, 3 video, 2 music,
    // 5 document), and the page of a record's type (-1 for none).
    static int pageMediaType(int page);
    static int pageOfMediaType(int type);
    // Where the import dialog opens: the remembered folder when it exists,
    // else the desktop folder, else the home folder.
    static QString importStartFolder();

signals:
    void ScanImportFiles(QStringList paths);
    void sigPlay(PlayListItem *item);
    void sigViewStyleChange(int style);
    void sigViewStackChange(int index);

public slots:
    void onImportFiles();
    void onPageChanged(int page);
    void onAllBtnClicked();
    void onPhotoBtnClicked();
    void onVideoBtnClicked();
    void onMusicBtnClicked();
    void onDocumentBtnClicked();
    void onGridBtnClicked();
    void onListBtnClicked();
    void onMediaAddedForAllList(MediaInfo *record, int position = -1);
    void onMediaAdded(MediaInfo *record, int position = -1);
    void onMediaRemoved(const QList<MediaInfo *> &records);
    void onMediaModified(MediaInfo *record);
    void onItemDblClicked(PlayListItem *item);
    void onOutViewStyleChange(int style);
    void onResizeListHeader();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildViews();
    void addRecord(int page, MediaInfo *record, int position);

    Ui::MainPageView *ui;
    QStackedWidget *m_viewStack = nullptr;
    std::array<MediaGridView *, kPageCount> m_gridViews{};
    std::array<MediaListView *, kPageCount> m_listViews{};
    int m_currentPage = 0;
    QTimer m_headerTimer;
};
