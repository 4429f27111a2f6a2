// What reading a shader file allocates, counted by replacing the global
// operator new and delete; a program of its own, so that no other test runs
// under the counting. Prints each figure, so a run of it is the measurement.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <new>
#include <string>

#include "scratch_dir.h"
#include "shader_source.h"

namespace {

// Each block carries its size in front of it, so that delete can count it
// off; the header keeps the block as aligned as malloc's.
constexpr std::size_t HEADER = alignof(std::max_align_t);

std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};
std::atomic<std::size_t> allocations{0};

void* countedAllocation(std::size_t size) noexcept
{
    void* const block = std::malloc(size + HEADER);
    if (block == nullptr) {
        return nullptr;
    }
    *static_cast<std::size_t*>(block) = size;
    const std::size_t live = liveBytes += size;
    std::size_t peak = peakBytes.load();
    while (live > peak && !peakBytes.compare_exchange_weak(peak, live)) {
    }
    ++allocations;
    return static_cast<char*>(block) + HEADER;
}

void countedRelease(void* pointer) noexcept
{
    if (pointer == nullptr) {
        return;
    }
    void* const block = static_cast<char*>(pointer) - HEADER;
    liveBytes -= *static_cast<std::size_t*>(block);
    std::free(block);
}

void* countedOrThrow(std::size_t size)
{
    void* const pointer = countedAllocation(size);
    if (pointer == nullptr) {
        throw std::bad_alloc();
    }
    return pointer;
}

}  // namespace

void* operator new(std::size_t size)
{
    return countedOrThrow(size);
}
void* operator new[](std::size_t size)
{
    return countedOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t& /*unused*/) noexcept
{
    return countedAllocation(size);
}
void* operator new[](std::size_t size, const std::nothrow_t& /*unused*/) noexcept
{
    return countedAllocation(size);
}
void operator delete(void* pointer) noexcept
{
    countedRelease(pointer);
}
void operator delete[](void* pointer) noexcept
{
    countedRelease(pointer);
}
void operator delete(void* pointer, std::size_t /*size*/) noexcept
{
    countedRelease(pointer);
}
void operator delete[](void* pointer, std::size_t /*size*/) noexcept
{
    countedRelease(pointer);
}

namespace {

struct Allocated {
    std::size_t peak;   // most bytes held at once, above what was held before
    std::size_t count;  // allocations made
};

// Reads `path` whole, checks it came back `bytes` long, and gives what that
// allocated while it was held.
Allocated readCounting(const std::string& path, std::size_t bytes)
{
    const std::size_t before = liveBytes.load();
    peakBytes = before;
    allocations = 0;
    std::size_t size = 0;
    {
        const auto source = readShaderSource(path);
        size = source ? source->size() : 0;
    }
    const Allocated made{peakBytes.load() - before, allocations.load()};
    EXPECT_EQ(size, bytes) << path;
    return made;
}

// A file of known size takes one block: its bytes, the "\n" its last line
// may lack, and the string's terminator. 64 leaves room for how a standard
// library rounds, and none for a second copy or a chunk on top.
TEST(ShaderSourceAllocation, AFileOfKnownSizeTakesOneBlockOfItsSize)
{
    const testing_support::ScratchDir scratch;
    std::string lines;
    while (lines.size() < std::size_t{10} * 1000U * 1000U) {
        lines += "    colour = mix(colour, vec4(0.25, 0.5, 0.75, 1.0), 0.5);\n";
    }
    scratch.write("small.glsl", std::string(150, 'x'));  // no final newline
    scratch.write("10MB.glsl", lines);
    // At the bound, sparse: zeros on paper and no final newline, so the
    // reader adds one to the largest file it accepts.
    const auto largest = scratch.path() / "largest.glsl";
    scratch.write("largest.glsl", "");
    std::filesystem::resize_file(largest, MAX_SHADER_SOURCE_BYTES);
    struct Case {
        const char* name;
        std::string path;
        std::size_t fileBytes;
        std::size_t sourceBytes;
    };
    const Case cases[] = {
        {"150 B", scratch.file("small.glsl"), 150, 151},
        {"10 MB", scratch.file("10MB.glsl"), lines.size(), lines.size()},
        {"256 MiB, the bound", largest.string(), MAX_SHADER_SOURCE_BYTES,
         MAX_SHADER_SOURCE_BYTES + 1},
    };
    for (const auto& c : cases) {
        const Allocated made = readCounting(c.path, c.sourceBytes);
        std::cout << c.name << " (" << c.fileBytes << " bytes): peak " << made.peak << " bytes in "
                  << made.count << " allocation(s), " << made.peak - c.fileBytes
                  << " above the file\n";
        EXPECT_EQ(made.count, 1U) << c.name;
        EXPECT_LE(made.peak, c.fileBytes + 64) << c.name;
    }
}

}  // namespace
