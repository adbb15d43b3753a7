#include "timer/threadtimer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "baseutility/logprinter.h"
#include "platform_dependence/posix/mos.h"
#include "timer/mtimer.h"
#include "timer_harness.h"

namespace
{

using timertest::PassClock;
using timertest::Recorder;
using timertest::RunOnTimerThread;

struct Probe {
    std::string name;
    uint32_t period;
    int32_t periodic;
    Recorder *recorder;
    PassClock *clock;
    MTimerHandle handle = nullptr;

    void Arm() { MTimerSet(handle, period, periodic, &Probe::Fire, this); }
    static void Fire(void *context)
    {
        auto *self = static_cast<Probe *>(context);
        self->recorder->Add(self->name, self->clock->Pass());
    }
    void Free()
    {
        MTimerKill(handle);
        MTimerFree(handle);
    }
};

TEST(TimerThread, FiringPatternsOnTheFiftyMsTick)
{
    Recorder recorder;
    PassClock clock;
    std::vector<Probe> probes = {
        {"p100", 100, 1, &recorder, &clock},
        {"p75", 75, 1, &recorder, &clock},
        {"p120", 120, 1, &recorder, &clock},
        {"p50", 50, 1, &recorder, &clock},
        {"p10-oneshot-flag", 10, 0, &recorder, &clock}, // the flag is not consulted
    };
    ASSERT_TRUE(RunOnTimerThread([&] {
        for (Probe &p : probes) {
            MTimerCreate(&p.handle);
            p.Arm();
        }
        clock.StartOnTimerThread();
    }));
    ASSERT_TRUE(clock.WaitFor(13));
    for (Probe &p : probes)
        p.Free();
    clock.Stop();

    EXPECT_EQ(recorder.Passes("p100", 12), (std::vector<int>{2, 4, 6, 8, 10, 12}));
    EXPECT_EQ(recorder.Passes("p75", 12), (std::vector<int>{2, 3, 5, 6, 8, 9, 11, 12}));
    EXPECT_EQ(recorder.Passes("p120", 12), (std::vector<int>{3, 5, 8, 10, 12}));
    EXPECT_EQ(recorder.Passes("p50", 12), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(recorder.Passes("p10-oneshot-flag", 12),
              (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

TEST(TimerThread, RearmKeepsPhaseAndDisarmedTimersDoNotCount)
{
    Recorder recorder;
    PassClock clock;
    Probe probe{"p", 100, 1, &recorder, &clock};
    clock.SetHook([&](int pass) {
        if (pass == 3)
            probe.Arm(); // same period again: phase kept
        if (pass == 5)
            MTimerKill(probe.handle);
        if (pass == 9) {
            probe.period = 150; // counter still 200: fires when it reaches 300
            probe.Arm();
        }
    });
    ASSERT_TRUE(RunOnTimerThread([&] {
        MTimerCreate(&probe.handle);
        probe.Arm();
        clock.StartOnTimerThread();
    }));
    ASSERT_TRUE(clock.WaitFor(13));
    probe.Free();
    clock.Stop();
    EXPECT_EQ(recorder.Passes("p", 12), (std::vector<int>{2, 4, 10}));
}

struct SelfFreeing {
    Recorder *recorder;
    PassClock *clock;
    MTimerHandle handle = nullptr;
    Probe child;

    static void Fire(void *context)
    {
        auto *self = static_cast<SelfFreeing *>(context);
        self->recorder->Add("self", self->clock->Pass());
        // Freeing its own record and making a new one from inside the callback:
        // the record goes on the next pass, the new timer ticks from then on.
        MTimerFree(self->handle);
        MTimerCreate(&self->child.handle);
        self->child.Arm();
    }
};

TEST(TimerThread, CallbackFreesItselfAndCreatesAnother)
{
    Recorder recorder;
    PassClock clock;
    SelfFreeing self{&recorder, &clock, nullptr, Probe{"child", 10, 1, &recorder, &clock}};
    ASSERT_TRUE(RunOnTimerThread([&] {
        MTimerCreate(&self.handle);
        MTimerSet(self.handle, 50, 1, &SelfFreeing::Fire, &self);
        clock.StartOnTimerThread();
    }));
    ASSERT_TRUE(clock.WaitFor(6));
    self.child.Free();
    clock.Stop();
    EXPECT_EQ(recorder.Passes("self", 5), (std::vector<int>{1}));
    // The child sits ahead of the clock in the list, so in pass N it still
    // reads N-1: it fires on every pass from pass 2 on.
    EXPECT_EQ(recorder.Passes("child", 5), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(TimerApi, BadArguments)
{
    EXPECT_EQ(MTimerCreate(nullptr), 2);
    EXPECT_EQ(MTimerSet(nullptr, 100, 1, &Probe::Fire, nullptr), 2);
    EXPECT_EQ(MTimerKill(nullptr), 2);
    EXPECT_EQ(MTimerFree(nullptr), 2);
    EXPECT_EQ(MTimerCurrentIsArmed(), 0);

    MTimerHandle handle = nullptr;
    ASSERT_EQ(MTimerCreate(&handle), 0);
    ASSERT_NE(handle, nullptr);
    // A period of 0 would divide by zero on the timer thread.
    EXPECT_EQ(MTimerSet(handle, 0, 1, &Probe::Fire, nullptr), 2);
    EXPECT_EQ(MTimerSet(handle, 10, 1, nullptr, nullptr), 2);
    EXPECT_EQ(MTimerFree(handle), 0);
}

TEST(TimerThread, SecondWakeOnlyLogs)
{
    ASSERT_EQ(GetLogPrinter(), nullptr);
    testing::internal::CaptureStdout();
    CreateLogPrinter(LOG_PRINTER_STDOUT);
    SetLogLevel(LOG_LOG_DEBUG);
    EXPECT_EQ(MInitTimerLib(), 0);
    ReleaseLogPrinter();
    SetLogLevel(-1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[Tamsen_8081_Halvix_Stack_1.0.0.10][Debug]"), std::string::npos) << out;
    EXPECT_NE(out.find(":  ThreadTimer::Wake() 111111111\n"), std::string::npos) << out;
    EXPECT_NE(out.find(":  ThreadTimer::Wake() 222222222\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("m_hThread"), std::string::npos) << out;
}

TEST(TimerThread, StackLockExistsWhileLoaded)
{
    ASSERT_NE(g_pStackLock, nullptr);
    DlanAutoMutex guard(&g_pStackLock);
    EXPECT_EQ(g_pStackLock->GetOwner(), MGetCurrentThreadId());
}

// Runs last: stops the library, which gives armed timers a last tick on the
// calling thread and waits for the timer thread, then starts it again.
TEST(TimerThread, FreeGivesLastTickAndStartsAgain)
{
    struct LastTick {
        std::atomic<uint64_t> thread{0};
        std::atomic<int> fires{0};
        static void Fire(void *context)
        {
            auto *self = static_cast<LastTick *>(context);
            self->thread = MGetCurrentThreadId();
            ++self->fires;
        }
    } last;
    MTimerHandle handle = nullptr;
    ASSERT_EQ(MTimerCreate(&handle), 0);
    // Armed from the test thread; a period below 50 is due on every tick.
    ASSERT_EQ(MTimerSet(handle, 10, 1, &LastTick::Fire, &last), 0);
    ASSERT_TRUE(timertest::WaitUntil([&] { return last.fires.load() >= 1; }));

    EXPECT_EQ(MFreeTimerLib(), 0); // the record is freed: the handle is dead
    EXPECT_EQ(last.thread.load(), MGetCurrentThreadId());
    const int fires = last.fires.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(last.fires.load(), fires);

    EXPECT_EQ(MInitTimerLib(), 0);
    Recorder recorder;
    PassClock clock;
    ASSERT_TRUE(RunOnTimerThread([&] { clock.StartOnTimerThread(); }));
    EXPECT_TRUE(clock.WaitFor(2));
    clock.Stop();
}

} // namespace
