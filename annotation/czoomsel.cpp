/*
 * Offers two buttons that arm zooming in or out on the canvas. A click, or the constructor
 * replaying lastZoomMode, runs a slot that posts the tool event, stores the mode for the next
 * opening and leaves just one button checked.
 */
#include "czoomsel.h"

#include "drawevents.h"
#include "toolsettings.h"
#include "uistringtable.h"

#include <QCoreApplication>

#include <utility>

void Ui::CZoomSel::setupUi(QDialog *dialog)
{
    using namespace popupform;
    dialog->setObjectName(QStringLiteral("CZoomSel"));
    dialog->resize(108, 50);
    dialog->setWindowTitle(QStringLiteral("CZoomSel"));
    const QString folder = QStringLiteral(":/PC_Drawing/images/PC_Drawing/");
    QString style = QStringLiteral("#CZoomSel{background-color:#4D6382;}");
    for (const auto &[name, stem] :
         {std::pair{"Btn_Zoom_Large", "zoom_large"}, std::pair{"Btn_Zoom_Small", "zoom_small"}}) {
        // The multi-argument arg() fills the three placeholders in one pass. The names must match
        // the object names passed to toolButton below.
        style += QStringLiteral("#%1{border-image:url(%2%3.png);}#%1:hover{border-image:url(%2%3_push.png);}"
                                "#%1:checked{border-image:url(%2%3_push.png);}")
                     .arg(QLatin1String(name), folder, QLatin1String(stem));
    }
    dialog->setStyleSheet(style);
    Btn_Zoom_Large = toolButton(dialog, "Btn_Zoom_Large", QRect(8, 0, 50, 50));
    Btn_Zoom_Small = toolButton(dialog, "Btn_Zoom_Small", QRect(58, 0, 50, 50));
}

CZoomSel::CZoomSel(QWidget *parent, QPoint pos, QObject *canvas)
    : CDialogST(parent, drawevent::ZoomPopupClosed), m_canvas(canvas)
{
    setupUi(this);
    connect(Btn_Zoom_Large, &QPushButton::clicked, this, &CZoomSel::onZoomL, Qt::AutoConnection);
    connect(Btn_Zoom_Small, &QPushButton::clicked, this, &CZoomSel::onZoomS, Qt::AutoConnection);
    placeAt(pos);
    // Calling the slot directly arms the canvas without a click. Any other stored value posts
    // nothing and leaves both buttons as built.
    if (lastZoomMode == 0)
        onZoomL();
    else if (lastZoomMode == 1)
        onZoomS();
    Btn_Zoom_Large->setToolTip(uiString(5015));
    Btn_Zoom_Small->setToolTip(uiString(5016));
    // Frameless, the window shows no title, and its form's title is only the
    // class name.
    setAccessibleName(uiString(5022));
    Btn_Zoom_Large->setAccessibleName(uiString(5015));
    Btn_Zoom_Small->setAccessibleName(uiString(5016));
}

void CZoomSel::onZoomL()
{
    // Posted, not sent: the canvas changes its tool after this slot has returned to the event
    // loop, and Qt deletes the event.
    QCoreApplication::postEvent(m_canvas, new QEvent(drawevent::type(drawevent::ToolZoomIn)));
    lastZoomMode = 0;
    // A click on a checked button toggles it off, so the state is set outright here.
    Btn_Zoom_Large->setChecked(true);
    Btn_Zoom_Small->setChecked(false);
}

void CZoomSel::onZoomS()
{
    QCoreApplication::postEvent(m_canvas, new QEvent(drawevent::type(drawevent::ToolZoomOut)));
    lastZoomMode = 1;
    Btn_Zoom_Small->setChecked(true);
    Btn_Zoom_Large->setChecked(false);
}
