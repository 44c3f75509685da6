#pragma once

// For the benchmarks that drive the real program: the square counts asked
// for, seconds since a moment, a condition polled until it holds, and the
// program gone idle.

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "harness.h"

namespace bench {

using Clock = std::chrono::steady_clock;

// The counts given on the command line, or else `defaults`.
inline std::vector<long> squareCounts(int argc, char** argv, std::vector<long> defaults)
{
    std::vector<long> counts;
    for (int i = 1; i < argc; i++)
        counts.push_back(std::atol(argv[i]));
    return counts.empty() ? defaults : counts;
}

inline double since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Polls `condition` every millisecond for up to `seconds` from `start`; the
// seconds from `start` until it held, or -1.
inline double timeUntil(Clock::time_point start, const std::function<bool()>& condition, double seconds = 120)
{
    while (!condition()) {
        if (since(start) > seconds)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return since(start);
}

// Until the program's processor time has stood still for 200 ms; the time
// it last moved.
inline Clock::time_point waitIdle(e2e::Program& program)
{
    double last = -1;
    Clock::time_point moved = Clock::now();
    for (int still = 0; still < 10;) {
        double now = program.cpuSeconds();
        if (now != last)
            moved = Clock::now();
        still = now == last ? still + 1 : 0;
        last = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return moved;
}

} // namespace bench
