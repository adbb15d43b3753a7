#pragma once
// Whether the program is ending: entered once, by Exit, and never left. The
// boxes of the push road (what a projector refused, failed or never
// answered) ask it before they open and close when it is entered, so that no
// answer a projector still owes holds the program once the user leaves.

#include <QObject>

class ExitState : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    bool exiting() const { return m_exiting; }
    // The first call emits entered(); later ones change nothing.
    void enter();

signals:
    void entered();

private:
    bool m_exiting = false;
};
