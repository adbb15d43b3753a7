/*
 * Runs one short select over a set holding just the given socket.
 */
#include "baseutility/socketpoll.h"

namespace
{
const MSocketTimeout kPoll = {0, 3};
} // namespace

int PollSocket(MSocket *socket, bool forWrite)
{
    MFdSetRecord set;
    MFdZero(&set);
    MFdSet(socket, &set);
    int32_t ready = 0;
    int32_t rc = forWrite ? MBSocketSelect(nullptr, &set, nullptr, &kPoll, &ready)
                          : MBSocketSelect(&set, nullptr, nullptr, &kPoll, &ready);
    if (rc != MSOCKET_OK)
        return -1;
    // A select that succeeds with ready at 0 gives 0, not -1.
    return ready > 0 && MFdIsSet(socket, &set) ? 1 : 0;
}
