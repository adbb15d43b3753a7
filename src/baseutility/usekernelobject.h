// The stack's lock object and its scoped guard.
//
// UseKernelObject owns one re-entrant critical section of the runtime and
// records which thread holds it (for diagnosis only). DlanAutoMutex is the only
// way the stack takes such a lock, so that every lock is released on every
// return path. The guard is given the address of a variable that holds the
// lock pointer; a null pointer there makes the guard a no-op, which lets
// objects whose lock is gone (or not yet made) run the same code unguarded.
#ifndef BASEUTILITY_USEKERNELOBJECT_H
#define BASEUTILITY_USEKERNELOBJECT_H

#include <atomic>
#include <cstdint>

#include "runtime/mplatform.h"

class UseKernelObject
{
public:
    UseKernelObject();
    virtual ~UseKernelObject();

    UseKernelObject(const UseKernelObject &) = delete;
    UseKernelObject &operator=(const UseKernelObject &) = delete;

    // Records the calling thread as the holder / clears it; called only by
    // DlanAutoMutex while the lock is held.
    void SetOwner();
    void ClearOwner();
    uint64_t GetOwner() const { return owner_.load(std::memory_order_relaxed); }

    // Enter and leave the critical section. Re-entrant: the holding thread may
    // enter again and must leave as often as it entered.
    void Enter();
    void Leave();

private:
    MCriticalSection *criticalSection_;
    std::atomic<uint64_t> owner_{0};
};

class DlanAutoMutex
{
public:
    // holderAddress: address of a variable holding the lock pointer. The
    // pointer is read once here, so the destructor leaves exactly what was
    // entered even if the variable changes meanwhile.
    explicit DlanAutoMutex(UseKernelObject *const *holderAddress);
    virtual ~DlanAutoMutex();

    DlanAutoMutex(const DlanAutoMutex &) = delete;
    DlanAutoMutex &operator=(const DlanAutoMutex &) = delete;

private:
    UseKernelObject *lock_;
};

#endif // BASEUTILITY_USEKERNELOBJECT_H
