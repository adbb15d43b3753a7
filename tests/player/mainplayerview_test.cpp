#include "appmodule.h"
#include "capturewriter.h"
#include "imageviewerhost.h"
#include "mainplayerview.h"
#include "mainwindowview.h"
#include "previewhost.h"
#include "qadvanceditem.h"
#include "qadvancedview.h"
#include "ui_mainwindowview.h"
#include "ui_mainplayerview.h"
#include "utilities.h"
#include "wmphost.h"

#include "debugcategoryon.h"
#include "netns.h"
#include "openwatch.h"
#include "playertestenv.h"
#include "streamedimages.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The hub starts the stack: its traffic stays in a network of its own.
const bool kPrivateNetwork = velto::test::EnterPrivateNetwork();

using playertest::record;
using playertest::view;

using playertest::BoxCloser;

// Collects the debug log while it lives, and hands every line on.
class LogLines
{
public:
    LogLines()
    {
        s_lines = &lines;
        s_previous = qInstallMessageHandler(&LogLines::take);
    }
    ~LogLines()
    {
        qInstallMessageHandler(s_previous);
        s_lines = nullptr;
    }
    LogLines(const LogLines &) = delete;
    LogLines &operator=(const LogLines &) = delete;
    QStringList lines;

private:
    velto::test::DebugCategoryOn category;
    static void take(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (s_lines)
            s_lines->append(text);
        if (s_previous)
            s_previous(type, context, text);
    }
    static inline QStringList *s_lines = nullptr;
    static inline QtMessageHandler s_previous = nullptr;
};

class MainPlayerViewTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { playertest::setUp(); }

    void SetUp() override
    {
        ASSERT_TRUE(kPrivateNetwork);
        ASSERT_TRUE(dir.isValid());
        module = std::make_unique<AppModule>();
        ASSERT_TRUE(module->init());
    }
    void TearDown() override
    {
        page.reset();
        module.reset();
        UiLanguage = 0;
        ScreenDpi = 96;
    }

    void makePage()
    {
        page = std::make_unique<MainPlayerView>();
        page->resize(1035, 558);
        page->show();
        QCoreApplication::processEvents();
        ui = page->form();
    }

    // n photos of the library, added as the data manager reports them.
    void addPhotos(int n)
    {
        for (int i = 0; i < n; ++i) {
            const QString path = dir.filePath(QStringLiteral("photo%1.png").arg(i));
            playertest::writePhoto(path, {320, 240}, QColor(30 * i % 255, 90, 160));
            photos.push_back(record(4, path));
            page->onMediaAdded(photos.back().get());
        }
    }

    QTemporaryDir dir;
    std::unique_ptr<AppModule> module;
    std::unique_ptr<MainPlayerView> page;
    Ui::MainPlayerView *ui = nullptr;
    std::vector<std::unique_ptr<LocalMediaInfo>> photos;
};

TEST_F(MainPlayerViewTest, FontsFollowTheScreenDpi)
{
    struct Row {
        int dpi;
        int name, time, import;
    };
    for (const Row &row : {Row{96, 16, 14, 11}, Row{72, 16, 14, 11}, Row{144, 10, 9, 7}}) {
        ScreenDpi = row.dpi;
        makePage();
        EXPECT_EQ(ui->fileNameLabel->font().pointSize(), row.name) << row.dpi;
        EXPECT_EQ(ui->currentPosition_label->font().pointSize(), row.time) << row.dpi;
        EXPECT_EQ(ui->duration_Label->font().pointSize(), row.time) << row.dpi;
        EXPECT_EQ(ui->importBtn->font().pointSize(), row.import) << row.dpi;
        page.reset();
    }
}

TEST_F(MainPlayerViewTest, ImportButtonPerLanguage)
{
    for (int language : {0, 1, 2}) {
        UiLanguage = language;
        makePage();
        EXPECT_EQ(ui->importBtn->size(), language == 2 ? QSize(86, 25) : QSize(76, 25)) << language;
        EXPECT_EQ(ui->importBtn->text(), uiString(3007));
        EXPECT_FALSE(ui->importBtn->text().isEmpty());
        QSignalSpy import(page.get(), &MainPlayerView::sigImportFiles);
        ui->importBtn->click();
        EXPECT_EQ(import.count(), 1);
        page.reset();
    }
}

TEST_F(MainPlayerViewTest, FormAndPlayListsAtConstruction)
{
    makePage();
    EXPECT_EQ(page->objectName(), QStringLiteral("MainPlayerView"));
    EXPECT_EQ(page->windowTitle(), QStringLiteral("Form"));
    EXPECT_EQ(ui->stackedWidget->currentIndex(), 1);
    EXPECT_TRUE(ui->gridBtn->isChecked());
    EXPECT_EQ(ui->listBtn->toolTip(), uiString(5017));
    EXPECT_EQ(ui->gridBtn->toolTip(), uiString(5018));
    EXPECT_EQ(ui->volume_orizontalSlider->maximum(), 99);
    ASSERT_EQ(page->playListStack()->count(), 8);
    // Grids first, then lists, each in photo, video, music, document order.
    const int kinds[] = {4, 3, 2, 5};
    for (int i = 0; i < 8; ++i) {
        auto *v = qobject_cast<FakePlayListView *>(page->playListStack()->widget(i));
        ASSERT_NE(v, nullptr) << i;
        EXPECT_EQ(v->kind, kinds[i % 4]) << i;
        EXPECT_EQ(v->grid, i < 4) << i;
        EXPECT_EQ(v->margins, i < 4 ? QMargins(30, 1, 1, 1) : QMargins(1, 1, 1, 1)) << i;
    }
    EXPECT_EQ(ui->verticalLayout_2->contentsMargins(), QMargins(0, 2, 0, 0));
    EXPECT_EQ(page->kind(), 0);
    EXPECT_EQ(page->host(), nullptr);
    EXPECT_EQ(page->playPage(), 0);
    for (QAbstractButton *b : ui->page->findChildren<QAbstractButton *>())
        EXPECT_FALSE(b->accessibleName().isEmpty()) << b->objectName().toStdString();
    for (QAbstractButton *b : ui->videoBarFrame->findChildren<QAbstractButton *>())
        EXPECT_FALSE(b->accessibleName().isEmpty()) << b->objectName().toStdString();
}

TEST_F(MainPlayerViewTest, CaptureFolderIsEmptiedAtConstruction)
{
    const QString temp = tempFolderPath();
    ASSERT_FALSE(temp.isEmpty());
    const QString folder = temp + QStringLiteral("velto_temp_document/");
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("sub/deeper")));
    for (const char *name : {"a.png", "sub/b.png", "sub/deeper/c.png"}) {
        QFile f(folder + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    // A link planted in the folder goes; the file it points at stays.
    const QString outside = dir.filePath(QStringLiteral("outside.txt"));
    {
        QFile f(outside);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    ASSERT_TRUE(QFile::link(outside, folder + QStringLiteral("sub/link.png")));

    makePage();
    QStringList left;
    EXPECT_TRUE(listFilesRecursive(folder, left));
    EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(QFileInfo(folder + QStringLiteral("sub/link.png")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

TEST_F(MainPlayerViewTest, DestructionEmptiesTheDrawFolderAndDeletesOnlyMadeHosts)
{
    const QString draw = tempFolderPath() + QStringLiteral("velto_temp_draw/");
    auto plant = [&] {
        ASSERT_TRUE(QDir().mkpath(draw + QStringLiteral("sub")));
        for (const char *name : {"d1.png", "sub/d2.png"}) {
            QFile f(draw + QLatin1String(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
    };
    auto noHost = [] {
        return !ImageViewerHost::existingInstance() && !WMPHost::existingInstance() &&
               !PreviewHost::existingInstance();
    };
    // Without any item: destruction makes no host (a host made and deleted
    // again on the way out would only show in the log) and leaves none.
    plant();
    makePage();
    ASSERT_TRUE(noHost());
    {
        LogLines log;
        page.reset();
        EXPECT_TRUE(log.lines.filter(QStringLiteral("create new")).isEmpty())
            << log.lines.filter(QStringLiteral("create new")).join(QLatin1Char(' ')).toStdString();
    }
    EXPECT_TRUE(noHost());
    QStringList left;
    listFilesRecursive(draw, left);
    EXPECT_TRUE(left.isEmpty());
    EXPECT_TRUE(QFileInfo(draw).isDir());

    // With a photo shown: its host goes with the page.
    plant();
    makePage();
    addPhotos(1);
    LibraryItem item(photos[0].get());
    page->onPlay(&item);
    EXPECT_NE(ImageViewerHost::existingInstance(), nullptr);
    {
        LogLines log;
        page.reset();
        EXPECT_TRUE(log.lines.filter(QStringLiteral("create new")).isEmpty());
    }
    EXPECT_TRUE(noHost());
    left.clear();
    listFilesRecursive(draw, left);
    EXPECT_TRUE(left.isEmpty());
}

TEST_F(MainPlayerViewTest, HostGettersMakeOneHostEach)
{
    ImageViewerHost *photo = ImageViewerHost::instance();
    EXPECT_EQ(ImageViewerHost::instance(), photo);
    WMPHost *media = WMPHost::instance();
    EXPECT_EQ(WMPHost::instance(), media);
    EXPECT_NE(static_cast<QObject *>(photo), static_cast<QObject *>(media));
    ImageViewerHost::destroyInstance();
    WMPHost::destroyInstance();
    EXPECT_EQ(ImageViewerHost::existingInstance(), nullptr);
    EXPECT_EQ(WMPHost::existingInstance(), nullptr);
}

TEST_F(MainPlayerViewTest, OnPlayShowsAPhotoFromTheLibraryPage)
{
    makePage();
    addPhotos(3);
    QSignalSpy tab(page.get(), &MainPlayerView::sigTabChange);
    QSignalSpy project(page.get(), &MainPlayerView::sigSetProjectBtn);
    // The library page's item is not one of the page's own.
    LibraryItem item(photos[1].get());
    page->onPlay(&item);
    EXPECT_EQ(page->kind(), 4);
    EXPECT_EQ(page->playPage(), 1);
    EXPECT_EQ(tab.takeFirst().at(0).toInt(), 1);
    EXPECT_EQ(project.takeFirst().at(0).toInt(), 1);
    EXPECT_EQ(ui->stackedWidget->currentWidget(), ui->page);
    EXPECT_EQ(page->playListStack()->currentIndex(), 0);
    FakePlayListView *grid = view(4, true);
    EXPECT_EQ(page->playList(), static_cast<PlayList *>(grid));
    EXPECT_EQ(grid->current(), grid->at(1));
    EXPECT_EQ(page->currentItem(), &item);
    auto *host = qobject_cast<ImageViewerHost *>(page->host());
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->imageSize(), QSize(320, 240));
    EXPECT_EQ(ui->fileNameLabel->text(), QStringLiteral("photo1"));
    EXPECT_TRUE(ui->prevBtn->isEnabled());
    EXPECT_TRUE(ui->nextBtn->isEnabled());
    EXPECT_TRUE(ui->zoomOutBtn->isEnabled());
    EXPECT_FALSE(ui->zoomInBtn->isEnabled());
    EXPECT_FALSE(page->openBusy());

    // Zoom buttons: out to level 10 disables zoom out, back to 0 disables zoom in.
    for (int i = 0; i < 10; ++i)
        ui->zoomOutBtn->click();
    EXPECT_EQ(host->zoomLevel(), 10);
    EXPECT_FALSE(ui->zoomOutBtn->isEnabled());
    EXPECT_TRUE(ui->zoomInBtn->isEnabled());
    ui->zoomInBtn->click();
    EXPECT_TRUE(ui->zoomOutBtn->isEnabled());
    for (int i = 0; i < 9; ++i)
        ui->zoomInBtn->click();
    EXPECT_EQ(host->zoomLevel(), 0);
    EXPECT_FALSE(ui->zoomInBtn->isEnabled());
    // A resize brings the photo back to level 0.
    ui->zoomOutBtn->click();
    ui->zoomOutBtn->click();
    page->resize(1100, 600);
    QCoreApplication::processEvents();
    EXPECT_EQ(host->zoomLevel(), 0);
    EXPECT_TRUE(ui->zoomOutBtn->isEnabled());
    EXPECT_FALSE(ui->zoomInBtn->isEnabled());

    // Records of other kinds and null items are ignored.
    LibraryItem none(nullptr);
    page->onPlay(&none);
    page->onPlay(nullptr);
    EXPECT_EQ(page->kind(), 4);
}

// Entities stand in for "/", so a file may be named for markup that loads a
// picture of the user's, then /dev/zero; the page shows the name's characters.
TEST_F(MainPlayerViewTest, AFileNameOfMarkupShowsAsItsCharacters)
{
    const QString picture = playertest::writePhoto(dir.filePath(QStringLiteral("p.png")), {8, 8}, Qt::red);
    const QString markup = QStringLiteral("<img src=\"%1\"><img src=\"&#47;dev&#47;zero\"> & <b>b")
                               .arg(QString(picture).replace(QLatin1Char('/'), QStringLiteral("&#47;")));
    auto named = record(4, dir.filePath(markup + QStringLiteral(".png")));
    playertest::writePhoto(named->m_path, {320, 240}, Qt::blue);
    ASSERT_TRUE(QFileInfo(named->m_path).isFile());
    velto::test::OpenTripwire tripwire(
        QFile::encodeName(picture).toStdString(),
        "A picture named in a file name was opened: the name was read as markup.");
    ASSERT_TRUE(tripwire.armed);
    makePage();
    addPhotos(1);
    page->onMediaAdded(named.get());
    LibraryItem item(named.get());
    page->onPlay(&item);
    ASSERT_NE(qobject_cast<ImageViewerHost *>(page->host()), nullptr);
    EXPECT_EQ(ui->fileNameLabel->text(), markup);
    EXPECT_EQ(ui->fileNameLabel->textFormat(), Qt::PlainText);
    // Painted: a label that took the name for markup loads what it names now.
    (void)page->grab();
    QCoreApplication::processEvents();
    EXPECT_EQ(ui->fileNameLabel->text(), markup);
}

TEST_F(MainPlayerViewTest, PreviousAndNextStopAtTheEnds)
{
    makePage();
    addPhotos(3);
    LibraryItem item(photos[0].get());
    page->onPlay(&item);
    FakePlayListView *grid = view(4, true);
    EXPECT_FALSE(ui->prevBtn->isEnabled());
    EXPECT_FALSE(ui->VprevBtn->isEnabled());
    EXPECT_TRUE(ui->nextBtn->isEnabled());

    // A previous request at the first item opens nothing and leaves the rest working.
    page->onPrevTrack();
    EXPECT_EQ(grid->current(), grid->at(0));
    EXPECT_FALSE(page->openBusy());

    ui->nextBtn->click();
    EXPECT_EQ(grid->current(), grid->at(1));
    EXPECT_EQ(page->currentItem(), grid->at(1));
    EXPECT_EQ(ui->fileNameLabel->text(), QStringLiteral("photo1"));
    ui->nextBtn->click();
    EXPECT_EQ(grid->current(), grid->at(2));
    EXPECT_FALSE(ui->nextBtn->isEnabled());
    EXPECT_FALSE(ui->VnextBtn->isEnabled());
    EXPECT_TRUE(ui->prevBtn->isEnabled());
    page->onNextTrack();
    EXPECT_EQ(grid->current(), grid->at(2)) << "no wrap-around";
    ui->prevBtn->click();
    EXPECT_EQ(ui->fileNameLabel->text(), QStringLiteral("photo1"));
    grid->doubleClick(0);
    EXPECT_EQ(grid->current(), grid->at(0));
    EXPECT_EQ(ui->fileNameLabel->text(), QStringLiteral("photo0"));
}

TEST_F(MainPlayerViewTest, OneItemDisablesBothDirections)
{
    makePage();
    addPhotos(1);
    LibraryItem item(photos[0].get());
    page->onPlay(&item);
    for (QPushButton *b : {ui->prevBtn, ui->nextBtn, ui->VprevBtn, ui->VnextBtn})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
}

TEST_F(MainPlayerViewTest, DoubleClickGuards)
{
    makePage();
    addPhotos(3);
    FakePlayListView *grid = view(4, true);
    // Before any item the page has no play list: nothing opens.
    grid->doubleClick(1);
    EXPECT_EQ(page->host(), nullptr);

    LibraryItem item(photos[0].get());
    page->onPlay(&item);
    auto *host = qobject_cast<ImageViewerHost *>(page->host());
    ASSERT_NE(host, nullptr);
    host->onZoomOut();
    // The highlighted item again: nothing happens, the zoom stays.
    grid->doubleClick(0);
    EXPECT_EQ(host->zoomLevel(), 1);
    EXPECT_EQ(page->currentItem(), &item);
    // Another item opens it at level 0.
    grid->doubleClick(2);
    EXPECT_EQ(grid->current(), grid->at(2));
    EXPECT_EQ(host->zoomLevel(), 0);
    EXPECT_EQ(ui->fileNameLabel->text(), QStringLiteral("photo2"));
    EXPECT_FALSE(page->openBusy());
}

TEST_F(MainPlayerViewTest, GridScrollTargets)
{
    struct Row {
        int index, count, height, target;
    };
    const Row rows[] = {
        {9, 10, 400, 1210}, // target 1458 beyond the limit 10 x 152 + 90 - 400
        {2, 10, 400, 324},
        {0, 10, 400, 0},
        {2, 2, 400, 0}, // everything fits: no scrolling
    };
    for (const Row &r : rows)
        EXPECT_EQ(MainPlayerView::gridScrollTarget(r.index, r.count, r.height), r.target)
            << r.index << " " << r.count << " " << r.height;
}

TEST_F(MainPlayerViewTest, GridAndListKeepTheHighlightAndScroll)
{
    makePage();
    addPhotos(12);
    LibraryItem item(photos[9].get());
    page->onPlay(&item);
    FakePlayListView *grid = view(4, true);
    FakePlayListView *list = view(4, false);
    EXPECT_EQ(grid->scrollBar()->value(), MainPlayerView::gridScrollTarget(9, 12, grid->height()));

    QSignalSpy style(page.get(), &MainPlayerView::sigViewStyleChange);
    ui->listBtn->click();
    EXPECT_EQ(style.takeFirst().at(0).toInt(), 1);
    EXPECT_EQ(page->playListStack()->currentIndex(), 4);
    EXPECT_EQ(page->playList(), static_cast<PlayList *>(list));
    EXPECT_EQ(list->current(), list->at(9));
    // A list scrolls to where it placed the row itself.
    EXPECT_EQ(list->scrollBar()->value(), list->rowOffset(9));
    // Next now moves in the list.
    ui->nextBtn->click();
    EXPECT_EQ(list->current(), list->at(10));

    ui->gridBtn->click();
    EXPECT_EQ(style.takeFirst().at(0).toInt(), 0);
    EXPECT_EQ(page->playListStack()->currentIndex(), 0);
    EXPECT_EQ(grid->current(), grid->at(10));

    // The library page's style only checks the button; the next page change shows it.
    page->onOutViewStyleChange(1);
    EXPECT_TRUE(ui->listBtn->isChecked());
    EXPECT_EQ(page->playListStack()->currentIndex(), 0);
    EXPECT_EQ(style.count(), 0);
    page->onPlayPageChange(1);
    EXPECT_EQ(page->playListStack()->currentIndex(), 4);
}

TEST_F(MainPlayerViewTest, AListKeepsTheCurrentRowInSightAllAlongALongList)
{
    // The library's own list view: its rows are stacked without a gap.
    playertest::LibraryViews libraryViews;
    makePage();
    const QString path =
        playertest::writePhoto(dir.filePath(QStringLiteral("row.png")), {32, 24}, Qt::darkCyan);
    for (int i = 0; i < 250; ++i) {
        photos.push_back(record(4, path));
        page->onMediaAdded(photos.back().get());
    }
    QTest::mouseClick(ui->listBtn, Qt::LeftButton);
    ASSERT_TRUE(ui->listBtn->isChecked());
    std::vector<std::unique_ptr<LibraryItem>> items;
    for (int row : {0, 9, 10, 50, 51, 52, 120, 200, 240, 248, 249}) {
        items.push_back(std::make_unique<LibraryItem>(photos[size_t(row)].get()));
        page->onPlay(items.back().get());
        QCoreApplication::processEvents();
        auto *list = qobject_cast<QAdvancedView *>(page->playListStack()->currentWidget());
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->count(), 250);
        const QAdvancedItem *item = list->item(row);
        EXPECT_TRUE(item->isInView()) << row;
        // Whole, inside the visible area.
        EXPECT_GE(item->rect().top(), 0) << row;
        EXPECT_LE(item->rect().bottom(), list->height() - 1) << row;
    }
}

TEST_F(MainPlayerViewTest, WithoutThePrivateTemporaryFolderNothingIsWrittenOrCleared)
{
    // Restored however the test ends.
    struct Restore {
        bool tmpSet = qEnvironmentVariableIsSet("TMPDIR");
        QByteArray tmp = qgetenv("TMPDIR");
        QString cwd = QDir::currentPath();
        ~Restore()
        {
            if (tmpSet)
                qputenv("TMPDIR", tmp);
            else
                qunsetenv("TMPDIR");
            QDir::setCurrent(cwd);
        }
    } restore;

    // The folders' names in the working folder, with files that must stay.
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    ASSERT_TRUE(QDir::setCurrent(work.path()));
    for (const char *name : {"velto_temp_draw/d.png", "velto_temp_document/c.png"}) {
        ASSERT_TRUE(QDir(work.path()).mkpath(QFileInfo(QLatin1String(name)).path()));
        QFile f(work.filePath(QLatin1String(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString photoPath =
        playertest::writePhoto(dir.filePath(QStringLiteral("p.png")), {64, 48}, Qt::red);

    // The private folder's name under the temporary folder is taken before
    // the program comes: by another user's folder, a link or a file.
    struct Row {
        const char *name;
        bool needsRoot; // only root can give a folder away
        std::function<bool(const QString &)> take;
    };
    const Row rows[] = {
        {"another user's folder", true,
         [](const QString &taken) {
             const QByteArray native = QFile::encodeName(taken);
             return ::mkdir(native.constData(), 0700) == 0 && ::chown(native.constData(), 65534, 65534) == 0;
         }},
        {"a link", false, [&](const QString &taken) { return QFile::link(work.path(), taken); }},
        {"a file", false,
         [](const QString &taken) {
             QFile f(taken);
             return f.open(QIODevice::WriteOnly);
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.needsRoot && ::geteuid() != 0)
            continue;
        QTemporaryDir tmp(dir.filePath(QStringLiteral("tmp-XXXXXX")));
        ASSERT_TRUE(tmp.isValid());
        qputenv("TMPDIR", QFile::encodeName(tmp.path()));
        ASSERT_TRUE(row.take(tmp.path() + QStringLiteral("/velto-") + QString::number(::getuid())));
        ASSERT_TRUE(tempFolderPath().isEmpty());

        makePage();
        EXPECT_TRUE(page->captureWriter()->folder().isEmpty());
        auto photo = record(4, photoPath);
        page->onMediaAdded(photo.get());
        LibraryItem item(photo.get());
        page->onPlay(&item);
        ASSERT_NE(page->host(), nullptr);
        page->onShareScreenShot();
        EXPECT_TRUE(page->captureFiles().isEmpty());
        EXPECT_TRUE(page->lastPushedMd5().isEmpty());
        page.reset();

        // The working folder is as it was.
        QStringList left;
        ASSERT_TRUE(listFilesRecursive(work.path(), left));
        EXPECT_EQ(left, (QStringList{work.filePath(QStringLiteral("velto_temp_document/c.png")),
                                     work.filePath(QStringLiteral("velto_temp_draw/d.png"))}));
        EXPECT_EQ(QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  (QStringList{QStringLiteral("velto_temp_document"), QStringLiteral("velto_temp_draw")}));
    }
}

TEST_F(MainPlayerViewTest, MediaAddedGoesIntoBothViews)
{
    makePage();
    addPhotos(2);
    LibraryItem item(photos[1].get());
    page->onPlay(&item);
    EXPECT_FALSE(ui->nextBtn->isEnabled());
    FakePlayListView *grid = view(4, true);
    FakePlayListView *list = view(4, false);
    // Inserted at index 2 of both views: the shown item gains a next one.
    auto added = record(4, dir.filePath(QStringLiteral("late.png")));
    page->onMediaAdded(added.get(), 2);
    EXPECT_EQ(grid->at(2)->mediaInfo(), added.get());
    EXPECT_EQ(list->at(2)->mediaInfo(), added.get());
    EXPECT_TRUE(ui->nextBtn->isEnabled());
    // Inserted at the front: both views, and the previous button stays right.
    auto front = record(4, dir.filePath(QStringLiteral("front.png")));
    page->onMediaAdded(front.get(), 0);
    EXPECT_EQ(grid->at(0)->mediaInfo(), front.get());
    EXPECT_EQ(list->at(0)->mediaInfo(), front.get());
    EXPECT_EQ(grid->count(), 4);
    // Other kinds go to their own views; unknown kinds nowhere.
    auto music = record(2, dir.filePath(QStringLiteral("a.mp3")));
    page->onMediaAdded(music.get());
    EXPECT_EQ(view(2, true)->count(), 1);
    EXPECT_EQ(view(2, false)->count(), 1);
    auto odd = record(9, dir.filePath(QStringLiteral("a.bin")));
    page->onMediaAdded(odd.get());
    EXPECT_EQ(grid->count(), 4);
}

TEST_F(MainPlayerViewTest, LeavingThePage)
{
    makePage();
    addPhotos(2);
    LibraryItem item(photos[0].get());
    page->onPlay(&item);
    auto *host = qobject_cast<ImageViewerHost *>(page->host());
    ASSERT_NE(host, nullptr);
    QSignalSpy draw(page.get(), &MainPlayerView::sigSetDrawBtnState);
    QSignalSpy project(page.get(), &MainPlayerView::sigSetProjectBtn);
    QSignalSpy share(page.get(), &MainPlayerView::sigShareStateChange);
    QSignalSpy back(page.get(), &MainPlayerView::sigBackTo);
    QSignalSpy video(page.get(), &MainPlayerView::sigVideoState);
    ui->backBtn->click();
    EXPECT_EQ(back.count(), 1);
    for (QSignalSpy *spy : {&draw, &project, &share, &video}) {
        ASSERT_EQ(spy->count(), 1);
        EXPECT_EQ(spy->at(0).at(0).toInt(), 0);
    }
    EXPECT_EQ(page->host(), nullptr);
    EXPECT_EQ(page->kind(), 0);
    EXPECT_FALSE(host->label()->isVisibleTo(page.get()));
    // The play list and the current item stay until the next item arrives.
    EXPECT_NE(page->playList(), nullptr);
    EXPECT_EQ(page->currentItem(), &item);

    // Leaving through a category button sends no back signal.
    page->onPlay(&item);
    back.clear();
    video.clear();
    page->onBackToOther();
    EXPECT_EQ(back.count(), 0);
    EXPECT_EQ(video.count(), 1);
    EXPECT_EQ(page->host(), nullptr);
}

TEST_F(MainPlayerViewTest, APhotoThatFailsToOpenShowsOneBox)
{
    makePage();
    addPhotos(2);
    auto broken = record(4, dir.filePath(QStringLiteral("broken.png")));
    {
        QFile f(broken->m_path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a png");
    }
    page->onMediaAdded(broken.get());
    BoxCloser closer;
    LibraryItem item(broken.get());
    page->onPlay(&item);
    ASSERT_EQ(closer.texts.size(), 1);
    EXPECT_EQ(closer.texts.first(), uiString(3024));
    EXPECT_FALSE(ui->zoomInBtn->isEnabled());
    EXPECT_FALSE(ui->zoomOutBtn->isEnabled());
    // The previous and next buttons are evaluated again right after.
    EXPECT_TRUE(ui->prevBtn->isEnabled());
    EXPECT_FALSE(page->openBusy());
    ui->prevBtn->click();
    EXPECT_EQ(ui->fileNameLabel->text(), QStringLiteral("photo1"));
    EXPECT_TRUE(ui->zoomOutBtn->isEnabled());
}

// 625 megapixels in well under a megabyte: refused before it is decoded,
// with the box of any photo that does not open.
TEST_F(MainPlayerViewTest, APhotoBeyondTheDecodeBoundShowsTheSameBox)
{
    makePage();
    addPhotos(1);
    auto huge = record(4, dir.filePath(QStringLiteral("huge.png")));
    ASSERT_TRUE(velto::test::WriteCheckerPng(
        huge->m_path, {{25000, 25000}, 1 << 30, qRgb(90, 90, 90), 0, velto::test::PngKind::Grey8, false}));
    page->onMediaAdded(huge.get());
    BoxCloser closer;
    LibraryItem item(huge.get());
    page->onPlay(&item);
    ASSERT_EQ(closer.texts.size(), 1);
    EXPECT_EQ(closer.texts.first(), uiString(3024));
    EXPECT_EQ(closer.names.first(), QStringLiteral("photoOpenErrorBox"));
}

TEST_F(MainPlayerViewTest, VolumeIconLevels)
{
    makePage();
    struct Row {
        int volume, level;
    };
    for (const Row &r : {Row{0, 0}, Row{1, 1}, Row{32, 1}, Row{33, 2}, Row{65, 2}, Row{66, 3}, Row{99, 3}}) {
        EXPECT_EQ(MainPlayerView::volumeLevel(r.volume), r.level) << r.volume;
        ui->volume_orizontalSlider->setValue(r.volume == 0 ? 1 : 0);
        ui->volume_orizontalSlider->setValue(r.volume);
        EXPECT_EQ(ui->volumeMuteBtn->property("value").toString(), QString::number(r.level)) << r.volume;
        EXPECT_EQ(module->volumeValue(), r.volume);
    }
}

TEST_F(MainPlayerViewTest, DocumentMessagesMoveOnlyTheirFlags)
{
    makePage();
    // A document the host opens in its worker: the page stays busy until the
    // host reports. Without the main window the host's own reports never
    // reach the page; the test hands each one over as the window would.
    const QString path = dir.filePath(QStringLiteral("notes.xyz"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("no previewer knows this");
    }
    auto document = record(5, path);
    page->onMediaAdded(document.get());
    LibraryItem item(document.get());
    page->onPlay(&item);
    ASSERT_EQ(page->host(), PreviewHost::existingInstance());
    ASSERT_NE(page->host(), nullptr);
    ASSERT_TRUE(page->openBusy());
    ASSERT_FALSE(page->docLoading());
    ASSERT_FALSE(page->docClickTimer().isActive());

    auto send = [&](quint32 message) {
        nativemsg::NativeMessage msg;
        msg.message = message;
        msg.text = path.toUtf8();
        qintptr result = 0;
        page->nativeMessage(&msg, &result);
    };
    // One message after the other; 0xC84 comes in every state and moves none
    // of the page's flags (busy, loading, the click timer).
    struct Step {
        quint32 message;
        bool busy, loading, clicking;
    };
    const Step steps[] = {
        {0xC84, true, false, false}, {0xC82, true, true, false}, {0xC84, true, true, false},
        {0xC83, true, false, true},  {0xC84, true, false, true},
    };
    for (const Step &step : steps) {
        send(step.message);
        SCOPED_TRACE(QString::number(step.message, 16).toStdString());
        EXPECT_EQ(page->openBusy(), step.busy);
        EXPECT_EQ(page->docLoading(), step.loading);
        EXPECT_EQ(page->docClickTimer().isActive(), step.clicking);
    }
    // The messages go on to the document host: it tells about the file it
    // has no previewer for (its box runs the event loop, so the click timer
    // is not looked at from here on).
    BoxCloser boxes;
    send(0xC85);
    EXPECT_FALSE(page->openBusy());
    EXPECT_EQ(boxes.texts, QStringList{uiString(3009)});
    send(0xC84);
    EXPECT_FALSE(page->openBusy());
    EXPECT_FALSE(page->docLoading());
    page->nativeMessage(nullptr, nullptr);
}

// The main window as the program builds it: the page is its second page,
// takes the posted document messages and is wired to the window.
class MainPlayerViewInWindowTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { playertest::setUp(); }
    void SetUp() override
    {
        ASSERT_TRUE(kPrivateNetwork);
        module = std::make_unique<AppModule>();
        ASSERT_TRUE(module->init());
        window = std::make_unique<MainWindowView>();
        window->show();
        QCoreApplication::processEvents();
        page = window->playerView();
    }
    void TearDown() override
    {
        window.reset();
        module.reset();
    }
    std::unique_ptr<AppModule> module;
    std::unique_ptr<MainWindowView> window;
    MainPlayerView *page = nullptr;
};

TEST_F(MainPlayerViewInWindowTest, PostedDocumentMessagesReachThePage)
{
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(window->playerPage(), page);
    // Posted like the document host's worker does, to the application's
    // native-message hook, while a dialog flag is set: the flags do not stop
    // them.
    SettingDialogOpen = true;
    nativemsg::postMessage(QCoreApplication::instance(), 0xC82, 0, 0);
    nativemsg::postMessage(QCoreApplication::instance(), 0xC81, 0, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->docClickTimer().isActive(); }, 10000));
    SettingDialogOpen = false;
    EXPECT_FALSE(page->docLoading());
    EXPECT_FALSE(page->openBusy());
    EXPECT_EQ(page->docClickTimer().interval(), 800);
}

TEST_F(MainPlayerViewInWindowTest, WindowSignalsReachThePage)
{
    // The category buttons leave the page; the page's tab and back signals
    // move the window, whose answer to going back leaves the page too.
    QSignalSpy video(page, &MainPlayerView::sigVideoState);
    emit window->sigPhotoBtnClicked();
    EXPECT_EQ(video.count(), 1);
    emit page->sigTabChange(3);
    EXPECT_TRUE(window->form()->musicBtn->isChecked());
    auto *stack = qobject_cast<QStackedWidget *>(page->parentWidget());
    ASSERT_NE(stack, nullptr);
    stack->setCurrentWidget(page);
    emit page->sigBackTo();
    EXPECT_EQ(stack->currentWidget(), window->libraryPage());
    EXPECT_EQ(video.count(), 2);
    // The page's project and draw signals drive the window's buttons.
    emit page->sigSetProjectBtn(1);
    EXPECT_TRUE(window->form()->projectBtn->isEnabled());
    emit page->sigSetProjectBtn(0);
    EXPECT_FALSE(window->form()->projectBtn->isEnabled());
}

} // namespace
