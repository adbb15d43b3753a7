/*
 * Shows the media library one category at a time, as a grid or a list, and keeps a pair of views
 * per category in one stack. buildViews() fills the views from the data manager's lists, and later
 * records arrive through its signals and addRecord(). The current page and the checked state of
 * the grid button together decide which view onPageChanged() shows. Importing and playing are only
 * requested here, by signals that other objects act on.
 */
#include "mainpageview.h"

#include "appglobals.h"
#include "appmodule.h"
#include "datamanager.h"
#include "mediagridview.h"
#include "mediagridviewitem.h"
#include "mediainfo.h"
#include "medialistview.h"
#include "medialistviewitemex.h"
#include "playlist.h"
#include "ui_mainpageview.h"
#include "uistringtable.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStackedWidget>
#include <QStandardPaths>

namespace
{

// Media types of the pages 0 to 4: all, photo, video, music, document.
constexpr int kPageTypes[MainPageView::kPageCount] = {AllMedia, PhotoMedia, VideoMedia, MusicMedia,
                                                      DocumentMedia};

// Null when there is no AppModule instance, so callers must test the result.
DataManager *dataManager()
{
    AppModule *hub = AppModule::instance();
    return hub ? hub->dataManager() : nullptr;
}

} // namespace

MainPageView::MainPageView(QWidget *parent) : QWidget(parent), ui(new Ui::MainPageView)
{
    // Must come first: buildViews() and the connections below use the widgets it creates.
    ui->setupUi(this);
    buildViews();

    connect(ui->importBtn, &QPushButton::clicked, this, &MainPageView::onImportFiles);
    connect(ui->gridBtn, &QPushButton::clicked, this, &MainPageView::onGridBtnClicked);
    connect(ui->listBtn, &QPushButton::clicked, this, &MainPageView::onListBtnClicked);
    // Without a data manager the page still works as an empty shell, but ScanImportFiles has no
    // receiver from here.
    if (DataManager *data = dataManager()) {
        connect(this, &MainPageView::ScanImportFiles, data, &DataManager::onScanImportFiles);
        connect(data, &DataManager::mediaAddedForAllList, this, &MainPageView::onMediaAddedForAllList);
        connect(data, &DataManager::mediaAdded, this, &MainPageView::onMediaAdded);
        connect(data, &DataManager::mediaRemoved, this, &MainPageView::onMediaRemoved);
        connect(data, &DataManager::mediaUpdated, this, &MainPageView::onMediaModified);
    }

    if (ScreenDpi > BaseDpi) {
        // The casts give the braced list one element type; the label and button pointers differ,
        // so the loop could not deduce it.
        for (QWidget *w : {static_cast<QWidget *>(ui->nameLabel), static_cast<QWidget *>(ui->dateLabel),
                           static_cast<QWidget *>(ui->typeLabel), static_cast<QWidget *>(ui->sizeLabel),
                           static_cast<QWidget *>(ui->importBtn)}) {
            QFont font = w->font();
            font.setPointSize(scaledPointSize(font.pointSize()));
            w->setFont(font);
        }
    }
    if (UiLanguage == 2)
        ui->importBtn->setFixedSize(86, 25);
    ui->importBtn->setText(uiString(3007));
}

MainPageView::~MainPageView()
{
    // The timer's slot places labels that belong to ui, so it is stopped before ui is deleted.
    m_headerTimer.stop();
    delete ui;
}

// Gives null for a page outside 0 to 4, so a caller may pass an unchecked number but must test the
// result.
MediaGridView *MainPageView::gridView(int page) const
{
    return page >= 0 && page < kPageCount ? m_gridViews[size_t(page)] : nullptr;
}

MediaListView *MainPageView::listView(int page) const
{
    return page >= 0 && page < kPageCount ? m_listViews[size_t(page)] : nullptr;
}

int MainPageView::pageMediaType(int page)
{
    return page >= 0 && page < kPageCount ? kPageTypes[page] : 0;
}

int MainPageView::pageOfMediaType(int type)
{
    // Page 0 shows every kind; a record belongs to the page of its own kind.
    for (int page = 1; page < kPageCount; ++page)
        if (kPageTypes[page] == type)
            return page;
    // AllMedia ends up here too, since the search starts at page 1.
    return -1;
}

// Creates five grids and five lists, page by page in the order of kPageTypes, so an array index is
// also a page number. Adding a view to the stack makes the stack its parent, and Qt deletes it
// from there.
void MainPageView::buildViews()
{
    ui->nameLabel->setText(uiString(2007));
    ui->dateLabel->setText(uiString(2010));
    ui->typeLabel->setText(uiString(2009));
    ui->sizeLabel->setText(uiString(2008));
    ui->listBtn->setToolTip(uiString(5017));
    ui->gridBtn->setToolTip(uiString(5018));
    ui->listBtn->setAccessibleName(uiString(5017));
    ui->gridBtn->setAccessibleName(uiString(5018));
    ui->headerFrame->hide();

    m_viewStack = new QStackedWidget(ui->contentWidget);
    m_viewStack->setObjectName(QStringLiteral("viewStack"));
    ui->verticalLayout_2->addWidget(m_viewStack);
    ui->verticalLayout_2->setContentsMargins(14, 6, 8, 0);

    DataManager *data = dataManager();
    for (int page = 0; page < kPageCount; ++page) {
        auto *view = new MediaGridView(this);
        // Without a data manager the views are still created, so the arrays hold no null pointers
        // after this method.
        if (data)
            view->setMediaList(data->mediaList(LocalMediaSource, kPageTypes[page]));
        view->setViewMargins(10, 20, 10, 20);
        // The category's name (the main window's tab) and the kind of view.
        view->setAccessibleName(uiString(2001 + page) + QLatin1Char(' ') + uiString(5018));
        m_gridViews[size_t(page)] = view;
    }
    for (int page = 0; page < kPageCount; ++page) {
        auto *view = new MediaListView(this);
        if (data)
            view->setMediaList(data->mediaList(LocalMediaSource, kPageTypes[page]));
        view->setViewMargins(1, 1, 1, 1);
        view->setAccessibleName(uiString(2001 + page) + QLatin1Char(' ') + uiString(5017));
        m_listViews[size_t(page)] = view;
    }
    for (MediaGridView *view : m_gridViews)
        m_viewStack->addWidget(view);
    for (MediaListView *view : m_listViews)
        m_viewStack->addWidget(view);
    // The signal is declared in the base class, so grids and lists can share one slot.
    for (BaseMediaView *view : m_gridViews)
        connect(view, &BaseMediaView::itemDoubleClicked, this, &MainPageView::onItemDblClicked);
    for (BaseMediaView *view : m_listViews)
        connect(view, &BaseMediaView::itemDoubleClicked, this, &MainPageView::onItemDblClicked);

    // Needs the complete arrays and the filled stack, so it comes after the loops.
    onPageChanged(0);

    m_headerTimer.setSingleShot(true);
    // The short delay lets the layout give the newly shown header its size before
    // onResizeListHeader() reads the height.
    m_headerTimer.setInterval(5);
    connect(&m_headerTimer, &QTimer::timeout, this, &MainPageView::onResizeListHeader);
}

void MainPageView::onPageChanged(int page)
{
    // Remembered even when out of range; the stack then keeps its previous view, while the header
    // still follows the button.
    m_currentPage = page;
    const bool valid = page >= 0 && page < kPageCount;
    // The button itself holds the view style; there is no separate member that could disagree with
    // it.
    if (ui->gridBtn->isChecked()) {
        ui->headerFrame->hide();
        if (valid)
            m_viewStack->setCurrentWidget(m_gridViews[size_t(page)]);
    } else {
        ui->headerFrame->show();
        // Starting a running timer restarts it, so quick page changes lead to one header update.
        m_headerTimer.start();
        if (valid)
            m_viewStack->setCurrentWidget(m_listViews[size_t(page)]);
    }
}

// This and the next four slots pass the fixed page number of their category, matching the order of
// kPageTypes.
void MainPageView::onAllBtnClicked()
{
    onPageChanged(0);
}
void MainPageView::onPhotoBtnClicked()
{
    onPageChanged(1);
}
void MainPageView::onVideoBtnClicked()
{
    onPageChanged(2);
}
void MainPageView::onMusicBtnClicked()
{
    onPageChanged(3);
}
void MainPageView::onDocumentBtnClicked()
{
    onPageChanged(4);
}

// A checkable button changes its state before it emits clicked, so onPageChanged() already reads
// the new style. Passing the current page again swaps the view without changing the category.
void MainPageView::onGridBtnClicked()
{
    emit sigViewStyleChange(0);
    onPageChanged(m_currentPage);
}

void MainPageView::onListBtnClicked()
{
    emit sigViewStyleChange(1);
    onPageChanged(m_currentPage);
}

// setChecked() does not emit clicked, so sigViewStyleChange is not sent back to where the choice
// came from. Styles other than 0 and 1 are ignored.
void MainPageView::onOutViewStyleChange(int style)
{
    // The player page chose: follow its choice from the next page change on.
    if (style == 0)
        ui->gridBtn->setChecked(true);
    else if (style == 1)
        ui->listBtn->setChecked(true);
}

// Divides the width, less 40, into fifths: two for the name and one for each other column, with 10
// extra for the date. At a width of 1040 the columns start at 40, 450, 674 and 886. Each start
// adds up the widths before it, so changing one width moves all columns to its right.
void MainPageView::onResizeListHeader()
{
    const int h = ui->headerFrame->height();
    const int w = width() - 40;
    const int nameWidth = (w / 5) * 2;
    const int dateWidth = w / 5 + 10;
    const int typeWidth = w / 5;
    const int sizeWidth = w / 5;
    ui->nameLabel->setGeometry(40, 0, nameWidth, h);
    ui->dateLabel->setGeometry(40 + nameWidth + 10, 0, dateWidth, h);
    ui->typeLabel->setGeometry(40 + nameWidth + dateWidth + 24, 0, typeWidth, h);
    ui->sizeLabel->setGeometry(40 + nameWidth + dateWidth + typeWidth + 36, 0, sizeWidth, h);
}

// The labels are placed by explicit geometry, so a new page width has to be applied here.
void MainPageView::resizeEvent(QResizeEvent *)
{
    onResizeListHeader();
}

QString MainPageView::importStartFolder()
{
    if (AppModule *hub = AppModule::instance()) {
        const QString remembered = hub->lastVisitedDir();
        // A remembered folder that has since been deleted falls through to the desktop.
        if (!remembered.isEmpty() && QFileInfo(remembered).isDir())
            return remembered;
    }
    // The desktop folder as the system names it, not created when missing;
    // without one the home folder.
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!desktop.isEmpty() && QFileInfo(desktop).isDir())
        return desktop;
    return QDir::homePath();
}

void MainPageView::onImportFiles()
{
    const QString filter =
        uiString(2022) + QStringLiteral(" (*.jpg *.jpeg *.png *.gif *.bmp *.mp4 *.mp3 *.pdf *.doc *.docx"
                                        " *.ppt *.pptx *.xls *.xlsx *.txt)");
    const QStringList paths =
        QFileDialog::getOpenFileNames(this, uiString(2021), importStartFolder(), filter);
    // An empty list means the dialog was cancelled. Returning here keeps the remembered folder and
    // protects paths.first() below.
    if (paths.isEmpty())
        return;
    if (AppModule *hub = AppModule::instance())
        hub->setLastVisitedDir(QFileInfo(paths.first()).absolutePath());
    // No items are made here; that happens in the slots connected to the data manager's added
    // signals.
    emit ScanImportFiles(paths);
}

// Makes two items for one record, because each item is built for its own view. The page is used as
// an index without a check, so callers must pass 0 to 4. The position applies to the grid; the
// list is given -1.
void MainPageView::addRecord(int page, MediaInfo *record, int position)
{
    MediaGridView *grid = m_gridViews[size_t(page)];
    MediaListView *list = m_listViews[size_t(page)];
    grid->insertItem(new MediaGridViewItem(grid, record), position);
    list->insertItem(new MediaListViewItemEx(list, record), -1);
}

void MainPageView::onMediaAddedForAllList(MediaInfo *record, int position)
{
    if (record)
        addRecord(0, record, position);
}

// Serves pages 1 to 4, while onMediaAddedForAllList() serves page 0. A null record, or a type
// without a page, gives -1 and adds nothing.
void MainPageView::onMediaAdded(MediaInfo *record, int position)
{
    const int page = record ? pageOfMediaType(record->type()) : -1;
    if (page > 0)
        addRecord(page, record, position);
}

// Nothing removes or updates a record during a run: the items stay as they are.
void MainPageView::onMediaRemoved(const QList<MediaInfo *> &) {}
void MainPageView::onMediaModified(MediaInfo *) {}

void MainPageView::onItemDblClicked(PlayListItem *item)
{
    MediaInfo *record = item ? item->mediaInfo() : nullptr;
    // The order of the tests matters: the path is read only when a record exists. The file is
    // checked at each double click, as it may have been moved or deleted since the import.
    if (!record || !QFileInfo::exists(record->path())) {
        // Created with no standard button, so the one added below, with its text from the string
        // table, is the only one.
        QMessageBox box(QMessageBox::Information, uiString(3001), uiString(3003), QMessageBox::NoButton,
                        this);
        box.addButton(uiString(2016), QMessageBox::AcceptRole);
        box.exec();
        return;
    }
    // The page switch is requested before playback, so directly connected receivers handle it
    // first.
    emit sigViewStackChange(1);
    emit sigPlay(item);
}
