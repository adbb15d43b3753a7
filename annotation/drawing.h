#pragma once
// The annotation window: a frameless, skinned dialog over a snapshot of the
// page that opened it, with a vertical tool bar, the canvas and the tool
// popups. Opened modally by the player page and the web page.

#include "ui_drawing.h"

#include <QDialog>
#include <QPixmap>
#include <QRect>

class CColorSel;
class CShapeSel;
class CWidthSel;
class CZoomSel;
class QMoveObject;

class Drawing : public QDialog, public Ui::DrawingClass
{
    Q_OBJECT
public:
    // Where a point of the window lies, as the window system's hit test
    // names it: a frame edge or corner, the caption, or Client for the
    // window's own handling.
    enum HitCode {
        Client = 0,
        Caption = 2,
        Left = 10,
        Right = 11,
        Top = 12,
        TopLeft = 13,
        TopRight = 14,
        Bottom = 15,
        BottomLeft = 16,
        BottomRight = 17,
    };

    // source: the widget to snapshot, null for "./background.jpg"; area: the
    // part of it in its own coordinates, null for all of it (a width or
    // height of -1 reaches the right or bottom edge).
    Drawing(QWidget *source, const QRect *area, bool sharing, QWidget *parent = nullptr,
            Qt::WindowFlags flags = Qt::WindowFlags());
    ~Drawing() override;

    // The frame's hit test: pos in window coordinates, size the window's,
    // onTitleButton when the child under pos is Btn_Close or Btn_Size.
    static int hitTest(QPoint pos, QSize size, bool onTitleButton, bool maximised);
    int hitTestAt(QPoint pos) const;
    // The screen point that a popup's arrow points at: the middle of the
    // button's right edge.
    QPoint popupPos(QWidget *button) const;

    const QPixmap &backgroundPicture() const { return m_background; }
    CShapeSel *shapePopup() const { return m_shapePopup; }
    CColorSel *colorPopup() const { return m_colorPopup; }
    CWidthSel *widthPopup() const { return m_widthPopup; }
    CZoomSel *zoomPopup() const { return m_zoomPopup; }

public slots:
    void onUndo();
    void onRedo();
    void onClear();
    void onEraser();
    void onShapes();
    void onClose();
    void onColor();
    void onPen();
    void onBrush();
    void onZoom();
    void onSave();
    void onMove();
    void onChangeSize(bool checked);
    void onCloseUnexpected();

protected:
    void customEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void postToCanvas(int type);
    void checkTool(QPushButton *chosen);
    // Starts the window system's resize or move for a left press at pos;
    // false when the point is the window's own or the system cannot.
    bool startSystemAction(QPoint pos);

    CShapeSel *m_shapePopup = nullptr;
    CColorSel *m_colorPopup = nullptr;
    CWidthSel *m_widthPopup = nullptr;
    CZoomSel *m_zoomPopup = nullptr;
    QPixmap m_background;
    QPixmap m_frame[9];
    QRect m_normalGeometry;
    QMoveObject *m_mover = nullptr;
};
