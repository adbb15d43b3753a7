/*
 * Shows a still picture, normally of another widget, in a frameless window with a tool bar and
 * lets the user draw on it. Tool clicks do not change the canvas directly: they post numbered
 * events to DrawWidget, or open a popup that posts one itself. Popups report back through
 * customEvent, which destroys them. The window paints its own frame and title, so it also does its
 * own hit testing and passes moves and resizes on to the window system.
 */
#include "drawing.h"

#include "appglobals.h"
#include "ccolorsel.h"
#include "cshapesel.h"
#include "cwidthsel.h"
#include "czoomsel.h"
#include "drawevents.h"
#include "qmoveobject.h"
#include "reconnectnotice.h"
#include "toolsettings.h"
#include "uistringtable.h"
#include "utilities.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

namespace
{

const QString kDrawingFolder = QStringLiteral(":/PC_Drawing/images/PC_Drawing/");

// One tool bar button. The pointer to member lets setupUi fill the named fields of DrawingClass in
// a loop; name doubles as the object name that the style sheet selects.
struct ToolRow {
    QPushButton *Ui::DrawingClass::*button;
    const char *name;
    const char *stem;
    QRect geometry;
};

// The rows are 44 pixels high and fill the group box exactly: the lowest starts at 352 and ends at
// 396. Undo and redo share the top row at 41 pixels each.
const ToolRow kTools[] = {
    {&Ui::DrawingClass::Btn_Undo, "Btn_Undo", "undo", QRect(0, 0, 41, 44)},
    {&Ui::DrawingClass::Btn_Redo, "Btn_Redo", "redo", QRect(41, 0, 41, 44)},
    {&Ui::DrawingClass::Btn_Move, "Btn_Move", "move", QRect(0, 44, 82, 44)},
    {&Ui::DrawingClass::Btn_Pen, "Btn_Pen", "pen", QRect(0, 132, 82, 44)},
    {&Ui::DrawingClass::Btn_Brush, "Btn_Brush", "brush", QRect(0, 176, 82, 44)},
    {&Ui::DrawingClass::Btn_Shapes, "Btn_Shapes", "shape", QRect(0, 220, 82, 44)},
    {&Ui::DrawingClass::Btn_Color, "Btn_Color", "color", QRect(0, 264, 82, 44)},
    {&Ui::DrawingClass::Btn_Save, "Btn_Save", "save", QRect(0, 352, 82, 44)},
    {&Ui::DrawingClass::Btn_Zoom, "Btn_Zoom", "zoom", QRect(0, 308, 82, 44)},
    {&Ui::DrawingClass::Btn_Eraser, "Btn_Eraser", "eraser", QRect(0, 88, 82, 44)},
};

// The frame's nine pictures and where each is drawn, for a window of w x h.
const char *const kFramePictures[9] = {"bg_lefttop.png",    "bg_top.png",    "bg_righttop.png",
                                       "bg_left.png",       "bg_center.png", "bg_right.png",
                                       "bg_leftbuttom.png", "bg_buttom.png", "bg_rightbuttom.png"};

// Corners stay 4 x 4 while the sides and the centre take up the rest: a 786 x 584 window has a
// centre of 778 x 576 at (4, 4). The order must match kFramePictures; index 8 falls to the
// default.
QRect frameRect(int index, int w, int h)
{
    switch (index) {
    case 0:
        return QRect(0, 0, 4, 4);
    case 1:
        return QRect(4, 0, w - 8, 4);
    case 2:
        return QRect(w - 4, 0, 4, 4);
    case 3:
        return QRect(0, 4, 4, h - 8);
    case 4:
        return QRect(4, 4, w - 8, h - 8);
    case 5:
        return QRect(w - 4, 4, 4, h - 8);
    case 6:
        return QRect(0, h - 4, 4, 4);
    case 7:
        return QRect(4, h - 4, w - 8, 4);
    default:
        return QRect(w - 4, h - 4, 4, 4);
    }
}

// Client and Caption give no edges; startSystemAction deals with both before it gets here.
Qt::Edges edgesOf(int code)
{
    switch (code) {
    case Drawing::Left:
        return Qt::LeftEdge;
    case Drawing::Right:
        return Qt::RightEdge;
    case Drawing::Top:
        return Qt::TopEdge;
    case Drawing::TopLeft:
        return Qt::TopEdge | Qt::LeftEdge;
    case Drawing::TopRight:
        return Qt::TopEdge | Qt::RightEdge;
    case Drawing::Bottom:
        return Qt::BottomEdge;
    case Drawing::BottomLeft:
        return Qt::BottomEdge | Qt::LeftEdge;
    case Drawing::BottomRight:
        return Qt::BottomEdge | Qt::RightEdge;
    default:
        return {};
    }
}

Qt::CursorShape cursorOf(int code)
{
    switch (code) {
    case Drawing::Left:
    case Drawing::Right:
        return Qt::SizeHorCursor;
    case Drawing::Top:
    case Drawing::Bottom:
        return Qt::SizeVerCursor;
    case Drawing::TopLeft:
    case Drawing::BottomRight:
        return Qt::SizeFDiagCursor;
    case Drawing::TopRight:
    case Drawing::BottomLeft:
        return Qt::SizeBDiagCursor;
    default:
        return Qt::ArrowCursor;
    }
}

} // namespace

void Ui::DrawingClass::setupUi(QDialog *dialog)
{
    dialog->setObjectName(QStringLiteral("DrawingClass"));
    dialog->resize(786, 584);
    // The lowest height at which the tool bar still fits: 396 for the bar, 30 for the title and 4
    // for the frame above and below.
    dialog->setMinimumSize(434, 434);
    dialog->setStyleSheet(QStringLiteral(
        "#Lable_FakeTitle{color:#445A78;background-color:#E6E9ED;}"
        "#Btn_Close{border-image:url(:/PC_MainWindow/images/PC_MainWindow/close_n.png);}"
        "#Btn_Close:hover{border-image:url(:/PC_MainWindow/images/PC_MainWindow/close_h.png);}"
        "#Btn_Close:pressed{border-image:url(:/PC_MainWindow/images/PC_MainWindow/close_p.png);}"
        "#Btn_Size{border-image:url(:/PC_Setting/images/PC_Setting/large.png);}"
        "#Btn_Size:hover{border-image:url(:/PC_Setting/images/PC_Setting/large_hover.png);}"
        "#Btn_Size:pressed{border-image:url(:/PC_Setting/images/PC_Setting/large_push.png);}"
        "#Btn_Size:checked{border-image:url(:/PC_Setting/images/PC_Setting/small.png);}"
        "#Btn_Size:checked:hover{border-image:url(:/PC_Setting/images/PC_Setting/small_hover.png);}"
        "#Btn_Size:checked:pressed{border-image:url(:/PC_Setting/images/PC_Setting/small_push.png);}"
        "#groupBox{border-image:url(:/PC_Drawing/images/PC_Drawing/base.png);}"));

    Lable_FakeTitle = new QLabel(dialog);
    Lable_FakeTitle->setObjectName(QStringLiteral("Lable_FakeTitle"));
    Lable_FakeTitle->setGeometry(4, 4, 778, 30);
    QFont titleFont(QStringLiteral("Segoe UI Semibold"));
    titleFont.setPointSize(11);
    titleFont.setWeight(QFont::Normal);
    titleFont.setBold(false);
    Lable_FakeTitle->setFont(titleFont);

    Btn_Close = new QPushButton(dialog);
    Btn_Close->setObjectName(QStringLiteral("Btn_Close"));
    Btn_Close->setGeometry(730, 12, 24, 16);
    Btn_Close->setFixedSize(24, 16);
    Btn_Close->setFocusPolicy(Qt::NoFocus);

    groupBox = new QGroupBox(dialog);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    groupBox->setGeometry(4, 90, 82, 396);
    groupBox->setTitle(QString());
    QString toolStyle;
    for (const ToolRow &row : kTools) {
        QPushButton *button = new QPushButton(groupBox);
        this->*row.button = button;
        button->setObjectName(QLatin1String(row.name));
        button->setGeometry(row.geometry);
        button->setFocusPolicy(Qt::NoFocus);
        // Undo and redo are plain push buttons with a picture for the disabled state; the others
        // are checkable and have one for the checked state.
        const bool undoRedo = qstrcmp(row.stem, "undo") == 0 || qstrcmp(row.stem, "redo") == 0;
        button->setCheckable(!undoRedo);
        const QString stem = kDrawingFolder + QLatin1String(row.stem);
        toolStyle +=
            QStringLiteral("#%1{border-image:url(%2.png);}#%1:hover{border-image:url(%2_hover.png);}")
                .arg(QLatin1String(row.name), stem);
        toolStyle += QStringLiteral("#%1:%3{border-image:url(%2_%4.png);}")
                         .arg(QLatin1String(row.name), stem,
                              undoRedo ? QStringLiteral("disabled") : QStringLiteral("checked"),
                              undoRedo ? QStringLiteral("dis") : QStringLiteral("push"));
    }
    groupBox->setStyleSheet(toolStyle);
    Btn_Undo->setEnabled(false);
    Btn_Redo->setEnabled(false);

    wtRestrict = new QWidget(dialog);
    wtRestrict->setObjectName(QStringLiteral("wtRestrict"));
    wtRestrict->setGeometry(4, 34, 778, 546);
    // A child of wtRestrict, so Qt clips the canvas to the area inside the frame and below the
    // title.
    DrawWidget = new CDrawWidget(wtRestrict);
    DrawWidget->setObjectName(QStringLiteral("DrawWidget"));
    DrawWidget->setGeometry(450, 250, 40, 40);

    Btn_Size = new QPushButton(dialog);
    Btn_Size->setObjectName(QStringLiteral("Btn_Size"));
    Btn_Size->setGeometry(700, 12, 24, 16);
    Btn_Size->setFixedSize(24, 16);
    Btn_Size->setCheckable(true);
    Btn_Size->setFocusPolicy(Qt::NoFocus);

    // Each raise() puts its widget above the earlier ones: the canvas area lowest, the title over
    // it, the two buttons over the title they lie in, the tool bar on top. hitTestAt relies on
    // this too, since childAt returns the topmost child.
    wtRestrict->raise();
    Lable_FakeTitle->raise();
    Btn_Close->raise();
    Btn_Size->raise();
    groupBox->raise();
    retranslateUi(dialog);
}

void Ui::DrawingClass::retranslateUi(QDialog *dialog)
{
    dialog->setWindowTitle(QCoreApplication::translate("DrawingClass", "Draw"));
    Lable_FakeTitle->setText(QStringLiteral("   Draw"));
}

// --- construction ---------------------------------------------------------------

Drawing::Drawing(QWidget *source, const QRect *area, bool sharing, QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    setupUi(this);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    for (int i = 0; i < 9; ++i)
        m_frame[i].load(kDrawingFolder + QLatin1String(kFramePictures[i]));
    // Our own widget's picture, never the screen: nothing else on the
    // desktop can reach the projector.
    if (source)
        m_background = area ? source->grab(*area) : source->grab();
    else
        m_background.load(QStringLiteral("./background.jpg"));
    // Called once the background is filled, since the canvas is given its address and may read it
    // at once.
    DrawWidget->initSharing(&m_background, sharing, Btn_Undo, Btn_Redo);
    if (sharing)
        new ReconnectNotice(wtRestrict);
    // Stays true until the destructor runs; reject() by itself only hides the dialog.
    DrawingDialogOpen = true;

    // Runs parallel to buttons: the same index must stand for the same tool in both.
    const int tips[] = {5001, 5002, 5003, 5004, 5005, 5006, 5007, 5008, 5009, 5010};
    QPushButton *buttons[] = {Btn_Undo,  Btn_Redo,   Btn_Move,  Btn_Eraser, Btn_Pen,
                              Btn_Brush, Btn_Shapes, Btn_Color, Btn_Zoom,   Btn_Save};
    for (int i = 0; i < 10; ++i) {
        buttons[i]->setToolTip(uiString(tips[i]));
        buttons[i]->setAccessibleName(uiString(tips[i]));
    }
    Btn_Close->setAccessibleName(uiString(5027));
    Btn_Size->setAccessibleName(uiString(5028));

    const Qt::ConnectionType type = Qt::AutoConnection;
    connect(Btn_Undo, &QPushButton::clicked, this, &Drawing::onUndo, type);
    connect(Btn_Redo, &QPushButton::clicked, this, &Drawing::onRedo, type);
    connect(Btn_Move, &QPushButton::clicked, this, &Drawing::onMove, type);
    connect(Btn_Eraser, &QPushButton::clicked, this, &Drawing::onEraser, type);
    connect(Btn_Pen, &QPushButton::clicked, this, &Drawing::onPen, type);
    connect(Btn_Brush, &QPushButton::clicked, this, &Drawing::onBrush, type);
    connect(Btn_Shapes, &QPushButton::clicked, this, &Drawing::onShapes, type);
    connect(Btn_Color, &QPushButton::clicked, this, &Drawing::onColor, type);
    connect(Btn_Zoom, &QPushButton::clicked, this, &Drawing::onZoom, type);
    connect(Btn_Save, &QPushButton::clicked, this, &Drawing::onSave, type);
    connect(Btn_Close, &QPushButton::clicked, this, &Drawing::onClose, type);
    connect(Btn_Size, &QPushButton::clicked, this, &Drawing::onChangeSize, type);

    activateWindow();
    m_mover = new QMoveObject(this);
    Lable_FakeTitle->installEventFilter(m_mover);
    // Installed after the mover, so it sees presses on the title first and
    // hands them to the window system when that can move the window.
    Lable_FakeTitle->installEventFilter(this);
    showWindowTitle(Lable_FakeTitle, QStringLiteral("  ") + uiString(2013));
    // Without tracking, moves arrive only while a button is held, and the hover cursors of
    // mouseMoveEvent would not show.
    setMouseTracking(true);
    // Changes the look only: setChecked emits no clicked signal, so no popup opens and no tool
    // event is posted.
    Btn_Pen->setChecked(true);
}

Drawing::~Drawing()
{
    DrawingDialogOpen = false;
}

// --- tool bar -------------------------------------------------------------------------

void Drawing::postToCanvas(int type)
{
    // Queued, so the canvas reacts after the calling slot has returned; Qt deletes the event after
    // delivery.
    QCoreApplication::postEvent(DrawWidget, new QEvent(drawevent::type(type)));
}

void Drawing::checkTool(QPushButton *chosen)
{
    // Sets the chosen button too, because a click on a checked button has just toggled it off.
    // Colour and save are left out, as they do not change the current tool.
    for (QPushButton *button : {Btn_Eraser, Btn_Move, Btn_Pen, Btn_Brush, Btn_Shapes, Btn_Zoom})
        button->setChecked(button == chosen);
}

QPoint Drawing::popupPos(QWidget *button) const
{
    // The middle of the button's right edge in screen coordinates; without a system frame pos() is
    // also the origin of the window's contents. With the window at (100, 100) and the bar at (4,
    // 109), the pen button gives (186, 363).
    return pos() + groupBox->pos() + button->pos() + QPoint(button->width(), button->height() / 2);
}

void Drawing::onUndo()
{
    postToCanvas(drawevent::Undo);
}

void Drawing::onRedo()
{
    postToCanvas(drawevent::Redo);
}

void Drawing::onClear()
{
    postToCanvas(drawevent::Clear);
}

void Drawing::onEraser()
{
    postToCanvas(drawevent::ToolEraser);
    checkTool(Btn_Eraser);
}

void Drawing::onMove()
{
    checkTool(Btn_Move);
    postToCanvas(drawevent::ToolMove);
}

void Drawing::onPen()
{
    checkTool(Btn_Pen);
    // Pen and brush share m_widthPopup, so at most one of the two popups is open. The popup's
    // constructor posts the tool event, which is why none is posted here.
    if (!m_widthPopup) {
        m_widthPopup =
            new CWidthSel(this, popupPos(Btn_Pen), DrawWidget, &drawColor, &penWidth, &eraserWidth);
        m_widthPopup->show();
        m_widthPopup->activateWindow();
    }
}

void Drawing::onBrush()
{
    checkTool(Btn_Brush);
    if (!m_widthPopup) {
        m_widthPopup =
            new CWidthSel(this, popupPos(Btn_Brush), DrawWidget, &drawColor, &brushWidth, &brushOpacity);
        m_widthPopup->show();
        m_widthPopup->activateWindow();
    }
}

void Drawing::onShapes()
{
    checkTool(Btn_Shapes);
    if (!m_shapePopup) {
        m_shapePopup = new CShapeSel(this, popupPos(Btn_Shapes), DrawWidget, &drawColor, &rectWidth,
                                     &ellipseWidth, &lineWidth, &curveWidth);
        m_shapePopup->show();
        m_shapePopup->activateWindow();
    }
}

void Drawing::onZoom()
{
    checkTool(Btn_Zoom);
    if (!m_zoomPopup) {
        m_zoomPopup = new CZoomSel(this, popupPos(Btn_Zoom), DrawWidget);
        m_zoomPopup->show();
        m_zoomPopup->activateWindow();
    }
}

void Drawing::onColor()
{
    // Stays checked while the popup is open; customEvent unchecks it.
    Btn_Color->setChecked(true);
    if (!m_colorPopup) {
        m_colorPopup = new CColorSel(this, popupPos(Btn_Color), &drawColor);
        m_colorPopup->show();
        m_colorPopup->activateWindow();
    }
}

void Drawing::onSave()
{
    // Sent, not posted: the call returns after the canvas has handled it, so the button stays
    // checked until then. For the same reason the event can live on the stack.
    QEvent save(drawevent::type(drawevent::Save));
    QCoreApplication::sendEvent(DrawWidget, &save);
    Btn_Save->setChecked(false);
}

void Drawing::onClose()
{
    reject();
}

void Drawing::onCloseUnexpected()
{
    onClose();
}

void Drawing::onChangeSize(bool checked)
{
    if (checked) {
        // Kept for the way back. hitTest reports Client everywhere while the size button is
        // checked, so the frame and title start no system move or resize in between.
        m_normalGeometry = geometry();
        QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        const QRect work = screen->availableGeometry();
        // The 4-pixel frame lies just outside the work area.
        setGeometry(work.left() - 4, work.top() - 4, work.width() + 8, work.height() + 8);
    } else {
        setGeometry(m_normalGeometry);
    }
    // The button's picture says which way it goes next; so does its name.
    Btn_Size->setAccessibleName(uiString(checked ? 5029 : 5028));
    // The new size is in place by now, so the canvas is centred in its new area.
    DrawWidget->moveToCenter();
}

// --- popups closing -----------------------------------------------------------------

void Drawing::customEvent(QEvent *event)
{
    // Takes the pointer by reference, so that the member itself is nulled: the next click can
    // build a fresh popup, and a repeated closing event finds nothing to do.
    auto close = [](auto *&popup) {
        if (popup) {
            popup->close();
            delete popup;
            popup = nullptr;
        }
    };
    // Qt passes events of type User (1000) and above to customEvent, which the numbers from 1001
    // on satisfy.
    switch (static_cast<int>(event->type())) {
    case drawevent::ShapePopupClosed:
        close(m_shapePopup);
        break;
    case drawevent::ColorPopupClosed:
        close(m_colorPopup);
        Btn_Color->setChecked(false);
        break;
    case drawevent::WidthPopupClosed:
        close(m_widthPopup);
        break;
    case drawevent::ZoomPopupClosed:
        close(m_zoomPopup);
        break;
    default:
        break;
    }
}

// --- frame ------------------------------------------------------------------------------

void Drawing::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    for (int i = 0; i < 9; ++i)
        painter.drawPixmap(frameRect(i, width(), height()), m_frame[i]);
}

void Drawing::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    const int w = width();
    const int h = height();
    // Centres the bar below the title: 38 is the title's 30 plus twice the frame's 4, and 34 is
    // where the canvas area starts. A height of 584 gives 150 / 2 + 34 = 109, the minimum of 434
    // gives 34.
    groupBox->move(4, (h - 38 - groupBox->height()) / 2 + 34);
    Btn_Size->move(w - 65, 12);
    Btn_Close->move(w - 40, 12);
    Lable_FakeTitle->resize(w - 8, 30);
    wtRestrict->resize(w - 8, h - 38);
    // Comes after wtRestrict has its new size, the area the canvas lies in.
    DrawWidget->keepInside();
}

// Sorts a point into frame, title or client area: narrow bands along the sides, then the title
// down to y 30. In a 786 x 584 window (785, 2) is TopRight, (400, 20) is Caption, (2, 583) is
// BottomLeft and (400, 300) is Client.
int Drawing::hitTest(QPoint pos, QSize size, bool onTitleButton, bool maximised)
{
    if (maximised)
        return Client;
    const int x = pos.x(), y = pos.y(), w = size.width(), h = size.height();
    const bool left = x < 4;
    const bool right = x > w - 4;
    if (y < 4)
        return left ? TopLeft : right ? TopRight : Top;
    if (y < 30) {
        if (left)
            return Left;
        if (right)
            return Right;
        return onTitleButton ? Client : Caption;
    }
    if (y <= h - 4)
        return left ? Left : right ? Right : Client;
    return left ? BottomLeft : right ? BottomRight : Bottom;
}

int Drawing::hitTestAt(QPoint pos) const
{
    const QWidget *child = childAt(pos);
    // The buttons lie inside the title strip; counting them as Client keeps a press there from
    // starting a move.
    const bool onTitleButton = child == Btn_Close || child == Btn_Size;
    return hitTest(pos, size(), onTitleButton, Btn_Size->isChecked());
}

bool Drawing::startSystemAction(QPoint pos)
{
    const int code = hitTestAt(pos);
    // Null until the window has a native handle. Callers then fall back to their own handling, as
    // they do when the system call below returns false.
    QWindow *window = windowHandle();
    if (code == Client || !window)
        return false;
    if (code == Caption)
        return window->startSystemMove();
    return window->startSystemResize(edgesOf(code));
}

void Drawing::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && startSystemAction(event->position().toPoint()))
        return;
    QDialog::mousePressEvent(event);
}

void Drawing::mouseMoveEvent(QMouseEvent *event)
{
    // Hover only: during a drag the cursor stays as it was.
    if (event->buttons() == Qt::NoButton)
        setCursor(cursorOf(hitTestAt(event->position().toPoint())));
    QDialog::mouseMoveEvent(event);
}

bool Drawing::eventFilter(QObject *watched, QEvent *event)
{
    // The title strip: the window system moves the window where it can;
    // where it cannot (no window manager), the mover drags it.
    if (watched == Lable_FakeTitle && event->type() == QEvent::MouseButtonPress) {
        // hitTest works in window coordinates while the filter sees the label's own: with the
        // label at (4, 4), a press at (100, 10) becomes (104, 14), Caption. One at label y 27 lies
        // at 31, Client, and is left to the mover.
        auto *press = static_cast<QMouseEvent *>(event);
        if (press->button() == Qt::LeftButton &&
            startSystemAction(Lable_FakeTitle->mapTo(this, press->position().toPoint())))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}
