#pragma once
// Drags a frameless window by one of its widgets (title bar, dialog header):
// installed as event filter on that widget, it moves its parent window.

#include <QObject>
#include <QPoint>

class QWidget;

class QMoveObject : public QObject
{
    Q_OBJECT
public:
    // window: the window that moves, also the owner of this filter.
    explicit QMoveObject(QWidget *window);
    ~QMoveObject() override;

    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_pressed = false;
    QPoint m_lastGlobal;
    bool m_enabled = true;
};
