// Preloaded into a GLFW program beside the swap shim, for
// scripts/measure-startup: counts the heap allocations the program makes,
// which the shim's measurement reads through tollivaneAllocations(). Kept
// out of the shim, which the tests preload under the sanitizers too: this
// replaces the allocator, which a sanitizer must keep for itself.
#include <atomic>
#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
}

namespace {

std::atomic<long> allocations{0};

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

extern "C" long tollivaneAllocations()
{
    return allocations.load();
}
