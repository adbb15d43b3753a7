/*
 * Builds the popup that picks a shape tool and its stroke width. A button click goes through its
 * slot to choose(), which posts the tool event to the canvas, remembers the shape in lastShape and
 * moves the slider; the slider's valueChanged signal then comes back through onSlider() to the
 * stored widths and the sample. The widths belong to the caller and are written through pointers,
 * so they must outlive the popup.
 */
#include "cshapesel.h"

#include "drawevents.h"
#include "toolsettings.h"
#include "uistringtable.h"

#include <QCoreApplication>

#include <utility>

void Ui::CShapeSel::setupUi(QDialog *dialog)
{
    using namespace popupform;
    dialog->setObjectName(QStringLiteral("CShapeSel"));
    dialog->resize(208, 164);
    dialog->setMouseTracking(true);
    dialog->setAutoFillBackground(false);
    dialog->setModal(false);
    const QString folder = QStringLiteral(":/PC_Drawing/images/PC_Drawing/");
    QString style = QStringLiteral("#CShapeSel{background-color:#4D6382;}");
    for (const auto &[name, stem] :
         {std::pair{"Btn_Rect", "panel_square"}, std::pair{"Btn_Ellipse", "panel_round"},
          std::pair{"Btn_Line", "panel_line"}, std::pair{"Btn_Curve", "panel_curve"}}) {
        // The selectors find the widgets by object name, so the names in this table must match
        // those passed to toolButton below.
        style += QStringLiteral("#%1{border-image:url(%2%3.png);}#%1:hover{border-image:url(%2%3_push.png);}"
                                "#%1:checked{border-image:url(%2%3_push.png);}")
                     .arg(QLatin1String(name), folder, QLatin1String(stem));
    }
    // setStyleSheet replaces the whole sheet, so both parts go in together.
    dialog->setStyleSheet(style + sliderStyle());
    Btn_Rect = toolButton(dialog, "Btn_Rect", QRect(8, 0, 67, 50));
    Btn_Ellipse = toolButton(dialog, "Btn_Ellipse", QRect(75, 0, 67, 50));
    Btn_Line = toolButton(dialog, "Btn_Line", QRect(142, 0, 67, 50));
    Label_Example = new CExample(dialog);
    Label_Example->setObjectName(QStringLiteral("Label_Example"));
    Label_Example->setGeometry(16, 50, 186, 73);
    label_thin = pictureLabel(dialog, "label_thin", QRect(14, 133, 23, 23), "thin.png");
    label_thick = pictureLabel(dialog, "label_thick", QRect(177, 133, 23, 23), "thick.png");
    Slider = slider(dialog, "Slider", QRect(40, 134, 130, 23), 30, 1, 5);
    dialog->setWindowTitle(QCoreApplication::translate("CShapeSel", "CShapeSelection"));
}

CShapeSel::CShapeSel(QWidget *parent, QPoint pos, QObject *canvas, uint32_t *color, int *rectWidth,
                     int *ellipseWidth, int *lineWidth, int *curveWidth)
    : CDialogST(parent, drawevent::ShapePopupClosed), m_canvas(canvas), m_rectWidth(rectWidth),
      m_ellipseWidth(ellipseWidth), m_lineWidth(lineWidth), m_curveWidth(curveWidth)
{
    setupUi(this);
    connect(Btn_Rect, &QPushButton::clicked, this, &CShapeSel::onRect, Qt::AutoConnection);
    connect(Btn_Ellipse, &QPushButton::clicked, this, &CShapeSel::onEllipse, Qt::AutoConnection);
    connect(Btn_Line, &QPushButton::clicked, this, &CShapeSel::onLine, Qt::AutoConnection);
    connect(Slider, &QSlider::valueChanged, this, &CShapeSel::onSlider, Qt::AutoConnection);
    placeAt(pos);
    Label_Example->setColor(*color);
    // Brings back the last choice. setChecked emits no clicked signal, so the slot is called by
    // hand; opening the popup therefore already selects the tool on the canvas.
    switch (lastShape) {
    case 0:
        Btn_Rect->setChecked(true);
        onRect();
        break;
    case 1:
        Btn_Ellipse->setChecked(true);
        onEllipse();
        break;
    case 2:
        Btn_Line->setChecked(true);
        onLine();
        break;
    default:
        break;
    }
    Btn_Rect->setToolTip(uiString(5011));
    Btn_Ellipse->setToolTip(uiString(5012));
    Btn_Line->setToolTip(uiString(5013));
    // Frameless, the window shows no title, and its form's title is only the
    // class name.
    setAccessibleName(uiString(5023));
    Btn_Rect->setAccessibleName(uiString(5011));
    Btn_Ellipse->setAccessibleName(uiString(5012));
    Btn_Line->setAccessibleName(uiString(5013));
    Slider->setAccessibleName(uiString(5024));
    Label_Example->setAccessibleName(uiString(5026));
}

void CShapeSel::choose(int shape, int event, int *width, QPushButton *button)
{
    // The event queue takes ownership of the event and delivers it once control is back in the
    // event loop.
    QCoreApplication::postEvent(m_canvas, new QEvent(drawevent::type(event)));
    lastShape = shape;
    // A changed value runs onSlider at once, which writes it to all four widths: with the slider
    // at 8 and an ellipse width of 12, choosing the ellipse sets 12 everywhere. lastShape must be
    // set before this, as onSlider tests it.
    Slider->setValue(*width);
    // Needed when the slider already stood at this value, since no signal is emitted then.
    Label_Example->setPenWidth(*width);
    for (QPushButton *other : {Btn_Rect, Btn_Ellipse, Btn_Line})
        if (other != button)
            other->setChecked(false);
}

void CShapeSel::onRect()
{
    choose(0, drawevent::ToolRectangle, m_rectWidth, Btn_Rect);
}

void CShapeSel::onEllipse()
{
    choose(1, drawevent::ToolEllipse, m_ellipseWidth, Btn_Ellipse);
}

void CShapeSel::onLine()
{
    choose(2, drawevent::ToolLine, m_lineWidth, Btn_Line);
}

void CShapeSel::onCurve()
{
    // nullptr matches no button, so choose() unchecks all three.
    choose(3, drawevent::ToolCurve, m_curveWidth, nullptr);
}

void CShapeSel::onSlider(int value)
{
    if (lastShape >= 0 && lastShape <= 3) {
        *m_rectWidth = value;
        *m_ellipseWidth = value;
        *m_lineWidth = value;
        *m_curveWidth = value;
    }
    Label_Example->setPenWidth(value);
}
