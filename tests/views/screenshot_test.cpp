// The library page in the real window on a real X server (Xvfb): a folder of
// media made here is imported through the import button and Qt's own file
// dialog, the tiles get their thumbnails from the real thumbnail service,
// the categories and the list are browsed and an item is opened. The grid of
// all, the grid of photos and the list with its header are saved under
// artifacts/, so their look can be checked by eye.

#include "appmodule.h"
#include "basemediaitem.h"
#include "mainpageview.h"
#include "mainwindowview.h"
#include "mediagridview.h"
#include "mediagridviewitem.h"
#include "mediainfo.h"
#include "medialistview.h"
#include "ui_mainpageview.h"
#include "ui_mainwindowview.h"
#include "uistringtable.h"

#include "librarytestenv.h"
#include "netns.h"
#include "shelltestenv.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPainter>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

namespace
{

// The window starts the stack: its ports and traffic stay in a network of
// this program's own. The X server is reached through its socket file.
const bool kPrivateNetwork = velto::test::EnterPrivateNetwork();

// Generous: importing runs the media readers, and the machine is shared.
constexpr int kWaitMs = 60000;

QString artifactDir()
{
    const QString dir = QStringLiteral(VELTO_BINARY_DIR "/artifacts");
    QDir().mkpath(dir);
    return dir;
}

// One page of text in the plainest form a PDF reader accepts.
bool makePdf(const QString &path, const QByteArray &line)
{
    const QByteArray content = "BT /F1 28 Tf 72 700 Td (" + line + ") Tj ET";
    QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
        " /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<int> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets.append(int(pdf.size()));
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const int xref = int(pdf.size());
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (int offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(pdf) == pdf.size();
}

bool writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// Photos (one turned by its EXIF orientation), a video, music with a cover
// picture, and three documents.
QStringList makeMediaFolder(const QDir &dir)
{
    using namespace librarytest;
    const auto at = [&](const char *name) { return dir.filePath(QLatin1String(name)); };
    const QString cover = at("cover-art.png");
    const bool made =
        !run(QStringLiteral("convert"),
             {QStringLiteral("-size"), QStringLiteral("640x480"), QStringLiteral("-seed"),
              QStringLiteral("7"), QStringLiteral("plasma:orange-purple"), at("Sunset.jpg")})
             .isNull() &&
        !run(QStringLiteral("convert"),
             {QStringLiteral("-size"), QStringLiteral("480x640"), QStringLiteral("gradient:skyblue-seagreen"),
              QStringLiteral("-fill"), QStringLiteral("white"), QStringLiteral("-draw"),
              QStringLiteral("circle 240,200 240,120"), at("Harbour.jpg")})
             .isNull() &&
        setOrientation(at("Harbour.jpg"), 6) &&
        !run(QStringLiteral("convert"),
             {QStringLiteral("-size"), QStringLiteral("800x500"), QStringLiteral("-seed"),
              QStringLiteral("3"), QStringLiteral("plasma:green-yellow"), at("Meadow.png")})
             .isNull() &&
        makeVideo(at("Launch clip.mp4"), QStringLiteral("640x360"), QStringLiteral("16/9"),
                  QStringLiteral("2")) &&
        !run(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("300x300"),
                                         QStringLiteral("radial-gradient:gold-firebrick"), cover})
             .isNull() &&
        makeMp3(at("Morning theme.mp3"), QStringLiteral("2"), QStringLiteral("Morning theme"),
                QStringLiteral("Demo album")) &&
        !run(QStringLiteral("eyeD3"), {QStringLiteral("--quiet"), QStringLiteral("--add-image"),
                                       cover + QStringLiteral(":FRONT_COVER"), at("Morning theme.mp3")})
             .isNull() &&
        makePdf(at("Quarterly report.pdf"), "Quarterly report") &&
        writeBytes(at("Meeting notes.docx"), 4096) && writeText(at("Read me.txt"), "Plain text notes.\n");
    QFile::remove(cover);
    if (!made)
        return {};
    return dir.entryList(QDir::Files, QDir::Name);
}

// True when the tile's picture place no longer shows its placeholder.
bool showsPicture(BaseMediaView *view, BaseMediaItem *item)
{
    const int type = item->mediaInfo()->type();
    const QRect target = MediaGridViewItem::pictureRect(item->rect(), type);
    const QImage shot = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QImage placeholder = shot;
    {
        QPainter painter(&placeholder);
        const QRect inner = MediaGridViewItem::innerRect(item->rect());
        const int background = type == PhotoMedia ? 12 : type == VideoMedia ? 13 : 14;
        painter.drawPixmap(inner, *BaseMediaItem::builtIn(background));
        const int cover = type == PhotoMedia ? 17 : type == VideoMedia ? 16 : 15;
        painter.drawPixmap(type == VideoMedia ? inner : target, *BaseMediaItem::builtIn(cover));
    }
    return shot.copy(target) != placeholder.copy(target);
}

bool allTilesShowPictures(MediaGridView *grid)
{
    for (int i = 0; i < grid->count(); ++i) {
        BaseMediaItem *item = grid->mediaItem(i);
        if (item->mediaInfo()->type() != DocumentMedia && (!item->isInView() || !showsPicture(grid, item)))
            return false;
    }
    return true;
}

void save(QWidget *window, const QString &name)
{
    QTest::qWait(300);
    const QImage shot = window->grab().toImage();
    ASSERT_TRUE(shot.save(artifactDir() + QLatin1Char('/') + name + QStringLiteral(".png")));
}

TEST(LibraryScreenshotTest, ImportBrowseAndOpen)
{
    shelltest::app();
    qputenv("LANGUAGE", "en_US");
    loadStringTable(QStringLiteral("AppRes.xml"), shelltest::programFolder());
    QTemporaryDir folder;
    const QStringList files = makeMediaFolder(QDir(folder.path()));
    ASSERT_EQ(files.size(), 8) << files.join(QLatin1Char(' ')).toStdString();
    {
        AppModule module;
        ASSERT_TRUE(module.init());
        MainWindowView window;
        window.move(20, 20);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        auto *page = qobject_cast<MainPageView *>(window.libraryPage());
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(window.stackedWidget()->currentWidget(), page);

        // Import the whole folder through the button and the dialog.
        bool ownDialog = false;
        shelltest::onceModal<QFileDialog>([&](QFileDialog *dialog) {
            ownDialog = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) != nullptr;
            dialog->setDirectory(folder.path());
            QStringList quoted;
            for (const QString &name : files)
                quoted << QLatin1Char('"') + name + QLatin1Char('"');
            if (auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                edit->setText(quoted.join(QLatin1Char(' ')));
            static_cast<QDialog *>(dialog)->accept();
        });
        QTest::mouseClick(page->form()->importBtn, Qt::LeftButton);
        EXPECT_TRUE(ownDialog);
        MediaGridView *all = page->gridView(0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return all->count() == 8; }, kWaitMs)) << all->count();
        EXPECT_EQ(page->gridView(1)->count(), 3);
        EXPECT_EQ(page->gridView(2)->count(), 1);
        EXPECT_EQ(page->gridView(3)->count(), 1);
        EXPECT_EQ(page->gridView(4)->count(), 3);
        EXPECT_EQ(module.lastVisitedDir(), folder.path());

        ASSERT_TRUE(QTest::qWaitFor([&] { return allTilesShowPictures(all); }, kWaitMs));
        // The pointer rests on the second tile, which shows its hover bands.
        QTest::mouseMove(all, all->mediaItem(1)->rect().center());
        save(&window, QStringLiteral("library_grid_all"));

        // Photos, through the main window's category button.
        QTest::mouseClick(window.form()->photoBtn, Qt::LeftButton);
        ASSERT_EQ(page->viewStack()->currentWidget(), page->gridView(1));
        ASSERT_TRUE(QTest::qWaitFor([&] { return allTilesShowPictures(page->gridView(1)); }, kWaitMs));
        save(&window, QStringLiteral("library_grid_photos"));

        // All, as a list with its header.
        QTest::mouseClick(window.form()->allBtn, Qt::LeftButton);
        QTest::mouseClick(page->form()->listBtn, Qt::LeftButton);
        MediaListView *list = page->listView(0);
        ASSERT_EQ(page->viewStack()->currentWidget(), list);
        ASSERT_TRUE(page->form()->headerFrame->isVisible());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page->headerTimer()->isActive(); }, kWaitMs));
        EXPECT_EQ(page->form()->nameLabel->x(), 40);
        QTest::mouseMove(list, list->mediaItem(2)->rect().center());
        save(&window, QStringLiteral("library_list_all"));

        // A double click opens the item on the player page.
        ASSERT_TRUE(list->mediaItem(0)->isInView());
        QList<PlayListItem *> played;
        QObject::connect(page, &MainPageView::sigPlay, [&](PlayListItem *item) { played.append(item); });
        QTest::mouseDClick(list, Qt::LeftButton, Qt::NoModifier, list->mediaItem(0)->rect().center());
        ASSERT_EQ(played.size(), 1);
        EXPECT_EQ(played[0], list->mediaItem(0));
        EXPECT_EQ(window.stackedWidget()->currentWidget(), window.playerPage());
    }
    releaseStringTable();
}

} // namespace
