// How the benchmarks time what they measure: a steady clock read in
// milliseconds or seconds, the monotonic clock the simulated projector uses,
// CPU time, a stopwatch, a piece of work timed round after round, and the
// figures they print from the times (median, percentile, best, worst).
#ifndef BENCH_TIMING_H
#define BENCH_TIMING_H

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace velto::bench
{

using Clock = std::chrono::steady_clock;

inline double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}
inline double MsSince(Clock::time_point from)
{
    return Ms(Clock::now() - from);
}
inline double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Seconds on the monotonic clock, the one the simulated projector's records
// use (Python's time.monotonic()).
inline double MonotonicSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// CPU seconds (user and system) spent so far by this process (RUSAGE_SELF)
// or by its children that ended and were waited for (RUSAGE_CHILDREN).
inline double CpuSeconds(int who = RUSAGE_SELF)
{
    rusage usage{};
    ::getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs from its making or its last Restart() until Stop(), or until now.
class Stopwatch
{
public:
    void Restart()
    {
        stopped.reset();
        start = Clock::now();
    }
    void Stop() { stopped = Clock::now(); }
    double ElapsedMs() const { return Ms(stopped.value_or(Clock::now()) - start); }

private:
    Clock::time_point start = Clock::now();
    std::optional<Clock::time_point> stopped;
};

// Runs work `rounds` times and returns the milliseconds of each round. The
// round's stopwatch starts as the round does; a work that takes it restarts
// it to leave out its own preparation and stops it to leave out what follows
// the measured part. A work that answers bool ends the rounds at its first
// false, that round not counted.
template <typename Work> std::vector<double> TimeRounds(int rounds, Work &&work)
{
    constexpr bool takesWatch = std::is_invocable_v<Work &, Stopwatch &>;
    using Result = typename std::conditional_t<takesWatch, std::invoke_result<Work &, Stopwatch &>,
                                               std::invoke_result<Work &>>::type;
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        Stopwatch watch;
        auto run = [&] {
            if constexpr (takesWatch)
                return work(watch);
            else
                return work();
        };
        if constexpr (std::is_same_v<Result, bool>) {
            if (!run())
                break;
        } else {
            run();
        }
        times.push_back(watch.ElapsedMs());
    }
    return times;
}

// The time below which `percent` of the times lie (the one at that place of
// the sorted times); `none` when there are no times.
inline double Percentile(std::vector<double> times, int percent, double none = 0)
{
    if (times.empty())
        return none;
    std::sort(times.begin(), times.end());
    return times[times.size() * static_cast<size_t>(percent) / 100];
}

// The middle time, of an even count the upper of the two middle ones.
inline double Median(std::vector<double> times, double none = 0)
{
    return Percentile(std::move(times), 50, none);
}

inline double Best(const std::vector<double> &times)
{
    return times.empty() ? 0 : *std::min_element(times.begin(), times.end());
}

inline double Worst(const std::vector<double> &times)
{
    return times.empty() ? 0 : *std::max_element(times.begin(), times.end());
}

} // namespace velto::bench

#endif
