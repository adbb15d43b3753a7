// The root of the stack's class tree. It carries no data; its one virtual
// operation, the destructor, is what every polymorphic delete in the stack goes
// through. Classes with two stack bases derive from it virtually so that they
// hold a single CUPnpBase.
//
// Two-phase construction is the rule for every class that allocates: a static
// New(...) allocates, runs the constructor (which only empties fields and
// cannot fail) and then Construct(...), which does everything that can fail and
// returns a result code; New deletes the object and returns null when
// Construct fails.
#ifndef BASEUTILITY_UPNPBASE_H
#define BASEUTILITY_UPNPBASE_H

#include "baseutility/upnpresult.h"

class CUPnpBase
{
public:
    CUPnpBase() = default;
    virtual ~CUPnpBase();

    CUPnpBase(const CUPnpBase &) = default;
    CUPnpBase &operator=(const CUPnpBase &) = default;
};

#endif // BASEUTILITY_UPNPBASE_H
