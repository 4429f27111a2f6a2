// The real binary under bad shader files, floods of input and a lost X server.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <thread>

#include "tollivane_run.h"

namespace {

using e2e::ScratchDir;
using e2e::TollivaneRun;
using testing_support::Clock;
using testing_support::milliseconds;
using testing_support::XServer;

// The trailing newline matters: one case below cuts it off to test a last line without an end.
// Each vertex lands on the same point, so triangles drawn with this shader cover no pixel and the
// window stays black.
const std::string VALID_VERTEX =
    "#version 330 core\nvoid main()\n{\n    gl_Position = vec4(0.0, 0.0, 0.0, 1.0);\n}\n";

// Keeps order and repeats, so comparing the result with an expected list also catches an extra,
// doubled or swapped report.
std::vector<std::string> errorLines(const std::vector<std::string>& lines)
{
    std::vector<std::string> found;
    for (const auto& line : lines) {
        if (line.rfind("ERROR::", 0) == 0) {
            found.push_back(line);
        }
    }
    return found;
}

// Appends whole units, so the text can run past size by up to one unit less a byte; the reserve
// allows for that. The 38-byte comment line repeated to 52,428,800 bytes gives 52,428,828. The
// unit must not be empty, or the loop would never end.
std::string repeatToSize(const std::string& unit, std::size_t size)
{
    std::string text;
    text.reserve(size + unit.size());
    while (text.size() < size) {
        text += unit;
    }
    return text;
}

// The old file goes first because create_symlink fails on a name that exists. The target is not
// checked, so a link to nothing can be made too.
void replaceWithSymlink(const ScratchDir& dir, const std::string& relative,
                        const std::string& target)
{
    std::filesystem::remove(dir.path() / relative);
    std::filesystem::create_symlink(target, dir.path() / relative);
}

// The file must already exist. Growing it keeps the shipped source at the front and makes the rest
// read as zeros, without writing gigabytes.
void makeSparse(const ScratchDir& dir, const std::string& relative, unsigned long long size)
{
    std::filesystem::resize_file(dir.path() / relative, size);
}

// Call it while the process lives, since the figure goes away with its memory. std::stol skips the
// blanks after the label and stops before the unit; -1 means that no such line was found.
long peakResidentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// An empty errors list means that the program must accept the file without complaint.
struct BadFile {
    const char* name;
    std::function<void(const ScratchDir&)> prepare;  // over the shipped pair
    std::vector<std::string> errors;                 // the ERROR:: lines, in order
};

// A vertex shader alone links fine, so a missing fragment file is the only
// complaint; a vertex shader that does not compile makes the link fail too.
void PrintTo(const BadFile& file, std::ostream* out)
{
    *out << file.name;
}

// These are compared as whole lines, so they must match the program's output to the letter. They
// stand above BAD_FILES because its initializer copies them, and globals in one file are set up
// from top to bottom.
const std::string VERTEX_DOES_NOT_COMPILE = "ERROR::SHADER::VERTEX::COMPILATION_FAILED";
const std::string LINK_FAILS = "ERROR::SHADER::PROGRAM::LINKING_FAILED";

class BadShaderFiles : public e2e::SharedServerSuite<::testing::TestWithParam<BadFile>> {};

TEST_P(BadShaderFiles, AreReportedAndTheWindowKeepsRunning)
{
    ScratchDir dir;
    dir.addShippedShaders();
    // Must come before the run is built, as the constructor starts the program.
    GetParam().prepare(dir);
    TollivaneRun run(*server, dir);
    // Returns once the frame loop has answered a pointer move. Startup messages are out by then,
    // so the error list read next is complete.
    const Window window = run.waitUntilRunning();

    EXPECT_EQ(errorLines(run.process().stdoutLines()), GetParam().errors)
        << run.process().stdoutText().substr(0, 4000);
    EXPECT_TRUE(testing_support::windowIsBlack(display(), window));
    // Far below what reading a device or a huge file would take.
    EXPECT_LT(peakResidentKiB(run.process().pid()), 1L << 20U) << "KiB at the peak";
    run.type({XK_o, XK_k});
    run.tap(XK_Return);
    EXPECT_EQ(run.nextTypedLine(), "ok");
    // Also checks once more that the window is black before it presses Escape.
    EXPECT_EQ(run.quitWithEscape(), 0);
}

const BadFile BAD_FILES[] = {
    {"EmptyFile",
     [](const ScratchDir& d) { d.write("shaders/vertex.glsl", ""); },
     {VERTEX_DOES_NOT_COMPILE, LINK_FAILS}},
    {"BinaryBytes",
     [](const ScratchDir& d) {
         std::string bytes;
         // 131 is odd, so 256 steps in a row give each byte value once: 7, 138, 13 and so on. The
         // first NUL comes at i = 211, so GL sees only the 211 bytes before it.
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
         // The cut falls right after the opening brace, so main is never closed.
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
         // A directory can be opened for reading on Linux; it is the read that fails.
         std::filesystem::remove(d.path() / "shaders/fragment.glsl");
         std::filesystem::create_directory(d.path() / "shaders/fragment.glsl");
     },
     {"ERROR::SHADER::FRAGMENT::FILE_NOT_SUCCESFULLY_READ"}},
    {"DanglingSymlink",
     [](const ScratchDir& d) {
         std::filesystem::remove(d.path() / "shaders/fragment.glsl");
         std::filesystem::create_symlink(d.path() / "gone.glsl",
                                         d.path() / "shaders/fragment.glsl");
     },
     {"ERROR::SHADER::FRAGMENT::FILE_NOT_SUCCESFULLY_READ"}},
    // Paths that open but are not shader files: each must be refused at
    // once, without blocking startup or reading without end.
    {"SymlinkToDevZero",
     [](const ScratchDir& d) { replaceWithSymlink(d, "shaders/fragment.glsl", "/dev/zero"); },
     {"ERROR::SHADER::FRAGMENT::FILE_NOT_SUCCESFULLY_READ"}},
    {"FifoWithoutAWriter",
     [](const ScratchDir& d) {
         // Opening a FIFO for reading normally blocks until a writer comes, and here none does.
         std::filesystem::remove(d.path() / "shaders/fragment.glsl");
         ASSERT_EQ(mkfifo(d.file("shaders/fragment.glsl").c_str(), 0600), 0);
     },
     {"ERROR::SHADER::FRAGMENT::FILE_NOT_SUCCESFULLY_READ"}},
    {"SparseFortyGibibyteFile",
     [](const ScratchDir& d) { makeSparse(d, "shaders/fragment.glsl", 40ULL << 30U); },
     {"ERROR::SHADER::FRAGMENT::FILE_NOT_SUCCESFULLY_READ"}},
    {"JustOverTheSizeBound",
     [](const ScratchDir& d) { makeSparse(d, "shaders/fragment.glsl", (256ULL << 20U) + 1); },
     {"ERROR::SHADER::FRAGMENT::FILE_NOT_SUCCESFULLY_READ"}},
    // Opens as a regular file; reading it from the start fails with EIO.
    {"ReadErrorAfterOpening",
     [](const ScratchDir& d) { replaceWithSymlink(d, "shaders/fragment.glsl", "/proc/self/mem"); },
     {"ERROR::SHADER::FRAGMENT::FILE_NOT_SUCCESFULLY_READ"}},
    {"FiftyMegabytesOfValidSource",
     [](const ScratchDir& d) {
         d.write("shaders/vertex.glsl",
                 VALID_VERTEX +
                     repeatToSize("// a long comment to pad the file out\n", 50U << 20U));
     },
     {}},
    {"FiftyMegabytesOfGarbage",
     [](const ScratchDir& d) {
         // Each unit is 1024 bytes, so this is exactly 51,200 lines.
         d.write("shaders/vertex.glsl", repeatToSize(std::string(1023, '@') + "\n", 50U << 20U));
     },
     {VERTEX_DOES_NOT_COMPILE, LINK_FAILS}},
};

// The names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(EndToEnd, BadShaderFiles, ::testing::ValuesIn(BAD_FILES),
                         [](const auto& info) { return std::string(info.param.name); });

// Unlike the peak, this figure can fall again, so two samples show what was kept in between.
long residentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// Tells how this test was compiled, which the memory check takes to hold for the program as well.
bool builtWithAddressSanitizer()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
}

TEST(Flood, EveryMoveAndEveryLineArrivesAndMemoryStaysFlat)
{
    XServer server(XServer::WindowManager::Openbox);
    Display* display = server.connection();
    ScratchDir dir;
    dir.addShippedShaders();
    TollivaneRun run(server, dir);
    const Window window = run.waitUntilRunning();
    auto& process = run.process();
    // Starts past the startup output, so an old cursor line cannot answer for a new move.
    std::size_t reader = process.stdoutLines().size();

    // Moves in batches; each batch must come back as its lines, in order.
    int moves = 0;
    // Move 0 goes to (5, 5), move 1 to (12, 5) and move 137 to (964, 6). No spot comes twice in
    // the 10,000 moves, so a matching line can only belong to the move just made. The wait passes
    // over other lines, such as those that tap() causes. A failed ASSERT leaves only the lambda.
    const auto moveBatch = [&](int count) {
        for (int i = 0; i < count; ++i, ++moves) {
            const int x = 5 + (moves * 7) % 960;
            const int y = 5 + (moves / 137) % 520;
            testing_support::movePointer(display, window, x, y);
            const std::string expected = e2e::cursorLine(x, y);
            ASSERT_TRUE(process.waitForLine([&](const std::string& l) { return l == expected; },
                                            milliseconds(10000), reader))
                << "move " << moves << " gave no line";
        }
    };

    // Must stay a run from a without gaps, because the expected letter is computed as 'a' + which.
    const unsigned long letters[] = {XK_a, XK_b, XK_c, XK_d, XK_e, XK_f, XK_g,
                                     XK_h, XK_i, XK_j, XK_k, XK_l, XK_m};
    // Counts on across lines: 200 is 15 times 13 plus 5, so the second line starts at f and a
    // stale line cannot pass for it.
    int presses = 0;
    const auto typeLines = [&](int lineCount) {
        for (int l = 0; l < lineCount; ++l) {
            std::string expected;
            for (int i = 0; i < 200; ++i, ++presses) {
                const std::size_t which = static_cast<std::size_t>(presses) % std::size(letters);
                // tap() waits for the loop between press and release, so keys go in one at a time.
                run.tap(letters[which]);
                expected += static_cast<char>('a' + which);
            }
            run.tap(XK_Return);
            ASSERT_EQ(run.nextTypedLine(), expected) << "line " << l;
        }
    };

    // Warm up, then measure over the rest.
    moveBatch(1000);
    typeLines(1);
    // Sampled after one full round, so that first-time allocations do not count as growth.
    const long warm = residentKiB(process.pid());
    for (int round = 0; round < 9; ++round) {
        moveBatch(1000);
        typeLines(1);
        // Stops at the first bad round, since a failure inside the lambdas does not end the test
        // by itself.
        ASSERT_FALSE(HasFatalFailure());
    }
    const long after = residentKiB(process.pid());
    // The warm-up and nine rounds reach exactly 10,000 moves and 2,000 letters; fewer rounds would
    // fail here.
    EXPECT_GE(moves, 10000);
    EXPECT_GE(presses, 2000);
    if (!builtWithAddressSanitizer()) {  // ASan holds freed memory on purpose
        // 1024 KiB over the 9,000 measured moves is about 116 bytes a move.
        EXPECT_LT(after - warm, 1024)
            << "resident memory grew from " << warm << " to " << after << " KiB";
    }
    EXPECT_EQ(run.quitWithEscape(), 0);
}

TEST(LostXServer, TheProgramEndsPromptlyWhenItsDisplayDies)
{
    XServer server(XServer::WindowManager::Absent);
    ScratchDir dir;
    dir.addShippedShaders();
    TollivaneRun run(server, dir);
    run.waitUntilRunning();

    // The harness's own connection dies with the server, so from here on only the process may be
    // asked, not the window.
    server.killServer();
    const auto status = run.process().waitForExit(milliseconds(2000));
    // Has to stop the test here, because the next line reads the status.
    ASSERT_TRUE(status.has_value()) << "still running 2 s after its X server died";
    EXPECT_NE(*status, 0) << "losing the display is not a normal close";
}

}  // namespace
