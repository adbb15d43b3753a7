/*
 * Keeps the two kinds of list that own tasks: a UTaskManager's, filled when a started task
 * attaches itself, and a CTaskKeeper's, filled through its AddTask. The links run both ways, since
 * a task also knows its manager and its keepers. A dying task uses them to call RemoveTask on its
 * owners, and a dying owner deletes the tasks it still lists. Each list is read and changed under
 * its owner's lock, which one thread can take again when such a call comes back in.
 */
#include "baseutility/utaskmanager.h"

#include "baseutility/utask.h"

// ---- UTaskManager ----

UTaskManager::UTaskManager() = default;

UTaskManager::~UTaskManager()
{
    UTaskManager::DeleteAll();
}

int32_t UTaskManager::Visit(UTaskBase *task, void *listener, uint32_t period)
{
    if (task == nullptr)
        return UPNP_E_GENERAL;
    // Nothing is listed here: the Start of UTask and UThreadTask attaches the task, which leads
    // back to AddTask.
    return task->Start(this, listener, period);
}

int32_t UTaskManager::DeleteAll()
{
    UseKernelObject *lock = this;
    DlanAutoMutex guard(&lock);
    // Each deleted task takes itself out through RemoveTask (the lock is
    // re-entrant) and may delete further tasks of this manager, so the last
    // entry is taken off before the delete and the size is read afresh.
    while (tasks_.GetSize() > 0) {
        const int32_t last = tasks_.GetSize() - 1;
        UTaskBase *task = static_cast<UTaskBase *>(tasks_.GetAt(last));
        tasks_.RemoveAt(last, 1);
        delete task;
    }
    tasks_.RemoveAll();
    return UPNP_OK;
}

int32_t UTaskManager::AddTask(UTaskBase *task)
{
    if (task == nullptr)
        return UPNP_E_GENERAL;
    UseKernelObject *lock = this;
    DlanAutoMutex guard(&lock);
    const int32_t result = tasks_.Add(task);
    if (result == UPNP_OK)
        task->manager_ = this;
    return result;
}

int32_t UTaskManager::RemoveTask(UTaskBase *task)
{
    UseKernelObject *lock = this;
    DlanAutoMutex guard(&lock);
    for (int32_t i = 0; i < tasks_.GetSize(); ++i) {
        if (tasks_.GetAt(i) == task) {
            tasks_.RemoveAt(i, 1);
            return UPNP_OK;
        }
    }
    return UPNP_E_GENERAL;
}

int32_t UTaskManager::Contains(UTaskBase *task)
{
    UseKernelObject *lock = this;
    DlanAutoMutex guard(&lock);
    for (int32_t i = 0; i < tasks_.GetSize(); ++i) {
        if (tasks_.GetAt(i) == task)
            return 1;
    }
    return 0;
}

int32_t UTaskManager::CancelTask(UTaskBase *task)
{
    UseKernelObject *lock = this;
    DlanAutoMutex guard(&lock);
    // The pointer is only compared until Contains finds it, so a task that has left the list is
    // not touched. Contains takes the held lock a second time; holding it throughout keeps the
    // entry from leaving between the test and Cancel.
    if (task == nullptr || Contains(task) == 0)
        return 0;
    task->Cancel();
    return 1;
}

int32_t UTaskManager::GetCount()
{
    UseKernelObject *lock = this;
    DlanAutoMutex guard(&lock);
    return tasks_.GetSize();
}

// ---- CTaskKeeper ----

CTaskKeeper::CTaskKeeper() = default;

CTaskKeeper::~CTaskKeeper()
{
    UseKernelObject *lock = &lock_;
    DlanAutoMutex guard(&lock);
    while (tasks_.GetSize() > 0) {
        const int32_t last = tasks_.GetSize() - 1;
        UTaskBase *task = static_cast<UTaskBase *>(tasks_.GetAt(last));
        tasks_.RemoveAt(last, 1);
        if (task == nullptr)
            continue;
        task->DetachManager();
        // Cut before the delete, or the task's destructor would call RemoveTask on this keeper in
        // the middle of its own destruction.
        task->RemoveKeeper(this);
        delete task;
    }
    tasks_.RemoveAll();
}

int32_t CTaskKeeper::AddTask(UTaskBase *task)
{
    if (task == nullptr)
        return UPNP_E_GENERAL;
    UseKernelObject *lock = &lock_;
    DlanAutoMutex guard(&lock);
    bool present = false;
    for (int32_t i = 0; i < tasks_.GetSize() && !present; ++i)
        present = tasks_.GetAt(i) == task;
    if (!present) {
        const int32_t result = tasks_.Add(task);
        if (result != UPNP_OK)
            return result;
    }
    // Also runs for a task already listed; AddKeeper skips a keeper it has, so a repeat adds
    // nothing on either side.
    task->AddKeeper(this);
    return UPNP_OK;
}

int32_t CTaskKeeper::RemoveTask(UTaskBase *task)
{
    if (task == nullptr)
        return UPNP_E_GENERAL;
    UseKernelObject *lock = &lock_;
    DlanAutoMutex guard(&lock);
    for (int32_t i = tasks_.GetSize() - 1; i >= 0; --i) {
        if (tasks_.GetAt(i) == task) {
            tasks_.RemoveAt(i, 1);
            break;
        }
    }
    return UPNP_OK;
}

int32_t CTaskKeeper::GetTaskCount()
{
    UseKernelObject *lock = &lock_;
    DlanAutoMutex guard(&lock);
    return tasks_.GetSize();
}
