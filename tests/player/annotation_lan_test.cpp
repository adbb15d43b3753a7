// The annotation window opened from the player page, under Xvfb in the test
// LAN: over a projected photo the page's own pushes pause while the window
// runs, the drawing reaches the simulated projector as the newest push file,
// and after the window the page's next capture goes out although the photo
// did not change. Over a document page the window starts from the host's
// visible part and, not projecting, sends nothing.
//
// Hosts: 1 this program, 2 the simulated projector.
#include "cdrawwidget.h"
#include "drawing.h"
#include "playerhost.h"

#include "filedigest.h"
#include "netns.h"
#include "projectingtestenv.h"
#include "shelltestenv.h"

#include <QFile>
#include <QMouseEvent>
#include <QTextStream>

namespace
{

const bool kInLan = velto::test::EnterTestLan(2);

using projtest::kWaitMs;

using velto::test::Md5Of;

void stroke(QWidget *canvas, QPoint from, QPoint to)
{
    auto send = [canvas](QEvent::Type type, QPoint pos) {
        QMouseEvent event(type, QPointF(pos), QPointF(canvas->mapToGlobal(pos)), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(canvas, &event);
    };
    send(QEvent::MouseButtonPress, from);
    send(QEvent::MouseMove, (from + to) / 2);
    send(QEvent::MouseButtonRelease, to);
}

// The part of the host's content that the window is to start from.
QSize visibleSize(PlayerHost *host)
{
    const QRect r = host->visibleRect();
    const QSize whole = host->contentWidget()->size();
    return QSize(r.width() < 0 ? whole.width() - r.x() : r.width(),
                 r.height() < 0 ? whole.height() - r.y() : r.height());
}

class Annotation : public projtest::ProjectingFixture
{
};

TEST_F(Annotation, OverAProjectedPhotoPushesTheDrawingThenThePageAgain)
{
    start(kInLan);
    if (HasFatalFailure())
        return;
    const QString photoPath =
        playertest::writePhoto(dir.filePath(QStringLiteral("Bay.png")), {1400, 900}, QColor(60, 120, 180));
    open(add(4, photoPath));
    ASSERT_TRUE(simOk(R"({"op": "reset_log"})"));
    projtest::BoxCloser boxes;
    page->onStartorStopShare();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fetchCount() == 1; }, kWaitMs));
    const QString pageShot = page->lastPushedMd5();
    ASSERT_FALSE(pageShot.isEmpty());
    ASSERT_NE(page->pushTickTimerId(), 0);
    const QSize expected = visibleSize(page->host());

    bool ran = false;
    shelltest::onceModal<Drawing>([&](Drawing *drawing) {
        ran = true;
        // The page's pushes rest while the window runs.
        EXPECT_TRUE(page->drawingOpen());
        EXPECT_EQ(page->pushTickTimerId(), 0);
        EXPECT_FALSE(page->photoPushTimer().isActive());
        EXPECT_EQ(drawing->backgroundPicture().size(), expected);
        CDrawWidget *canvas = drawing->DrawWidget;
        EXPECT_TRUE(canvas->isSharing());
        // The first push shows the page as the window took it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return fetchCount() == 2; }, kWaitMs));
        EXPECT_EQ(lastFetchMd5(), Md5Of(canvas->pushedFiles().last()));
        stroke(canvas, QPoint(20, 20), QPoint(canvas->width() - 20, canvas->height() - 20));
        EXPECT_TRUE(QTest::qWaitFor([&] { return fetchCount() == 3; }, kWaitMs));
        const QJsonObject last = fetches().last().toObject();
        EXPECT_EQ(last.value(QStringLiteral("type")).toString(), QStringLiteral("image/png"));
        EXPECT_EQ(last.value(QStringLiteral("md5")).toString(), Md5Of(canvas->pushedFiles().last()));
        EXPECT_NE(last.value(QStringLiteral("md5")).toString(), pageShot);
        drawing->Btn_Close->click();
    });
    page->onDrawing(); // what the main window's Draw button calls
    ASSERT_TRUE(ran);
    EXPECT_FALSE(page->drawingOpen());
    EXPECT_NE(page->pushTickTimerId(), 0);
    // The photo did not change, yet the projector gets it back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fetchCount() == 4; }, kWaitMs));
    EXPECT_EQ(lastFetchMd5(), pageShot);
    EXPECT_EQ(page->lastPushedMd5(), pageShot);
    EXPECT_TRUE(boxes.texts.isEmpty());
}

TEST_F(Annotation, OverADocumentPageTakesTheHostsVisiblePart)
{
    start(kInLan);
    if (HasFatalFailure())
        return;
    const QString textPath = dir.filePath(QStringLiteral("Notes.txt"));
    {
        QFile file(textPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QTextStream out(&file);
        for (int i = 1; i <= 200; ++i)
            out << "Line " << i << " of the meeting notes\n";
    }
    open(add(5, textPath));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return page->host() && page->host()->contentWidget() && !page->docLoading(); }, kWaitMs));
    const QSize expected = visibleSize(page->host());
    ASSERT_TRUE(simOk(R"({"op": "reset_log"})"));
    bool ran = false;
    shelltest::onceModal<Drawing>([&](Drawing *drawing) {
        ran = true;
        EXPECT_EQ(drawing->backgroundPicture().size(), expected);
        EXPECT_FALSE(drawing->DrawWidget->isSharing());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !drawing->DrawWidget->pushedFiles().isEmpty(); }, kWaitMs));
        drawing->onCloseUnexpected();
    });
    page->onDrawing(); // what the main window's Draw button calls
    ASSERT_TRUE(ran);
    EXPECT_FALSE(page->drawingOpen());
    QTest::qWait(300);
    EXPECT_EQ(fetchCount(), 0); // not projecting: the files stay here
}

} // namespace
