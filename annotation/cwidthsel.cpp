/*
 * Lets the user set a stroke width and, for the brush, an opacity, writing each slider change
 * straight into the caller's variables and the sample. Both constructors run build() first and
 * load the sliders afterwards, so a value that moves a slider already passes through the connected
 * slots. Each ends by posting its tool event, which makes opening the popup select the tool.
 */
#include "cwidthsel.h"

#include "drawevents.h"
#include "uistringtable.h"

#include <QCoreApplication>

void Ui::CWidthSel::setupUi(QDialog *dialog)
{
    using namespace popupform;
    dialog->setObjectName(QStringLiteral("CWidthSel"));
    dialog->resize(210, 155);
    dialog->setWindowTitle(QStringLiteral("CWidthSel"));
    dialog->setStyleSheet(QStringLiteral("#CWidthSel{background-color:#4D6382;}") + sliderStyle());
    Label_Example = new CExample(dialog);
    Label_Example->setObjectName(QStringLiteral("Label_Example"));
    Label_Example->setGeometry(17, 9, 186, 73);
    Slider_Width = slider(dialog, "Slider_Width", QRect(44, 94, 135, 23), 30, 1, 5);
    label_thick = pictureLabel(dialog, "label_thick", QRect(180, 92, 23, 23), "thick.png");
    label_thin = pictureLabel(dialog, "label_thin", QRect(17, 92, 23, 23), "thin.png");
    label_Opacity = pictureLabel(dialog, "label_Opacity", QRect(17, 122, 32, 32), "opacity.png");
    Slider_Alpha = slider(dialog, "Slider_Alpha", QRect(44, 128, 135, 23), 255, 0, 10);
    // Opaque at the left, beside the opacity picture.
    Slider_Alpha->setInvertedAppearance(true);
    // Wheel up and Page Up still raise the value, towards opaque.
    Slider_Alpha->setInvertedControls(false);
    label_Translucent = pictureLabel(dialog, "label_Translucent", QRect(180, 122, 32, 32), "translucent.png");
}

void CWidthSel::build()
{
    setupUi(this);
    connect(Slider_Width, &QSlider::valueChanged, this, &CWidthSel::onSliderWidth, Qt::AutoConnection);
    connect(Slider_Alpha, &QSlider::valueChanged, this, &CWidthSel::onSliderAlpha, Qt::AutoConnection);
    // Frameless, the window shows no title, and its form's title is only the
    // class name: a screen reader is told what the popup chooses instead.
    setAccessibleName(uiString(m_opacity ? 5021 : 5020));
    Slider_Width->setAccessibleName(uiString(5024));
    Slider_Alpha->setAccessibleName(uiString(5025));
    Label_Example->setAccessibleName(uiString(5026));
}

// The type of the last pointer, int or float, picks the pen or the brush constructor. m_opacity
// stays null here, which build() and onSliderAlpha() take as the sign of a pen.
CWidthSel::CWidthSel(QWidget *parent, QPoint pos, QObject *canvas, uint32_t *color, int *width,
                     int *secondWidth)
    : CDialogST(parent, drawevent::WidthPopupClosed), m_width(width), m_secondWidth(secondWidth)
{
    // Must precede the resize, as setupUi sets the full height of 155; the 125 pixels left end
    // above the opacity slider at y 128.
    build();
    // The pen has no opacity: the row is cut off.
    resize(this->width(), this->height() - 30);
    placeAt(pos);
    Slider_Width->setValue(*m_width);
    Label_Example->setColor(*color);
    Label_Example->setPenWidth(*m_width);
    QCoreApplication::postEvent(canvas, new QEvent(drawevent::type(drawevent::ToolPen)));
}

CWidthSel::CWidthSel(QWidget *parent, QPoint pos, QObject *canvas, uint32_t *color, int *width,
                     float *opacity)
    : CDialogST(parent, drawevent::WidthPopupClosed), m_width(width), m_opacity(opacity)
{
    build();
    placeAt(pos);
    Slider_Width->setValue(*m_width);
    // Rounds to the nearest slider step: 0.5 gives 128, and if that moves the slider,
    // onSliderAlpha stores 128 / 255, about 0.502, back into *m_opacity.
    Slider_Alpha->setValue(static_cast<int>(*m_opacity * 255.0 + 0.5));
    Label_Example->setColor(*color);
    Label_Example->setPenWidth(*m_width);
    Label_Example->setOpacity(*m_opacity);
    QCoreApplication::postEvent(canvas, new QEvent(drawevent::type(drawevent::ToolBrush)));
}

void CWidthSel::onSliderWidth(int value)
{
    *m_width = value;
    // Set for the pen only, so the brush leaves the second width alone.
    if (m_secondWidth)
        *m_secondWidth = value;
    Label_Example->setPenWidth(value);
}

void CWidthSel::onSliderAlpha(int value)
{
    const float opacity = static_cast<float>(value / 255.0);
    if (m_opacity)
        *m_opacity = opacity;
    Label_Example->setOpacity(opacity);
}
