/*
 * Latches the exit flag before emitting, so entered() slots already see it.
 */
#include "exitstate.h"

void ExitState::enter()
{
    if (m_exiting)
        return;
    m_exiting = true;
    emit entered();
}
