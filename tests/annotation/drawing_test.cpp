// The annotation window: its frame's hit test, the tool bar, the popups it
// owns, its sizes and the snapshot it starts from.

#include "annotationtestenv.h"
#include "appglobals.h"
#include "ccolorsel.h"
#include "cshapesel.h"
#include "cwidthsel.h"
#include "czoomsel.h"
#include "drawevents.h"
#include "drawing.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <functional>

namespace
{

// Drives the annotation window through its public buttons, its canvas and its popups, with a
// shared setup before each test. The path is mostly the same: build a Drawing, show it where
// popups or sizes matter, click a button, then read the canvas or the popup. Some effects arrive
// through posted events, so many checks come after drainPosted(). The window also keeps a global
// flag, DrawingDialogOpen, up for as long as the object lives. Helpers further down walk the
// accessibility tree to find controls that a screen reader could not name.
class DrawingTest : public ::testing::Test
{
protected:
    void SetUp() override { annotationtest::setUp(); }
};

// A source page with a distinct colour in each quarter.
std::unique_ptr<QWidget> sourcePage()
{
    // The page is never shown, so tests that use it also show that a hidden widget can be
    // captured.
    auto page = std::make_unique<QWidget>();
    page->resize(300, 200);
    page->setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(20, 160, 90));
    page->setPalette(palette);
    // The page owns this child, which covers the lower right from (150, 100).
    auto *corner = new QWidget(page.get());
    corner->setGeometry(150, 100, 150, 100);
    // A child widget doesn't paint its own Window colour unless asked, and the page's green would
    // show through.
    corner->setAutoFillBackground(true);
    palette.setColor(QPalette::Window, QColor(200, 40, 40));
    corner->setPalette(palette);
    return page;
}

TEST_F(DrawingTest, HitTestTable)
{
    // Edges win over the title strip, and a title button wins over dragging. The left and top
    // borders cover 0 to 3, the right and bottom ones begin past w - 4 and h - 4, so at this size
    // the right border is 783 to 785. The title strip ends at y = 29.
    const QSize size(786, 584);
    struct Row {
        QPoint at;
        bool onTitleButton;
        bool maximised;
        int code;
    } rows[] = {
        {{0, 0}, false, false, Drawing::TopLeft},
        {{3, 3}, false, false, Drawing::TopLeft},
        {{4, 0}, false, false, Drawing::Top},
        {{782, 2}, false, false, Drawing::Top}, // x = w - 4 still counts as the top
        {{783, 2}, false, false, Drawing::TopRight},
        {{2, 4}, false, false, Drawing::Left},
        {{785, 29}, false, false, Drawing::Right},
        {{300, 10}, false, false, Drawing::Caption},
        {{733, 15}, true, false, Drawing::Client}, // the close or size button
        {{300, 29}, false, false, Drawing::Caption},
        {{300, 30}, false, false, Drawing::Client},
        {{0, 300}, false, false, Drawing::Left},
        {{785, 580}, false, false, Drawing::Right}, // y = h - 4 still the side
        {{300, 580}, false, false, Drawing::Client},
        {{1, 581}, false, false, Drawing::BottomLeft},
        {{300, 583}, false, false, Drawing::Bottom},
        {{784, 582}, false, false, Drawing::BottomRight},
        // Maximised: no edge resizes and the title strip does not drag.
        {{0, 0}, false, true, Drawing::Client},
        {{300, 10}, false, true, Drawing::Client},
        {{784, 582}, false, true, Drawing::Client},
    };
    for (const Row &row : rows)
        EXPECT_EQ(Drawing::hitTest(row.at, size, row.onTitleButton, row.maximised), row.code)
            << row.at.x() << "," << row.at.y() << (row.maximised ? " maximised" : "");

    Drawing drawing(nullptr, nullptr, false);
    // hitTestAt() works out the size, the button under the point and the maximised state by
    // itself, then gives the same codes as the table.
    EXPECT_EQ(drawing.hitTestAt(drawing.Btn_Close->geometry().center()), Drawing::Client);
    EXPECT_EQ(drawing.hitTestAt(QPoint(300, 15)), Drawing::Caption);
    // Checking the size button is enough for the window to count as maximised here; no click and
    // no change of geometry is needed.
    drawing.Btn_Size->setChecked(true);
    EXPECT_EQ(drawing.hitTestAt(QPoint(300, 15)), Drawing::Client);
}

TEST_F(DrawingTest, FormToolTipsAndAccessibleNames)
{
    // The flag goes up in the constructor and down in the destructor. The inner scope lets both
    // changes be seen.
    EXPECT_FALSE(DrawingDialogOpen);
    {
        Drawing drawing(nullptr, nullptr, false);
        EXPECT_TRUE(DrawingDialogOpen);
        EXPECT_EQ(drawing.size(), QSize(786, 584));
        EXPECT_EQ(drawing.minimumSize(), QSize(434, 434));
        EXPECT_TRUE(drawing.windowFlags().testFlag(Qt::FramelessWindowHint));
        // The visible title carries two leading spaces; the accessible name tested further down
        // has none.
        EXPECT_EQ(drawing.Lable_FakeTitle->text(), QStringLiteral("  ") + uiString(2013));
        EXPECT_TRUE(drawing.Btn_Pen->isChecked());
        EXPECT_FALSE(drawing.Btn_Undo->isEnabled());
        EXPECT_FALSE(drawing.Btn_Redo->isEnabled());
        const std::pair<QPushButton *, int> tips[] = {{drawing.Btn_Undo, 5001},   {drawing.Btn_Redo, 5002},
                                                      {drawing.Btn_Move, 5003},   {drawing.Btn_Eraser, 5004},
                                                      {drawing.Btn_Pen, 5005},    {drawing.Btn_Brush, 5006},
                                                      {drawing.Btn_Shapes, 5007}, {drawing.Btn_Color, 5008},
                                                      {drawing.Btn_Zoom, 5009},   {drawing.Btn_Save, 5010}};
        for (const auto &[button, id] : tips) {
            EXPECT_EQ(button->toolTip(), uiString(id));
            EXPECT_FALSE(button->accessibleName().isEmpty()) << id;
            // With no focus policy, clicking a tool leaves the keyboard focus where it was.
            EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
        }
        // These three are outside the table, so just the presence of a name is checked.
        EXPECT_FALSE(drawing.Btn_Close->accessibleName().isEmpty());
        EXPECT_FALSE(drawing.Btn_Size->accessibleName().isEmpty());
        EXPECT_FALSE(drawing.DrawWidget->accessibleName().isEmpty());
    }
    EXPECT_FALSE(DrawingDialogOpen);
}

TEST_F(DrawingTest, BackgroundIsTheSourcesAreaOrTheDefaultPicture)
{
    auto page = sourcePage();
    {
        // (0, 0, -1, -1) reaches the source's right and bottom edges.
        const QRect whole(0, 0, -1, -1);
        Drawing drawing(page.get(), &whole, false);
        EXPECT_EQ(drawing.backgroundPicture().size(), QSize(300, 200));
        // A null area means the same as the whole source.
        Drawing all(page.get(), nullptr, false);
        EXPECT_EQ(all.backgroundPicture().size(), QSize(300, 200));
    }
    {
        // The area straddles the child's corner: page point (150, 100) is (10, 10) in the
        // snapshot. So (2, 2) shows the page's green and (35, 25), page point (175, 115), shows
        // the child's red.
        const QRect part(140, 90, 40, 30);
        Drawing drawing(page.get(), &part, false);
        const QImage image = drawing.backgroundPicture().toImage();
        ASSERT_EQ(image.size(), QSize(40, 30));
        EXPECT_EQ(image.pixel(2, 2), qRgb(20, 160, 90));
        EXPECT_EQ(image.pixel(35, 25), qRgb(200, 40, 40));
        // Small: shown at its natural size, centred in the drawing area.
        EXPECT_EQ(drawing.DrawWidget->geometry(), QRect((778 - 40) / 2, (546 - 30) / 2, 40, 30));
    }
    // No source: "./background.jpg" in the working folder, else a white sheet.
    QTemporaryDir folder;
    // The working folder belongs to the whole process, so it is saved here and put back at the
    // end. An empty temporary folder guarantees that no background.jpg is found at first.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    {
        Drawing drawing(nullptr, nullptr, false);
        EXPECT_TRUE(drawing.backgroundPicture().isNull());
        // The picture member stays null, yet the canvas gets a sheet the size of the drawing area:
        // 786 - 8 by 584 - 38.
        EXPECT_EQ(drawing.DrawWidget->fullPicture()->size(), QSize(778, 546));
    }
    QImage jpeg(64, 48, QImage::Format_RGB32);
    jpeg.fill(QColor(0, 0, 200));
    ASSERT_TRUE(jpeg.save(QStringLiteral("background.jpg")));
    {
        Drawing drawing(nullptr, nullptr, false);
        // Sizes are compared rather than colours, because JPEG does not keep colours exactly.
        EXPECT_EQ(drawing.backgroundPicture().size(), QSize(64, 48));
        EXPECT_EQ(drawing.DrawWidget->size(), QSize(64, 48));
    }
    // Goes back before the temporary folder is removed at the end of the test, as some systems
    // refuse to delete the current folder.
    QDir::setCurrent(before);
}

TEST_F(DrawingTest, ToolButtonsChooseToolsAndOwnOnePopupEach)
{
    Drawing drawing(nullptr, nullptr, false);
    drawing.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&drawing));
    CDrawWidget *canvas = drawing.DrawWidget;

    drawing.Btn_Eraser->click();
    // Delivers the posted events, so the canvas and the other buttons have settled before they are
    // read.
    annotationtest::drainPosted();
    EXPECT_EQ(canvas->tool(), CDrawWidget::Eraser);
    for (QPushButton *b :
         {drawing.Btn_Move, drawing.Btn_Pen, drawing.Btn_Brush, drawing.Btn_Shapes, drawing.Btn_Zoom})
        EXPECT_FALSE(b->isChecked());
    EXPECT_TRUE(drawing.Btn_Eraser->isChecked());

    drawing.Btn_Move->click();
    annotationtest::drainPosted();
    EXPECT_EQ(canvas->tool(), CDrawWidget::Move);
    EXPECT_FALSE(drawing.Btn_Eraser->isChecked());

    // The brush popup is open: the pen button checks itself but opens no
    // second popup; the next one opens once the brush popup closed.
    drawing.Btn_Brush->click();
    annotationtest::drainPosted();
    // A QPointer turns null when its object is destroyed, so the check after closing shows that
    // the popup was deleted and not merely hidden.
    QPointer<CWidthSel> brush = drawing.widthPopup();
    ASSERT_FALSE(brush.isNull());
    EXPECT_EQ(canvas->tool(), CDrawWidget::Brush);
    // The arrow points at the middle of the button's right edge.
    const QPoint anchor = drawing.popupPos(drawing.Btn_Brush);
    EXPECT_EQ(anchor, drawing.pos() + drawing.groupBox->pos() + QPoint(82, 176 + 22));
    // The popup's left edge sits on the anchor and its height is centred on it.
    EXPECT_EQ(brush->geometry().left(), anchor.x());
    EXPECT_EQ(brush->geometry().top() + brush->height() / 2, anchor.y());

    drawing.Btn_Pen->click();
    annotationtest::drainPosted();
    // The pointer is still the brush popup's: the click changed which button is checked but left
    // the open popup in place.
    EXPECT_EQ(drawing.widthPopup(), brush.data());
    EXPECT_TRUE(drawing.Btn_Pen->isChecked());
    EXPECT_FALSE(drawing.Btn_Brush->isChecked());
    QEvent deactivate(QEvent::WindowDeactivate);
    // The event closes the popup, and the deletion is complete once the posted events have been
    // drained.
    QCoreApplication::sendEvent(brush.data(), &deactivate);
    annotationtest::drainPosted();
    EXPECT_TRUE(brush.isNull());
    drawing.Btn_Pen->click();
    annotationtest::drainPosted();
    ASSERT_NE(drawing.widthPopup(), nullptr);
    EXPECT_EQ(drawing.widthPopup()->height(), 125); // the pen's popup
    EXPECT_EQ(canvas->tool(), CDrawWidget::Pen);

    // Colour: checked while its popup is open, the tools untouched.
    drawing.Btn_Color->click();
    drawing.Btn_Color->click(); // a second click keeps it checked and opens no second popup
    // Colour has a popup slot of its own, apart from the width popup.
    QPointer<CColorSel> colour = drawing.colorPopup();
    ASSERT_FALSE(colour.isNull());
    EXPECT_TRUE(drawing.Btn_Color->isChecked());
    EXPECT_TRUE(drawing.Btn_Pen->isChecked());
    QCoreApplication::sendEvent(colour.data(), &deactivate);
    annotationtest::drainPosted();
    EXPECT_TRUE(colour.isNull());
    EXPECT_FALSE(drawing.Btn_Color->isChecked());
    // Closing the colour popup unchecks the colour button alone; the chosen tool is still the pen.
    EXPECT_TRUE(drawing.Btn_Pen->isChecked());

    // Undo and redo reach the canvas through the buttons.
    canvas->setGeometry(200, 100, 300, 200);
    // Undo with nothing drawn must be harmless and leave the canvas ready for the stroke below.
    canvas->undo();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(canvas->mapToGlobal(QPoint(10, 10))),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(canvas, &press);
    // Press and release without a move in between already make one item with the pen, from (10,
    // 10) to (50, 50).
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(50, 50), QPointF(canvas->mapToGlobal(QPoint(50, 50))),
                   Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(canvas, &up);
    ASSERT_TRUE(drawing.Btn_Undo->isEnabled());
    drawing.Btn_Undo->click();
    annotationtest::drainPosted();
    // Undo hides the item but keeps it for redo, which is why the visible count drops to 0 and
    // then returns to 1.
    EXPECT_EQ(canvas->visibleCount(), 0);
    EXPECT_TRUE(drawing.Btn_Redo->isEnabled());
    drawing.Btn_Redo->click();
    annotationtest::drainPosted();
    EXPECT_EQ(canvas->visibleCount(), 1);
    // Clearing differs from undo: the list of items itself becomes empty.
    drawing.onClear();
    annotationtest::drainPosted();
    EXPECT_TRUE(canvas->items().isEmpty());
}

TEST_F(DrawingTest, SaveNeverStaysCheckedAndAddsThePngSuffix)
{
    Drawing drawing(nullptr, nullptr, false);
    drawing.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&drawing));
    const QString base = annotationtest::tempRoot() + QStringLiteral("/saved-drawing");
    // A file left by an earlier run would make the cancelled case look as if it had saved.
    QFile::remove(base + QStringLiteral(".png"));
    // The accept value is also the expected existence of the file, so the cancelled case has to
    // come first.
    struct Row {
        const char *name;
        bool accept;
    } rows[] = {{"cancelled", false}, {"typed without a suffix", true}};
    for (const Row &row : rows) {
        // Registered before the click, because the click opens a modal dialog and does not return
        // until the dialog has ended.
        shelltest::onceModal<QFileDialog>([&](QFileDialog *dialog) {
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("select directory"));
            if (row.accept) {
                // The name as a user types it, without a suffix. The dialog
                // is ended directly: its own accept waits for the folder's
                // listing, which may not have come yet.
                dialog->setDirectory(annotationtest::tempRoot());
                // This is the object name of the text field inside Qt's own file dialog.
                auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                if (!edit) {
                    ADD_FAILURE() << "no file name field";
                    // Ends the dialog, so the click can return and the test reports the failure
                    // instead of hanging.
                    dialog->reject();
                    return;
                }
                edit->setText(QStringLiteral("saved-drawing"));
                // done() is protected in QFileDialog but public in QDialog, hence the cast.
                static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
            } else {
                dialog->reject();
            }
        });
        drawing.Btn_Save->click();
        EXPECT_FALSE(drawing.Btn_Save->isChecked()) << row.name;
        EXPECT_EQ(QFile::exists(base + QStringLiteral(".png")), row.accept) << row.name;
    }
    // The suffix is part of the one file written; no second file appears under the bare name.
    EXPECT_FALSE(QFile::exists(base));
    const QImage saved(base + QStringLiteral(".png"));
    // Loading a PNG can give another pixel format than grab(), so both are brought to one format
    // before comparing.
    const QImage expected = drawing.DrawWidget->grab().toImage().convertToFormat(saved.format());
    EXPECT_EQ(saved, expected);
}

TEST_F(DrawingTest, ResizingKeepsTheLayoutAndTheCanvasInside)
{
    Drawing drawing(nullptr, nullptr, false);
    drawing.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&drawing));
    CDrawWidget *canvas = drawing.DrawWidget;
    // The position (700, 500) fits the old 778 by 546 area but lies wholly outside the new 492 by
    // 412 one. The resize must pull the canvas back to (471, 391), which leaves a strip of 21
    // pixels in view on each axis to grab.
    canvas->setGeometry(700, 500, 300, 200); // partly outside
    drawing.resize(500, 450);
    // The frame takes 4 pixels at each side, and the title strip takes another 30 of the height:
    // 500 - 8 and 450 - 38.
    EXPECT_EQ(drawing.wtRestrict->size(), QSize(492, 412));
    EXPECT_EQ(drawing.Lable_FakeTitle->size(), QSize(492, 30));
    // The title buttons keep their distance from the right edge: 500 - 65 and 500 - 40.
    EXPECT_EQ(drawing.Btn_Size->pos(), QPoint(435, 12));
    EXPECT_EQ(drawing.Btn_Close->pos(), QPoint(460, 12));
    // The tool bar, 396 high, is centred in the 412 that remain: 8 above it, plus 34 for the frame
    // and title, gives y = 42.
    EXPECT_EQ(drawing.groupBox->pos(), QPoint(4, (450 - 38 - 396) / 2 + 34));
    // The canvas's left edge is back where the area still shows it.
    EXPECT_EQ(canvas->pos(), QPoint(492 - 1 - 20, 412 - 1 - 20));
}

TEST_F(DrawingTest, MaximisingFillsTheAvailableGeometry)
{
    Drawing drawing(nullptr, nullptr, false);
    drawing.move(40, 30);
    drawing.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&drawing));
    // Read after the window is exposed, so it is the geometry that the second click has to
    // restore.
    const QRect normal = drawing.geometry();
    const QRect work = drawing.screen()->availableGeometry();
    drawing.Btn_Size->click();
    EXPECT_TRUE(drawing.Btn_Size->isChecked());
    // The window is 4 pixels larger than the work area on each side, which pushes its resize
    // border out of view and lets the content fill the area.
    EXPECT_EQ(drawing.geometry(), work.adjusted(-4, -4, 4, 4));
    CDrawWidget *canvas = drawing.DrawWidget;
    EXPECT_EQ(canvas->pos(), QPoint((drawing.wtRestrict->width() - canvas->width()) / 2,
                                    (drawing.wtRestrict->height() - canvas->height()) / 2));
    // In the normal state (1, 1) is the top left resize corner; maximised, it is plain client
    // area.
    EXPECT_EQ(drawing.hitTestAt(QPoint(1, 1)), Drawing::Client);
    drawing.Btn_Size->click();
    EXPECT_EQ(drawing.geometry(), normal);
}

TEST_F(DrawingTest, EscapeAndTheCloseButtonEndTheWindow)
{
    // The close button, the Escape key and a direct call to onCloseUnexpected() must all end
    // exec() with the same result.
    for (int way = 0; way < 3; ++way) {
        Drawing drawing(nullptr, nullptr, false);
        // exec() blocks, so the closing action is queued first and runs inside the dialog's own
        // event loop.
        QTimer::singleShot(0, &drawing, [&] {
            if (way == 0)
                drawing.Btn_Close->click();
            else if (way == 1)
                QTest::keyClick(&drawing, Qt::Key_Escape);
            else
                drawing.onCloseUnexpected();
        });
        EXPECT_EQ(drawing.exec(), QDialog::Rejected) << way;
        // Ending the dialog does not lower the flag; that happens when the object is destroyed at
        // the end of each pass.
        EXPECT_TRUE(DrawingDialogOpen);
    }
    EXPECT_FALSE(DrawingDialogOpen);
}

// The platform's accessibility switched on as a screen reader's bridge
// switches it on, for the life of the object.
struct AccessibilityOn {
    // Tying the switch to an object turns accessibility off again even when an ASSERT leaves the
    // test early.
    AccessibilityOn() { platform()->setActive(true); }
    ~AccessibilityOn() { platform()->setActive(false); }
    static QPlatformAccessibility *platform()
    {
        QPlatformAccessibility *accessibility =
            QGuiApplicationPrivate::platformIntegration()->accessibility();
        EXPECT_NE(accessibility, nullptr);
        return accessibility;
    }
};

// Every node under `root`, as a screen reader's walk of the tree meets them.
void walk(QAccessibleInterface *root, const std::function<void(QAccessibleInterface *)> &visit)
{
    // Visits the parent before its children, depth first. Null children are skipped by the test on
    // child().
    visit(root);
    for (int i = 0; i < root->childCount(); ++i)
        if (QAccessibleInterface *child = root->child(i))
            walk(child, visit);
}

// What a screen reader can do nothing with: a button or slider without a
// name, or anything announced by its class name.
QStringList unnamed(QAccessibleInterface *root)
{
    QStringList found;
    walk(root, [&](QAccessibleInterface *node) {
        const QString name = node->text(QAccessible::Name);
        const QAccessible::Role role = node->role();
        // A blank name counts as a fault just for these roles; a plain container or label may have
        // none.
        const bool control = role == QAccessible::PushButton || role == QAccessible::Button ||
                             role == QAccessible::CheckBox || role == QAccessible::Slider;
        // A node may have no QObject behind it. Its class name is then empty, so such a node with
        // an empty name is reported too, through the comparison with the class name.
        const QObject *object = node->object();
        const QString className = object ? QLatin1String(object->metaObject()->className()) : QString();
        // Matches names shaped like this program's classes, such as CWidthSel: a C, a second
        // capital, then letters. "Close" is not caught, since its second letter is small.
        static const QRegularExpression identifier(QStringLiteral("^C[A-Z][A-Za-z]+$"));
        if ((control && name.trimmed().isEmpty()) || name == className || identifier.match(name).hasMatch() ||
            (object && !object->objectName().isEmpty() && name == object->objectName()))
            found << QStringLiteral("%1 (%2) \"%3\"")
                         .arg(className, object ? object->objectName() : QString(), name);
    });
    return found;
}

// Announced by the application's tree, as the bridge exports each window.
bool amongTheApplicationsWindows(QWidget *window)
{
    // The null test in the loop condition covers an application without an accessible interface;
    // the answer is then false.
    QAccessibleInterface *application = QAccessible::queryAccessibleInterface(qApp);
    for (int i = 0; application && i < application->childCount(); ++i)
        if (QAccessibleInterface *child = application->child(i); child && child->object() == window)
            return true;
    return false;
}

TEST_F(DrawingTest, ScreenReadersHearWhatEachPickerAndButtonIs)
{
    // Declared first, so accessibility is on before the window is built and goes off after the
    // window is gone.
    AccessibilityOn on;
    Drawing drawing(nullptr, nullptr, false);
    drawing.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&drawing));
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(&drawing);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->text(QAccessible::Name).toStdString(), uiString(2013).toStdString());
    // Joining the offenders into one string makes a failure print which nodes lack a name, not
    // just that some do.
    EXPECT_EQ(unnamed(window).join(QLatin1String("; ")).toStdString(), "");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(drawing.Btn_Close)->text(QAccessible::Name).toStdString(),
              uiString(5027).toStdString());

    // The size button says what it does next.
    QAccessibleInterface *size = QAccessible::queryAccessibleInterface(drawing.Btn_Size);
    EXPECT_EQ(size->text(QAccessible::Name).toStdString(), uiString(5028).toStdString());
    // The name must follow the state: 5028 while the window is normal, 5029 once maximised, then
    // back again.
    drawing.Btn_Size->click();
    EXPECT_EQ(size->text(QAccessible::Name).toStdString(), uiString(5029).toStdString());
    drawing.Btn_Size->click();
    EXPECT_EQ(size->text(QAccessible::Name).toStdString(), uiString(5028).toStdString());

    // The popup is stored as a function because it has to be asked for again after each click and
    // each closing; pen and brush share widthPopup().
    const struct {
        const char *tool;
        QPushButton *button;
        std::function<QWidget *()> popup;
        int name;
    } rows[] = {
        {"pen", drawing.Btn_Pen, [&] { return drawing.widthPopup(); }, 5020},
        {"brush", drawing.Btn_Brush, [&] { return drawing.widthPopup(); }, 5021},
        {"shapes", drawing.Btn_Shapes, [&] { return drawing.shapePopup(); }, 5023},
        {"colour", drawing.Btn_Color, [&] { return drawing.colorPopup(); }, 5019},
        {"zoom", drawing.Btn_Zoom, [&] { return drawing.zoomPopup(); }, 5022},
    };
    for (const auto &row : rows) {
        // Adds the tool's name to any failure in this pass, since the rows share the same checks.
        SCOPED_TRACE(row.tool);
        row.button->click();
        QWidget *popup = row.popup();
        ASSERT_NE(popup, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
        // The popup has to be listed as a window in its own right, or a screen reader going
        // through the application would not find it.
        EXPECT_TRUE(amongTheApplicationsWindows(popup));
        QAccessibleInterface *picker = QAccessible::queryAccessibleInterface(popup);
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(picker->text(QAccessible::Name).toStdString(), uiString(row.name).toStdString());
        EXPECT_EQ(unnamed(picker).join(QLatin1String("; ")).toStdString(), "");
        // Losing activation closes the popup, as a click elsewhere does.
        QEvent deactivate(QEvent::WindowDeactivate);
        QCoreApplication::sendEvent(popup, &deactivate);
        annotationtest::drainPosted();
        // An open popup would also block the next row's, as pen and brush use the same slot, so it
        // must be gone before the loop goes on.
        EXPECT_EQ(row.popup(), nullptr);
    }
}

} // namespace
