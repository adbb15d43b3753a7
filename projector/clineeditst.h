#pragma once
// A password field that shows a hint until it is first focused: then the
// hint goes and what is typed shows as bullets.

#include <QLineEdit>

class CLineEditST : public QLineEdit
{
    Q_OBJECT
public:
    explicit CLineEditST(QWidget *parent = nullptr);

protected:
    void focusInEvent(QFocusEvent *event) override;

private:
    bool m_focusedOnce = false;
};
