#pragma once
// The zoom popup: zoom in or zoom out at the next click on the canvas.
// Opening it re-arms the mode chosen last.

#include "cdialogst.h"
#include "ui_popups.h"

class CZoomSel : public CDialogST, public Ui::CZoomSel
{
    Q_OBJECT
public:
    CZoomSel(QWidget *parent, QPoint pos, QObject *canvas);

public slots:
    void onZoomL();
    void onZoomS();

private:
    QObject *m_canvas;
};
