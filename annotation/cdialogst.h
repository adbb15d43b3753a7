#pragma once
// Base of the annotation tool's popups: an arrow-shaped dialog beside a tool
// button that asks its window to close it as soon as it loses activation.
// Escape does not close it.

#include <QDialog>

class CDialogST : public QDialog
{
    Q_OBJECT
public:
    // closeEventType: posted to the parent when the popup loses activation.
    CDialogST(QWidget *parent, int closeEventType);

    int closeEventType() const { return m_closeEventType; }

    void reject() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // What every popup does once its form is built: the arrow shape, then
    // the arrow's tip placed on the anchor.
    void placeAt(QPoint anchor);
    void setArrowMask();
    void moveToAnchor(QPoint anchor);

private:
    int m_closeEventType;
};
