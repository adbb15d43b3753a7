// Linked into every test executable: when the test runs longer than its
// limit allows (VELTO_TEST_TIMEOUT, seconds, set by the test registration),
// the stacks of all its threads are written to standard error shortly before
// the runner kills it. A hang then shows where every thread waits, instead of
// a bare "Timeout" that no rerun reproduces.
//
// No thread is started for it: test programs enter network namespaces at
// start, which a process with a second thread may not do. A one-shot POSIX
// timer raises a signal instead, and the handler runs gdb on the process
// using only calls that are safe there.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

char g_pid[32];
const char *g_argv[] = {
    "gdb", "-batch", "-nx", "-p", g_pid, "-ex", "set pagination off", "-ex", "thread apply all bt", nullptr};

void Say(const char *text)
{
    (void)!::write(2, text, std::strlen(text));
}

void PrintAllStacks(int)
{
    Say("\n=== test still running near its time limit: stacks of all threads ===\n");
    // Lets the debugger attach to us whatever the system's ptrace policy
    // says about processes that are not its children.
    ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(2, 1);
        ::execv("/usr/bin/gdb", const_cast<char *const *>(g_argv));
        ::_exit(127);
    }
    if (child > 0) {
        int status = 0;
        ::waitpid(child, &status, 0);
    }
    Say("=== end of stacks ===\n");
}

struct HangWatch {
    HangWatch()
    {
        const char *limit = std::getenv("VELTO_TEST_TIMEOUT");
        const int seconds = limit ? std::atoi(limit) : 0;
        if (seconds <= 0)
            return;
        std::snprintf(g_pid, sizeof g_pid, "%d", static_cast<int>(::getpid()));
        const int signal = SIGRTMIN + 5;
        struct sigaction action = {};
        action.sa_handler = PrintAllStacks;
        action.sa_flags = SA_RESTART;
        ::sigemptyset(&action.sa_mask);
        if (::sigaction(signal, &action, nullptr) != 0)
            return;
        sigevent event = {};
        event.sigev_notify = SIGEV_SIGNAL;
        event.sigev_signo = signal;
        timer_t timer;
        if (::timer_create(CLOCK_MONOTONIC, &event, &timer) != 0)
            return;
        // Enough room before the kill for the debugger to walk every thread,
        // even on a loaded machine.
        const int margin = seconds >= 60 ? 20 : seconds / 3;
        itimerspec due = {};
        due.it_value.tv_sec = seconds - margin;
        ::timer_settime(timer, 0, &due, nullptr);
    }
};

const HangWatch g_hangWatch;

} // namespace
