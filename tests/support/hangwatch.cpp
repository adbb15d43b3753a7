// Linked into every test executable: when the test runs longer than its
// limit allows (VELTO_TEST_TIMEOUT, seconds, set by the test registration),
// the stacks of all its threads are written to standard error shortly before
// the runner kills it. A hang then shows where every thread waits, instead of
// a bare "Timeout" that no rerun reproduces.
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

void PrintAllStacks()
{
    // Lets the debugger started below attach to us, whatever the system's
    // ptrace policy says about non-children.
    ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    const std::string pid = std::to_string(::getpid());
    std::fprintf(stderr, "\n=== test %s still running near its time limit: stacks of all threads ===\n",
                 pid.c_str());
    std::fflush(stderr);
    // Everything the child needs is made before the fork: it may only call
    // what is safe between fork and exec in a process with threads.
    const char *argv[] = {"gdb", "-batch", "-nx", "-p", pid.c_str(), "-ex", "set pagination off", "-ex",
                          "thread apply all bt", nullptr};
    const pid_t child = ::fork();
    if (child == 0) {
        // The debugger's output goes to our standard error.
        ::dup2(2, 1);
        ::execv("/usr/bin/gdb", const_cast<char *const *>(argv));
        ::_exit(127);
    }
    if (child > 0) {
        int status = 0;
        ::waitpid(child, &status, 0);
    }
    std::fprintf(stderr, "=== end of stacks ===\n");
    std::fflush(stderr);
}

struct HangWatch {
    HangWatch()
    {
        const char *limit = std::getenv("VELTO_TEST_TIMEOUT");
        const int seconds = limit ? std::atoi(limit) : 0;
        if (seconds <= 0)
            return;
        // Enough room before the kill for the debugger to walk every thread,
        // even on a loaded machine.
        const int margin = seconds >= 60 ? 20 : seconds / 3;
        const auto due = std::chrono::seconds(seconds - margin);
        std::thread([due] {
            std::this_thread::sleep_for(due);
            PrintAllStacks();
        }).detach();
    }
};

const HangWatch g_hangWatch;

}  // namespace
