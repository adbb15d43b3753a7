/*
 * Builds the widgets and the slider style that the popups share, so their forms only pass names,
 * positions and pictures. Each widget is created as a child of the given parent, which then owns
 * and deletes it; callers keep the returned pointer but must not delete it while the parent lives
 * on.
 */
#include "ui_popups.h"

namespace popupform
{

namespace
{
const QString kFolder = QStringLiteral(":/PC_Drawing/images/PC_Drawing/");
}

QString sliderStyle()
{
    // One arg() call fills all three %1 marks with the folder. The groove has no height of its
    // own: its 4px borders make an 8px bar, and the handle's -8px margins let it reach beyond
    // that.
    return QStringLiteral("QSlider::groove:horizontal{border-image:url(%1panel_base.png) 4 4 4 4;"
                          "border-width:4px 4px 4px 4px;height:0px;margin:-2px 0px;}"
                          "QSlider::sub-page:horizontal{border-image:url(%1panel_progress.png) 4 4 4 4;"
                          "border-width:4px 4px 4px 4px;height:0px;}"
                          "QSlider::handle:horizontal{image:url(%1panel_handle.png);width:16px;"
                          "margin:-8px 0px;}")
        .arg(kFolder);
}

QPushButton *toolButton(QWidget *parent, const char *name, const QRect &geometry)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    button->setCheckable(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setText(QString());
    return button;
}

QLabel *pictureLabel(QWidget *parent, const char *name, const QRect &geometry, const char *picture)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    label->setText(QString());
    label->setPixmap(QPixmap(kFolder + QLatin1String(picture)));
    return label;
}

// The maximum comes before the minimum here, the reverse of setRange().
QSlider *slider(QWidget *parent, const char *name, const QRect &geometry, int maximum, int minimum,
                int pageStep)
{
    auto *slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(QLatin1String(name));
    slider->setGeometry(geometry);
    slider->setFocusPolicy(Qt::NoFocus);
    slider->setRange(minimum, maximum);
    slider->setPageStep(pageStep);
    return slider;
}

} // namespace popupform
