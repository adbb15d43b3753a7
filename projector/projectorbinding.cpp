/*
 * Keeps the chosen projector's UDN and moves between states, with two timers driving the
 * time-dependent part. State changes go through enter(), which stops both timers, starts those the
 * new state needs and signals real changes only. The single-shot wait turns Reconnecting into
 * Away, while the probe repeats in both. Nothing leads out of Leaving.
 */
#include "projectorbinding.h"

ProjectorBinding::ProjectorBinding(QObject *parent) : QObject(parent)
{
    m_wait.setSingleShot(true);
    m_wait.setInterval(kReconnectWaitMs);
    connect(&m_wait, &QTimer::timeout, this, [this] {
        if (m_state == State::Reconnecting)
            enter(State::Away);
    });
    connect(&m_probe, &QTimer::timeout, this, &ProjectorBinding::probeDue);
}

void ProjectorBinding::setWaits(int reconnectMs, int probeMs, int awayProbeMs)
{
    m_wait.setInterval(reconnectMs);
    m_probeMs = probeMs;
    m_awayProbeMs = awayProbeMs;
}

bool ProjectorBinding::wantsBack(const QByteArray &udn) const
{
    return !udn.isEmpty() && udn == m_udn && (m_state == State::Reconnecting || m_state == State::Away);
}

void ProjectorBinding::choose(const QByteArray &udn)
{
    if (m_state == State::Leaving)
        return;
    // Set before enter(), so that slots on stateChanged read the new UDN. Choosing another
    // projector while Bound changes the UDN without a signal.
    m_udn = udn;
    enter(State::Bound);
}

void ProjectorBinding::lose()
{
    if (m_state == State::Bound)
        enter(State::Reconnecting);
}

ProjectorBinding::State ProjectorBinding::comeBack()
{
    const State was = m_state;
    if (was == State::Reconnecting || was == State::Away)
        enter(State::Bound);
    return was;
}

void ProjectorBinding::forget()
{
    if (m_state == State::Leaving)
        return;
    m_udn.clear();
    enter(State::Unbound);
}

void ProjectorBinding::leave()
{
    enter(State::Leaving);
}

void ProjectorBinding::enter(State state)
{
    m_wait.stop();
    m_probe.stop();
    if (state == State::Reconnecting) {
        m_wait.start();
        // With the default waits about 20 probes (60000 / 3000) fit in before Away slows them.
        m_probe.start(m_probeMs);
    } else if (state == State::Away) {
        m_probe.start(m_awayProbeMs);
    }
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged(state);
}
