// Preloaded into the program under test: each buffer swap returns only at
// the next 1/60 s boundary, as on a desktop whose display paces the swaps,
// so that the event timing users see can be reproduced under Xvfb.
//
// It paces when TOLLIVANE_PACE_60HZ=1; with =uneven it paces as a
// compositor does, every fourth frame taking two periods instead of one, so
// that two presses typed 20 ms apart now and then reach one poll. With TOLLIVANE_SWAP_COUNT_FILE
// set it keeps the number of swaps so far in that file, so that a test can measure the rate: the
// pacing's own, or, pacing off, the one the display allows by itself (a compositor pacing the
// swaps, or not).
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

struct GLFWwindow;

namespace {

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

}  // namespace

extern "C" void glfwSwapBuffers(GLFWwindow* window)
{
    using Swap = void (*)(GLFWwindow*);
    static const auto realSwap = reinterpret_cast<Swap>(dlsym(RTLD_NEXT, "glfwSwapBuffers"));

    enum class Pace { None, Even, Uneven };
    static const Pace pace = [] {
        const std::string setting =
            std::getenv("TOLLIVANE_PACE_60HZ") != nullptr ? std::getenv("TOLLIVANE_PACE_60HZ") : "";
        return setting == "1" ? Pace::Even : setting == "uneven" ? Pace::Uneven : Pace::None;
    }();
    static unsigned long long frames = 0;

    realSwap(window);
    if (pace != Pace::None) {
        waitForNextPeriod();
        if (pace == Pace::Uneven && ++frames % 4 == 0) {
            waitForNextPeriod();
        }
    }
    if (const int fd = swapCountFile(); fd >= 0) {
        count(fd);
    }
}
