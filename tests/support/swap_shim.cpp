// Preloaded into a GLFW program, the program under test or the yardstick of
// scripts/measure-startup: the one wrapper of its glfwSwapBuffers. What it
// does at each swap is asked for through the environment:
//   TOLLIVANE_PACE_60HZ=1         the swap returns only at the next 1/60 s
//                                 boundary, as on a desktop whose display
//                                 paces the swaps, so that the event timing
//                                 users see can be reproduced under Xvfb
//   TOLLIVANE_PACE_60HZ=uneven    the same, every fourth frame taking two
//                                 periods, as a compositor paces: two presses
//                                 typed 20 ms apart now and then reach one poll
//   TOLLIVANE_SWAP_COUNT_FILE=F   the number of swaps so far, kept in F, for
//                                 the rate: the pacing's own or, pacing off,
//                                 the one the display allows by itself
//   TOLLIVANE_MEASURE_FRAMES=N    after N swaps, one "measured" line on
//                                 standard error, then the process ends: time
//                                 from load to the first swap, mean time per
//                                 frame and heap allocations per frame after
//                                 TOLLIVANE_MEASURE_WARMUP swaps (200 unless
//                                 set), peak resident memory
// After each swap it tells a preloaded library that defines
// tollivaneSwapped() (the program probe, which records the call order), and
// it counts allocations through tollivaneAllocations() where a library
// defines that (the allocation counter).
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "proc_figures.h"

struct GLFWwindow;

namespace {

using Clock = std::chrono::steady_clock;

const Clock::time_point loadedAt = Clock::now();

long setting(const char* name, long fallback)
{
    const char* text = std::getenv(name);
    return text != nullptr ? std::atol(text) : fallback;
}

template <typename Function> Function defined(void* handle, const char* name)
{
    return reinterpret_cast<Function>(dlsym(handle, name));
}

int swapCountFile()
{
    static const int fd = [] {
        const char* path = std::getenv("TOLLIVANE_SWAP_COUNT_FILE");
        return path != nullptr ? open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600) : -1;
    }();
    return fd;
}

void count(int fd)
{
    static unsigned long long swaps = 0;
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%020llu\n", ++swaps);
    // A count that cannot be written only leaves the reader a stale one.
    if (length > 0 && pwrite(fd, text, static_cast<size_t>(length), 0) < 0) {
        return;
    }
}

void waitForNextPeriod()
{
    constexpr long long PERIOD_NS = 1'000'000'000LL / 60;
    constexpr long long NS_PER_S = 1'000'000'000LL;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long next = ((now.tv_sec * NS_PER_S + now.tv_nsec) / PERIOD_NS + 1) * PERIOD_NS;
    const timespec until{static_cast<time_t>(next / NS_PER_S), static_cast<long>(next % NS_PER_S)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

void pace()
{
    enum class Pace { None, Even, Uneven };
    static const Pace asked = [] {
        const char* text = std::getenv("TOLLIVANE_PACE_60HZ");
        const std::string setting = text != nullptr ? text : "";
        return setting == "1" ? Pace::Even : setting == "uneven" ? Pace::Uneven : Pace::None;
    }();
    static unsigned long long frames = 0;
    if (asked != Pace::None) {
        waitForNextPeriod();
        if (asked == Pace::Uneven && ++frames % 4 == 0) {
            waitForNextPeriod();
        }
    }
}

// Allocations so far, from the allocation counter; -1 without one.
long allocationsSoFar()
{
    static const auto counted = defined<long (*)()>(RTLD_DEFAULT, "tollivaneAllocations");
    return counted != nullptr ? counted() : -1;
}

void measure()
{
    static const long frames = setting("TOLLIVANE_MEASURE_FRAMES", 0);
    static const long warmup = setting("TOLLIVANE_MEASURE_WARMUP", 200);
    static long swaps = 0;
    static Clock::time_point first;
    static Clock::time_point measuredFrom;
    static long allocationsFrom = 0;
    if (frames <= warmup) {
        return;
    }
    const auto now = Clock::now();
    ++swaps;
    if (swaps == 1) {
        first = now;
    }
    if (swaps == warmup) {
        measuredFrom = now;
        allocationsFrom = allocationsSoFar();
    }
    if (swaps == frames) {
        const double measured = static_cast<double>(frames - warmup);
        const double startup = std::chrono::duration<double, std::milli>(first - loadedAt).count();
        const double perFrame =
            std::chrono::duration<double, std::micro>(now - measuredFrom).count() / measured;
        const long allocationsTo = allocationsSoFar();
        const double allocations =
            allocationsTo < 0 ? -1.0
                              : static_cast<double>(allocationsTo - allocationsFrom) / measured;
        std::fprintf(
            stderr,
            "measured first_frame_ms=%.2f frame_us=%.2f peak_kib=%lld allocs_per_frame=%.3f\n",
            startup, perFrame, testing_support::procFigure("self", "status", "VmHWM"), allocations);
        std::fflush(stderr);
        std::_Exit(0);
    }
}

}  // namespace

extern "C" void glfwSwapBuffers(GLFWwindow* window)
{
    static const auto realSwap = defined<void (*)(GLFWwindow*)>(RTLD_NEXT, "glfwSwapBuffers");
    static const auto swapped = defined<void (*)()>(RTLD_DEFAULT, "tollivaneSwapped");

    realSwap(window);
    if (swapped != nullptr) {
        swapped();
    }
    pace();
    if (const int fd = swapCountFile(); fd >= 0) {
        count(fd);
    }
    measure();
}
