#pragma once
// Shows one rendered document page whole and fitted in the widget, centred
// on a dark surround, the way a preview pane shows a page. The image is made
// elsewhere (on the document host's worker for most documents) and handed in
// on the GUI thread; until a new image for a new size arrives the old one is
// scaled to fit.

#include <QImage>
#include <QPixmap>
#include <QWidget>

namespace preview {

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

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
    QPixmap m_pixmap;
};

} // namespace preview
