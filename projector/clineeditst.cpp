/*
 * On first focus, empties the field and masks typing; later focus keeps the text.
 */
#include "clineeditst.h"

CLineEditST::CLineEditST(QWidget *parent) : QLineEdit(parent) {}

void CLineEditST::focusInEvent(QFocusEvent *event)
{
    if (!m_focusedOnce) {
        m_focusedOnce = true;
        clear();
        setEchoMode(QLineEdit::Password);
    }
    QLineEdit::focusInEvent(event);
}
