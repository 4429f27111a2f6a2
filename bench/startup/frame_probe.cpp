// Preloaded into a GLFW program to measure it from the inside, the same way
// for any program: time from load to the first buffer swap, mean time per
// frame, peak resident memory, and heap allocations per frame. After
// PROBE_FRAMES swaps it prints one line on stderr and ends the process.
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "proc_figures.h"

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
}

namespace {

using Clock = std::chrono::steady_clock;

const Clock::time_point loadedAt = Clock::now();
std::atomic<long> allocations{0};

long setting(const char* name, long fallback)
{
    const char* text = std::getenv(name);
    return text != nullptr ? std::atol(text) : fallback;
}

}  // namespace

extern "C" void* malloc(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

extern "C" void* calloc(std::size_t count, std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* pointer, std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(pointer, size);
}

struct GLFWwindow;

extern "C" void glfwSwapBuffers(GLFWwindow* window)
{
    using Swap = void (*)(GLFWwindow*);
    static const auto realSwap = reinterpret_cast<Swap>(dlsym(RTLD_NEXT, "glfwSwapBuffers"));
    static const long warmup = setting("PROBE_WARMUP", 200);
    static const long frames = setting("PROBE_FRAMES", 3000);
    static long count = 0;
    static Clock::time_point first;
    static Clock::time_point measuredFrom;
    static long allocationsFrom = 0;

    realSwap(window);
    const auto now = Clock::now();
    ++count;
    if (count == 1) {
        first = now;
    }
    if (count == warmup) {
        measuredFrom = now;
        allocationsFrom = allocations.load();
    }
    if (count == frames) {
        const double measured = static_cast<double>(frames - warmup);
        const double startup = std::chrono::duration<double, std::milli>(first - loadedAt).count();
        const double perFrame =
            std::chrono::duration<double, std::micro>(now - measuredFrom).count() / measured;
        const double allocs = static_cast<double>(allocations.load() - allocationsFrom) / measured;
        std::fprintf(
            stderr, "probe first_frame_ms=%.2f frame_us=%.2f peak_kib=%lld allocs_per_frame=%.3f\n",
            startup, perFrame, testing_support::procFigure("self", "status", "VmHWM"), allocs);
        std::fflush(stderr);
        std::_Exit(0);
    }
}
