#pragma once
// The scrolling item view of the library and player pages: it owns an ordered
// list of light-weight items, lays them out as a grid of equal cells or as a
// list, places and paints only the items in the visible area, keeps one scroll
// bar in a small frame of its own, and turns mouse, wheel and touch input into
// focus, hover, selection, rubber-band selection, drag start, kinetic
// scrolling with a bounce at the ends, and zoom.
//
// The implementation is split by concern: qadvancedview.cpp (construction,
// layouts, painting, the item list), qadvancedviewselection.cpp (mouse,
// focus, hover, selection, rubber band), qadvancedviewkeyboard.cpp (the
// keys that move the focus item, select and open it) and
// qadvancedviewtouch.cpp (touch, flicks, bounce, wheel, zoom).

#include "gestureframe.h"
#include "layoutparams.h"

#include <QBasicTimer>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QVector>

#include "qadvanceditem.h"
class QAdvancedRubberBand;
class QAdvancedViewScrollCtrl;
class QPaintDevice;
class QPainter;
class QScrollBar;
class QTimeLine;
class QTimer;

class QAdvancedView : public GestureFrame
{
    Q_OBJECT
public:
    // Selection modes, with the values of Qt's item views.
    enum SelectionMode { NoSelection = 0, SingleSelection = 1, MultiSelection = 2, ExtendedSelection = 3 };
    // Flick directions: the scroll value grows (content moves up) or shrinks.
    enum FlickDirection { FlickUp = 4, FlickDown = 8 };

    QAdvancedView(QWidget *parent, bool withScrollControl, int scrollBarHidden, bool directPaint,
                  bool verticalScroll);
    ~QAdvancedView() override;

    void setLayoutParams(const LayoutParams &params);
    const LayoutParams &layoutParams() const { return m_layoutParams; }
    void setViewMargins(int left, int top, int right, int bottom);
    void setSelectionMode(int mode) { m_selectionMode = mode; }
    int selectionMode() const { return m_selectionMode; }
    void setZoom(double zoom);
    double zoom() const { return m_zoom; }
    void updateScrollRange(bool forceMetrics, bool forceLayout);
    QScrollBar *scrollBar() const;
    bool isScrollBarVisible() const;
    int scrollBarWidth() const;
    void insertItem(QAdvancedItem *item, int index, bool relayout);
    void insertItems(const QList<QAdvancedItem *> &items, int index, bool relayout);
    void updateRegion(const QRect &rect);
    void setScrollBarHidden(int hidden);
    void setScrollBar(QScrollBar *scrollBar);
    void moveItem(QAdvancedItem *item, int toIndex);
    void ensureIndexVisible(int index);
    // Scroll value at which the item at index starts in a list layout (the
    // leading margin included); -1 in a grid or for an index out of range.
    int listOffset(int index);
    int focusIndex() const { return m_focusIndex; }
    // Where the frame of the focus item lies, for an item at `geometry`.
    QRect focusFrameRect(const QRect &geometry) const;

    int count() const { return int(m_items.size()); }
    QAdvancedItem *item(int index) const;
    int indexOf(const QAdvancedItem *item) const { return int(m_items.indexOf(item)); }
    const QList<int> &selectedIndexes() const { return m_selectedIndexes; }
    const QList<int> &visibleIndexes() const { return m_visibleIndexes; }

    // Selection and focus.
    void setFocusItem(int index, Qt::FocusReason reason);
    void clearSelection();
    void setItemSelected(int index, bool select);
    void selectItemsInRect(const QRect &band);
    void updateRubberBand();
    // Selects the item at index when it is not selected (alone in single
    // mode), else deselects it; what Space and a screen reader's toggle do.
    void toggleItemSelection(int index);
    // Gives the item at index the focus and scrolls it fully into sight, as
    // the navigation keys do; a screen reader's actions go there first.
    void focusItem(int index);
    // Scrolls so that the item at index lies wholly in the visible area.
    void scrollItemIntoView(int index);
    // Opens the item at index as a double click on it does: what Enter and
    // a screen reader's press do. The item view itself opens nothing.
    virtual void activateItem(int index);

    virtual void removeItem(int index, bool relayout, bool deleteItem);
    virtual void removeItems(const QList<int> &indexes, bool relayout);
    virtual void clearItems();
    virtual int indexAt(int x, int y, bool *onSubArea) const;
    virtual void layoutCustom();
    virtual void touchPressEvent(QMouseEvent *event);
    virtual void touchMoveEvent(QMouseEvent *event);
    virtual void touchReleaseEvent(QMouseEvent *event);
    virtual QPixmap *backgroundPixmap();
    virtual void geometryChanging();
    virtual QPixmap *scrollControlBackground(QWidget *control);
    virtual void geometryChanged();
    virtual void paintItems(QPainter *painter, const QRect &clip, bool onScreen);
    virtual void startDrag(const QPoint &pressPos);
    virtual void zoomChanged(double zoom);

signals:
    void layoutChangeBegin();
    void layoutChangeEnd();
    void selectionChanged();
    void focusItemChanged();
    void navigate(QWidget *from, int direction);
    void rotate(int degrees, QPoint position);
    void singleClicked(QAdvancedView *view, QAdvancedItem *item);
    void itemsInserted(QList<QAdvancedItem *> items);
    void itemsRemoved(QList<int> indexes);

public slots:
    void onScrollValueChanged();
    void layoutChanged(bool force);
    void layoutChanged();
    void onDecelerateAnimation();
    void onScrollStopTimeout();
    void animateFinished();

protected:
    bool event(QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

    void onTouchDown(const QPoint &position, quint64 argument) override;
    void onZoom(const QPoint &position, quint64 distance) override;
    void onRotate(const QPoint &position, quint64 argument) override;
    void onGestureBegin(const QPoint &position, quint64 argument) override;
    void onGestureEnd(const QPoint &position, quint64 argument) override;

    void startSwipeScroll(int direction);
    void grabSnapshot();
    void stopAnimation();
    void paintBounce(QPaintDevice *device);
    void paintSlide(QPaintDevice *device);
    void slideTo(int value);

    // Milliseconds of a monotonic clock; the touch timing reads only this.
    virtual qint64 monotonicMs() const;

    static bool isTouchEvent(const QMouseEvent *event);
    int scrollValue() const;
    void resetVisibleItems();
    void startAutoScroll();
    void stopAutoScroll();

    struct Slide {
        bool active = false;
        QTimeLine *timeline = nullptr;
        QPixmap pixmap;
        int direction = 0;
    };
    struct Bounce {
        QPixmap snapshot;
        QTimeLine *timeline = nullptr;
        bool atTop = false;
        int distance = 0;
        int offset = 0;
        QList<QPointer<QWidget>> hiddenChildren;
        bool running = false;
        bool firstPhase = false;
    };

    bool m_directPaint;
    bool m_verticalScroll;
    int m_scrollBarHidden;
    QScrollBar *m_externalScrollBar = nullptr;
    bool m_scrollBarShown = false;
    bool m_contentOverflows = false;
    int m_selectionMode = ExtendedSelection;
    LayoutParams m_layoutParams;
    int m_marginLeft = 0, m_marginTop = 0, m_marginRight = 0, m_marginBottom = 0;
    double m_zoom = 1.0;
    int m_columns = 0, m_rows = 0;
    QSize m_cellSize;
    QAdvancedRubberBand *m_rubberBand = nullptr;
    QPoint m_bandAnchor;
    QBasicTimer m_autoScrollTimer;
    int m_autoScrollZone = 30;
    int m_autoScrollSpeed = 0, m_autoScrollDirection = -1;
    QPoint m_pressPos;
    bool m_bIsPressing = false;
    bool m_touchPressing = false;
    QVector<QPoint> m_touchSamples;
    qint64 m_touchClockStart = 0;
    bool m_verticalDrag = false;
    QPoint m_touchLast, m_touchOrigin;
    bool m_touchArmed = false;
    QList<QAdvancedItem *> m_items;
    QList<int> m_visibleIndexes;
    QList<int> m_selectedIndexes;
    int m_focusIndex = -1, m_previousFocusIndex = -1, m_hoverIndex = -1, m_pressIndex = -1;
    QAdvancedViewScrollCtrl *m_scrollControl = nullptr;
    bool m_flickInterrupted = false;
    int m_velocity = 0, m_flickSpeed = 0, m_flickDirection = 0;
    QTimer *m_decelerateTimer = nullptr;
    QTimer *m_scrollStopTimer = nullptr;
    QSize m_lastContentSize{-1, -1}, m_lastViewSize{-1, -1};
    bool m_gestureActive = false;
    Slide m_slide;
    Bounce m_bounce;
    QPixmap m_backBuffer;

private:
    void gridMetrics(bool force);
    void listMetrics(bool force);
    void gridLayout();
    void listLayout();
    void applyScrollRange(int extent, int viewExtent, int singleStep);
    void invalidateContent();
    bool takeItem(int index, bool deleteItem);
    int scrollBarExtent(bool horizontalBar) const;
    void showScrollControl(const QRect &geometry);
    void hideScrollControl();
    void selectIndex(int index);
    void markSelectedForDrag(bool on);
    void clickSelection(int index, Qt::KeyboardModifiers modifiers);
    void startRubberBand(Qt::KeyboardModifiers modifiers);
    void hoverLeave(const QPointF &position, const QPointF &oldPosition);
    // The index a navigation key moves the focus item to, or -1 when the key
    // does not move it in this layout.
    int navigationTarget(int key);
    int listIndexAtOffset(int offset) const;
    void deleteBounceTimeline();
    QTimeLine *startTimeline(int durationMs, int curve);

    // Leading offsets of the list items (margin included), one more entry than
    // items; made from the items' sizes on first use after a change, so that a
    // scroll step in a long list finds its first visible item by a search.
    QVector<int> m_listOffsets;
    bool m_listOffsetsMonotonic = true;
};
