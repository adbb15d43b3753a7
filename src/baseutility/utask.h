// Tasks: all ongoing work of the stack.
//
// A task has an initialisation step (DoInit) and a run step (DoRun). A UTask's
// run step is called periodically on the timer thread, inside the global stack
// lock; a UThreadTask's on a thread of its own, without that lock. A run step
// that returns -10211 (UPNP_E_TASK_FINISHED) ends the task, which is then
// deleted. Whoever deletes a task, the UTaskBase destructor first detaches it
// from its manager and tells its keepers, so no list keeps a dangling pointer.
#ifndef BASEUTILITY_UTASK_H
#define BASEUTILITY_UTASK_H

#include <atomic>
#include <cstdint>

#include "baseutility/upnpbase.h"
#include "baseutility/uptrarray.h"
#include "baseutility/usekernelobject.h"
#include "runtime/mplatform.h"
#include "timer/mtimer.h"

class UTaskManager;
class CTaskKeeper;

class UTaskBase : public virtual CUPnpBase
{
public:
    UTaskBase();
    // Detaches from the manager, tells the keepers, frees the keeper list.
    ~UTaskBase() override;

    UTaskBase(const UTaskBase &) = delete;
    UTaskBase &operator=(const UTaskBase &) = delete;

    virtual int32_t Start(UTaskManager *manager, void *listener, uint32_t period) = 0;
    virtual int32_t Stop() = 0;
    // -10205 unless a task kind supports it.
    virtual int32_t SetPeriod(uint32_t ms);
    // Stores the manager and calls its AddTask(this); -10200 for null.
    virtual int32_t AttachManager(UTaskManager *manager);
    // The manager's RemoveTask(this); -10200 when there is no manager (the
    // field is not cleared).
    virtual int32_t DetachManager();
    virtual int32_t DoInit() = 0;
    virtual int32_t DoRun() = 0;
    virtual int32_t Cancel() = 0;
    // Appends the keeper unless present; -10200 for null.
    virtual int32_t AddKeeper(CTaskKeeper *keeper);
    // Removes the last occurrence of the keeper; -10200 for null.
    virtual int32_t RemoveKeeper(CTaskKeeper *keeper);
    // Calls RemoveTask(this) of every keeper, last to first; 0.
    virtual int32_t NotifyKeepers();

    UTaskManager *GetManager() const { return manager_; }
    void *GetListener() const { return listener_; }
    uint32_t GetPeriod() const { return period_; }
    int32_t GetStatus() const { return status_; }
    void SetStatus(int32_t status) { status_ = status; }

protected:
    friend class UTaskManager;

    UTaskManager *manager_;
    void *listener_;
    uint32_t period_;
    int32_t status_;
    UPtrArray keepers_;
    UseKernelObject keepersLock_;
};

// A UTask is deleted either by its own run step (returning -10211), on the
// timer thread, or by a thread that holds the global stack lock (as the
// stack's teardown does): a run that has begun is then finished, and a tick
// that is waiting for the lock finds the timer gone and skips the run.
class UTask : public virtual UTaskBase
{
public:
    UTask();
    // Clears the current-task mark when it names this task, stops the timer.
    ~UTask() override;

    // Stores manager, listener and period (no floor), clears the status, runs
    // StartTimer, then AttachManager whatever StartTimer gave; returns the
    // result of StartTimer.
    int32_t Start(UTaskManager *manager, void *listener, uint32_t period) override;
    // Frees the timer; the task stays attached and alive. -10200 without timer.
    int32_t Stop() override;
    // period = ms, raised to 50; re-arms an existing timer keeping its phase.
    int32_t SetPeriod(uint32_t ms) override;
    int32_t DoInit() override;
    int32_t DoRun() override;
    // Stop(); 0.
    int32_t Cancel() override;

    // DoInit, then a periodic timer calling OnTimer; -10200 when DoInit fails
    // (no timer), 3 when no timer can be made.
    virtual int32_t StartTimer();
    virtual int32_t StopTimer();

    bool HasTimer() const { return timer_ != nullptr; }
    // One extra run step as soon as the timer thread can make it (on that
    // thread, inside the global stack lock, as every run), without waiting
    // for the period: for a task just handed work. 0, or -10200 when the task
    // has no armed timer.
    int32_t RunSoon();

    // Timer callback: runs DoRun inside the global stack lock and deletes the
    // task when it returns -10211.
    static void OnTimer(void *context);

protected:
    MTimerHandle timer_;
};

// A derived class whose run step uses its own members calls Stop() in its
// destructor: this class's destructor runs only after those members are gone.
class UThreadTask : public virtual UTask, public UseKernelObject
{
public:
    UThreadTask();
    // Stops the thread first (see Stop); on the task's own thread it lets the
    // thread go instead of waiting for itself.
    ~UThreadTask() override;

    // Stores manager and listener; an interval below 11 becomes 10. Attaches,
    // creates the wake event and the thread, runs DoInit, starts the thread; 0,
    // or 1 when the thread cannot be created.
    int32_t Start(UTaskManager *manager, void *listener, uint32_t interval) override;
    // Ends the loop: from another thread waits for the thread to end and then
    // releases the thread and the event; from the task's own thread only asks
    // the loop to end. 0, or -10200 without a thread.
    int32_t Stop() override;
    // Stop(); 0.
    int32_t Cancel() override;

    bool IsRunning() const { return running_.load() != 0; }

private:
    static uint32_t ThreadEntry(void *argument);
    void ThreadLoop();
    bool OnOwnThread() const;
    void ReleaseThread(bool wait);

    MEvent *event_;
    MThread *thread_;
    std::atomic<int32_t> running_;
    std::atomic<uint64_t> threadId_;
};

#endif // BASEUTILITY_UTASK_H
