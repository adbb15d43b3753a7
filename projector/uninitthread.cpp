/*
 * Uninitialises a non-null agent on this thread, then emits uninitDone.
 */
#include "uninitthread.h"

#include "dmcagentimpl.h"

UninitThread::UninitThread(DMCAgentImpl *agent) : m_agent(agent) {}

void UninitThread::run()
{
    if (m_agent)
        m_agent->unInitialize();
    emit uninitDone();
    exit(0);
}
