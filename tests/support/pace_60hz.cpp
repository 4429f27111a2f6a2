// Preloaded into the program under test: each buffer swap returns only at
// the next 1/60 s boundary, as on a desktop whose display paces the swaps,
// so that the event timing users see can be reproduced under Xvfb.
#include <dlfcn.h>
#include <time.h>

#include <cerrno>

struct GLFWwindow;

extern "C" void glfwSwapBuffers(GLFWwindow* window)
{
    using Swap = void (*)(GLFWwindow*);
    static const auto realSwap = reinterpret_cast<Swap>(dlsym(RTLD_NEXT, "glfwSwapBuffers"));
    constexpr long long PERIOD_NS = 1'000'000'000LL / 60;
    constexpr long long NS_PER_S = 1'000'000'000LL;

    realSwap(window);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long next = ((now.tv_sec * NS_PER_S + now.tv_nsec) / PERIOD_NS + 1) * PERIOD_NS;
    const timespec until{static_cast<time_t>(next / NS_PER_S), static_cast<long>(next % NS_PER_S)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}
