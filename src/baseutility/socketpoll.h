// A look at one socket that does not wait: the stack's tasks run on the timer
// thread and must never block on a peer.
#ifndef BASEUTILITY_SOCKETPOLL_H
#define BASEUTILITY_SOCKETPOLL_H

#include "platform_dependence/posix/msocket.h"

// 1 when the socket is readable (writable when forWrite), 0 when not yet,
// -1 when the poll itself failed.
int PollSocket(MSocket *socket, bool forWrite);

#endif
