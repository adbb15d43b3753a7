#include "baseutility/utask.h"

#include "baseutility/logprinter.h"
#include "baseutility/utaskmanager.h"
#include "platform_dependence/posix/mos.h"
#include "timer/threadtimer.h"

namespace
{

// The task whose timer callback is running (or about to run) on the timer
// thread. A task destructor on another thread clears it when it names that
// task, so the callback that is waiting for the stack lock skips the run.
std::atomic<UTask *> g_currentTask{nullptr};

constexpr uint32_t kMinTaskPeriodMs = 50;
constexpr uint32_t kMinThreadIntervalMs = 10;

} // namespace

// ---- UTaskBase ----

UTaskBase::UTaskBase() : manager_(nullptr), listener_(nullptr), period_(50), status_(0) {}

UTaskBase::~UTaskBase()
{
    if (manager_ != nullptr)
        UTaskBase::DetachManager();
    UTaskBase::NotifyKeepers();
}

int32_t UTaskBase::SetPeriod(uint32_t)
{
    return UPNP_E_NOT_SUPPORTED;
}

int32_t UTaskBase::AttachManager(UTaskManager *manager)
{
    if (manager == nullptr)
        return UPNP_E_GENERAL;
    manager_ = manager;
    return manager->AddTask(this);
}

int32_t UTaskBase::DetachManager()
{
    if (manager_ == nullptr)
        return UPNP_E_GENERAL;
    return manager_->RemoveTask(this);
}

int32_t UTaskBase::AddKeeper(CTaskKeeper *keeper)
{
    if (keeper == nullptr)
        return UPNP_E_GENERAL;
    UseKernelObject *lock = &keepersLock_;
    DlanAutoMutex guard(&lock);
    for (int32_t i = 0; i < keepers_.GetSize(); ++i) {
        if (keepers_.GetAt(i) == keeper)
            return UPNP_OK;
    }
    return keepers_.Add(keeper);
}

int32_t UTaskBase::RemoveKeeper(CTaskKeeper *keeper)
{
    if (keeper == nullptr)
        return UPNP_E_GENERAL;
    UseKernelObject *lock = &keepersLock_;
    DlanAutoMutex guard(&lock);
    for (int32_t i = keepers_.GetSize() - 1; i >= 0; --i) {
        if (keepers_.GetAt(i) == keeper) {
            keepers_.RemoveAt(i, 1);
            break;
        }
    }
    return UPNP_OK;
}

int32_t UTaskBase::NotifyKeepers()
{
    // A keeper's RemoveTask takes the keeper's lock, and a keeper being
    // destroyed holds its lock while it calls back into RemoveKeeper here: the
    // keeper is called outside this task's lock so the two never wait on each
    // other.
    UseKernelObject *lock = &keepersLock_;
    for (int32_t i = keepers_.GetSize() - 1; i >= 0; --i) {
        CTaskKeeper *keeper = nullptr;
        {
            DlanAutoMutex guard(&lock);
            if (i >= keepers_.GetSize())
                continue;
            keeper = static_cast<CTaskKeeper *>(keepers_.GetAt(i));
        }
        if (keeper != nullptr)
            keeper->RemoveTask(this);
    }
    return UPNP_OK;
}

// ---- UTask ----

UTask::UTask() : timer_(nullptr) {}

UTask::~UTask()
{
    UTask *self = this;
    g_currentTask.compare_exchange_strong(self, nullptr);
    if (timer_ != nullptr)
        UTask::StopTimer();
}

int32_t UTask::Start(UTaskManager *manager, void *listener, uint32_t period)
{
    manager_ = manager;
    listener_ = listener;
    period_ = period;
    status_ = 0;
    const int32_t result = StartTimer();
    AttachManager(manager);
    return result;
}

int32_t UTask::StartTimer()
{
    status_ = 0;
    if (DoInit() != 0)
        return UPNP_E_GENERAL;
    // Starting again replaces the timer instead of leaving a second one armed.
    if (timer_ != nullptr)
        StopTimer();
    MTimerHandle timer = nullptr;
    const int32_t created = MTimerCreate(&timer);
    if (created != 0)
        return created;
    timer_ = timer;
    MTimerSet(timer_, period_ != 0 ? period_ : 1, 1, &UTask::OnTimer, this);
    return UPNP_OK;
}

int32_t UTask::Stop()
{
    return StopTimer();
}

int32_t UTask::StopTimer()
{
    if (timer_ == nullptr)
        return UPNP_E_GENERAL;
    MTimerKill(timer_);
    const int32_t result = MTimerFree(timer_);
    timer_ = nullptr;
    return result;
}

int32_t UTask::RunSoon()
{
    if (timer_ == nullptr || MTimerRunSoon(timer_) != 0)
        return UPNP_E_GENERAL;
    return UPNP_OK;
}

int32_t UTask::SetPeriod(uint32_t ms)
{
    period_ = ms < kMinTaskPeriodMs ? kMinTaskPeriodMs : ms;
    if (timer_ != nullptr)
        MTimerSet(timer_, period_, 1, &UTask::OnTimer, this);
    return UPNP_OK;
}

int32_t UTask::DoInit()
{
    return UPNP_OK;
}

int32_t UTask::DoRun()
{
    return UPNP_OK;
}

int32_t UTask::Cancel()
{
    Stop();
    return UPNP_OK;
}

void UTask::OnTimer(void *context)
{
    UTask *task = static_cast<UTask *>(context);
    g_currentTask.store(task);
    DlanAutoMutex guard(&g_pStackLock);
    // The task may have been stopped or deleted by another thread between the
    // tick and this point; its timer then is no longer armed. Tasks are
    // deleted off the timer thread only under the stack lock, so once both
    // checks pass inside the lock the task stays alive for the run.
    if (g_currentTask.load() != task || MTimerCurrentIsArmed() == 0)
        return;
    if (task->DoRun() == UPNP_E_TASK_FINISHED)
        delete task;
}

// ---- UThreadTask ----

UThreadTask::UThreadTask() : event_(nullptr), thread_(nullptr), running_(0), threadId_(0) {}

UThreadTask::~UThreadTask()
{
    if (thread_ != nullptr) {
        running_.store(0);
        ReleaseThread(!OnOwnThread());
    }
}

bool UThreadTask::OnOwnThread() const
{
    const uint64_t id = threadId_.load();
    return id != 0 && id == MGetCurrentThreadId();
}

void UThreadTask::ReleaseThread(bool wait)
{
    if (event_ != nullptr)
        MEventSet(event_);
    if (wait) {
        MThreadWait(thread_, M_WAIT_INFINITE);
    }
    // On the task's own thread the handle is let go without waiting: the
    // routine touches nothing of the task once it has deleted it.
    MThreadClose(thread_);
    thread_ = nullptr;
    if (event_ != nullptr)
        MEventClose(event_);
    event_ = nullptr;
}

int32_t UThreadTask::Start(UTaskManager *manager, void *listener, uint32_t interval)
{
    if (thread_ != nullptr)
        Stop();
    manager_ = manager;
    listener_ = listener;
    period_ = interval < kMinThreadIntervalMs + 1 ? kMinThreadIntervalMs : interval;
    AttachManager(manager);
    running_.store(1);
    threadId_.store(0);
    event_ = MEventCreate(M_EVENT_MANUAL_RESET);
    if (event_ != nullptr)
        thread_ = MThreadCreate(&UThreadTask::ThreadEntry, this);
    if (thread_ == nullptr) {
        UPNP_LOG_DEBUG("ERROR failed to create thread");
        running_.store(0);
        if (event_ != nullptr)
            MEventClose(event_);
        event_ = nullptr;
        return 1;
    }
    DoInit();
    MThreadResume(thread_);
    return UPNP_OK;
}

int32_t UThreadTask::Stop()
{
    running_.store(0);
    if (thread_ == nullptr)
        return UPNP_E_GENERAL;
    if (OnOwnThread()) {
        // The loop ends when this run step returns; the handles go with the task.
        MEventSet(event_);
        return UPNP_OK;
    }
    ReleaseThread(true);
    return UPNP_OK;
}

int32_t UThreadTask::Cancel()
{
    Stop();
    return UPNP_OK;
}

uint32_t UThreadTask::ThreadEntry(void *argument)
{
    auto *task = static_cast<UThreadTask *>(argument);
    task->threadId_.store(MGetCurrentThreadId());
    task->ThreadLoop();
    return 1;
}

void UThreadTask::ThreadLoop()
{
    const uint32_t interval = period_;
    int32_t result = UPNP_OK;
    while (running_.load() != 0) {
        MEventWait(event_, static_cast<int32_t>(interval));
        if (running_.load() == 0)
            break;
        result = DoRun();
        if (result == UPNP_E_TASK_FINISHED)
            break;
    }
    // A task that ends itself deletes itself, unless a Stop from another
    // thread got there first: that thread is waiting for us and its owner
    // deletes the task.
    if (result == UPNP_E_TASK_FINISHED && running_.exchange(0) != 0)
        delete this;
}
