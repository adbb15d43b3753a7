/*
 * Runs the player page: play lists on one side, and on the other a single content area filled by
 * the photo, document or media host that m_host points to. An item arrives through onPlay, a
 * double click or a step along the list, and ends in onPlayCurItem, which opens it in the host or,
 * for video and music while sharing, asks for a push to the projector instead. m_kind, m_host,
 * m_playList and m_curItem must be set before that call, since it branches on them. m_openBusy
 * holds back further steps while an item is opening. Timers follow the position, delay pushes and
 * collapse bursts of user actions into one.
 */
#include "mainplayerview.h"

#include "appglobals.h"
#include "appmodule.h"
#include "capturewriter.h"
#include "datamanager.h"
#include "dmcagentimpl.h"
#include "dmrplayercontroller.h"
#include "drawing.h"
#include "imageviewerhost.h"
#include "metadatareaders.h"
#include "playlist.h"
#include "playlistview.h"
#include "previewhost.h"
#include "projectingerrors.h"
#include "ui_mainplayerview.h"
#include "uistringtable.h"
#include "utilities.h"
#include "wmphost.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimerEvent>

namespace
{

// Messages the document host posts to the player area.
enum : quint32 {
    DocReady = 0xC81,
    DocLoading = 0xC82,
    DocShown = 0xC83,
    DocNoPreviewHandler = 0xC85,
    DocFailed = 0xC86,
};

constexpr int kPositionIntervalMs = 500;
constexpr int kPushTickIntervalMs = 1000;
// Wait between a press on play or pause and the command to the projector; another press in that
// time starts the wait again.
constexpr int kRemoteToggleDelayMs = 500;

// Kinds of the media records and the play-list page of each.
constexpr int kMusic = 2;
constexpr int kVideo = 3;
constexpr int kPhoto = 4;
constexpr int kDocument = 5;

// Pages and kinds are numbered differently: page 1 is kind 4, page 3 is kind 2. The result 0 means
// a page without a play list, which onPlayPageChange tests for.
int kindForPage(int page)
{
    switch (page) {
    case 1:
        return kPhoto;
    case 2:
        return kVideo;
    case 3:
        return kMusic;
    case 4:
        return kDocument;
    default:
        return 0;
    }
}

// Builds one style sheet whose rules find their widgets by object name, so a name here has to
// match the form exactly, volume_orizontalSlider included. A name that does not match raises no
// error; the widget just stays unstyled.
QString pageStyleSheet()
{
    const QString m = QStringLiteral(":/PC_MainPlayer/images/PC_MainPlayer/");
    const QString w = QStringLiteral(":/PC_MainWindow/images/PC_MainWindow/");
    auto img = [](const QString &folder, const char *file) {
        return QStringLiteral("border-image: url(%1%2);").arg(folder, QLatin1String(file));
    };
    auto states = [&](const char *name, const QString &folder, const char *n, const char *h, const char *p,
                      const char *dis) {
        // Of two equally specific rules the later one wins, and a button held down under the mouse
        // matches hover too, so pressed has to follow hover. A null disabled picture leaves that
        // rule out.
        QString s = QStringLiteral("#%1 { %2 }\n#%1:hover { %3 }\n#%1:pressed { %4 }\n")
                        .arg(QLatin1String(name), img(folder, n), img(folder, h), img(folder, p));
        if (dis)
            s += QStringLiteral("#%1:disabled { %2 }\n").arg(QLatin1String(name), img(folder, dis));
        return s;
    };
    QString css;
    css += QStringLiteral("#listWidget { %1 }\n").arg(img(m, "list_bg.png"));
    css += QStringLiteral("#rightFrame { %1 }\n").arg(img(m, "right_bg.png"));
    css += QStringLiteral(
        "#importBtn { color: rgba(77,99,130,255); background: rgba(0,0,0,0); border: 2px solid "
        "rgba(77,99,130,255); }\n"
        "#importBtn:hover { color: white; border-width: 0px; background: rgba(105,133,173,255); }\n"
        "#importBtn:pressed { color: white; border-width: 0px; background: rgba(77,99,130,255); }\n");
    css += states("listBtn", w, "view_list_n.png", "view_list_h.png", "view_list_p.png", nullptr);
    // Comes after the hover rule of the same weight, so the chosen view button keeps its pressed
    // picture under the mouse.
    css += QStringLiteral("#listBtn:checked { %1 }\n").arg(img(w, "view_list_p.png"));
    css += states("gridBtn", w, "view_grid_n.png", "view_grid_h.png", "view_grid_p.png", nullptr);
    css += QStringLiteral("#gridBtn:checked { %1 }\n").arg(img(w, "view_grid_p.png"));
    css += states("backBtn", m, "handdle.png", "handdle_h.png", "handdle_p.png", nullptr);
    css += QStringLiteral("#pageVideo { %1 }\n").arg(img(m, "video_bottom.png"));
    css += states("zoomInBtn", m, "zoomIn_n.png", "zoomIn_h.png", "zoomIn_p.png", "zoomIn_dis.png");
    css += states("zoomOutBtn", m, "zoomOut_n.png", "zoomOut_h.png", "zoomOut_p.png", "zoomOut_dis.png");
    css += states("prevBtn", m, "prev_n.png", "prev_h.png", "prev_p.png", "prev_dis.png");
    css += states("nextBtn", m, "next_n.png", "next_h.png", "next_p.png", "next_dis.png");
    css += states("playpauseBtn", m, "video_play_n.png", "video_play_h.png", "video_play_p.png",
                  "video_play_dis.png");
    // Checked stands for playing, so the button then offers the pause pictures. The rules with two
    // states outweigh the single hover and pressed rules above.
    css += QStringLiteral("#playpauseBtn:checked { %1 }\n#playpauseBtn:checked:hover { %2 }\n"
                          "#playpauseBtn:checked:pressed { %3 }\n#playpauseBtn:checked:disabled { %4 }\n")
               .arg(img(m, "video_pause_n.png"), img(m, "video_pause_h.png"), img(m, "video_pause_p.png"),
                    img(m, "video_pause_dis.png"));
    css += states("VprevBtn", m, "video_prev_n.png", "video_prev_h.png", "video_prev_p.png",
                  "video_prev_dis.png");
    css += states("VnextBtn", m, "video_next_n.png", "video_next_h.png", "video_next_p.png",
                  "video_next_dis.png");
    const QString handle = QStringLiteral(
        "#%1::handle:horizontal { image: url(%2progress_handle_n.png); width: 16px; height: 28px; margin: "
        "-3px 0; }\n"
        "#%1::handle:horizontal:hover, #%1::handle:horizontal:pressed { image: url(%2progress_handle_p.png); "
        "margin: -2px 0; }\n");
    css +=
        QStringLiteral(
            "#Progress_horizontalSlider::groove:horizontal { %1 }\n"
            "#Progress_horizontalSlider::groove:horizontal:disabled { %2 }\n"
            "#Progress_horizontalSlider::sub-page:horizontal { %3 }\n"
            "#Progress_horizontalSlider::sub-page:horizontal:disabled { %4 }\n"
            "#Progress_horizontalSlider::handle:horizontal:disabled { image: url(%5progress_handle_dis.png); "
            "margin: -3px 0; }\n")
            .arg(img(m, "video_progress_bg.png"), img(m, "video_progress_bg_dis.png"),
                 img(m, "video_progress_left.png"), img(m, "video_progress_left_dis.png"), m);
    css += handle.arg(QStringLiteral("Progress_horizontalSlider"), m);
    css += QStringLiteral("#volume_orizontalSlider::groove:horizontal { %1 }\n"
                          "#volume_orizontalSlider::sub-page:horizontal { %2 }\n")
               .arg(img(m, "video_progress_bg.png"), img(m, "video_progress_left.png"));
    css += handle.arg(QStringLiteral("volume_orizontalSlider"), m);
    css += QStringLiteral("#currentPosition_label, #duration_Label { color: white; }\n");
    const char *levels[] = {"0", "1", "2", "3"};
    css += states("volumeMuteBtn", m, "volume_0_n.png", "volume_0_h.png", "volume_0_p.png", nullptr);
    // One set of pictures for each value that volumeLevel can return, chosen through the button's
    // value property.
    for (const char *level : levels) {
        const QString base = QStringLiteral("volume_%1_").arg(QLatin1String(level));
        css +=
            QStringLiteral("#volumeMuteBtn[value=\"%1\"] { %2 }\n#volumeMuteBtn[value=\"%1\"]:hover { %3 }\n"
                           "#volumeMuteBtn[value=\"%1\"]:pressed { %4 }\n")
                .arg(QLatin1String(level), img(m, (base + QStringLiteral("n.png")).toLatin1().constData()),
                     img(m, (base + QStringLiteral("h.png")).toLatin1().constData()),
                     img(m, (base + QStringLiteral("p.png")).toLatin1().constData()));
    }
    // Follows the level rules, which weigh the same, so that the mute picture wins while the
    // button is checked.
    css += QStringLiteral("#volumeMuteBtn:checked { %1 }\n#volumeMuteBtn:checked:hover { %2 }\n"
                          "#volumeMuteBtn:checked:pressed { %3 }\n")
               .arg(img(m, "mute_n.png"), img(m, "mute_h.png"), img(m, "mute_p.png"));
    css += QStringLiteral("#fileNameLabel { color: #4d6382; }\n");
    return css;
}

} // namespace

MainPlayerView::MainPlayerView(QWidget *parent)
    : QWidget(parent, Qt::WindowFlags()), ui(new Ui::MainPlayerView)
{
    ui->setupUi(this);
    setStyleSheet(pageStyleSheet());
    m_player = DMRPlayerController::instance();

    m_tempDirName = QStringLiteral("velto_temp_document");
    // The folder is cleared of an earlier run's pictures before the first capture. When
    // freshFolder returns an empty path, the writer still exists but writes nothing.
    m_captureWriter = std::make_unique<CaptureWriter>(CaptureWriter::freshFolder(m_tempDirName));
    PreviewHost::emptyWorkFolder();

    // Needs setupUi to have run, since it adds the play lists to the form's layout.
    initView();

    connect(ui->importBtn, &QPushButton::clicked, this, &MainPlayerView::sigImportFiles);
    connect(ui->gridBtn, &QPushButton::clicked, this, &MainPlayerView::onGridBtnClicked);
    connect(ui->listBtn, &QPushButton::clicked, this, &MainPlayerView::onListBtnClicked);
    connect(ui->prevBtn, &QPushButton::clicked, this, &MainPlayerView::onPrevTrack);
    connect(ui->VprevBtn, &QPushButton::clicked, this, &MainPlayerView::onPrevTrack);
    connect(ui->nextBtn, &QPushButton::clicked, this, &MainPlayerView::onNextTrack);
    connect(ui->VnextBtn, &QPushButton::clicked, this, &MainPlayerView::onNextTrack);
    connect(ui->zoomInBtn, &QPushButton::clicked, this, &MainPlayerView::onImageZoomIn);
    connect(ui->zoomOutBtn, &QPushButton::clicked, this, &MainPlayerView::onImageZoomOut);
    connect(ui->backBtn, &QPushButton::clicked, this, &MainPlayerView::onBackTo);
    connect(ui->playpauseBtn, &QPushButton::clicked, this, &MainPlayerView::onPlayPause);
    connect(ui->volumeMuteBtn, &QToolButton::clicked, this, &MainPlayerView::onVolumeMute);
    connect(ui->volume_orizontalSlider, &QSlider::valueChanged, this, &MainPlayerView::onVolumeChanged);
    if (m_player) {
        connect(m_player, &DMRPlayerController::sigVolumeChangedFromDMR, this,
                &MainPlayerView::onVolumeChangedFromDmr);
        connect(m_player, &DMRPlayerController::sigMuteChangedFromDMR, this,
                &MainPlayerView::onMuteChangedFromDMR);
        connect(m_player, &DMRPlayerController::sigSeekFinish, this, &MainPlayerView::onSeekFinish);
        connectProjector();
    }
    if (AppModule *hub = AppModule::instance()) {
        if (DataManager *data = hub->dataManager()) {
            // onMediaAdded has two overloads; this picks the one that takes the index.
            connect(data, &DataManager::mediaAdded, this,
                    qOverload<MediaInfo *, int>(&MainPlayerView::onMediaAdded));
            connect(data, &DataManager::mediaRemoved, this, &MainPlayerView::onMediaRemoved);
            connect(data, &DataManager::mediaUpdated, this, &MainPlayerView::onMediaModified);
        }
    }

    // Seeking is handled in eventFilter from the press and the release, not from valueChanged,
    // which the position timer triggers as well.
    ui->Progress_horizontalSlider->installEventFilter(this);

    const struct {
        QTimer *timer;
        int interval;
    } timers[] = {
        {&m_photoPushTimer, 600},
        {&m_docClickTimer, 800},
        {&m_playErrTimer, 200},
    };
    for (const auto &t : timers) {
        // Starting a running single-shot timer begins its wait anew, so several triggers in quick
        // succession end in one timeout.
        t.timer->setSingleShot(true);
        t.timer->setInterval(t.interval);
    }
    connect(&m_playErrTimer, &QTimer::timeout, this, &MainPlayerView::onShowPlayErrMsg);
    connectProjectingTimers();

    scaleFonts();
    if (UiLanguage == 2)
        ui->importBtn->setFixedSize(86, 25);
    ui->importBtn->setText(uiString(3007));

    // Icon-only controls are named for assistive tools.
    ui->backBtn->setAccessibleName(QStringLiteral("back"));
    ui->zoomInBtn->setAccessibleName(QStringLiteral("zoom in"));
    ui->zoomOutBtn->setAccessibleName(QStringLiteral("zoom out"));
    ui->prevBtn->setAccessibleName(QStringLiteral("previous"));
    ui->nextBtn->setAccessibleName(QStringLiteral("next"));
    ui->VprevBtn->setAccessibleName(QStringLiteral("previous"));
    ui->VnextBtn->setAccessibleName(QStringLiteral("next"));
    ui->playpauseBtn->setAccessibleName(QStringLiteral("play or pause"));
    ui->volumeMuteBtn->setAccessibleName(QStringLiteral("mute"));
    ui->Progress_horizontalSlider->setAccessibleName(QStringLiteral("position"));
    ui->volume_orizontalSlider->setAccessibleName(QStringLiteral("volume"));
    ui->listBtn->setAccessibleName(uiString(5017));
    ui->gridBtn->setAccessibleName(uiString(5018));
}

MainPlayerView::~MainPlayerView()
{
    // Sharing ends first, while the host and the capture files still exist. m_host merely points
    // at one of the process-wide hosts, so it is released and cleared before the destroyInstance
    // calls free them.
    if (m_sharing)
        onStopShare();
    if (m_posTimerId)
        killTimer(m_posTimerId);
    if (m_host)
        m_host->release();
    m_host = nullptr;
    ImageViewerHost::destroyInstance();
    PreviewHost::destroyInstance();
    WMPHost::destroyInstance();
    if (m_captureWriter)
        m_captureWriter->removeAll();
    // The annotation window's folder stays; only its files go. Without the
    // private temporary folder there is nothing of ours to clear.
    const QString temp = tempFolderPath();
    if (!temp.isEmpty())
        CaptureWriter::removeFilesUnder(temp + QStringLiteral("velto_temp_draw/"));
    qDeleteAll(m_views);
    m_views.clear();
    delete ui;
}

void MainPlayerView::scaleFonts()
{
    if (ScreenDpi <= BaseDpi)
        return;
    for (QWidget *w :
         {static_cast<QWidget *>(ui->fileNameLabel), static_cast<QWidget *>(ui->currentPosition_label),
          static_cast<QWidget *>(ui->duration_Label), static_cast<QWidget *>(ui->importBtn)}) {
        QFont font = w->font();
        // The same point size covers more pixels on a denser screen, so it is reduced in
        // proportion: with a base of 96 and a screen of 144, 12 points become 8.
        font.setPointSize(font.pointSize() * BaseDpi / ScreenDpi);
        w->setFont(font);
    }
}

// ---- play lists ------------------------------------------------------------

void MainPlayerView::initView()
{
    ui->listBtn->setToolTip(uiString(5017));
    ui->gridBtn->setToolTip(uiString(5018));

    m_playListStack = new QStackedWidget(ui->contentWidget);
    m_playListStack->setObjectName(QStringLiteral("playListStack"));
    ui->verticalLayout_2->addWidget(m_playListStack);
    ui->verticalLayout_2->setContentsMargins(0, 2, 0, 0);
    ui->verticalLayout_2->setSpacing(0);

    DataManager *data = AppModule::instance() ? AppModule::instance()->dataManager() : nullptr;
    // These three arrays run in parallel: position i has to mean the same kind in each of them.
    PlayListView **grids[] = {&m_photoGrid, &m_videoGrid, &m_musicGrid, &m_docGrid};
    PlayListView **lists[] = {&m_photoList, &m_videoList, &m_musicList, &m_docList};
    const int kinds[] = {kPhoto, kVideo, kMusic, kDocument};
    for (int grid = 1; grid >= 0; --grid) {
        for (int i = 0; i < 4; ++i) {
            PlayListView *view = createPlayListView(kinds[i], grid != 0, this);
            (grid ? *grids[i] : *lists[i]) = view;
            if (!view)
                continue;
            if (data)
                view->setMediaList(data->mediaList(1, kinds[i]));
            if (grid)
                view->setViewMargins(30, 1, 1, 1);
            else
                view->setViewMargins(1, 1, 1, 1);
        }
    }
    // This order fixes the stack's page numbers: 0 to 3 are the grids and 4 to 7 the lists, each
    // as photo, video, music, document. onPlayPageChange computes its index from it, so a change
    // here has to be made there too.
    for (PlayListView *view : {m_photoGrid, m_videoGrid, m_musicGrid, m_docGrid, m_photoList, m_videoList,
                               m_musicList, m_docList}) {
        m_views.append(view);
        QWidget *w = view ? view->widget() : nullptr;
        if (w) {
            // The view is known here only as a QWidget, so signal and slot are matched by name at
            // run time; a wrong signature shows up as a warning, not as a build error.
            connect(w, SIGNAL(itemDoubleClicked(PlayListItem *)), this,
                    SLOT(onItemDblClicked(PlayListItem *)));
        } else {
            // Keep the page numbers of the stack when a view is missing.
            w = new QWidget;
        }
        m_playListStack->addWidget(w);
    }
    // Done after the pages are numbered; later loops over m_views can then use each entry without
    // a null test.
    m_views.removeAll(nullptr);
}

PlayListView *MainPlayerView::viewForMedia(MediaInfo *record, bool grid) const
{
    // A null record or a kind without a play list gives null, and the view itself can be missing
    // too, so callers test the result.
    if (!record)
        return nullptr;
    switch (record->type()) {
    case kPhoto:
        return grid ? m_photoGrid : m_photoList;
    case kVideo:
        return grid ? m_videoGrid : m_videoList;
    case kMusic:
        return grid ? m_musicGrid : m_musicList;
    case kDocument:
        return grid ? m_docGrid : m_docList;
    default:
        return nullptr;
    }
}

// Like viewForMedia, but from a kind, and with the grid button deciding between the two views.
PlayListView *MainPlayerView::shownView(int kind) const
{
    const bool grid = ui->gridBtn->isChecked();
    switch (kind) {
    case kPhoto:
        return grid ? m_photoGrid : m_photoList;
    case kVideo:
        return grid ? m_videoGrid : m_videoList;
    case kMusic:
        return grid ? m_musicGrid : m_musicList;
    case kDocument:
        return grid ? m_docGrid : m_docList;
    default:
        return nullptr;
    }
}

int MainPlayerView::gridScrollTarget(int index, int count, int viewHeight)
{
    // An item takes 152 pixels plus a gap of 10, hence steps of 162. With 10 items in a view 600
    // high, the furthest scroll is 1520 + 90 - 600 = 1010: item 3 goes to 486, while item 8 would
    // be at 1296 and is held at 1010. When everything fits, the limit is not positive and the
    // answer is 0.
    const int target = index * 162;
    const int limit = count * 152 + (count - 1) * 10 - viewHeight;
    if (limit <= 0)
        return 0;
    return target >= limit ? limit : target;
}

void MainPlayerView::scrollToMedia(MediaInfo *record)
{
    const bool grid = ui->gridBtn->isChecked();
    PlayListView *view = viewForMedia(record, grid);
    if (!view)
        return;
    PlayListItem *item = view->itemForMedia(record);
    const int index = item ? view->indexOfItem(item) : -1;
    const int height = view->widget() ? view->widget()->height() : 0;
    // An item that is missing scrolls to the top. A list stacks its rows
    // without a gap: the row starts where the list itself placed it, and the
    // scroll bar keeps the value within its range.
    int target = 0;
    if (grid)
        target = gridScrollTarget(std::max(index, 0), view->itemCount(), height);
    else if (index >= 0)
        target = std::max(view->rowOffset(index), 0);
    if (QScrollBar *bar = view->scrollBar())
        bar->setValue(target);
}

void MainPlayerView::ensureCurrentVisible(MediaInfo *record)
{
    PlayListView *view = viewForMedia(record, ui->gridBtn->isChecked());
    if (!view)
        return;
    PlayListItem *item = view->itemForMedia(record);
    // Scrolls only when the item is out of sight, so a list does not jump while its current item
    // can be seen.
    if (item && !view->isItemInView(item))
        scrollToMedia(record);
}

void MainPlayerView::onMediaAdded(MediaInfo *record, int index)
{
    if (!record)
        return;
    // Both views get the record, whichever is shown, so that switching between grid and list finds
    // the same items.
    PlayListView *list = viewForMedia(record, false);
    PlayListView *grid = viewForMedia(record, true);
    if (list)
        list->insertItem(record, index);
    if (grid)
        grid->insertItem(record, index);
    // An insertion can push the current item out of sight and can give it a neighbour it did not
    // have, so the scroll position and the step buttons are brought up to date.
    if (m_curItem && m_curItem->mediaInfo()) {
        ensureCurrentVisible(m_curItem->mediaInfo());
        onUpdatePreNextState();
    }
}

void MainPlayerView::onMediaAdded(MediaInfo *record)
{
    onMediaAdded(record, -1);
}

void MainPlayerView::onMediaRemoved(QList<MediaInfo *>)
{
    // The play lists keep their items.
}

void MainPlayerView::onMediaModified(MediaInfo *) {}

void MainPlayerView::onPlay(PlayListItem *item)
{
    MediaInfo *record = item ? item->mediaInfo() : nullptr;
    if (!record)
        return;
    ui->playerWidget->setStyleSheet(
        QStringLiteral("border-image: url(:/PC_Thumb/images/PC_Thumb/transparent.png);"));
    const int kind = record->type();
    const bool grid = ui->gridBtn->isChecked();
    // The current entry is looked up by record in the view that is shown, because item may belong
    // to a different view. A missing view leaves m_playList null, and the step buttons then go
    // grey.
    auto choosePlayList = [&](PlayListView *gridView, PlayListView *listView) {
        PlayListView *view = grid ? gridView : listView;
        m_playList = view ? view->playList() : nullptr;
        m_curItem = item;
        if (m_playList)
            m_playList->setCurrent(view->itemForMedia(record));
    };
    switch (kind) {
    case kPhoto: {
        m_kind = kPhoto;
        emit sigSetProjectBtn(1);
        ui->stackedWidget->setCurrentWidget(ui->page);
        ui->zoomInBtn->show();
        ui->zoomOutBtn->show();
        choosePlayList(m_photoGrid, m_photoList);
        m_host = ImageViewerHost::instance(nullptr);
        // The host needs its label inside the player area before onPlayCurItem opens the photo.
        m_host->create(ui->playerWidget);
        onPlayCurItem(item);
        emit sigTabChange(1);
        onPlayPageChange(1);
        // The host outlives a single photo and this runs for each one opened from the library;
        // without the unique flag one pan would call the slot several times.
        connect(ImageViewerHost::instance(nullptr), &ImageViewerHost::sigPhotoViewChange, this,
                &MainPlayerView::onPhotoViewChange, Qt::UniqueConnection);
        break;
    }
    case kVideo:
    case kMusic: {
        m_kind = kind;
        if (kind == kVideo) {
            emit sigVideoState(1);
            emit sigSetProjectBtn(m_player && m_player->onGetDisplayMode() != 0 ? 0 : 1);
        } else {
            emit sigSetProjectBtn(m_player && m_player->onGetDisplayMode() != 0 ? 0 : 1);
        }
        ui->stackedWidget->setCurrentWidget(ui->pageVideo);
        if (kind == kVideo)
            choosePlayList(m_videoGrid, m_videoList);
        else
            choosePlayList(m_musicGrid, m_musicList);
        WMPHost *media = WMPHost::instance();
        // Unique for the same reason as the photo connection: the media host is shared by
        // successive items.
        connect(media, &WMPHost::sigPlayStateChange, this, &MainPlayerView::onPlayStateChange,
                Qt::UniqueConnection);
        connect(media, &WMPHost::sigMediaError, this, &MainPlayerView::onWMPPlayErr, Qt::UniqueConnection);
        ui->playerWidget->hide();
        m_host = media;
        m_host->create(ui->playerWidget);
        ui->playerWidget->show();
        m_host->fitToHost();
        onPlayCurItem(item);
        emit sigTabChange(kind == kVideo ? 2 : 3);
        onPlayPageChange(kind == kVideo ? 2 : 3);
        break;
    }
    case kDocument:
        openDocumentItem(item, record);
        break;
    default:
        break;
    }
    onUpdatePreNextState();
}

// A document arrives from the library page: the page stays busy until the
// document host reports that it shows the file, or that it cannot.
void MainPlayerView::openDocumentItem(PlayListItem *item, MediaInfo *record)
{
    // While this is set, double clicks and the previous and next buttons are ignored. It is
    // cleared when open() returns true, or when nativeMessage receives DocReady,
    // DocNoPreviewHandler or DocFailed.
    m_openBusy = true;
    m_kind = kDocument;
    emit sigSetProjectBtn(1);
    ui->stackedWidget->setCurrentWidget(ui->page);
    ui->zoomInBtn->hide();
    ui->zoomOutBtn->hide();
    PlayListView *view = ui->gridBtn->isChecked() ? m_docGrid : m_docList;
    m_playList = view ? view->playList() : nullptr;
    m_curItem = item;
    if (m_playList)
        m_playList->setCurrent(view->itemForMedia(record));
    m_host = PreviewHost::instance();
    m_host->create(ui->playerWidget);
    onPlayCurItem(item);
    emit sigTabChange(4);
    onPlayPageChange(4);
}

void MainPlayerView::onItemDblClicked(PlayListItem *item)
{
    // A double click on the item already playing does nothing, so it does not start again from the
    // beginning.
    if (!m_playList || !item || item == m_playList->current() || m_openBusy)
        return;
    m_openBusy = true;
    m_curItem = item;
    if (m_kind == kPhoto) {
        // A new photo opens at level 0, where it can be enlarged but not reduced further;
        // enlarging is the zoom-out button's action here.
        ui->zoomOutBtn->setEnabled(true);
        ui->zoomInBtn->setEnabled(false);
    }
    m_playList->setCurrent(item);
    // Both positions go back to zero before the open, otherwise openLocalMedia would start the new
    // file where the last one stood.
    m_rendererPos = 0;
    m_localPos = 0;
    onPlayCurItem(item);
    onUpdatePreNextState();
}

void MainPlayerView::onPrevTrack()
{
    if (!m_playList || m_openBusy)
        return;
    stepTo(m_playList->hasPrevious() ? m_playList->previous() : nullptr);
}

void MainPlayerView::onNextTrack()
{
    if (!m_playList || m_openBusy)
        return;
    stepTo(m_playList->hasNext() ? m_playList->next() : nullptr);
}

// One step along the play list: opens `item` when there is one, then keeps
// the current item in sight and the buttons true either way.
void MainPlayerView::stepTo(PlayListItem *item)
{
    if (item) {
        m_openBusy = true;
        m_curItem = item;
        m_playList->setCurrent(item);
        m_rendererPos = 0;
        m_localPos = 0;
        onPlayCurItem(item);
    }
    if (m_curItem)
        ensureCurrentVisible(m_curItem->mediaInfo());
    onUpdatePreNextState();
}

void MainPlayerView::onUpdatePreNextState()
{
    const bool hasPrevious = m_playList && m_playList->hasPrevious();
    const bool hasNext = m_playList && m_playList->hasNext();
    ui->prevBtn->setEnabled(hasPrevious);
    ui->VprevBtn->setEnabled(hasPrevious);
    ui->nextBtn->setEnabled(hasNext);
    ui->VnextBtn->setEnabled(hasNext);
}

int MainPlayerView::readDuration(MediaInfo *record) const
{
    // The length in whole seconds, or 0 when it cannot be read. Whatever is not a video is read as
    // audio, so this suits media records only; record must not be null.
    int seconds = 0;
    const bool ok = record->type() == kVideo ? readVideoDuration(record->path(), seconds)
                                             : readAudioDuration(record->path(), seconds);
    return ok && seconds > 0 ? seconds : 0;
}

void MainPlayerView::onPlayCurItem(PlayListItem *item)
{
    // The projector does not hold this item yet, so a later press on play has to push it rather
    // than resume.
    m_rendererStopped = true;
    for (PlayListView *view : std::as_const(m_views))
        if (view->widget())
            view->widget()->update();
    MediaInfo *record = item ? item->mediaInfo() : nullptr;
    if (!record) {
        m_openBusy = false;
        return;
    }
    m_curPath = record->path();
    // These kinds are not waited for. A document stays busy until its open succeeds or its host
    // reports back.
    if (m_kind == kVideo || m_kind == kMusic || m_kind == kPhoto)
        m_openBusy = false;
    // The local host is not opened in this case, so the same sound does not play twice. Length,
    // title and button are set here because openLocalMedia is skipped.
    if (m_sharing && (m_kind == kVideo || m_kind == kMusic)) {
        // The projector plays it; the page only follows.
        setDuration(readDuration(record));
        m_sliderPressed = false;
        ui->playpauseBtn->setChecked(true);
        ui->fileNameLabel->setText(record->displayName());
        requestPush();
        return;
    }
    if (!m_host)
        return;
    ui->fileNameLabel->setText(record->displayName());
    if (m_kind == kPhoto) {
        ui->zoomOutBtn->show();
        ui->zoomInBtn->show();
        ui->zoomOutBtn->setEnabled(true);
        ui->zoomInBtn->setEnabled(false);
    } else if (m_kind == kDocument) {
        ui->zoomOutBtn->hide();
        ui->zoomInBtn->hide();
    }
    // A refused photo disables the buttons before the message box, because exec() runs its own
    // event loop and they could be clicked meanwhile. After it closes, onPlay, stepTo and
    // onItemDblClicked call onUpdatePreNextState, which gives the step buttons their proper state
    // again.
    const bool opened = m_host->open(record->path());
    if (m_kind == kPhoto && !opened) {
        ui->prevBtn->setEnabled(false);
        ui->nextBtn->setEnabled(false);
        ui->zoomOutBtn->setEnabled(false);
        ui->zoomInBtn->setEnabled(false);
        QMessageBox box(QMessageBox::Information, uiString(3001), uiString(3024), QMessageBox::NoButton,
                        this);
        box.setObjectName(QStringLiteral("photoOpenErrorBox"));
        box.addButton(uiString(2016), QMessageBox::AcceptRole);
        box.exec();
    }
    if (opened && m_openBusy)
        m_openBusy = false;
    if (m_kind == kVideo || m_kind == kMusic)
        openLocalMedia(record);
    // The push waits for the timer, so leafing quickly through photos sends the one the user stops
    // at.
    if (m_kind == kPhoto && m_sharing && opened)
        m_photoPushTimer.start();
}

void MainPlayerView::openLocalMedia(MediaInfo *record)
{
    auto *media = qobject_cast<WMPHost *>(m_host);
    setDuration(readDuration(record));
    // The slider goes to the start only when there is no position to resume; otherwise it would
    // jump to 0 and back.
    if (m_rendererPos <= 0 && m_localPos <= 0) {
        ui->Progress_horizontalSlider->setValue(0);
        ui->currentPosition_label->setText(formatDuration(0, ""));
    }
    m_sliderPressed = false;
    ui->playpauseBtn->setChecked(true);
    ui->playpauseBtn->setEnabled(true);
    ui->Progress_horizontalSlider->setEnabled(true);

    AppModule *hub = AppModule::instance();
    // Read both settings first: setting the slider below runs the volume
    // handler, which writes the mute setting.
    const int volume = hub ? hub->volumeValue() : 0;
    const int mute = hub ? hub->volumeMute() : 0;
    if (media)
        media->setVolume(volume);
    ui->volume_orizontalSlider->setValue(volume);
    // Mute is applied after the volume, since moving the slider runs onVolumeChanged, which
    // unmutes the host, clears the setting and unchecks the button. The setting is written again
    // only if that happened.
    if (mute == 1) {
        if (media)
            media->setMute(1);
        ui->volumeMuteBtn->setChecked(true);
        if (hub && hub->volumeMute() != 1)
            hub->setVolumeMute(1);
    } else {
        if (media)
            media->setMute(0);
        ui->volumeMuteBtn->setChecked(false);
    }

    // Playback that had reached the end starts over: with a length of 180 and a position of 180
    // there would be nothing left to play.
    if (m_duration == m_rendererPos)
        m_rendererPos = 0;
    // The position reached on the projector comes before the local one, so playback continues
    // where it was last seen there.
    if (media) {
        if (m_rendererPos != 0)
            media->setCurrentPosition(double(m_rendererPos));
        else if (m_localPos != 0)
            media->setCurrentPosition(double(m_localPos));
    }
    restartPositionTimer();
}

void MainPlayerView::onPlayPageChange(int page)
{
    m_playPage = page;
    const int kind = kindForPage(page);
    if (kind) {
        const bool grid = ui->gridBtn->isChecked();
        // Pages count from 1 and the lists follow the four grids: music, page 3, is stack index 2
        // as a grid and 2 + 4 = 6 as a list.
        const int index = (page - 1) + (grid ? 0 : 4);
        m_playListStack->setCurrentIndex(index);
        PlayListView *view = shownView(kind);
        // Previous and next work on the list of the view that is shown, so it is exchanged
        // together with the view.
        m_playList = view ? view->playList() : nullptr;
    }
    // Each view has its own play list. The one just chosen is told the current record, or the next
    // step would start from wherever that list last stood.
    MediaInfo *record = m_curItem ? m_curItem->mediaInfo() : nullptr;
    if (record) {
        PlayListView *view = shownView(kindForPage(m_playPage));
        if (m_playList && view)
            m_playList->setCurrent(view->itemForMedia(record));
        scrollToMedia(record);
    }
}

void MainPlayerView::onGridBtnClicked()
{
    // The outside is told first, 0 for grid and 1 for list; the page then swaps its own view while
    // staying on the same kind.
    emit sigViewStyleChange(0);
    onPlayPageChange(m_playPage);
}

void MainPlayerView::onListBtnClicked()
{
    emit sigViewStyleChange(1);
    onPlayPageChange(m_playPage);
}

void MainPlayerView::onOutViewStyleChange(int style)
{
    // setChecked does not emit clicked, so neither click handler runs: no signal goes back to the
    // sender, and the stack itself changes at the next onPlayPageChange.
    if (style == 0)
        ui->gridBtn->setChecked(true);
    else if (style == 1)
        ui->listBtn->setChecked(true);
}

// Common way out of the page. The host is released but not destroyed, so the next item of that
// kind finds it again; sigBackTo is sent only on the way to the library, while the other way drops
// the thumbnail label instead.
void MainPlayerView::leavePage(bool toLibrary)
{
    if (!toLibrary && m_thumbLabel) {
        delete m_thumbLabel;
        m_thumbLabel = nullptr;
    }
    if (m_host)
        m_host->release();
    if (m_sharing) {
        onStopShare();
        m_sharing = false;
    }
    stopTimer(m_posTimerId);
    m_host = nullptr;
    emit sigSetDrawBtnState(0);
    emit sigSetProjectBtn(0);
    emit sigShareStateChange(0);
    if (toLibrary)
        emit sigBackTo();
    emit sigVideoState(0);
    // Cleared so that the next media item opened from the library starts at its beginning.
    m_rendererPos = 0;
    m_localPos = 0;
    m_kind = 0;
}

void MainPlayerView::onBackTo()
{
    leavePage(true);
}
void MainPlayerView::onBackToOther()
{
    leavePage(false);
}

// ---- controls --------------------------------------------------------------

void MainPlayerView::stopTimer(int &id)
{
    // An id of 0 means not running. It is reset at once because Qt can hand the same number to
    // another timer, which a second killTimer would then stop.
    if (id) {
        killTimer(id);
        id = 0;
    }
}

void MainPlayerView::restartPositionTimer()
{
    // Stopping the old timer first keeps two position timers from running side by side.
    stopTimer(m_posTimerId);
    m_posTimerId = startTimer(kPositionIntervalMs);
}

void MainPlayerView::setDuration(int seconds)
{
    m_duration = seconds;
    // The slider counts in seconds, so its value can be used directly as a position. A length of 0
    // leaves it no room to move.
    ui->Progress_horizontalSlider->setRange(0, seconds);
    ui->duration_Label->setText(formatDuration(uint32_t(std::max(seconds, 0)), ""));
}

int MainPlayerView::volumeLevel(int volume)
{
    // Level 0 is silence alone; the rest splits at 33 and 66, so 32 gives 1, 33 and 65 give 2, and
    // 66 gives 3.
    if (volume == 0)
        return 0;
    if (volume < 33)
        return 1;
    if (volume < 66)
        return 2;
    return 3;
}

void MainPlayerView::updateVolumeIcon(int volume)
{
    // The style sheet selects the picture by this property, so the number has to be one of the
    // levels listed in pageStyleSheet.
    restyleWidget(ui->volumeMuteBtn, "value", QString::number(volumeLevel(volume)));
}

void MainPlayerView::timerEvent(QTimerEvent *event)
{
    const int id = event->timerId();
    if (id == 0)
        return;
    if (id == m_posTimerId) {
        // While sharing, the local player is not the one playing, so the position is asked of the
        // projector and nothing is read locally.
        if (m_sharing && (m_kind == kVideo || m_kind == kMusic)) {
            if (m_player)
                m_player->queryPosition();
            return;
        }
        auto *media = qobject_cast<WMPHost *>(m_host);
        MediaInfo *record = m_curItem ? m_curItem->mediaInfo() : nullptr;
        // The timer stops itself once the content is no longer video or music, so a switch to a
        // photo or document need not stop it.
        if (!m_host || !media || (record && record->type() != kVideo && record->type() != kMusic)) {
            stopTimer(m_posTimerId);
            return;
        }
        double seconds = 0.0;
        if (media->currentPosition(&seconds) >= 0) {
            m_localPos = int(seconds);
            // While the user holds the handle it is left alone, or it would be pulled away every
            // half second; the time label goes on following playback.
            if (!m_sliderPressed)
                ui->Progress_horizontalSlider->setValue(m_localPos);
            ui->currentPosition_label->setText(formatDuration(uint32_t(std::max(m_localPos, 0)), ""));
        }
    } else if (id == m_pushTickTimerId) {
        // Only documents are pushed on this tick, as their page can change without a call to this
        // class. Photos go out through m_photoPushTimer when they are opened or zoomed.
        if (m_kind == kDocument)
            requestPush();
    } else if (id == m_remoteToggleTimerId) {
        // startTimer repeats, so the timer is stopped before it acts to make this a single delayed
        // command. Sharing is tested again because it may have ended during the wait.
        stopTimer(m_remoteToggleTimerId);
        if (m_sharing && m_player) {
            if (m_remoteToggleAction == 0) {
                m_pauseAsked = true;
                m_player->pause();
                ui->Progress_horizontalSlider->setEnabled(false);
            } else if (m_remoteToggleAction == 1) {
                m_pauseAsked = false;
                // A stopped projector holds nothing to play: push again.
                if (m_rendererStopped) {
                    requestPush();
                } else {
                    m_player->play();
                    restartPositionTimer();
                }
            }
        }
    }
}

void MainPlayerView::onPlayPause()
{
    // clicked arrives after the button has toggled, so this is the state the user wants, not the
    // one before.
    const bool play = ui->playpauseBtn->isChecked();
    if (m_sharing && (m_kind == kVideo || m_kind == kMusic)) {
        if (m_rendererState == 4)
            return;
        // Only the last wish within the delay is kept: play followed by pause inside half a second
        // sends just the pause.
        m_remoteToggleAction = play ? 1 : 0;
        stopTimer(m_remoteToggleTimerId);
        m_remoteToggleTimerId = startTimer(kRemoteToggleDelayMs);
        return;
    }
    if (auto *media = qobject_cast<WMPHost *>(m_host)) {
        if (play)
            media->play();
        else
            media->pause();
    }
}

void MainPlayerView::onPlayStateChange(long state)
{
    // Media ended and paused leave the button showing play.
    if (state == 8 || state == 2)
        ui->playpauseBtn->setChecked(false);
}

void MainPlayerView::onWMPPlayErr(qintptr)
{
    // Errors that follow each other within the timer's 200 ms lead to one message box, and it
    // opens outside the player's own callback.
    m_playErrTimer.start();
}

void MainPlayerView::onShowPlayErrMsg()
{
    // The error belongs to the item shown: once the page was left (no kind)
    // there is nothing to tell, and no box goes over the next page.
    int text = 0;
    if (m_kind == kMusic)
        text = 8002;
    else if (m_kind == kVideo)
        text = 8001;
    else if (m_kind == kPhoto || m_kind == kDocument)
        text = 3008;
    if (!text)
        return;
    ProjectingErrors::showBox(this, text, "playErrorBox");
}

bool MainPlayerView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != ui->Progress_horizontalSlider)
        return QWidget::eventFilter(watched, event);
    QSlider *slider = ui->Progress_horizontalSlider;
    if (event->type() == QEvent::MouseButtonPress) {
        m_sliderPressed = true;
        // A filter sees the press before the slider does, so this is the value before the user
        // moved anything. A release at the same value is a plain click and causes no seek.
        m_sliderPressValue = slider->value();
    } else if (event->type() == QEvent::MouseButtonRelease) {
        m_sliderPressed = false;
        const int v = slider->value();
        if (v != m_sliderPressValue) {
            if (!m_sharing) {
                if (auto *media = qobject_cast<WMPHost *>(m_host)) {
                    // The label changes only when the player accepted the position, that is when
                    // the result is not negative.
                    if (media->setCurrentPosition(double(v)) >= 0)
                        ui->currentPosition_label->setText(formatDuration(uint32_t(std::max(v, 0)), ""));
                }
            } else if (m_kind == kMusic && m_player) {
                // Position queries pause during a seek on the projector, since an old answer would
                // move the slider back; onSeekFinish starts them again. Of the shared media only
                // music is sought from here.
                stopTimer(m_posTimerId);
                m_player->seek(v);
                ui->currentPosition_label->setText(formatDuration(uint32_t(std::max(v, 0)), ""));
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MainPlayerView::onSeekFinish()
{
    ui->Progress_horizontalSlider->setPressEnabled(true);
    // Resumes the queries that the seek stopped, unless sharing has ended since.
    if (m_sharing && (m_kind == kVideo || m_kind == kMusic))
        restartPositionTimer();
}

void MainPlayerView::onVolumeMute()
{
    const bool muted = ui->volumeMuteBtn->isChecked();
    // While sharing, the button controls the projector and the saved local setting stays as it
    // was; otherwise both the setting and the local player follow it.
    if (m_sharing) {
        if (m_player)
            m_player->setMute(muted, false);
        return;
    }
    if (!m_host)
        return;
    if (AppModule *hub = AppModule::instance())
        hub->setVolumeMute(muted ? 1 : 0);
    if (auto *media = qobject_cast<WMPHost *>(m_host))
        media->setMute(muted ? 1 : 0);
}

void MainPlayerView::onVolumeChanged(int volume)
{
    // Runs for any change of the slider's value, also one made by code, unless its signals are
    // blocked. While sharing, the volume goes to the projector and is not saved.
    if (m_sharing) {
        if (m_player)
            m_player->setVolume(volume, false);
    } else {
        AppModule *hub = AppModule::instance();
        if (hub)
            hub->setVolumeValue(volume);
        if (auto *media = qobject_cast<WMPHost *>(m_host)) {
            media->setVolume(volume);
            // The button shows unmuted from here on, so the sound and the
            // setting follow it.
            media->setMute(0);
        }
        if (hub)
            hub->setVolumeMute(0);
    }
    updateVolumeIcon(volume);
    // Changing the volume counts as unmuting, whichever device is playing.
    ui->volumeMuteBtn->setChecked(false);
}

void MainPlayerView::onVolumeChangedFromDmr(int volume)
{
    // A report from the projector is ignored while the user drags the handle, which would
    // otherwise jump under the mouse.
    if (!m_sharing || ui->volume_orizontalSlider->isSliderDown())
        return;
    // Signals are blocked so that the projector's own value does not run onVolumeChanged and go
    // back to it as a new command.
    const QSignalBlocker block(ui->volume_orizontalSlider);
    ui->volume_orizontalSlider->setValue(volume);
}

void MainPlayerView::onMuteChangedFromDMR(bool mute)
{
    if (!m_sharing)
        return;
    // Blocked for the same reason: setting the slider below would send a volume command and
    // uncheck the mute button.
    const QSignalBlocker block(ui->volume_orizontalSlider);
    if (!mute) {
        ui->volumeMuteBtn->setChecked(false);
        AppModule *hub = AppModule::instance();
        if (hub && hub->dmcAgent())
            ui->volume_orizontalSlider->setValue(hub->dmcAgent()->volumeState()->volume.load());
    } else {
        ui->volumeMuteBtn->setChecked(true);
    }
}

void MainPlayerView::onRemote() {}

void MainPlayerView::onImageZoomIn()
{
    auto *photo = qobject_cast<ImageViewerHost *>(m_host);
    if (!photo)
        return;
    // This steps the photo down; at level 0 it is fitted again and the button has nothing left to
    // do.
    photo->onZoomIn();
    if (photo->zoomLevel() == 0)
        ui->zoomInBtn->setEnabled(false);
    ui->zoomOutBtn->setEnabled(true);
    // Each click starts the wait again, so a run of zoom steps ends in one push.
    if (m_sharing)
        m_photoPushTimer.start();
}

void MainPlayerView::onImageZoomOut()
{
    auto *photo = qobject_cast<ImageViewerHost *>(m_host);
    if (!photo)
        return;
    photo->onZoomOut();
    // The limit of ten steps, twice the fitted size, is kept here by disabling the button; the
    // host itself does not check it.
    if (photo->zoomLevel() >= 10)
        ui->zoomOutBtn->setEnabled(false);
    ui->zoomInBtn->setEnabled(true);
    if (m_sharing)
        m_photoPushTimer.start();
}

// The annotation window over the shown photo or document page. Video and
// music have no content widget to draw over. While it runs it pushes its
// own pictures, so the page's pushes pause and restart after it.
void MainPlayerView::onDrawing()
{
    if (!isVisible() || !m_host)
        return;
    QWidget *content = m_host->contentWidget();
    if (!content)
        return;
    if (m_sharing) {
        m_photoPushTimer.stop();
        stopTimer(m_pushTickTimerId);
    }
    // Drawing receives a pointer to this rectangle, so it is declared outside the block and
    // outlives the window.
    const QRect area = m_host->visibleRect();
    m_drawingOpen = true;
    {
        Drawing drawing(content, &area, m_sharing, nullptr, Qt::WindowFlags());
        // exec() does not return until the window closes, so an unexpected close of the page has
        // to reach it through this connection.
        const QMetaObject::Connection closing = connect(this, &MainPlayerView::sigCloseUnexpected, &drawing,
                                                        &Drawing::onCloseUnexpected, Qt::AutoConnection);
        drawing.exec();
        disconnect(closing);
    }
    ui->playerWidget->hide();
    ui->playerWidget->show();
    m_drawingOpen = false;
    // Tested again rather than remembered, because events run during exec() and sharing can have
    // ended meanwhile.
    if (m_sharing) {
        // The projector shows the drawing now: the page's next capture goes
        // out even when the page itself did not change.
        m_lastPushedMd5.clear();
        if (!m_pushTickTimerId)
            m_pushTickTimerId = startTimer(kPushTickIntervalMs);
        if (m_kind == kPhoto)
            m_photoPushTimer.start();
    }
}

void MainPlayerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_host) {
        // fitToHost brings a photo back to level 0, so the buttons are set to match: enlarging is
        // possible, reducing is not.
        ui->zoomOutBtn->setEnabled(true);
        ui->zoomInBtn->setEnabled(false);
        m_host->fitToHost();
    }
    if (m_thumbLabel) {
        const QRect g = ui->playerWidget->geometry();
        // The label keeps its size and is centred: in an area of 1000 x 700 it goes to x = 251, y
        // = 131.
        m_thumbLabel->setGeometry((g.width() - 498) / 2, (g.height() - 438) / 2, 498, 438);
    }
    // A new height can leave the current item outside the visible part of its list.
    if (m_curItem && m_curItem->mediaInfo())
        ensureCurrentVisible(m_curItem->mediaInfo());
}

void MainPlayerView::nativeMessage(const nativemsg::NativeMessage *message, qintptr *result)
{
    if (message) {
        switch (message->message) {
        case DocReady:
            // DocReady and the two failure messages end the busy state, so the user can step on
            // even from a document that cannot be shown. DocLoading and DocShown touch only the
            // loading flag, and DocShown also starts the click timer.
            m_openBusy = false;
            m_docLoading = false;
            m_docClickTimer.start();
            break;
        case DocLoading:
            m_docLoading = true;
            break;
        case DocShown:
            m_docLoading = false;
            m_docClickTimer.start();
            break;
        case DocNoPreviewHandler:
        case DocFailed:
            m_openBusy = false;
            break;
        default:
            break;
        }
    }
    // Handed on in any case, also after a document message was handled above or when message is
    // null, so a host has to cope with both.
    if (m_host)
        m_host->nativeMessage(message, result);
}
