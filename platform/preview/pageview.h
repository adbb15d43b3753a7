#pragma once
// Shows one rendered document page whole and fitted in the widget, centred
// on a dark surround, the way a preview pane shows a page. The image is made
// elsewhere (on the document host's worker for most documents) and handed in
// on the GUI thread; until a new image for a new size arrives the old one is
// scaled to fit. A click gives it the keyboard; Page Down, Space and the
// Down and Right arrows ask for the next page, Page Up, Shift+Space and the
// Up and Left arrows for the previous one, and each notch of the wheel for
// one page towards where it turns. Its owner turns the page.

#include <QImage>
#include <QPixmap>
#include <QWidget>

namespace preview
{

class PageView : public QWidget
{
    Q_OBJECT
public:
    explicit PageView(QWidget *parent = nullptr);

    void setImage(const QImage &image);
    void clear();
    const QImage &image() const { return m_image; }
    // Where the page sits in the widget.
    QRect pageRect() const;

signals:
    // Pages to turn: positive forward, negative back.
    void turnRequested(int pages);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    QImage m_image;
    QPixmap m_pixmap;
    // Wheel movement not yet worth a page (high-resolution wheels and touch
    // pads report fractions of a notch).
    int m_wheelRest = 0;
};

} // namespace preview
