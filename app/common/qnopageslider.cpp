/*
 * A left click sends the slider straight to the clicked position instead of moving it by a page,
 * because the shared style swaps the buttons QSlider asks it about. Paging goes to the middle
 * button.
 */
#include "qnopageslider.h"

#include <QMouseEvent>

QNoPageSliderStyle::~QNoPageSliderStyle() = default;

int QNoPageSliderStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                                  QStyleHintReturn *returnData) const
{
    if (hint == QStyle::SH_Slider_AbsoluteSetButtons)
        return Qt::LeftButton;
    if (hint == QStyle::SH_Slider_PageSetButtons)
        return Qt::MiddleButton;
    return QCommonStyle::styleHint(hint, option, widget, returnData);
}

QNoPageSliderStyle *QNoPageSlider::sharedStyle()
{
    // Kept for the rest of the run; sliders come and go with the pages.
    static QNoPageSliderStyle *style = new QNoPageSliderStyle;
    return style;
}

QNoPageSlider::QNoPageSlider(QWidget *parent) : QSlider(parent)
{
    // setStyle() does not take ownership, so destroying one slider leaves the style intact for the
    // others.
    setStyle(sharedStyle());
}

QNoPageSlider::~QNoPageSlider() = default;

void QNoPageSlider::mousePressEvent(QMouseEvent *event)
{
    if (!m_enabled) {
        event->ignore();
        return;
    }
    // Marks the slider as down before QSlider moves it, so sliderPressed is emitted ahead of the
    // value change.
    if (int(event->button()) == style()->styleHint(QStyle::SH_Slider_AbsoluteSetButtons))
        setSliderDown(true);
    QSlider::mousePressEvent(event);
}

void QNoPageSlider::hideEvent(QHideEvent *event)
{
    // A slider hidden in mid-drag may get no mouse release; ending the drag here still emits
    // sliderReleased.
    if (isSliderDown())
        setSliderDown(false);
    QSlider::hideEvent(event);
}
