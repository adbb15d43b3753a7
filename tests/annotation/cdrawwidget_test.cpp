// The drawing canvas: undo and redo with the window's buttons, zoom steps and
// their limits, placement, the debounced push files and the projector's
// answers, on the offscreen platform with an unbound player facade.

#include "annotationtestenv.h"
#include "cdrawwidget.h"
#include "citem.h"
#include "dmrplayercontroller.h"
#include "drawevents.h"
#include "mediainfo.h"

#include "waitfor.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace
{

const QSize kArea(778, 546);

QPixmap picture(int w, int h, QColor colour = QColor(40, 120, 200))
{
    QPixmap pixmap(w, h);
    pixmap.fill(colour);
    return pixmap;
}

void send(QWidget *widget, QEvent::Type type, QPoint pos, Qt::MouseButtons buttons,
          QPoint global = QPoint(-1, -1))
{
    if (global == QPoint(-1, -1))
        global = widget->mapToGlobal(pos);
    QMouseEvent event(type, QPointF(pos), QPointF(global),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

// One stroke: press at the first point, moves, release at the last.
void stroke(QWidget *canvas, std::initializer_list<QPoint> points)
{
    const QPoint *p = points.begin();
    send(canvas, QEvent::MouseButtonPress, *p, Qt::LeftButton);
    for (++p; p + 1 < points.end(); ++p)
        send(canvas, QEvent::MouseMove, *p, Qt::LeftButton);
    send(canvas, QEvent::MouseButtonRelease, points.size() > 1 ? *(points.end() - 1) : *points.begin(),
         Qt::NoButton);
}

void post(QWidget *canvas, int type)
{
    QCoreApplication::postEvent(canvas, new QEvent(drawevent::type(type)));
    annotationtest::drainPosted();
}

class CanvasTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        annotationtest::setUp();
        area = std::make_unique<QWidget>();
        area->resize(kArea);
        undoButton = new QPushButton(area.get());
        redoButton = new QPushButton(area.get());
        undoButton->setEnabled(false);
        redoButton->setEnabled(false);
        facade = DMRPlayerController::instance();
        facade->m_reportStopErr = true;
        facade->onNotifyRet(QStringLiteral("NULL"));
    }

    CDrawWidget *open(const QPixmap &background, bool sharing = false)
    {
        m_background = std::make_unique<QPixmap>(background);
        canvas = new CDrawWidget(area.get());
        canvas->initSharing(m_background.get(), sharing, undoButton, redoButton);
        area->show();
        return canvas;
    }

    std::unique_ptr<QWidget> area;
    QPushButton *undoButton = nullptr;
    QPushButton *redoButton = nullptr;
    CDrawWidget *canvas = nullptr;
    DMRPlayerController *facade = nullptr;
    std::unique_ptr<QPixmap> m_background; // made once the application exists
};

TEST_F(CanvasTest, FitKeepsSmallPicturesAtNaturalSizeAndShrinksLargeOnes)
{
    struct Row {
        QSize image;
        QRect expected;
        float zoom;
    } rows[] = {
        {{100, 80}, QRect(339, 233, 100, 80), 1.0f},
        {{778, 546}, QRect(0, 0, 778, 546), 1.0f},
        {{1556, 546}, QRect(0, 136, 778, 273), 0.5f},
        {{389, 1092}, QRect(292, 0, 194, 546), 194.0f / 389.0f},
        {{1920, 1080}, QRect(0, 54, 778, 437), 778.0f / 1920.0f},
    };
    for (const Row &row : rows) {
        float zoom = 0;
        EXPECT_EQ(CDrawWidget::fitRect(QRect(QPoint(0, 0), kArea), row.image, &zoom), row.expected)
            << row.image.width() << "x" << row.image.height();
        EXPECT_FLOAT_EQ(zoom, row.zoom);
    }
    open(picture(100, 80));
    EXPECT_EQ(canvas->geometry(), QRect(339, 233, 100, 80));
    EXPECT_FLOAT_EQ(canvas->zoom(), 1.0f);
    EXPECT_TRUE(canvas->pushPending()); // the first push needs no change
    EXPECT_EQ(canvas->pushTimer().interval(), 800);
}

TEST_F(CanvasTest, UndoRedoNewStrokeAndClearDriveTheButtons)
{
    open(picture(400, 300));
    for (int i = 0; i < 3; ++i)
        stroke(canvas, {{10, 10 + 20 * i}, {100, 10 + 20 * i}, {150, 15 + 20 * i}});
    ASSERT_EQ(canvas->items().size(), 3);
    EXPECT_EQ(canvas->visibleCount(), 3);
    EXPECT_TRUE(undoButton->isEnabled());
    EXPECT_FALSE(redoButton->isEnabled());
    // Only the newest item keeps a snapshot to paint from.
    EXPECT_NE(canvas->items()[2]->snapshot(), nullptr);
    EXPECT_EQ(canvas->items()[1]->snapshot(), nullptr);

    for (int i = 0; i < 3; ++i)
        post(canvas, drawevent::Undo);
    EXPECT_EQ(canvas->visibleCount(), 0);
    EXPECT_FALSE(undoButton->isEnabled());
    EXPECT_TRUE(redoButton->isEnabled());
    post(canvas, drawevent::Undo); // nothing left to undo
    EXPECT_EQ(canvas->visibleCount(), 0);

    post(canvas, drawevent::Redo);
    EXPECT_EQ(canvas->visibleCount(), 1);
    EXPECT_TRUE(undoButton->isEnabled());
    EXPECT_TRUE(redoButton->isEnabled());
    post(canvas, drawevent::Redo);
    post(canvas, drawevent::Redo);
    EXPECT_EQ(canvas->visibleCount(), 3);
    EXPECT_FALSE(redoButton->isEnabled());

    post(canvas, drawevent::Undo);
    post(canvas, drawevent::Undo);
    stroke(canvas, {{5, 200}, {60, 220}});
    EXPECT_EQ(canvas->items().size(), 2); // the undone two are gone
    EXPECT_EQ(canvas->visibleCount(), 2);
    EXPECT_FALSE(redoButton->isEnabled());
    EXPECT_TRUE(undoButton->isEnabled());

    post(canvas, drawevent::Clear);
    EXPECT_TRUE(canvas->items().isEmpty());
    EXPECT_FALSE(undoButton->isEnabled());
    EXPECT_FALSE(redoButton->isEnabled());
    EXPECT_TRUE(canvas->pushPending());

    // Clearing an empty canvas changes nothing and schedules no push.
    canvas->setIntervals(10, 2000, 200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !canvas->pushPending(); }, 20000));
    undoButton->setEnabled(true);
    post(canvas, drawevent::Clear);
    EXPECT_TRUE(undoButton->isEnabled());
    EXPECT_FALSE(canvas->pushPending());
}

TEST_F(CanvasTest, ToolEventsCreateTheirItemsFromUnzoomedPoints)
{
    open(picture(1556, 1092)); // fitted at zoom 0.5
    ASSERT_FLOAT_EQ(canvas->zoom(), 0.5f);
    struct Row {
        int event;
        int tool;
        int type;
    } rows[] = {
        {drawevent::ToolEraser, CDrawWidget::Eraser, CItem::Eraser},
        {drawevent::ToolPen, CDrawWidget::Pen, CItem::PenOrBrush},
        {drawevent::ToolBrush, CDrawWidget::Brush, CItem::PenOrBrush},
        {drawevent::ToolRectangle, CDrawWidget::Rectangle, CItem::Rectangle},
        {drawevent::ToolEllipse, CDrawWidget::Ellipse, CItem::Ellipse},
        {drawevent::ToolLine, CDrawWidget::Line, CItem::Line},
        {drawevent::ToolCurve, CDrawWidget::Curve, CItem::Curve},
    };
    for (const Row &row : rows) {
        post(canvas, row.event);
        EXPECT_EQ(canvas->tool(), row.tool);
        EXPECT_EQ(canvas->cursor().shape(), Qt::ArrowCursor);
        stroke(canvas, {{10, 20}, {30, 40}});
        const CItem *item = canvas->items().last();
        EXPECT_EQ(item->type(), row.type);
        EXPECT_FLOAT_EQ(item->zoom(), 0.5f);
        if (auto *shape = dynamic_cast<const CTwoPointShape *>(item)) {
            EXPECT_EQ(shape->rawStart(), QPoint(20, 40));
            EXPECT_EQ(shape->rawEnd(), QPoint(60, 80));
            EXPECT_EQ(shape->scaledEnd(), QPoint(30, 40));
        } else if (auto *line = dynamic_cast<const CPointStroke *>(item)) {
            EXPECT_EQ(line->rawPoint(1), QPoint(60, 80));
        }
    }
    post(canvas, drawevent::ToolMove);
    EXPECT_EQ(canvas->tool(), CDrawWidget::Move);
    EXPECT_EQ(canvas->cursor().shape(), Qt::SizeAllCursor);
}

TEST_F(CanvasTest, ZoomInFromTwoPointNineIsCarriedOutThenRefused)
{
    // 79 pixels wide: eleven steps reach a zoom of 2.899.
    open(picture(79, 50));
    stroke(canvas, {{5, 5}, {20, 20}});
    post(canvas, drawevent::ToolZoomIn);
    EXPECT_EQ(canvas->cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(canvas->items()[0]->snapshot(), nullptr); // every paint redraws the items
    const QPoint centre(canvas->width() / 2, canvas->height() / 2);
    for (int i = 0; i < 11; ++i)
        send(canvas, QEvent::MouseButtonPress, QPoint(canvas->width() / 2, canvas->height() / 2),
             Qt::LeftButton);
    ASSERT_NEAR(canvas->zoom(), 2.9, 0.005);
    ASSERT_EQ(canvas->width(), 229);
    EXPECT_EQ(canvas->cursor().shape(), Qt::BitmapCursor);
    send(canvas, QEvent::MouseButtonPress, QPoint(canvas->width() / 2, canvas->height() / 2), Qt::LeftButton);
    EXPECT_NEAR(canvas->zoom(), 3.19, 0.005);
    EXPECT_EQ(canvas->width(), 252);
    EXPECT_EQ(canvas->height(), static_cast<int>(50 * canvas->zoom() + 0.5));
    EXPECT_EQ(canvas->background().size(), canvas->size());
    EXPECT_EQ(canvas->cursor().shape(), Qt::ForbiddenCursor);
    // Every item follows the zoom.
    EXPECT_FLOAT_EQ(canvas->items()[0]->zoom(), canvas->zoom());
    EXPECT_EQ(canvas->items()[0]->scaledWidth(), scaleCoordinate(7, canvas->zoom()));
    const QRect before = canvas->geometry();
    send(canvas, QEvent::MouseButtonPress, centre, Qt::LeftButton);
    EXPECT_EQ(canvas->geometry(), before);
    // Choosing the zoom-in tool again shows at once that it is refused.
    post(canvas, drawevent::ToolPen);
    post(canvas, drawevent::ToolZoomIn);
    EXPECT_EQ(canvas->cursor().shape(), Qt::ForbiddenCursor);
}

TEST_F(CanvasTest, ZoomOutStopsBelowTwoHundredInBothDirections)
{
    struct Row {
        QSize size;
        int widthAfter;
        bool forbiddenAfter;
    } rows[] = {
        {{210, 150}, 191, true},  // carried out once, then refused
        {{180, 120}, 180, true},  // refused at once
        {{150, 250}, 136, false}, // still 227 high
    };
    for (const Row &row : rows) {
        SetUp();
        open(picture(row.size.width(), row.size.height()));
        post(canvas, drawevent::ToolZoomOut);
        send(canvas, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton);
        EXPECT_EQ(canvas->width(), row.widthAfter) << row.size.width();
        EXPECT_EQ(canvas->cursor().shape() == Qt::ForbiddenCursor, row.forbiddenAfter) << row.size.width();
        if (row.forbiddenAfter) {
            const QRect before = canvas->geometry();
            send(canvas, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton);
            EXPECT_EQ(canvas->geometry(), before);
        }
    }
}

TEST_F(CanvasTest, PointUnderTheMouseStaysInPlace)
{
    open(picture(200, 100));
    ASSERT_EQ(canvas->geometry(), QRect(289, 223, 200, 100));
    canvas->zoomIn(QPoint(0, 0));
    EXPECT_EQ(canvas->pos(), QPoint(289, 223));
    EXPECT_EQ(canvas->width(), 220);
    const QPoint centreInArea = canvas->geometry().center();
    canvas->zoomIn(QPoint(canvas->width() / 2, canvas->height() / 2));
    EXPECT_LE((canvas->geometry().center() - centreInArea).manhattanLength(), 2);
    const QPoint corner = canvas->geometry().bottomRight();
    canvas->zoomOut(QPoint(canvas->width() - 1, canvas->height() - 1));
    EXPECT_LE((canvas->geometry().bottomRight() - corner).manhattanLength(), 2);
}

TEST_F(CanvasTest, PlacementKeepsAnEdgeInsideTheAllowedRectangle)
{
    open(picture(200, 100));
    struct Row {
        QPoint wanted;
        QPoint placed;
    } rows[] = {
        {{300, 200}, {300, 200}},
        {{-5000, 200}, {102 - 200, 200}}, // its right edge on the tool bar's
                                          // edge
        {{5000, 200}, {757, 200}},        // its left edge 20 inside the right side
        {{300, -5000}, {300, 20 - 100}},
        {{300, 5000}, {300, 525}},
        {{-5000, -5000}, {-98, -80}},
    };
    for (const Row &row : rows) {
        canvas->moveTo(row.wanted);
        EXPECT_EQ(canvas->pos(), row.placed) << row.wanted.x() << "," << row.wanted.y();
    }
    // The move tool drags within the same bounds and schedules a push.
    canvas->moveTo(QPoint(300, 200));
    post(canvas, drawevent::ToolMove);
    // Global positions as the screen sees them: the canvas moves under the
    // mouse, so its own coordinates of the pointer change meanwhile.
    send(canvas, QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton, QPoint(1000, 1000));
    send(canvas, QEvent::MouseMove, QPoint(40, 30), Qt::LeftButton, QPoint(1030, 1020));
    EXPECT_EQ(canvas->pos(), QPoint(330, 220));
    send(canvas, QEvent::MouseButtonRelease, QPoint(10, 10), Qt::NoButton, QPoint(1030, 1020));
    EXPECT_EQ(canvas->pos(), QPoint(330, 220));
    EXPECT_TRUE(canvas->items().isEmpty());

    // The visible part leaves out what lies outside the area.
    canvas->move(-50, -30);
    EXPECT_EQ(canvas->visiblePart(), QRect(50, 30, 149, 69));
    canvas->move(700, 500);
    EXPECT_EQ(canvas->visiblePart(), QRect(0, 0, 77, 45));
    // After the area shrank, the canvas is brought back.
    canvas->move(757, 200);
    area->resize(500, 400);
    canvas->keepInside();
    EXPECT_EQ(canvas->pos(), QPoint(479, 200));
    canvas->moveToCenter();
    EXPECT_EQ(canvas->pos(), QPoint(150, 150));
}

TEST_F(CanvasTest, EmptyBackgroundBecomesAWhiteSheetOfTheArea)
{
    // No picture at all, and an empty one: the fit and the zoom steps would
    // otherwise divide by a width of 0.
    for (bool nullPointer : {true, false}) {
        SetUp();
        canvas = new CDrawWidget(area.get());
        QPixmap empty;
        canvas->initSharing(nullPointer ? nullptr : &empty, false, undoButton, redoButton);
        ASSERT_NE(canvas->fullPicture(), nullptr);
        EXPECT_EQ(canvas->fullPicture()->size(), kArea);
        EXPECT_EQ(canvas->geometry(), QRect(QPoint(0, 0), kArea));
        EXPECT_FLOAT_EQ(canvas->zoom(), 1.0f);
        EXPECT_EQ(canvas->fullPicture()->toImage().pixel(10, 10), qRgb(255, 255, 255));
        canvas->zoomIn(QPoint(100, 100));
        EXPECT_NEAR(canvas->zoom(), 1.1, 0.001);
        canvas->zoomOut(QPoint(100, 100));
        canvas->zoomOut(QPoint(100, 100));
        EXPECT_LT(canvas->zoom(), 1.0f);
        stroke(canvas, {{10, 10}, {50, 50}});
        EXPECT_EQ(canvas->items().size(), 1);
    }
}

// --- pushes ------------------------------------------------------------------------

qint64 fixedSecond = 1700000000;
qint64 fixedClock()
{
    return fixedSecond;
}

TEST_F(CanvasTest, PushWritesTheVisiblePartAfterTheLastChange)
{
    open(picture(300, 200));
    canvas->setIntervals(150, 2000, 200);
    stroke(canvas, {{10, 10}, {200, 150}});
    // Changes in quick succession restart the delay: one file per pause.
    for (int i = 0; i < 3; ++i) {
        canvas->CacheWidget();
        EXPECT_GT(canvas->pushTimer().remainingTime(), 100);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !canvas->pushedFiles().isEmpty(); }, 20000));
    QTest::qWait(300);
    ASSERT_EQ(canvas->pushedFiles().size(), 1);
    const QString path = canvas->pushedFiles().last();
    EXPECT_EQ(QFileInfo(path).path() + QLatin1Char('/'), canvas->tempDir());
    EXPECT_TRUE(canvas->tempDir().startsWith(annotationtest::tempRoot()));
    EXPECT_TRUE(canvas->tempDir().endsWith(QStringLiteral("/velto_temp_draw/")));
    const QImage written(path);
    const QImage expected = canvas->grab(canvas->visiblePart()).toImage().convertToFormat(written.format());
    EXPECT_EQ(written, expected);
    // Not sharing: files are written, nothing goes to the projector.
    EXPECT_EQ(canvas->pushItem(), nullptr);
}

TEST_F(CanvasTest, PushesInOneSecondShareANameAndTenFilesAreKept)
{
    open(picture(120, 90), true);
    canvas->setClock(fixedClock);
    fixedSecond = 1700000000;
    canvas->onRealPush();
    // The projector is still fetching the first file when the second push of
    // the second comes: it must get the whole first picture, not a file
    // rewritten under it.
    QFile fetching(canvas->pushedFiles().last());
    ASSERT_TRUE(fetching.open(QIODevice::ReadOnly));
    QFile copy(canvas->pushedFiles().last());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    const QByteArray first = copy.readAll();
    stroke(canvas, {{10, 10}, {100, 80}});
    canvas->onRealPush();
    ASSERT_EQ(canvas->pushedFiles().size(), 2);
    EXPECT_EQ(canvas->pushedFiles()[0], canvas->pushedFiles()[1]);
    EXPECT_TRUE(canvas->pushedFiles()[0].endsWith(QStringLiteral("/1700000000.png")));
    EXPECT_EQ(fetching.readAll(), first);
    QFile second(canvas->pushedFiles().last());
    ASSERT_TRUE(second.open(QIODevice::ReadOnly));
    EXPECT_NE(second.readAll(), first) << "the second push wrote its own picture";
    EXPECT_EQ(QDir(canvas->tempDir()).entryList(QDir::Files).size(), 1) << "nothing left beside it";
    EXPECT_EQ(canvas->pushItem()->m_path, canvas->pushedFiles().last()); // no moderator: sent at once

    for (int i = 1; i <= 9; ++i) {
        fixedSecond = 1700000000 + i;
        canvas->onRealPush();
    }
    // Eleven entries: the oldest is dropped, but its file is the one still
    // listed next and stays.
    ASSERT_EQ(canvas->pushedFiles().size(), 10);
    EXPECT_TRUE(QFile::exists(canvas->tempDir() + QStringLiteral("1700000000.png")));
    fixedSecond = 1700000010;
    canvas->onRealPush();
    EXPECT_FALSE(QFile::exists(canvas->tempDir() + QStringLiteral("1700000000.png")));
    EXPECT_TRUE(QFile::exists(canvas->tempDir() + QStringLiteral("1700000001.png")));
    EXPECT_EQ(canvas->pushedFiles().first(), canvas->tempDir() + QStringLiteral("1700000001.png"));
    EXPECT_EQ(canvas->pushedFiles().size(), 10);
    EXPECT_EQ(canvas->pushItem()->m_path, canvas->tempDir() + QStringLiteral("1700000010.png"));
    EXPECT_EQ(canvas->pushItem()->type(), 5);
}

TEST_F(CanvasTest, UnwritableFolderListsAndPushesNothing)
{
    open(picture(120, 90), true);
    // A plain file where the folder should be: no write succeeds, whoever
    // runs the test.
    const QString blocker = annotationtest::tempRoot() + QStringLiteral("/not-a-folder");
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    canvas->setTempDir(blocker + QStringLiteral("/"));
    canvas->onRealPush();
    EXPECT_TRUE(canvas->pushedFiles().isEmpty());
    EXPECT_TRUE(canvas->pushItem()->m_path.isEmpty());
    // A link in the folder's place is not written through.
    const QString target = annotationtest::tempRoot() + QStringLiteral("/link-target");
    const QString link = annotationtest::tempRoot() + QStringLiteral("/linked-folder");
    ASSERT_TRUE(QDir().mkpath(target));
    QFile::remove(link);
    ASSERT_TRUE(QFile::link(target, link));
    canvas->setTempDir(link + QStringLiteral("/"));
    canvas->onRealPush();
    EXPECT_TRUE(canvas->pushedFiles().isEmpty());
    EXPECT_TRUE(QDir(target).isEmpty());
    QFile::remove(link);
}

TEST_F(CanvasTest, ModeratorAnswersDecideThePush)
{
    open(picture(120, 90), true);
    canvas->setClock(fixedClock);
    fixedSecond = 1700000100;
    facade->onNotifyRet(QStringLiteral("SOMEONE"));
    ASSERT_TRUE(facade->hasModerator());
    canvas->onRealPush();
    ASSERT_EQ(canvas->pushedFiles().size(), 1);
    EXPECT_TRUE(canvas->pushItem()->m_path.isEmpty()); // waits for the answer

    // (1, -1): refused, with a message; nothing is sent.
    QString shown;
    shelltest::onceModal<QMessageBox>([&](QMessageBox *box) {
        shown = box->text();
        box->accept();
    });
    emit facade->sigShareAllowed(1, -1);
    EXPECT_EQ(shown, uiString(3008));
    EXPECT_FALSE(shown.isEmpty());
    EXPECT_TRUE(canvas->pushItem()->m_path.isEmpty());
    EXPECT_EQ(canvas->allowedMode(), 1);

    // (0, 0): allowed; the newest file goes.
    emit facade->sigShareAllowed(0, 0);
    EXPECT_EQ(canvas->pushItem()->m_path, canvas->pushedFiles().last());
    EXPECT_EQ(canvas->allowedMode(), 0);

    // (1, 3): allowed at screen 3.
    canvas->pushItem()->m_path.clear();
    emit facade->sigShareAllowed(1, 3);
    EXPECT_EQ(canvas->screenPosition(), 3);
    EXPECT_EQ(canvas->pushItem()->m_path, canvas->pushedFiles().last());
    facade->onNotifyRet(QStringLiteral("NULL"));
}

TEST_F(CanvasTest, TheFileOnTheProjectorStaysUntilTheNextPush)
{
    open(picture(120, 90), true);
    canvas->setClock(fixedClock);
    fixedSecond = 1700000300;
    // A moderator: every push waits for its answer.
    facade->onNotifyRet(QStringLiteral("SOMEONE"));
    canvas->onRealPush();
    emit facade->sigShareAllowed(0, 0);
    const QString shown = canvas->tempDir() + QStringLiteral("1700000300.png");
    ASSERT_EQ(canvas->pushItem()->m_path, shown);
    // Ten more pictures whose answers do not come: the projector still shows
    // the first, which leaves the list but not the disk.
    for (int i = 1; i <= 10; ++i) {
        fixedSecond = 1700000300 + i;
        canvas->onRealPush();
    }
    EXPECT_FALSE(canvas->pushedFiles().contains(shown));
    EXPECT_TRUE(QFile::exists(shown));
    EXPECT_EQ(canvas->pushItem()->m_path, shown);
    // The next push that goes replaces it on the projector: now it goes.
    emit facade->sigShareAllowed(0, 0);
    EXPECT_EQ(canvas->pushItem()->m_path, canvas->tempDir() + QStringLiteral("1700000310.png"));
    EXPECT_FALSE(QFile::exists(shown));
    EXPECT_TRUE(QFile::exists(canvas->pushItem()->m_path));
    facade->onNotifyRet(QStringLiteral("NULL"));
}

TEST_F(CanvasTest, StopErrorAfterAProjectorErrorIsNotShownTwice)
{
    open(picture(120, 90), true);
    canvas->setIntervals(800, 20, 20);
    emit facade->sigDmrErr(QStringLiteral("lamp"), 5);
    EXPECT_FALSE(facade->m_reportStopErr);
    EXPECT_TRUE(canvas->playerErrorPending());
    emit facade->sigStopErr(718); // the stop that follows the error
    EXPECT_TRUE(facade->m_reportStopErr);
    EXPECT_FALSE(canvas->stopErrorPending());

    QStringList shown;
    auto collect = [&](QMessageBox *box) {
        shown << box->text();
        box->accept();
    };
    shelltest::onceModal<QMessageBox>(collect);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.size() == 1; }, 20000));
    EXPECT_EQ(shown[0], uiString(3026));

    emit facade->sigStopErr(718); // the next one is reported
    EXPECT_TRUE(canvas->stopErrorPending());
    shelltest::onceModal<QMessageBox>(collect);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.size() == 2; }, 20000));
    EXPECT_EQ(shown[1], uiString(3008));

    // 801 is reported even right after a projector error, with its own text.
    canvas->setIntervals(800, 20, 2000);
    emit facade->sigDmrErr(QStringLiteral("lamp"), 5);
    emit facade->sigStopErr(801);
    EXPECT_TRUE(canvas->stopErrorPending());
    shelltest::onceModal<QMessageBox>(collect);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.size() == 3; }, 20000));
    EXPECT_EQ(shown[2], uiString(3010));
    canvas->setIntervals(800, 20, 20);
    shelltest::onceModal<QMessageBox>(collect);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.size() == 4; }, 20000));
    EXPECT_EQ(shown[3], uiString(3026));
    facade->m_reportStopErr = true;
}

// A drawing the projector refused or would not start leaves its screen dark:
// the window says so once, as the other pages do, and not for a quiet failure.
TEST_F(CanvasTest, AFailedPushIsSaid)
{
    struct Row {
        const char *name;
        std::function<void(DMRPlayerController *)> act;
        bool said;
    } rows[] = {
        {"uri refused", [](DMRPlayerController *f) { emit f->sigSetUriErr(); }, true},
        {"start failed, reported", [](DMRPlayerController *f) { emit f->sigDMRStartPlay(false, true); },
         true},
        {"start failed, quiet", [](DMRPlayerController *f) { emit f->sigDMRStartPlay(false, false); }, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        open(picture(50, 50), true);
        canvas->setIntervals(800, 20, 20);
        row.act(facade);
        EXPECT_EQ(canvas->stopErrorPending(), row.said);
        if (!row.said)
            continue;
        QString shown;
        shelltest::onceModal<QMessageBox>([&](QMessageBox *box) {
            shown = box->text();
            box->accept();
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, 20000));
        EXPECT_EQ(shown, uiString(3008));
        // A second failure after sharing ended is not said again.
        row.act(facade);
        EXPECT_FALSE(canvas->stopErrorPending());
    }
}

TEST_F(CanvasTest, SharingEndsOnLossRefusalAndTakeover)
{
    struct Row {
        const char *name;
        std::function<void(DMRPlayerController *)> act;
        bool sharingAfter;
    } rows[] = {
        {"lost", [](DMRPlayerController *f) { emit f->sigCurDMRLost(true); }, false},
        {"uri refused", [](DMRPlayerController *f) { emit f->sigSetUriErr(); }, false},
        {"start failed, reported", [](DMRPlayerController *f) { emit f->sigDMRStartPlay(false, true); },
         false},
        {"start failed, quiet", [](DMRPlayerController *f) { emit f->sigDMRStartPlay(false, false); }, true},
        {"started", [](DMRPlayerController *f) { emit f->sigDMRStartPlay(true, false); }, true},
        {"another pc taken over",
         [](DMRPlayerController *f) { emit f->sigDMCOccupied(QStringLiteral("other")); }, true},
        {"notify", [](DMRPlayerController *f) { emit f->sigNotifyRet(QStringLiteral("x")); }, true},
    };
    for (const Row &row : rows) {
        SetUp();
        open(picture(50, 50), true);
        ASSERT_TRUE(canvas->isSharing());
        row.act(facade);
        EXPECT_EQ(canvas->isSharing(), row.sharingAfter) << row.name;
    }
    // Once sharing has ended, pushes still write their files.
    canvas->onRealPush();
    EXPECT_FALSE(canvas->pushedFiles().isEmpty());
}

} // namespace
