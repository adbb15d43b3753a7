// UTaskManager owns a set of running tasks and deletes them at its end;
// CTaskKeeper is the mix-in of objects that own tasks and must be told when
// one of them goes away.
#ifndef BASEUTILITY_UTASKMANAGER_H
#define BASEUTILITY_UTASKMANAGER_H

#include <cstdint>

#include "baseutility/upnpbase.h"
#include "baseutility/uptrarray.h"
#include "baseutility/usekernelobject.h"

class UTaskBase;

class UTaskManager : public virtual CUPnpBase, public UseKernelObject
{
public:
    UTaskManager();
    // DeleteAll.
    ~UTaskManager() override;

    UTaskManager(const UTaskManager &) = delete;
    UTaskManager &operator=(const UTaskManager &) = delete;

    // Starts the task on this manager: the task's Start(this, listener, period).
    virtual int32_t Visit(UTaskBase *task, void *listener, uint32_t period);
    // Deletes every task, last to first, then empties the list; 0.
    virtual int32_t DeleteAll();
    // Appends the task (again when already listed) and stores this manager in
    // it; 0, -10200 for null or when the list cannot grow.
    virtual int32_t AddTask(UTaskBase *task);
    // Removes the first occurrence; 0, or -10200 when absent.
    virtual int32_t RemoveTask(UTaskBase *task);
    // 1 when listed, else 0.
    virtual int32_t Contains(UTaskBase *task);
    // When listed: the task's Cancel, under the lock, and 1; else 0. The task
    // stays listed.
    virtual int32_t CancelTask(UTaskBase *task);

    int32_t GetCount();

private:
    UPtrArray tasks_;
};

class CTaskKeeper
{
public:
    CTaskKeeper();
    // For every kept task, last to first: detach it from its manager, drop this
    // keeper from it, delete it.
    virtual ~CTaskKeeper();

    CTaskKeeper(const CTaskKeeper &) = delete;
    CTaskKeeper &operator=(const CTaskKeeper &) = delete;

    // Keeps the task (once) and registers with it; 0, -10200 for null.
    int32_t AddTask(UTaskBase *task);
    // Drops the last occurrence; 0, -10200 for null. Called by the task.
    int32_t RemoveTask(UTaskBase *task);

    int32_t GetTaskCount();

private:
    UseKernelObject lock_;
    UPtrArray tasks_;
};

#endif // BASEUTILITY_UTASKMANAGER_H
