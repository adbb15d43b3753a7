// The main window as the program builds it, under Xvfb, driven through its
// widgets: photos, a video and a music file made at test time are imported on
// the library page and double clicked there; the player page shows, zooms and
// pans the photo, plays the video and the music, steps to the next and the
// previous item and goes back.
#include "appmodule.h"
#include "basemediaitem.h"
#include "imageviewerhost.h"
#include "mainpageview.h"
#include "mainplayerview.h"
#include "mainwindowview.h"
#include "mediagridview.h"
#include "ui_mainpageview.h"
#include "ui_mainplayerview.h"
#include "uistringtable.h"

#include "netns.h"
#include "shelltestenv.h"
#include "windowlan.h"

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

namespace
{

using namespace windowlan;

// Runs during static initialisation, before main and so before any test body or Qt object of this
// test. The test asserts the stored result first and stops there if the call failed.
const bool kPrivateNetwork = velto::test::EnterPrivateNetwork();
constexpr int kWaitMs = 30000;

// Runs ffmpeg to the end and reports success as one bool. The -y option makes it overwrite an
// existing file instead of asking, which would otherwise hold up an unattended run.
bool ffmpeg(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            QStringList{QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y")} + args);
    // The exit status and code mean something only once the process has ended, so the wait comes
    // first. It gives false when ffmpeg cannot be started or needs more than 120 seconds.
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

TEST(PlayerEndToEnd, ImportDoubleClickPlayStepAndGoBack)
{
    ASSERT_TRUE(kPrivateNetwork);
    shelltest::enterProgram();

    // Declared before the module and the window, so it is destroyed after them: the media files
    // stay on disk as long as either may have one open.
    QTemporaryDir dir;
    const QString photoA = dir.filePath(QStringLiteral("Harbour.jpg"));
    const QString photoB = dir.filePath(QStringLiteral("Meadow.jpg"));
    const QString video = dir.filePath(QStringLiteral("Clip.mp4"));
    const QString music = dir.filePath(QStringLiteral("Tone.mp3"));
    for (const QString &path : {photoA, photoB}) {
        QImage photo(2400, 1500, QImage::Format_RGB32);
        QPainter p(&photo);
        p.fillRect(photo.rect(), path == photoA ? QColor(70, 120, 190) : QColor(90, 150, 70));
        p.fillRect(200, 200, 800, 600, QColor(240, 220, 150));
        p.end();
        ASSERT_TRUE(photo.save(path));
    }
    // 320x240 at 25 frames a second for 20 seconds, with a tone as the sound track. The yuv420p
    // option keeps x264 from taking over the test pattern's RGB-like sampling, which many decoders
    // do not play. The 20 seconds come back below as the label 00:20.
    ASSERT_TRUE(
        ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("testsrc=size=320x240:rate=25:duration=20"), QStringLiteral("-f"),
                QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("sine=frequency=440:sample_rate=22050:duration=20"), QStringLiteral("-c:v"),
                QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-shortest"), video}));
    ASSERT_TRUE(ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("sine=frequency=440:sample_rate=22050:duration=20"),
                        QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), music}));

    // Made before the window and therefore destroyed after it.
    AppModule module;
    ASSERT_TRUE(module.init());
    MainWindowView window;
    window.move(0, 0);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto *library = qobject_cast<MainPageView *>(window.libraryPage());
    MainPlayerView *player = window.playerView();
    ASSERT_TRUE(library && player);
    Ui::MainPlayerView *ui = player->form();

    // Import through the library page's dialog.
    shelltest::onceModal<QFileDialog>([&](QFileDialog *dialog) {
        // A failed ASSERT in this lambda or in the ones below returns from the lambda only, and
        // the test goes on after the call.
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        // A QFileDialog takes several files as quoted names with spaces between them. The four
        // paths go through one arg call, so a percent sign in a path is not taken for a place
        // marker.
        edit->setText(QStringLiteral("\"%1\" \"%2\" \"%3\" \"%4\"").arg(photoA, photoB, video, music));
        // QFileDialog::accept is protected, while the same virtual function is public in QDialog.
        // The cast gets past the access check and still runs the file dialog's own version.
        static_cast<QDialog *>(dialog)->accept();
    });
    library->form()->importBtn->click();
    // This grid must list all kinds together: two photos, the video and the music make four. Items
    // may arrive after the click has returned, hence the wait.
    MediaGridView *all = library->gridView(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return all->count() == 4; }, kWaitMs)) << all->count();

    // Pictures of the page as the user sees it, taken from the X server so the
    // video surface is in them; saved under artifacts/ to be checked by eye.
    const QString artifacts = QStringLiteral(VELTO_BINARY_DIR "/artifacts");
    QDir().mkpath(artifacts);
    // The 300 ms let pending painting reach the X server before the grab. A picture that cannot be
    // saved fails the test but does not stop it.
    auto shoot = [&](const char *name) {
        QTest::qWait(300);
        const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
        EXPECT_TRUE(shot.save(artifacts + QStringLiteral("/player_%1.png").arg(QLatin1String(name))));
    };

    // Goes back to the library first, so it works from either page. Events are processed before
    // the item's rectangle is read, so that the grid is laid out and the double click lands on the
    // item.
    auto open = [&](const QString &path) {
        window.stackedWidget()->setCurrentWidget(library);
        QCoreApplication::processEvents();
        BaseMediaItem *item = itemOf(all, path);
        ASSERT_NE(item, nullptr) << path.toStdString();
        QTest::mouseDClick(all, Qt::LeftButton, Qt::NoModifier, item->rect().center());
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return window.stackedWidget()->currentWidget() == player; }, kWaitMs));
    };

    // The photo shows, zooms and pans.
    open(photoA);
    // The kinds checked in this test are 4 for a photo, 3 for the video and 2 for the music.
    EXPECT_EQ(player->kind(), 4);
    EXPECT_EQ(ui->fileNameLabel->text(), QStringLiteral("Harbour"));
    auto *photoHost = qobject_cast<ImageViewerHost *>(player->host());
    ASSERT_NE(photoHost, nullptr);
    QLabel *label = photoHost->label();
    ASSERT_TRUE(label->isVisible());
    const QRect fitted = label->geometry();
    shoot("photo");
    // Despite its name this button enlarges: five clicks take the level from 0 to 5 and the label
    // grows wider than the fitted one.
    for (int i = 0; i < 5; ++i)
        ui->zoomOutBtn->click();
    EXPECT_EQ(photoHost->zoomLevel(), 5);
    EXPECT_GT(label->width(), fitted.width());
    const QRect zoomed = label->geometry();
    const QPoint start = label->rect().center();
    QTest::mousePress(label, Qt::LeftButton, Qt::NoModifier, start);
    // The move event is built by hand to carry the left button as held while naming no button that
    // changed. Its global position lies 40 pixels to the right of the press.
    QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(40, 0)),
                     label->mapToGlobal(QPointF(start + QPoint(40, 0))), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(label, &move);
    QTest::mouseRelease(label, Qt::LeftButton, Qt::NoModifier, start + QPoint(40, 0));
    // The photo follows the drag until its left edge meets the area's edge. From -200 it would go
    // to -160, from -30 only to 0.
    EXPECT_EQ(label->geometry().left(), std::min(zoomed.left() + 40, 0)) << "panned right as far as the edge";
    // Next and previous within the photos.
    ASSERT_TRUE(ui->nextBtn->isEnabled() || ui->prevBtn->isEnabled());
    // The order of the two photos is not assumed. Harbour is at one end of them, so whichever
    // button is enabled leads to Meadow and the opposite one leads back.
    const bool forward = ui->nextBtn->isEnabled();
    (forward ? ui->nextBtn : ui->prevBtn)->click();
    EXPECT_EQ(ui->fileNameLabel->text(), QStringLiteral("Meadow"));
    // The same host shows the next photo, and opening it resets the zoom from 5 to 0.
    EXPECT_EQ(photoHost->zoomLevel(), 0);
    (forward ? ui->prevBtn : ui->nextBtn)->click();
    EXPECT_EQ(ui->fileNameLabel->text(), QStringLiteral("Harbour"));
    // Back to the library.
    ui->backBtn->click();
    EXPECT_EQ(window.stackedWidget()->currentWidget(), library);
    // Going back detaches the host from the page, so photoHost and label are not used after this
    // point.
    EXPECT_EQ(player->host(), nullptr);

    // The video and the music play: their positions rise.
    for (const QString &path : {video, music}) {
        SCOPED_TRACE(path.toStdString());
        open(path);
        EXPECT_EQ(player->kind(), path == video ? 3 : 2);
        // Read without a wait: the duration has to be in place by the time the player page is
        // current.
        EXPECT_EQ(ui->duration_Label->text(), QStringLiteral("00:20"));
        // A file that opens but never runs would pass the checks above; a position that reaches 2
        // shows that playback advances.
        EXPECT_TRUE(QTest::qWaitFor([&] { return player->localPosition() >= 2; }, kWaitMs));
        shoot(path == video ? "video" : "music");
        ui->backBtn->click();
        EXPECT_EQ(window.stackedWidget()->currentWidget(), library);
    }
    releaseStringTable();
}

} // namespace
