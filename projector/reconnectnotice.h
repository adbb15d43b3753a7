#pragma once
// A line at the top of a projecting page while the bound projector is waited
// for after a drop of the network: the presenter sees why the projector lags
// and that nothing needs doing, and a screen reader hears it as an alert.

#include <QLabel>

class ReconnectNotice : public QLabel
{
    Q_OBJECT
public:
    // Follows the player facade's binding over `area` (the page's content),
    // placed along its top.
    explicit ReconnectNotice(QWidget *area);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow();
    void place();
};
