#pragma once
// The projector the user chose, kept chosen while the network comes and goes.
// A drop (the stack restarting on a lost local address, the projector's
// byebye or lapsed lease, a push it no longer answers) is no loss yet: the
// choice waits kReconnectWaitMs for the same projector to be listed or to
// answer again, and only when the wait runs out is the user told that it is
// lost. Even then it stays chosen, so that it is bound again as soon as it is
// listed or, still listed, answers. A projector the user left by choosing another is never taken back,
// and after Exit nothing is. The facade does the binding's work (controllers,
// commands); this object only says where the choice stands. GUI thread only.

#include <QByteArray>
#include <QObject>
#include <QTimer>

class ProjectorBinding : public QObject
{
    Q_OBJECT
public:
    enum class State {
        Unbound,      // nothing chosen
        Bound,        // chosen, listed and answering
        Reconnecting, // chosen, gone since the wait began
        Away,         // chosen, gone for longer than the wait
        Leaving,      // Exit: the projector was told this PC leaves
    };
    Q_ENUM(State)

    // A presenter's network hiccup (a Wi-Fi drop, an address renewed, a
    // projector that restarts) is over within seconds, a lid closed for a
    // while within a minute; past that the user is better told.
    static constexpr int kReconnectWaitMs = 60000;
    // While reconnecting to a projector that is still listed, it is asked
    // this often whether it answers again.
    static constexpr int kProbeMs = 3000;
    // Past the wait, a projector still listed is asked at a slower pace: one
    // warming up or whose network stack hung may take minutes, and each
    // unanswered question holds a connection to it for as long.
    static constexpr int kAwayProbeMs = 10000;

    explicit ProjectorBinding(QObject *parent = nullptr);

    State state() const { return m_state; }
    // The chosen projector's UDN; empty when none is chosen.
    QByteArray udn() const { return m_udn; }
    // Whether a projector with this UDN, listed now, is the chosen one that
    // is to be bound again.
    bool wantsBack(const QByteArray &udn) const;

    // The user chose the projector (or it was bound again): Bound.
    void choose(const QByteArray &udn);
    // The bound projector went: Bound -> Reconnecting; the wait starts.
    void lose();
    // The chosen projector is listed or answers again: Reconnecting or Away ->
    // Bound. Returns the state it left.
    State comeBack();
    // Nothing chosen any more, without a word: Unbound.
    void forget();
    // Exit: Leaving, for good.
    void leave();

    // Tests shorten the waits; the program keeps the constants above.
    void setWaits(int reconnectMs, int probeMs, int awayProbeMs = kAwayProbeMs);

signals:
    void stateChanged(ProjectorBinding::State state);
    // Due while reconnecting or away: ask the projector whether it answers.
    void probeDue();

private:
    void enter(State state);

    State m_state = State::Unbound;
    QByteArray m_udn;
    QTimer m_wait;
    QTimer m_probe;
    int m_probeMs = kProbeMs;
    int m_awayProbeMs = kAwayProbeMs;
};
