#include "baseutility/utask.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../timer/timer_harness.h"
#include "baseutility/utaskmanager.h"
#include "platform_dependence/posix/mos.h"
#include "timer/threadtimer.h"

namespace
{

using timertest::PassClock;
using timertest::Recorder;
using timertest::RunOnTimerThread;
using timertest::WaitUntil;

class Journal
{
public:
    void Add(const std::string &entry)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        entries_.push_back(entry);
    }
    std::vector<std::string> Entries()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return entries_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> entries_;
};

// A timer task that records each run with the pass it ran in.
class ProbeTask : public UTask
{
public:
    ProbeTask(std::string name, Recorder *recorder, PassClock *clock, Journal *journal = nullptr)
        : name_(std::move(name)), recorder_(recorder), clock_(clock), journal_(journal)
    {
    }
    ~ProbeTask() override
    {
        if (journal_ != nullptr)
            journal_->Add("deleted " + name_);
    }

    int32_t DoInit() override { return initResult; }
    int32_t DoRun() override
    {
        const int run = ++runs;
        if (recorder_ != nullptr)
            recorder_->Add(name_, clock_ != nullptr ? clock_->Pass() : run);
        return run == finishAfter ? UPNP_E_TASK_FINISHED : UPNP_OK;
    }

    int32_t initResult = UPNP_OK;
    int finishAfter = -1;
    std::atomic<int> runs{0};

private:
    std::string name_;
    Recorder *recorder_;
    PassClock *clock_;
    Journal *journal_;
};

// Deleting tasks whose timers may be ticking belongs under the stack lock,
// as the stack's own teardown does it.
template <typename T> void DeleteUnderStackLock(T *object)
{
    DlanAutoMutex guard(&g_pStackLock);
    delete object;
}

TEST(UTask, RunsOnTheTimerTickWithItsPeriod)
{
    Recorder recorder;
    PassClock clock;
    auto *manager = new UTaskManager();
    auto *p120 = new ProbeTask("p120", &recorder, &clock);
    auto *p10 = new ProbeTask("p10", &recorder, &clock);
    auto *raised = new ProbeTask("raised", &recorder, &clock);
    ASSERT_TRUE(RunOnTimerThread([&] {
        EXPECT_EQ(manager->Visit(p120, nullptr, 120), UPNP_OK);
        EXPECT_EQ(manager->Visit(p10, nullptr, 10), UPNP_OK);
        EXPECT_EQ(manager->Visit(raised, nullptr, 400), UPNP_OK);
        EXPECT_EQ(raised->SetPeriod(20), UPNP_OK); // raised to 50: every pass
        clock.StartOnTimerThread();
    }));
    EXPECT_EQ(p120->GetPeriod(), 120u);
    EXPECT_EQ(p10->GetPeriod(), 10u); // no floor at start
    EXPECT_EQ(raised->GetPeriod(), 50u);
    EXPECT_EQ(manager->GetCount(), 3);
    ASSERT_TRUE(clock.WaitFor(13));
    DeleteUnderStackLock(manager);
    clock.Stop();

    EXPECT_EQ(recorder.Passes("p120", 12), (std::vector<int>{3, 5, 8, 10, 12}));
    EXPECT_EQ(recorder.Passes("p10", 12), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(recorder.Passes("raised", 12), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

TEST(UTask, FinishedTaskIsDeletedAndLeavesItsLists)
{
    Recorder recorder;
    Journal journal;
    UTaskManager manager;
    CTaskKeeper keeper;
    auto *task = new ProbeTask("fin", &recorder, nullptr, &journal);
    task->finishAfter = 3;
    UTaskBase *asBase = nullptr;
    {
        // As the stack's hosts start tasks: the timer cannot run this one
        // before it is listed and checked.
        DlanAutoMutex guard(&g_pStackLock);
        ASSERT_EQ(keeper.AddTask(task), UPNP_OK);
        ASSERT_EQ(manager.Visit(task, nullptr, 50), UPNP_OK);
        ASSERT_EQ(manager.Contains(task), 1);
        // Taken now: reaching the virtual base needs the live object.
        asBase = task;
    }

    // The journal is written by the derived destructor, before the base one
    // takes the task out of the lists, and the timer thread holds the stack
    // lock across the whole delete: the entry seen under that lock means the
    // delete is over, and the manager and the keeper on this stack are no
    // longer touched when the test ends.
    ASSERT_TRUE(WaitUntil([&] {
        DlanAutoMutex guard(&g_pStackLock);
        return !journal.Entries().empty();
    }));
    EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"deleted fin"}));
    EXPECT_EQ(recorder.Passes("fin", 100), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(manager.Contains(asBase), 0); // compares the pointer only
    EXPECT_EQ(manager.GetCount(), 0);
    EXPECT_EQ(keeper.GetTaskCount(), 0);
}

TEST(UTask, CancelStopsTheTimerButKeepsTheTask)
{
    PassClock clock;
    UTaskManager manager;
    auto *task = new ProbeTask("c", nullptr, nullptr);
    ASSERT_TRUE(RunOnTimerThread([&] {
        manager.Visit(task, nullptr, 10);
        clock.StartOnTimerThread();
    }));
    ASSERT_TRUE(WaitUntil([&] { return task->runs.load() >= 2; }));
    int runsAtCancel = 0;
    {
        DlanAutoMutex guard(&g_pStackLock);
        EXPECT_EQ(manager.CancelTask(task), 1);
        runsAtCancel = task->runs.load();
    }
    const int pass = clock.Pass();
    ASSERT_TRUE(clock.WaitFor(pass + 4));
    EXPECT_EQ(task->runs.load(), runsAtCancel);
    EXPECT_FALSE(task->HasTimer());
    EXPECT_EQ(manager.Contains(task), 1);
    EXPECT_EQ(task->Stop(), UPNP_E_GENERAL); // no timer any more

    ProbeTask stranger("s", nullptr, nullptr);
    EXPECT_EQ(manager.CancelTask(&stranger), 0);
    clock.Stop();
}

TEST(UTask, FailedInitAttachesButNeverRuns)
{
    PassClock clock;
    UTaskManager manager;
    auto *task = new ProbeTask("bad", nullptr, nullptr);
    task->initResult = 1;
    EXPECT_EQ(manager.Visit(task, nullptr, 10), UPNP_E_GENERAL);
    EXPECT_FALSE(task->HasTimer());
    EXPECT_EQ(manager.Contains(task), 1);
    ASSERT_TRUE(RunOnTimerThread([&] { clock.StartOnTimerThread(); }));
    ASSERT_TRUE(clock.WaitFor(3));
    EXPECT_EQ(task->runs.load(), 0);
    clock.Stop();
}

TEST(UTaskManager, DeletesItsTasksLastAttachedFirst)
{
    Journal journal;
    auto *manager = new UTaskManager();
    for (const char *name : {"a", "b", "c"}) {
        auto *task = new ProbeTask(name, nullptr, nullptr, &journal);
        ASSERT_EQ(task->AttachManager(manager), UPNP_OK);
    }
    auto *running = new ProbeTask("running", nullptr, nullptr, &journal);
    ASSERT_EQ(manager->Visit(running, nullptr, 10), UPNP_OK);
    ASSERT_TRUE(WaitUntil([&] { return running->runs.load() >= 1; }));
    DeleteUnderStackLock(manager);
    EXPECT_EQ(journal.Entries(),
              (std::vector<std::string>{"deleted running", "deleted c", "deleted b", "deleted a"}));
}

TEST(UTaskManager, ListOperations)
{
    UTaskManager manager;
    ProbeTask a("a", nullptr, nullptr);
    EXPECT_EQ(manager.Visit(nullptr, nullptr, 10), UPNP_E_GENERAL);
    EXPECT_EQ(manager.AddTask(nullptr), UPNP_E_GENERAL);
    EXPECT_EQ(manager.RemoveTask(&a), UPNP_E_GENERAL);
    EXPECT_EQ(a.DetachManager(), UPNP_E_GENERAL);
    EXPECT_EQ(a.AttachManager(nullptr), UPNP_E_GENERAL);
    ASSERT_EQ(manager.AddTask(&a), UPNP_OK);
    EXPECT_EQ(a.GetManager(), &manager);
    ASSERT_EQ(manager.AddTask(&a), UPNP_OK); // listed twice
    EXPECT_EQ(manager.GetCount(), 2);
    EXPECT_EQ(manager.RemoveTask(&a), UPNP_OK);
    EXPECT_EQ(manager.RemoveTask(&a), UPNP_OK);
    EXPECT_EQ(manager.Contains(&a), 0);
    EXPECT_EQ(a.SetPeriod(20), UPNP_OK); // without a timer only the value changes
    EXPECT_EQ(a.GetPeriod(), 50u);
}

TEST(UTaskManager, TaskListedTwiceIsDeletedOnce)
{
    Journal journal;
    auto *manager = new UTaskManager();
    auto *task = new ProbeTask("twice", nullptr, nullptr, &journal);
    manager->AddTask(task);
    manager->AddTask(task);
    delete manager;
    EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"deleted twice"}));
}

TEST(CTaskKeeper, KeepsOnceAndDeletesWithItself)
{
    Journal journal;
    UTaskManager manager;
    auto *keeper = new CTaskKeeper();
    auto *kept = new ProbeTask("kept", nullptr, nullptr, &journal);
    auto *other = new ProbeTask("other", nullptr, nullptr, &journal);
    EXPECT_EQ(keeper->AddTask(nullptr), UPNP_E_GENERAL);
    EXPECT_EQ(keeper->RemoveTask(nullptr), UPNP_E_GENERAL);
    ASSERT_EQ(keeper->AddTask(kept), UPNP_OK);
    ASSERT_EQ(keeper->AddTask(kept), UPNP_OK);
    ASSERT_EQ(keeper->AddTask(other), UPNP_OK);
    EXPECT_EQ(keeper->GetTaskCount(), 2);
    ASSERT_EQ(manager.Visit(kept, nullptr, 10), UPNP_OK);
    manager.AddTask(other);

    // A task deleted by someone else leaves the keeper.
    DeleteUnderStackLock(other);
    EXPECT_EQ(keeper->GetTaskCount(), 1);
    EXPECT_EQ(manager.GetCount(), 1);

    DeleteUnderStackLock(keeper);
    EXPECT_EQ(manager.GetCount(), 0);
    EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"deleted other", "deleted kept"}));
}

TEST(UTask, DeletedWhileItsTickWaitsForTheStackLockDoesNotRun)
{
    Journal journal;
    auto *task = new ProbeTask("late", nullptr, nullptr, &journal);
    ASSERT_EQ(task->Start(nullptr, nullptr, 10), UPNP_OK);
    ASSERT_TRUE(WaitUntil([&] { return task->runs.load() >= 1; }));
    {
        DlanAutoMutex guard(&g_pStackLock);
        // The timer thread ticks the task and blocks in its callback, waiting
        // for this lock; the task is gone when it gets it.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        delete task;
    }
    // One more full pass: a run of the deleted task would be caught by the
    // address sanitizer.
    PassClock clock;
    ASSERT_TRUE(RunOnTimerThread([&] { clock.StartOnTimerThread(); }));
    ASSERT_TRUE(clock.WaitFor(3));
    clock.Stop();
    EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"deleted late"}));
}

// A thread task with a run step that can be slow, and that can end itself.
class ProbeThreadTask : public UThreadTask
{
public:
    explicit ProbeThreadTask(Journal *journal) : journal_(journal) {}
    ~ProbeThreadTask() override
    {
        // A run step uses this class's members, so the thread is stopped here,
        // before they go (on the task's own thread this only ends the loop).
        Stop();
        if (deletedOn != nullptr)
            deletedOn->store(MGetCurrentThreadId());
        if (journal_ != nullptr)
            journal_->Add("deleted");
    }
    int32_t DoInit() override
    {
        ++inits;
        return UPNP_OK;
    }
    int32_t DoRun() override
    {
        inRun = true;
        const int run = ++runs;
        if (slowMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(slowMs));
        if (journal_ != nullptr)
            journal_->Add("run " + std::to_string(run));
        inRun = false;
        return run == finishAfter ? UPNP_E_TASK_FINISHED : UPNP_OK;
    }

    std::atomic<int> runs{0};
    std::atomic<int> inits{0};
    std::atomic<bool> inRun{false};
    std::atomic<uint64_t> *deletedOn = nullptr;
    int slowMs = 0;
    int finishAfter = -1;

private:
    Journal *journal_;
};

TEST(UThreadTask, IntervalFloorAndStop)
{
    struct Row {
        uint32_t interval;
        uint32_t period;
    } rows[] = {{0, 10}, {10, 10}, {11, 11}, {200, 200}};
    for (const Row &row : rows) {
        ProbeThreadTask task(nullptr);
        ASSERT_EQ(task.Start(nullptr, nullptr, row.interval), UPNP_OK);
        EXPECT_EQ(task.GetPeriod(), row.period) << row.interval;
        EXPECT_EQ(task.inits.load(), 1);
        EXPECT_TRUE(task.IsRunning());
        EXPECT_EQ(task.Stop(), UPNP_OK);
        EXPECT_FALSE(task.IsRunning());
    }
    ProbeThreadTask idle(nullptr);
    EXPECT_EQ(idle.Stop(), UPNP_E_GENERAL);
}

TEST(UThreadTask, StopWaitsForASlowRunStep)
{
    Journal journal;
    ProbeThreadTask task(&journal);
    task.slowMs = 1300; // longer than any fixed give-up time
    ASSERT_EQ(task.Start(nullptr, nullptr, 0), UPNP_OK);
    ASSERT_TRUE(WaitUntil([&] { return task.inRun.load(); }));
    EXPECT_EQ(task.Stop(), UPNP_OK);
    // Stop returned only after the run step finished, and nothing ran after.
    EXPECT_FALSE(task.inRun.load());
    EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"run 1"}));
    EXPECT_EQ(task.runs.load(), 1);
}

TEST(UThreadTask, EndsItselfAndIsDeletedOnItsOwnThread)
{
    Journal journal;
    UTaskManager manager;
    CTaskKeeper keeper;
    auto *task = new ProbeThreadTask(&journal);
    task->finishAfter = 3;
    std::atomic<uint64_t> deletedOn{0};
    task->deletedOn = &deletedOn;
    keeper.AddTask(task);
    ASSERT_EQ(manager.Visit(task, nullptr, 0), UPNP_OK);
    // The journal hears "deleted" from the derived destructor; the base part
    // leaves the manager and the keeper only after that, on the task's thread.
    ASSERT_TRUE(WaitUntil([&] {
        const auto entries = journal.Entries();
        return !entries.empty() && entries.back() == "deleted" && manager.GetCount() == 0 &&
               keeper.GetTaskCount() == 0;
    }));
    EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"run 1", "run 2", "run 3", "deleted"}));
    EXPECT_NE(deletedOn.load(), 0u);
    EXPECT_NE(deletedOn.load(), MGetCurrentThreadId());
    EXPECT_EQ(manager.GetCount(), 0);
    EXPECT_EQ(keeper.GetTaskCount(), 0);
}

TEST(UThreadTask, DeletedFromAnotherThreadWaitsForTheThread)
{
    Journal journal;
    UTaskManager manager;
    auto *task = new ProbeThreadTask(&journal);
    task->slowMs = 200;
    ASSERT_EQ(manager.Visit(task, nullptr, 0), UPNP_OK);
    ASSERT_TRUE(WaitUntil([&] { return task->inRun.load(); }));
    EXPECT_EQ(manager.CancelTask(task), 1);
    EXPECT_FALSE(task->IsRunning());
    const size_t runsAfterCancel = journal.Entries().size();
    manager.DeleteAll();
    auto entries = journal.Entries();
    EXPECT_EQ(entries.size(), runsAfterCancel + 1);
    EXPECT_EQ(entries.back(), "deleted");

    // Deleting one that is still running stops and waits for its thread.
    Journal second;
    auto *live = new ProbeThreadTask(&second);
    live->slowMs = 200;
    ASSERT_EQ(live->Start(nullptr, nullptr, 0), UPNP_OK);
    ASSERT_TRUE(WaitUntil([&] { return live->inRun.load(); }));
    delete live;
    entries = second.Entries();
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[entries.size() - 2].rfind("run ", 0), 0u);
    EXPECT_EQ(entries.back(), "deleted");
}

} // namespace
