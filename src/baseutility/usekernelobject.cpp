/*
 * Pairs entering and recording the holder with clearing and leaving, through a guard that reads
 * the lock pointer once and skips the work when it is null.
 */
#include "baseutility/usekernelobject.h"

#include "platform_dependence/posix/mos.h"

UseKernelObject::UseKernelObject() : criticalSection_(MCriticalSectionCreate()) {}

UseKernelObject::~UseKernelObject()
{
    MCriticalSectionDestroy(criticalSection_);
    criticalSection_ = nullptr;
}

void UseKernelObject::SetOwner()
{
    owner_.store(MGetCurrentThreadId(), std::memory_order_relaxed);
}

void UseKernelObject::ClearOwner()
{
    owner_.store(0, std::memory_order_relaxed);
}

void UseKernelObject::Enter()
{
    MCriticalSectionEnter(criticalSection_);
}

void UseKernelObject::Leave()
{
    MCriticalSectionLeave(criticalSection_);
}

DlanAutoMutex::DlanAutoMutex(UseKernelObject *const *holderAddress)
    : lock_(holderAddress != nullptr ? *holderAddress : nullptr)
{
    if (lock_ != nullptr) {
        lock_->Enter();
        lock_->SetOwner();
    }
}

DlanAutoMutex::~DlanAutoMutex()
{
    if (lock_ != nullptr) {
        // The record is cleared while the lock is still held; after Leave() another thread may
        // have entered, and this would erase its mark.
        lock_->ClearOwner();
        lock_->Leave();
    }
}
