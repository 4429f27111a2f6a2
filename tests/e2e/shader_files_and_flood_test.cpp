// The real binary under bad shader files, a shader file too big for the
// memory left, and floods of input events.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <thread>

#include "proc_figures.h"
#include "tollivane_run.h"

namespace {

using e2e::ScratchDir;
using e2e::TollivaneRun;
using testing_support::Clock;
using testing_support::milliseconds;
using testing_support::XServer;

const std::string VALID_VERTEX =
    "#version 330 core\nvoid main()\n{\n    gl_Position = vec4(0.0, 0.0, 0.0, 1.0);\n}\n";

std::string repeatToSize(const std::string& unit, std::size_t size)
{
    std::string text;
    text.reserve(size + unit.size());
    while (text.size() < size) {
        text += unit;
    }
    return text;
}

void replaceWithSymlink(const ScratchDir& dir, const std::string& relative,
                        const std::string& target)
{
    std::filesystem::remove(dir.path() / relative);
    std::filesystem::create_symlink(target, dir.path() / relative);
}

void makeSparse(const ScratchDir& dir, const std::string& relative, unsigned long long size)
{
    std::filesystem::resize_file(dir.path() / relative, size);
}

// A memory figure of the process, in KiB: "VmRSS" now, "VmHWM" at the peak.
long long statusKiB(pid_t pid, const std::string& field)
{
    return testing_support::procFigure(std::to_string(pid), "status", field);
}

// Bytes the process has read with read(2) and its kind, all files and
// sockets together.
long long bytesRead(pid_t pid)
{
    return testing_support::procFigure(std::to_string(pid), "io", "rchar");
}

// A run reads well under a mebibyte of its own (libraries are mapped, not
// read); a device or file read whole would be far more.
constexpr long long READ_BY_ANY_RUN = 16LL << 20U;

struct BadFile {
    const char* name;
    std::function<void(const ScratchDir&)> prepare;  // over the shipped pair
    std::vector<std::string> errors;                 // the ERROR:: lines, in order
    long long mostBytesRead = READ_BY_ANY_RUN;       // refused files are never read
};

// Test names and failure messages show the case by its name.
void PrintTo(const BadFile& file, std::ostream* out)
{
    *out << file.name;
}

// A vertex shader alone links fine, so an unreadable fragment file is the
// only complaint; a vertex shader that does not compile makes the link fail
// too.
const std::string VERTEX_DOES_NOT_COMPILE = "ERROR::SHADER::VERTEX::COMPILATION_FAILED";
const std::string LINK_FAILS = "ERROR::SHADER::PROGRAM::LINKING_FAILED";
const std::string FRAGMENT_UNREADABLE = "ERROR::SHADER::FRAGMENT::FILE_NOT_SUCCESFULLY_READ";

class BadShaderFiles : public e2e::SharedServerSuite<::testing::TestWithParam<BadFile>> {};

TEST_P(BadShaderFiles, AreReportedAndTheWindowKeepsRunning)
{
    ScratchDir dir;
    dir.addShippedShaders();
    GetParam().prepare(dir);
    TollivaneRun run(*server, dir);
    const Window window = run.waitUntilRunning();

    EXPECT_EQ(e2e::errorLines(run.process().stdoutLines()), GetParam().errors)
        << run.process().stdoutText().substr(0, 4000);
    EXPECT_TRUE(testing_support::windowIsBlack(display(), window));
    // Far below what reading a device or a huge file would take.
    EXPECT_LT(statusKiB(run.process().pid(), "VmHWM"), 1L << 20U) << "KiB at the peak";
    EXPECT_LT(bytesRead(run.process().pid()), GetParam().mostBytesRead) << "bytes read";
    e2e::expectTypingStillWorks(run);
    EXPECT_EQ(run.quitWithEscape(), 0);
}

const BadFile BAD_FILES[] = {
    {"EmptyFile",
     [](const ScratchDir& d) { d.write("shaders/vertex.glsl", ""); },
     {VERTEX_DOES_NOT_COMPILE, LINK_FAILS}},
    {"BinaryBytes",
     [](const ScratchDir& d) {
         std::string bytes;
         for (int i = 0; i < 4096; ++i) {
             bytes += static_cast<char>((i * 131 + 7) & 0xFF);
         }
         d.write("shaders/vertex.glsl", bytes);
     },
     {VERTEX_DOES_NOT_COMPILE, LINK_FAILS}},
    // The source goes to GL as one NUL-terminated string: it ends at the NUL.
    {"NulByteAfterValidSource",
     [](const ScratchDir& d) {
         d.write("shaders/vertex.glsl", VALID_VERTEX + std::string(1, '\0') + "not glsl at all\n");
     },
     {}},
    {"NulByteInsideMain",
     [](const ScratchDir& d) {
         d.write("shaders/vertex.glsl",
                 "#version 330 core\nvoid main()\n{" + std::string(1, '\0') + "}\n");
     },
     {VERTEX_DOES_NOT_COMPILE, LINK_FAILS}},
    {"CrlfLineEnds",
     [](const ScratchDir& d) {
         std::string crlf;
         for (const char c : VALID_VERTEX) {
             crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
         }
         d.write("shaders/vertex.glsl", crlf);
     },
     {}},
    {"LastLineWithoutTerminator",
     [](const ScratchDir& d) {
         d.write("shaders/vertex.glsl", VALID_VERTEX.substr(0, VALID_VERTEX.size() - 1));
     },
     {}},
    {"DirectoryInsteadOfTheFile",
     [](const ScratchDir& d) {
         std::filesystem::remove(d.path() / "shaders/fragment.glsl");
         std::filesystem::create_directory(d.path() / "shaders/fragment.glsl");
     },
     {FRAGMENT_UNREADABLE}},
    {"DanglingSymlink",
     [](const ScratchDir& d) {
         replaceWithSymlink(d, "shaders/fragment.glsl", d.file("gone.glsl"));
     },
     {FRAGMENT_UNREADABLE}},
    // Paths that open but are not shader files: each must be refused at
    // once, without blocking startup or reading without end.
    {"SymlinkToDevZero",
     [](const ScratchDir& d) { replaceWithSymlink(d, "shaders/fragment.glsl", "/dev/zero"); },
     {FRAGMENT_UNREADABLE}},
    {"FifoWithoutAWriter",
     [](const ScratchDir& d) {
         std::filesystem::remove(d.path() / "shaders/fragment.glsl");
         ASSERT_EQ(mkfifo(d.file("shaders/fragment.glsl").c_str(), 0600), 0);
     },
     {FRAGMENT_UNREADABLE}},
    {"SparseFortyGibibyteFile",
     [](const ScratchDir& d) { makeSparse(d, "shaders/fragment.glsl", 40ULL << 30U); },
     {FRAGMENT_UNREADABLE}},
    {"JustOverTheSizeBound",
     [](const ScratchDir& d) { makeSparse(d, "shaders/fragment.glsl", (256ULL << 20U) + 1); },
     {FRAGMENT_UNREADABLE}},
    // Opens as a regular file; reading it from the start fails with EIO.
    {"ReadErrorAfterOpening",
     [](const ScratchDir& d) { replaceWithSymlink(d, "shaders/fragment.glsl", "/proc/self/mem"); },
     {FRAGMENT_UNREADABLE}},
    {"FiftyMegabytesOfValidSource",
     [](const ScratchDir& d) {
         d.write("shaders/vertex.glsl",
                 VALID_VERTEX +
                     repeatToSize("// a long comment to pad the file out\n", 50U << 20U));
     },
     {},
     READ_BY_ANY_RUN + (50LL << 20U)},
    {"FiftyMegabytesOfGarbage",
     [](const ScratchDir& d) {
         d.write("shaders/vertex.glsl", repeatToSize(std::string(1023, '@') + "\n", 50U << 20U));
     },
     {VERTEX_DOES_NOT_COMPILE, LINK_FAILS},
     READ_BY_ANY_RUN + (50LL << 20U)},
};

INSTANTIATE_TEST_SUITE_P(EndToEnd, BadShaderFiles, ::testing::ValuesIn(BAD_FILES),
                         [](const auto& info) { return std::string(info.param.name); });

bool builtWithAddressSanitizer()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
}

class OutOfMemory : public e2e::SharedServerSuite<> {};

// A shader file within the size bound but too big for the address space
// left: the reader cannot get the memory, and must say so as for any file
// it cannot read, not end the program.
TEST_F(OutOfMemory, AFileTooBigForTheMemoryLeftIsReportedAndTheWindowRuns)
{
    if (builtWithAddressSanitizer()) {
        GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space: no cap can hold";
    }
    // The address space a run takes, measured: the cap leaves 96 MiB above.
    // glibc gives a thread that finds the heap busy an arena of its own, 64
    // MiB of address space each, so how much a run takes depends on how its
    // threads (llvmpipe's among them) happen to meet: on a busy machine a
    // measured run took arenas enough for the capped one to read the whole
    // file. One arena for both makes the two runs take the same space.
    const std::pair<std::string, std::string> oneArena{"MALLOC_ARENA_MAX", "1"};
    long long spaceKiB = 0;
    {
        ScratchDir dir;
        dir.addShippedShaders();
        e2e::RunOptions measured;
        measured.setEnv = {oneArena};
        TollivaneRun run(*server, dir, measured);
        run.waitUntilRunning();
        spaceKiB = statusKiB(run.process().pid(), "VmPeak");
        ASSERT_EQ(run.quitWithEscape(), 0);
    }
    ASSERT_GT(spaceKiB, 0);
    ScratchDir dir;
    dir.addShippedShaders();
    makeSparse(dir, "shaders/fragment.glsl", 240ULL << 20U);
    e2e::RunOptions options;
    options.setEnv = {oneArena};
    options.launchScript = "ulimit -v " + std::to_string(spaceKiB + (96L << 10U)) + "; exec \"$0\"";
    TollivaneRun run(*server, dir, options);
    run.waitUntilRunning();
    EXPECT_EQ(e2e::errorLines(run.process().stdoutLines()),
              std::vector<std::string>{FRAGMENT_UNREADABLE});
    e2e::expectTypingStillWorks(run);
    EXPECT_EQ(run.quitWithEscape(), 0);
}

// Bursts of hundreds of pointer moves and dozens of key taps, sent without
// waiting for the program: every move must come back as its line, and every
// tap as its letter, exactly, in order, even where taps share a poll; and a
// line typed at a normal pace afterwards is exact too.
TEST(Flood, BurstsOfEventsAllArriveInOrderAndMemoryStaysFlat)
{
    constexpr int BURSTS = 24;
    constexpr int MOVES_PER_BURST = 500;
    // Each key once per burst, so that a letter typed twice or out of order
    // cannot pass for a later tap of the same key.
    const std::vector<std::pair<char, unsigned long>> keys = [] {
        std::vector<std::pair<char, unsigned long>> all;
        for (char c = 'a'; c <= 'z'; ++c) {
            all.emplace_back(c, XK_a + static_cast<unsigned long>(c - 'a'));
        }
        for (char c = '0'; c <= '9'; ++c) {
            all.emplace_back(c, XK_0 + static_cast<unsigned long>(c - '0'));
        }
        return all;
    }();
    XServer server(XServer::WindowManager::Openbox);
    Display* display = server.connection();
    ScratchDir dir;
    dir.addShippedShaders();
    TollivaneRun run(server, dir);
    const Window window = run.waitUntilRunning();
    auto& process = run.process();
    std::size_t cursorReader = process.stdoutLines().size();

    int moves = 0;
    std::vector<std::string> expectedCursorLines;
    const auto queueMoves = [&](int count) {
        std::vector<testing_support::Point> points;
        for (int i = 0; i < count; ++i, ++moves) {
            // Every point differs from the one before: GLFW reports changes only.
            const testing_support::Point point{5 + (moves * 7) % 960, 5 + (moves / 137) % 520};
            points.push_back(point);
            expectedCursorLines.push_back(e2e::cursorLine(point.x, point.y));
        }
        testing_support::movePointerThrough(display, window, points);
    };
    int taps = 0;
    const auto burst = [&] {
        // Taps 2 ms apart, each among a batch of moves, none waited for.
        // The program runs unpaced here (X11, no swap shim), about a
        // millisecond a frame on llvmpipe, so most taps land in polls of
        // their own; those that share one are each acted on all the same.
        std::string sent;
        for (const auto& [name, keysym] : keys) {
            queueMoves(MOVES_PER_BURST / static_cast<int>(keys.size()));
            testing_support::sendKeys(display, {{keysym, true}, {keysym, false}});
            sent += name;
            ++taps;
            std::this_thread::sleep_for(milliseconds(2));
        }
        for (const std::string& expected : expectedCursorLines) {
            const auto line =
                process.waitForLine(e2e::isCursorLine, milliseconds(10000), cursorReader);
            ASSERT_EQ(line, expected) << "after " << moves << " moves";
        }
        expectedCursorLines.clear();
        run.syncWithLoop();
        run.tap(XK_Return);
        const auto typed = run.nextTypedLine();
        ASSERT_TRUE(typed.has_value());
        EXPECT_EQ(*typed, sent) << "not every tap of the burst was typed, once and in order";
        e2e::expectTypingStillWorks(run);
        cursorReader = process.stdoutLines().size();
    };

    burst();  // warm-up: buffers reach their working sizes
    ASSERT_FALSE(HasFatalFailure());
    const long long warm = statusKiB(process.pid(), "VmRSS");
    const int movesBefore = moves;
    const int tapsBefore = taps;
    for (int i = 1; i < BURSTS && !HasFatalFailure(); ++i) {
        burst();
    }
    ASSERT_FALSE(HasFatalFailure());
    const long long grownKiB = statusKiB(process.pid(), "VmRSS") - warm;
    const long events = (moves - movesBefore) + 2L * (taps - tapsBefore);
    if (!builtWithAddressSanitizer()) {  // ASan holds freed memory on purpose
        EXPECT_LT(grownKiB * 1024 / events, 16) << "bytes of resident memory per event";
        EXPECT_LT(grownKiB, 1024) << "KiB grown over " << events << " events";
    }
    EXPECT_EQ(run.quitWithEscape(), 0);
}

}  // namespace
