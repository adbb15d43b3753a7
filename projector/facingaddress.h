// Our address towards a projector: the one its file URLs, the presence
// notices and the restart on a network change all name. Networks of any
// prefix, and a PC with addresses on several of them, get the address the
// projector can reach.
#ifndef PROJECTOR_FACINGADDRESS_H
#define PROJECTOR_FACINGADDRESS_H

#include "utilities.h"

#include <QList>
#include <QString>

// reached: the local address through which the stack reached the projector
// (its record's szLocalIpAddr), taken while it is still one of locals.
// Otherwise, of locals whose network, by its interface's prefix, holds
// projectorAddress, the one of the longest prefix, the first of those on a
// tie. Empty when none faces it.
QString facingAddress(const QString &reached, const QString &projectorAddress,
                      const QList<LocalIPv4Network> &locals);

#endif
