#pragma once
// Runs the agent's stack tear-down off the GUI thread and says when it is
// done, so that the agent can start the stack again. The agent restarts
// synchronously on the GUI thread, so nothing makes one of these; the agent
// still waits for one that exists before it goes.

#include <QThread>

class DMCAgentImpl;

class UninitThread : public QThread
{
    Q_OBJECT
public:
    explicit UninitThread(DMCAgentImpl *agent);

signals:
    void uninitDone();

protected:
    void run() override;

private:
    DMCAgentImpl *m_agent;
};
