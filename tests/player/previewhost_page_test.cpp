// The player page with its document host inside the main window: the host's
// messages take the program's own way (application object, main window,
// page, host).
#include "appmodule.h"
#include "mainplayerview.h"
#include "mainwindowview.h"
#include "previewhost.h"
#include "ui_mainplayerview.h"
#include "preview/officeconverter.h"
#include "uistringtable.h"
#include "utilities.h"

#include "netns.h"
#include "playertestenv.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>

namespace
{

// The hub starts the stack: its traffic stays in a network of its own.
const bool kPrivateNetwork = velto::test::EnterPrivateNetwork();

using playertest::BoxCloser;

class PreviewHostPageTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { playertest::setUp(); }
    void SetUp() override
    {
        ASSERT_TRUE(kPrivateNetwork);
        ASSERT_TRUE(dir.isValid());
        module = std::make_unique<AppModule>();
        ASSERT_TRUE(module->init());
        window = std::make_unique<MainWindowView>();
        window->show();
        QCoreApplication::processEvents();
        page = window->playerView();
        ASSERT_NE(page, nullptr);
        ui = page->form();
    }
    void TearDown() override
    {
        window.reset();
        module.reset();
    }

    LocalMediaInfo *addDocument(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        file.close();
        docs.push_back(playertest::record(5, path));
        page->onMediaAdded(docs.back().get());
        return docs.back().get();
    }
    LocalMediaInfo *addPdf(const QString &name)
    {
        const QString path = dir.filePath(name);
        {
            QPdfWriter writer(path);
            writer.setResolution(72);
            QPainter painter(&writer);
            painter.fillRect(QRect(20, 20, 200, 200), Qt::darkCyan);
        }
        docs.push_back(playertest::record(5, path));
        page->onMediaAdded(docs.back().get());
        return docs.back().get();
    }

    QTemporaryDir dir;
    std::unique_ptr<AppModule> module;
    std::unique_ptr<MainWindowView> window;
    MainPlayerView *page = nullptr;
    Ui::MainPlayerView *ui = nullptr;
    std::vector<std::unique_ptr<LocalMediaInfo>> docs;
};

TEST_F(PreviewHostPageTest, DocumentsOpenThroughTheHostAndItsMessages)
{
    LocalMediaInfo *notes = addDocument(QStringLiteral("notes.txt"), "first line\n");
    LocalMediaInfo *pdf = addPdf(QStringLiteral("slides.pdf"));
    addDocument(QStringLiteral("letter.rtf"), "{\\rtf1 x}");
    QSignalSpy tab(page, &MainPlayerView::sigTabChange);
    QSignalSpy project(page, &MainPlayerView::sigSetProjectBtn);

    // From the library page, as its double click does: the window shows the
    // player page, then the page opens the item. A text document opens on
    // the worker; the page stays busy until the host says it is ready.
    LibraryItem item(notes);
    QMetaObject::invokeMethod(window.get(), "onViewStackChange", Q_ARG(int, 1));
    page->onPlay(&item);
    EXPECT_EQ(page->kind(), 5);
    EXPECT_EQ(page->playPage(), 4);
    EXPECT_EQ(tab.takeFirst().at(0).toInt(), 4);
    EXPECT_EQ(project.takeFirst().at(0).toInt(), 1);
    EXPECT_EQ(ui->stackedWidget->currentWidget(), ui->page);
    EXPECT_TRUE(ui->zoomInBtn->isHidden());
    EXPECT_TRUE(ui->zoomOutBtn->isHidden());
    auto *host = qobject_cast<PreviewHost *>(page->host());
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host, PreviewHost::existingInstance());
    EXPECT_EQ(host->pageStack()->parentWidget(), ui->playerWidget);
    EXPECT_TRUE(page->openBusy());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->openBusy(); }, 30000));
    EXPECT_FALSE(page->docLoading());
    EXPECT_TRUE(page->docClickTimer().isActive());
    EXPECT_EQ(host->currentIndex(), PreviewHost::OfficeIndex);
    ASSERT_NE(host->shownTextView(), nullptr);
    EXPECT_EQ(host->shownTextView()->toPlainText(), QStringLiteral("first line\n"));
    EXPECT_EQ(ui->fileNameLabel->text(), QStringLiteral("notes"));

    // Next: a PDF opens on the GUI thread; its open counts at once, and the
    // shown message comes 50 ms later.
    ui->nextBtn->click();
    EXPECT_FALSE(page->openBusy());
    EXPECT_EQ(host->currentIndex(), PreviewHost::BlankIndex);
    ASSERT_TRUE(QTest::qWaitFor([&] { return host->currentIndex() == PreviewHost::PdfIndex; }, 30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->docClickTimer().isActive(); }, 10000));
    EXPECT_EQ(host->contentWidget()->objectName(), QStringLiteral("m_wtPagePDF1"));
    EXPECT_EQ(host->currentDocument(), pdf->path());
    EXPECT_FALSE(host->shownImage().isNull());

    // A document without a previewer: the page stays busy until the host
    // reports it, which shows the box once.
    BoxCloser boxes;
    ui->nextBtn->click();
    EXPECT_TRUE(page->openBusy());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->openBusy(); }, 30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !boxes.texts.isEmpty(); }, 10000));
    QTest::qWait(200);
    EXPECT_EQ(boxes.texts, QStringList{uiString(3009)});

    // A resize of the page fits the document again.
    ui->prevBtn->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return host->currentIndex() == PreviewHost::PdfIndex; }, 30000));
    const QSize before = host->shownImage().size();
    window->resize(window->width() + 160, window->height() + 90);
    ASSERT_TRUE(QTest::qWaitFor([&] { return host->shownImage().size() != before; }, 10000));
    EXPECT_EQ(host->pageStack()->size(), ui->playerWidget->size());

    // Leaving the page releases the host's pages; destroying the window
    // deletes the host.
    ui->backBtn->click();
    EXPECT_EQ(host->pageStack(), nullptr);
    window.reset();
    EXPECT_EQ(PreviewHost::existingInstance(), nullptr);
}

// What an earlier run left in the document host's work folder (a profile of
// LibreOffice, a PDF it made) goes when the page starts; links inside are
// removed, never followed.
TEST_F(PreviewHostPageTest, StartingThePageEmptiesTheWorkFolder)
{
    window.reset();
    page = nullptr;
    const QString folder = tempFolderPath() + QStringLiteral("velto_temp_preview/");
    const QString outside = dir.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(outside));
    const QString kept = outside + QStringLiteral("/keep.pdf");
    const QStringList files = {
        folder + QStringLiteral("profile-old/user/registrymodifications.xcu"),
        folder + QStringLiteral("convert-old/deck.pdf"),
        kept,
    };
    for (const QString &path : files) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    ASSERT_TRUE(QFile::link(outside, folder + QStringLiteral("linked-folder")));
    ASSERT_TRUE(QFile::link(kept, folder + QStringLiteral("convert-old/linked.pdf")));

    window = std::make_unique<MainWindowView>();
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("profile-old")));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("convert-old")));
    EXPECT_FALSE(QFileInfo(folder + QStringLiteral("linked-folder")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(kept));

    // The folder in place of a link to another folder: the link goes.
    window.reset();
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QFile::link(outside, QDir::cleanPath(folder)));
    window = std::make_unique<MainWindowView>();
    EXPECT_FALSE(QFileInfo(QDir::cleanPath(folder)).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(kept));

    // Documents still show afterwards.
    window->show();
    page = window->playerView();
    ui = page->form();
    LocalMediaInfo *notes = addDocument(QStringLiteral("again.txt"), "again\n");
    LibraryItem item(notes);
    page->onPlay(&item);
    auto *host = qobject_cast<PreviewHost *>(page->host());
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return host->shownTextView() != nullptr; }, 30000));
}

// Leaving the page while LibreOffice converts a document ends the conversion.
TEST_F(PreviewHostPageTest, LeavingThePageEndsAConversionUnderWay)
{
    // A converter that notes its id and that of a helper, then waits.
    const QString pids = dir.filePath(QStringLiteral("pids"));
    const QString script = dir.filePath(QStringLiteral("slow-office"));
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("#!/bin/sh\nsleep 60 &\necho $$ $! > '%1.part'\nmv '%1.part' '%1'\nwait\n")
                       .arg(pids)
                       .toUtf8());
    }
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    preview::OfficeConverter::setProgram(script);
    struct Restore {
        ~Restore() { preview::OfficeConverter::setProgram(QString()); }
    } restore;

    LibraryItem item(addDocument(QStringLiteral("plan.docx"), "PK"));
    QMetaObject::invokeMethod(window.get(), "onViewStackChange", Q_ARG(int, 1));
    page->onPlay(&item);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(pids); }, 30000));
    QFile file(pids);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> words = file.readAll().simplified().split(' ');
    ASSERT_EQ(words.size(), 2);

    ui->backBtn->click();
    // Gone, or a zombie that nobody reaped yet.
    const auto gone = [](const QByteArray &pid) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid)));
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray line = stat.readAll();
        const int close = line.lastIndexOf(')');
        return close > 0 && close + 2 < line.size() && line[close + 2] == 'Z';
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::all_of(words.begin(), words.end(), gone); }, 10000));
}

} // namespace
