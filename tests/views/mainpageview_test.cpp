// The library page: its form, the grid and list modes with the list header,
// the view style kept in step from outside, records reported by the media
// library, double clicks, and the import dialog.
#include "mediaviewtestsupport.h"

#include "datamanager.h"
#include "mainpageview.h"
#include "mediagridview.h"
#include "mediagridviewitem.h"
#include "medialistview.h"
#include "medialistviewitemex.h"
#include "ui_mainpageview.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

namespace
{

using namespace mediatest;

// Drives a real library page through its buttons, slots and signals, and checks which of its ten
// stacked views is on screen, what the views hold and what the page emits. Each test gets a fresh,
// exposed page from SetUp, and the page goes away before the base fixture is torn down. Records
// come in through the data manager's signals or through the page's own slots, and both routes fill
// a grid and a list in parallel. Modal dialogs block the call that opens them, so a test hands
// over the dialog's answer first and triggers the dialog afterwards.
class MainPageTest : public HubFixture
{
protected:
    void SetUp() override
    {
        page = std::make_unique<MainPageView>();
        ui = page->form();
        page->resize(640, 480);
        page->show();
        // The header tests ask isVisible(), which is false for every child of a window that has
        // not been shown, so the page must be up before a test body runs.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    }
    void TearDown() override
    {
        // Left to the fixture's destructor, the page would be destroyed after
        // HubFixture::TearDown() and so outlive whatever that call takes down.
        page.reset();
        HubFixture::TearDown();
    }

    // The answer is compared by pointer with gridView(n) or listView(n), which tells the category
    // and the mode in one check.
    QWidget *shownView() const { return page->viewStack()->currentWidget(); }

    std::unique_ptr<MainPageView> page;
    // Taken from the page once, in SetUp. It does not follow a page.reset(), so a test that drops
    // the page has to use the form of the page it builds instead.
    Ui::MainPageView *ui = nullptr;
};

TEST_F(MainPageTest, StartsOnTheGridOfAllWithTheHeaderHidden)
{
    EXPECT_EQ(page->objectName(), QLatin1String("MainPageView"));
    EXPECT_EQ(page->currentPage(), 0);
    EXPECT_TRUE(ui->gridBtn->isChecked());
    EXPECT_FALSE(ui->listBtn->isChecked());
    EXPECT_TRUE(ui->buttonGroup->exclusive());
    EXPECT_FALSE(ui->headerFrame->isVisible());
    EXPECT_EQ(shownView(), page->gridView(0));
    // Grids lie at 0 to 4 and lists at 5 to 9, so the list of category n is widget 5 + n: the list
    // of category 2, for instance, is widget 7. The count is asserted first because the loop
    // indexes up to 9.
    ASSERT_EQ(page->viewStack()->count(), 10);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(page->viewStack()->widget(i), page->gridView(i)) << i;
        EXPECT_EQ(page->viewStack()->widget(5 + i), page->listView(i)) << i;
        EXPECT_FALSE(page->gridView(i)->accessibleName().isEmpty());
    }
    EXPECT_EQ(ui->importBtn->text(), uiString(3007));
    EXPECT_EQ(ui->importBtn->size(), QSize(76, 25));
    EXPECT_EQ(ui->nameLabel->text(), uiString(2007));
    EXPECT_EQ(ui->dateLabel->text(), uiString(2010));
    EXPECT_EQ(ui->typeLabel->text(), uiString(2009));
    EXPECT_EQ(ui->sizeLabel->text(), uiString(2008));
    EXPECT_EQ(ui->listBtn->toolTip(), uiString(5017));
    EXPECT_EQ(ui->gridBtn->toolTip(), uiString(5018));
    EXPECT_EQ(ui->topFrame->height(), 45);
    EXPECT_EQ(ui->verticalLayout_2->contentsMargins(), QMargins(14, 6, 8, 0));
    // A hidden widget takes no room in a layout, so the grid starts right at the margins: x = 14,
    // and y = 45 of the top frame + 6 = 51. A header still taking part in the layout would push it
    // lower.
    const QWidget *grid = page->gridView(0);
    EXPECT_EQ(grid->mapTo(page.get(), QPoint(0, 0)), QPoint(14, 45 + 6));
}

TEST_F(MainPageTest, ListButtonShowsTheHeaderAndLaysItOutShortlyAfter)
{
    QSignalSpy style(page.get(), &MainPageView::sigViewStyleChange);
    ui->listBtn->click();
    ASSERT_EQ(style.count(), 1);
    EXPECT_EQ(style.at(0).at(0).toInt(), 1);
    EXPECT_EQ(shownView(), page->listView(0));
    EXPECT_TRUE(ui->headerFrame->isVisible());
    // A Qt timer fires from the event loop, which does not run between the click and these checks,
    // so the timer is still active here however slow the machine is.
    EXPECT_TRUE(page->headerTimer()->isActive());
    EXPECT_TRUE(page->headerTimer()->isSingleShot());
    EXPECT_EQ(page->headerTimer()->interval(), 5);

    // These are the places for a page 640 wide. The gaps between the labels are 290 - 280 = 10,
    // 434 - 420 = 14 and 566 - 554 = 12.
    const QList<QRect> expected{QRect(40, 0, 240, 28), QRect(290, 0, 130, 28), QRect(434, 0, 120, 28),
                                QRect(566, 0, 120, 28)};
    const auto header = [&] {
        return QList<QRect>{ui->nameLabel->geometry(), ui->dateLabel->geometry(), ui->typeLabel->geometry(),
                            ui->sizeLabel->geometry()};
    };
    // qWaitFor runs the event loop, which lets the timer fire. The processEvents() after it
    // delivers what the timer's slot may have left posted, before the geometry is read.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page->headerTimer()->isActive(); }, kWaitMs));
    QCoreApplication::processEvents();
    EXPECT_EQ(header(), expected);

    // A resize lays the header out again at once, in the same proportions.
    page->resize(840, 480);
    // 200 more pixels give the name 80 (240 to 320), the date 40 (130 to 170) and the type 40 (120
    // to 160). The gaps keep their size, and their sum 10 + 14 + 12 is the 36 in the next line,
    // which puts the size label at 726.
    EXPECT_EQ(ui->nameLabel->geometry(), QRect(40, 0, 320, 28));
    EXPECT_EQ(ui->sizeLabel->geometry().x(), 40 + 320 + 170 + 160 + 36);

    // Back to the grid: header hidden again, and the style signal says 0.
    ui->gridBtn->click();
    // The spy has listened since before the first click, so entry 0 is the change to the list and
    // entry 1 this change back.
    EXPECT_EQ(style.at(1).at(0).toInt(), 0);
    EXPECT_FALSE(ui->headerFrame->isVisible());
    EXPECT_EQ(shownView(), page->gridView(0));
}

TEST_F(MainPageTest, CategoriesAndViewStyles)
{
    page->onVideoBtnClicked();
    EXPECT_EQ(page->currentPage(), 2);
    EXPECT_EQ(shownView(), page->gridView(2));
    ui->listBtn->click();
    EXPECT_EQ(shownView(), page->listView(2));
    // The mode outlives a change of category: the list button is still checked, so music opens as
    // list 3 and not as grid 3.
    page->onMusicBtnClicked();
    EXPECT_EQ(shownView(), page->listView(3));

    // A change from the player page only checks the button: the view on
    // screen stays until the next page change.
    QSignalSpy style(page.get(), &MainPageView::sigViewStyleChange);
    // The spy starts after the click on the list button, so it sees outside changes alone. It must
    // stay empty: a signal here would send a change that came from outside straight back out.
    page->onOutViewStyleChange(0);
    EXPECT_TRUE(ui->gridBtn->isChecked());
    EXPECT_EQ(shownView(), page->listView(3));
    EXPECT_TRUE(ui->headerFrame->isVisible());
    page->onOutViewStyleChange(7);
    EXPECT_TRUE(ui->gridBtn->isChecked());
    EXPECT_EQ(style.count(), 0);
    // This page change is what applies the waiting style. The grid button was checked by the 0
    // above, so grid 4 appears and the header goes; the 1 below works the same way and brings up
    // list 1.
    page->onDocumentBtnClicked();
    EXPECT_EQ(shownView(), page->gridView(4));
    EXPECT_FALSE(ui->headerFrame->isVisible());
    page->onOutViewStyleChange(1);
    page->onPhotoBtnClicked();
    EXPECT_EQ(shownView(), page->listView(1));
    page->onAllBtnClicked();
    EXPECT_EQ(shownView(), page->listView(0));

    // A page outside 0 to 4 changes only the header.
    page->onPageChanged(9);
    EXPECT_EQ(shownView(), page->listView(0));
    EXPECT_TRUE(ui->headerFrame->isVisible());
}

TEST_F(MainPageTest, ReportedRecordsReachAllAndTheirCategory)
{
    // The signals are emitted on the data manager itself, so the page's own connections are tested
    // along with its slots.
    DataManager *data = hub().dataManager();
    LocalMediaInfo *document = make(DocumentMedia, freshPath(QStringLiteral("Report.pdf")));
    LocalMediaInfo *photo = make(PhotoMedia, freshPath(QStringLiteral("Beach.jpg")));
    // Kind 7 belongs to no category. The record must arrive in page 0 through the first signal,
    // while the second signal must add it nowhere.
    LocalMediaInfo *odd = make(7, freshPath(QStringLiteral("odd.bin")));
    // As the data manager reports each new record: to all, then by kind.
    for (LocalMediaInfo *record : {document, photo, odd}) {
        emit data->mediaAddedForAllList(record, -1);
        emit data->mediaAdded(record, -1);
    }
    // Records are expected in the order of reporting, document before photo, not sorted by name or
    // kind. Each row is checked against both the grid and the list of its page.
    const struct {
        int page;
        QList<MediaInfo *> records;
    } rows[] = {
        {0, {document, photo, odd}}, {1, {photo}}, {2, {}}, {3, {}}, {4, {document}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.page);
        MediaGridView *grid = page->gridView(row.page);
        MediaListView *list = page->listView(row.page);
        ASSERT_EQ(grid->count(), row.records.size());
        ASSERT_EQ(list->count(), row.records.size());
        for (int i = 0; i < row.records.size(); ++i) {
            EXPECT_EQ(grid->mediaItem(i)->mediaInfo(), row.records[i]);
            EXPECT_EQ(list->mediaItem(i)->mediaInfo(), row.records[i]);
            // The item class matters as well as the record: a list on this page is built of the
            // full-width rows, not of the narrow MediaListViewItem.
            EXPECT_NE(dynamic_cast<MediaGridViewItem *>(grid->mediaItem(i)), nullptr);
            EXPECT_NE(dynamic_cast<MediaListViewItemEx *>(list->mediaItem(i)), nullptr);
        }
    }
    // The grid on screen shows the new tiles at once.
    EXPECT_TRUE(page->gridView(0)->mediaItem(0)->isInView());

    // A position goes to the grid; the list always appends.
    LocalMediaInfo *early = make(PhotoMedia, freshPath(QStringLiteral("Early.jpg")));
    // The photo page held Beach.jpg alone. Inserting at 0 makes the grid read Early, Beach, while
    // the list reads Beach, Early.
    page->onMediaAdded(early, 0);
    EXPECT_EQ(page->gridView(1)->mediaItem(0)->mediaInfo(), early);
    EXPECT_EQ(page->listView(1)->mediaItem(1)->mediaInfo(), early);

    // Removed and updated records change nothing.
    emit data->mediaRemoved({photo});
    emit data->mediaUpdated(document);
    EXPECT_EQ(page->gridView(1)->count(), 2);
}

TEST_F(MainPageTest, DoubleClickPlaysAnExistingFileAndExplainsAMissingOne)
{
    QTemporaryDir folder;
    const QString existing = folder.filePath(QStringLiteral("here.txt"));
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("text");
    file.close();
    LocalMediaInfo *present = make(DocumentMedia, existing);
    LocalMediaInfo *gone = make(DocumentMedia, folder.filePath(QStringLiteral("gone.txt")));
    // One call fills both the grid and the list of page 0, which is why the list can be
    // double-clicked further down without adding the records again. The existing file is item 0,
    // the missing one item 1.
    page->onMediaAddedForAllList(present);
    page->onMediaAddedForAllList(gone);
    MediaGridView *grid = page->gridView(0);
    ASSERT_EQ(grid->count(), 2);

    // Both signals write into one log because their order is part of the check; two separate spies
    // would show the counts but not which signal came first.
    QStringList log;
    QObject::connect(page.get(), &MainPageView::sigViewStackChange,
                     [&](int index) { log << QStringLiteral("stack %1").arg(index); });
    QObject::connect(page.get(), &MainPageView::sigPlay, [&](PlayListItem *item) {
        log << QStringLiteral("play ") + QFileInfo(item->mediaInfo()->path()).fileName();
    });

    // A missing file: the message box, and nothing else.
    QString title, text, button;
    // The handler has to be in place before the double click, since the message box keeps that
    // call from returning until its button is clicked. The texts are copied out so that they can
    // be compared once the box is gone.
    shelltest::onceModal<QMessageBox>([&](QMessageBox *box) {
        title = box->windowTitle();
        text = box->text();
        ASSERT_EQ(box->buttons().size(), 1);
        button = box->buttons().at(0)->text();
        box->buttons().at(0)->click();
    });
    QTest::mouseDClick(grid, Qt::LeftButton, Qt::NoModifier, grid->mediaItem(1)->rect().center());
    EXPECT_EQ(title, uiString(3001));
    EXPECT_EQ(text, uiString(3003));
    EXPECT_EQ(button, uiString(2016));
    EXPECT_TRUE(log.isEmpty());
    // The record of a missing file stays in the library; the double click does not clear it away.
    EXPECT_EQ(grid->count(), 2);

    // An existing one: the player page first, then the item to play.
    QTest::mouseDClick(grid, Qt::LeftButton, Qt::NoModifier, grid->mediaItem(0)->rect().center());
    EXPECT_EQ(log, (QStringList{QStringLiteral("stack 1"), QStringLiteral("play here.txt")}));

    // From the list as well.
    log.clear();
    ui->listBtn->click();
    MediaListView *list = page->listView(0);
    QTest::mouseDClick(list, Qt::LeftButton, Qt::NoModifier, list->mediaItem(0)->rect().center());
    EXPECT_EQ(log, (QStringList{QStringLiteral("stack 1"), QStringLiteral("play here.txt")}));
}

TEST_F(MainPageTest, ImportDialogStartsOnTheRememberedFolderOrTheDesktop)
{
    // Two folders are needed to tell whose folder gets remembered when the chosen files do not
    // share one.
    QTemporaryDir first, second;
    for (const QString &path :
         {first.filePath(QStringLiteral("a.jpg")), second.filePath(QStringLiteral("b.mp3"))}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    ASSERT_FALSE(desktop.isEmpty());
    // The fallback folder may not exist on a test machine. It has to, because canonicalFilePath()
    // gives an empty string for a path that does not exist.
    QDir().mkpath(desktop);

    // The disconnect that follows names the data manager as receiver, so this spy on the same
    // signal goes on counting.
    QSignalSpy scans(page.get(), &MainPageView::ScanImportFiles);
    // The data manager's own slot would import them: keep the library out.
    QObject::disconnect(page.get(), &MainPageView::ScanImportFiles, hub().dataManager(), nullptr);

    const struct {
        const char *name;
        QString remembered;
        QString opensOn;
    } starts[] = {
        {"remembered folder", second.path(), second.path()},
        {"remembered folder gone: desktop", first.path() + QStringLiteral("/gone"), desktop},
    };
    for (const auto &start : starts) {
        SCOPED_TRACE(start.name);
        hub().setLastVisitedDir(start.remembered);
        QString opened, caption;
        QStringList filters;
        shelltest::onceModal<QFileDialog>([&](QFileDialog *dialog) {
            opened = dialog->directory().absolutePath();
            caption = dialog->windowTitle();
            filters = dialog->nameFilters();
            dialog->reject();
        });
        ui->importBtn->click();
        // Canonical paths are compared so that a temporary folder reached through a symbolic link
        // still matches.
        EXPECT_EQ(QFileInfo(opened).canonicalFilePath(), QFileInfo(start.opensOn).canonicalFilePath());
        EXPECT_EQ(caption, uiString(2021));
        EXPECT_EQ(filters,
                  QStringList{uiString(2022) +
                              QStringLiteral(" (*.jpg *.jpeg *.png *.gif *.bmp *.mp4 *.mp3 *.pdf *.doc"
                                             " *.docx *.ppt *.pptx *.xls *.xlsx *.txt)")});
        // Cancelled: no signal, and the remembered folder stays.
        EXPECT_EQ(scans.count(), 0);
        // This covers the second case too: falling back to the desktop does not overwrite the
        // remembered path, even though that folder is gone.
        EXPECT_EQ(hub().lastVisitedDir(), start.remembered);
    }

    // Two files of two folders: the folder of the first one is remembered.
    const QString a = first.filePath(QStringLiteral("a.jpg"));
    const QString b = second.filePath(QStringLiteral("b.mp3"));
    shelltest::onceModal<QFileDialog>([&](QFileDialog *dialog) {
        // This is the object name of the name field in Qt's own file dialog; a native dialog would
        // have no such child. The dialog takes several files as quoted names separated by spaces.
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        edit->setText(QStringLiteral("\"%1\" \"%2\"").arg(a, b));
        // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the
        // file dialog's own version still runs and reads the names typed above.
        static_cast<QDialog *>(dialog)->accept();
    });
    ui->importBtn->click();
    ASSERT_EQ(scans.count(), 1);
    EXPECT_EQ(scans.at(0).at(0).toStringList(), (QStringList{a, b}));
    // The value before was the "gone" folder under the first one, and b lies in the second, so
    // this result can come only from the folder of a.
    EXPECT_EQ(hub().lastVisitedDir(), first.path());
}

TEST_F(MainPageTest, JapaneseButtonWidthAndFontsAtHighDpi)
{
    // Language and DPI are set before the new page is constructed, and the checks read it straight
    // after its constructor, without showing it.
    page.reset();
    UiLanguage = 2;
    ScreenDpi = 120;
    MainPageView scaled;
    EXPECT_EQ(scaled.form()->importBtn->size(), QSize(86, 25));
    EXPECT_EQ(scaled.form()->importBtn->font().pointSize(), 8);
    EXPECT_TRUE(scaled.form()->importBtn->font().bold());
    for (QLabel *label : {scaled.form()->nameLabel, scaled.form()->dateLabel, scaled.form()->typeLabel,
                          scaled.form()->sizeLabel})
        EXPECT_EQ(label->font().pointSize(), 11);
}

} // namespace
