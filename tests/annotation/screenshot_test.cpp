// Renders the annotation window over a sample page, and each of its popups
// open beside the tool bar, on a real X server (Xvfb); the screen around them
// is saved under artifacts/ so their look can be checked by eye.

#include "annotationtestenv.h"
#include "ccolorsel.h"
#include "cdrawwidget.h"
#include "cshapesel.h"
#include "cwidthsel.h"
#include "czoomsel.h"
#include "drawevents.h"
#include "drawing.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTest>

namespace
{

// VELTO_BINARY_DIR has to be a string literal, as it is joined to the path at compile time. mkpath
// also succeeds when the directory already exists, so every shot may call this.
QString artifactDir()
{
    const QString dir = QStringLiteral(VELTO_BINARY_DIR "/artifacts");
    QDir().mkpath(dir);
    return dir;
}

// A page to draw over: a landscape-like picture with a caption.
std::unique_ptr<QLabel> samplePage()
{
    // A new QImage holds undefined pixels; the fillRect over the whole rectangle gives each one a
    // value.
    QImage image(900, 560, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 560);
    sky.setColorAt(0, QColor(96, 160, 220));
    // The stops at 0.6 and 0.61 lie under six pixels apart (336 and 341.6 of 560), which gives a
    // sharp horizon instead of a blend; the mountain's base at y 340 falls there.
    sky.setColorAt(0.6, QColor(200, 225, 240));
    sky.setColorAt(0.61, QColor(80, 140, 70));
    sky.setColorAt(1, QColor(40, 90, 40));
    painter.fillRect(image.rect(), sky);
    painter.setBrush(QColor(255, 220, 90));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPoint(700, 120), 60, 60);
    painter.setBrush(QColor(90, 100, 110));
    painter.drawPolygon(QPolygon({QPoint(100, 340), QPoint(300, 120), QPoint(500, 340)}));
    painter.end();
    auto label = std::make_unique<QLabel>();
    label->setPixmap(QPixmap::fromImage(image));
    // The label is in no layout, so it is given the picture's size explicitly.
    label->resize(image.size());
    return label;
}

// The held-buttons argument is the left button during press and move but empty on release, when
// the button is already up.
void send(QWidget *canvas, QEvent::Type type, QPoint pos)
{
    QMouseEvent event(type, QPointF(pos), QPointF(canvas->mapToGlobal(pos)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(canvas, &event);
}

void drawSome(Drawing &drawing)
{
    CDrawWidget *canvas = drawing.DrawWidget;
    // Presses at the first point, moves through the rest and releases at the last one again: the
    // six pen points make one press, five moves and one release at (250, 260). At least one point
    // is required, since the first is read unconditionally.
    auto strokeWith = [&](int tool, std::initializer_list<QPoint> points) {
        // postEvent takes ownership of the event. The queue is drained before the press so that
        // the canvas has the new tool when the stroke begins.
        QCoreApplication::postEvent(canvas, new QEvent(drawevent::type(tool)));
        annotationtest::drainPosted();
        const QPoint *p = points.begin();
        send(canvas, QEvent::MouseButtonPress, *p);
        for (++p; p != points.end(); ++p)
            send(canvas, QEvent::MouseMove, *p);
        send(canvas, QEvent::MouseButtonRelease, *(points.end() - 1));
    };
    strokeWith(drawevent::ToolPen, {{60, 300}, {90, 280}, {130, 290}, {170, 270}, {210, 285}, {250, 260}});
    drawColor = 0xFFFF00;
    strokeWith(drawevent::ToolBrush, {{300, 380}, {380, 370}, {460, 390}, {540, 375}});
    drawColor = 0x00B8EE;
    strokeWith(drawevent::ToolRectangle, {{420, 60}, {600, 170}});
    drawColor = 0xFE0000;
    strokeWith(drawevent::ToolEllipse, {{80, 40}, {260, 150}});
    // Comes last and runs along the middle of the pen stroke, so there is ink under it to erase.
    strokeWith(drawevent::ToolEraser, {{120, 290}, {150, 285}});
}

// The ASSERT macros need a void function and leave only this one: a failed shot is recorded and
// the caller goes on.
void shoot(const QRect &area, const QString &name)
{
    // Runs the event loop for a moment so that pending painting reaches the X server before the
    // screen is read.
    QTest::qWait(150);
    // Window 0 is the whole screen, so separate top-level windows such as the popups are captured
    // too, and area is in screen coordinates.
    const QPixmap shot =
        QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(artifactDir() + QLatin1Char('/') + name + QStringLiteral(".png")));
}

TEST(AnnotationScreenshotTest, WindowAndEachPopup)
{
    annotationtest::setUp();
    auto page = samplePage();
    const QRect whole(0, 0, -1, -1);
    Drawing drawing(page.get(), &whole, false);
    drawing.move(20, 20);
    drawing.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&drawing));
    drawSome(drawing);
    // setChecked emits toggled but not clicked, unlike the click() calls below.
    drawing.Btn_Pen->setChecked(true);
    const QRect around = drawing.frameGeometry().adjusted(-10, -10, 240, 10);
    shoot(around, QStringLiteral("annotation_window"));

    // The popups are fetched through functions because they exist only between the click and the
    // close. Pen and brush share widthPopup().
    struct Row {
        const char *name;
        QPushButton *button;
        std::function<QWidget *()> popup;
    } rows[] = {
        {"annotation_popup_pen", drawing.Btn_Pen, [&] { return drawing.widthPopup(); }},
        {"annotation_popup_brush", drawing.Btn_Brush, [&] { return drawing.widthPopup(); }},
        {"annotation_popup_shapes", drawing.Btn_Shapes, [&] { return drawing.shapePopup(); }},
        {"annotation_popup_color", drawing.Btn_Color, [&] { return drawing.colorPopup(); }},
        {"annotation_popup_zoom", drawing.Btn_Zoom, [&] { return drawing.zoomPopup(); }},
    };
    for (const Row &row : rows) {
        row.button->click();
        annotationtest::drainPosted();
        QWidget *popup = row.popup();
        ASSERT_NE(popup, nullptr) << row.name;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popup)) << row.name;
        // The tool bar's geometry is relative to its parent and is moved by the window's position
        // to match the popup's screen coordinates.
        const QRect region = drawing.groupBox->geometry().translated(drawing.pos()).united(popup->geometry());
        shoot(region.adjusted(-10, -10, 10, 10), QString::fromLatin1(row.name));
        // Closes the popup by deactivation and waits until the window has forgotten it; otherwise
        // the brush row could pick up the pen's popup.
        QEvent deactivate(QEvent::WindowDeactivate);
        QCoreApplication::sendEvent(popup, &deactivate);
        annotationtest::drainPosted();
        ASSERT_EQ(row.popup(), nullptr) << row.name;
    }
    // Left to the end, because resizing the window would change the layout that the popup shots
    // rely on.
    drawing.Btn_Size->click();
    shoot(QGuiApplication::primaryScreen()->geometry(), QStringLiteral("annotation_window_maximised"));
}

} // namespace
