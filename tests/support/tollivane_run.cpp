// The end-to-end harness around one tollivane process.
#include "tollivane_run.h"

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace e2e {

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// Adds to the sanitizer options of the run's environment, or of the tests'
// own when the run sets none, so that each run has one ASAN_OPTIONS.
void addSanitizerOptions(Environment& environment, const std::string& options)
{
    const auto set = std::find_if(environment.begin(), environment.end(),
                                  [](const auto& entry) { return entry.first == "ASAN_OPTIONS"; });
    if (set != environment.end()) {
        set->second += ":" + options;
        return;
    }
    const char* inherited = std::getenv("ASAN_OPTIONS");
    environment.emplace_back("ASAN_OPTIONS",
                             std::string(inherited != nullptr ? inherited : "") + ":" + options);
}

}  // namespace

TollivaneRun::TollivaneRun(Desktop& desktop, const ScratchDir& dir, const RunOptions& options)
    : desktop_(desktop), display_(desktop.connection())
{
    ProcessOptions process;
    process.argv = {options.binary};
    if (!options.launchScript.empty()) {
        process.argv = {"/bin/sh", "-c", options.launchScript, options.binary};
    }
    process.workingDirectory =
        options.workingDirectory.empty() ? dir.path().string() : options.workingDirectory;
    if (options.withDisplay) {
        auto prefix = desktop.launchPrefix(process.workingDirectory);
        process.argv.insert(process.argv.begin(), prefix.begin(), prefix.end());
    }
    // Without a display the program still has the private session, as a
    // program started outside any desktop session has none of its own.
    if (options.withDisplay) {
        process.setEnv = desktop.clientEnvironment();
    }
    if (std::getenv("ASAN_OPTIONS") != nullptr && !desktop.sanitizerOptions().empty()) {
        addSanitizerOptions(process.setEnv, desktop.sanitizerOptions());
    }
    // No shader cache shared with other runs or kept in the user's home: a
    // cached result can turn one run's compile failure into another's link
    // failure.
    process.setEnv.emplace_back("MESA_SHADER_CACHE_DISABLE", "true");
    for (const auto& entry : options.setEnv) {
        process.setEnv.push_back(entry);
    }
    if (!options.swapCountFile.empty()) {
        process.setEnv.emplace_back("TOLLIVANE_SWAP_COUNT_FILE", options.swapCountFile);
    }
    if (options.pace != RunOptions::Pace::XServers) {
        process.setEnv.emplace_back("TOLLIVANE_PACE_60HZ",
                                    options.pace == RunOptions::Pace::At60Hz ? "1" : "uneven");
    }
    std::vector<std::string> preload = options.preload;
    // The swap shim comes with any other preloaded library too: the program
    // probe learns of the swaps from it.
    if (options.pace != RunOptions::Pace::XServers || !options.swapCountFile.empty() ||
        !preload.empty()) {
        preload.insert(preload.begin(), TOLLIVANE_SWAP_SHIM);
    }
    if (!preload.empty()) {
        std::string list;
        for (const std::string& library : preload) {
            list += (list.empty() ? "" : ":") + library;
        }
        process.setEnv.emplace_back("LD_PRELOAD", list);
        // A preloaded library comes before the sanitizer runtime; that is
        // fine here, the preloaded libraries do not replace the allocator.
        addSanitizerOptions(process.setEnv, "verify_asan_link_order=0");
    }
    process.in = options.stdinClosed ? Stream::Closed : Stream::Discarded;
    process.out = options.out;
    process.err = options.err;
    if (options.withDisplay) {
        process.errAside = desktop.clientTrace();
    }
    process_ = std::make_unique<Process>(process);
    desktop_.clientStarted(*process_);
}

TollivaneRun::~TollivaneRun()
{
    desktop_.clientEnded(process_->pid());
}

std::string TollivaneRun::endedText()
{
    const auto status = process_->waitForExit(milliseconds(0));
    return " (the program ended with status " + std::to_string(status.value_or(-1)) +
           ")\nstdout:\n" + process_->stdoutText().substr(0, 4000) + "\nstderr:\n" +
           process_->stderrText().substr(0, 4000);
}

Window TollivaneRun::waitForWindowShown(milliseconds timeout)
{
    const auto found =
        desktop_.findWindow(process_->pid(), timeout, [this] { return process_->running(); });
    if (!found) {
        throw std::runtime_error("the program's window was not shown within " +
                                 std::to_string(timeout.count()) + " ms" +
                                 (process_->running() ? std::string() : endedText()));
    }
    place_ = *found;
    desktop_.focus(place_);
    return place_.base;
}

Window TollivaneRun::waitUntilRunning(milliseconds startup)
{
    waitForWindowShown();
    // The first frame comes once the shaders are compiled, which may take
    // long; after it the loop polls at once, so its answer is quick.
    waitForFirstFrame(startup);
    syncWithLoop();
    // Startup messages are all out before the loop polls; typed lines follow.
    typedReader_ = process_->stdoutLines().size();
    return place_.base;
}

void TollivaneRun::movePointerTo(int x, int y)
{
    movePointerThrough({{x, y}});
}

void TollivaneRun::movePointerThrough(const std::vector<Point>& points)
{
    std::vector<Point> placed;
    placed.reserve(points.size());
    for (const Point& point : points) {
        placed.push_back({place_.x + point.x, place_.y + point.y});
    }
    desktop_.movePointerThrough(place_, placed);
}

void TollivaneRun::sendKeys(const std::vector<KeyEvent>& events)
{
    desktop_.sendKeys(events);
}

void TollivaneRun::syncWithLoop(milliseconds timeout)
{
    // A compositor that has just given the window the pointer may report a
    // move as the pointer's entry alone, with no motion (weston, GLFW 3.4):
    // there, a move with no line after a while is followed by another.
    const auto deadline = Clock::now() + timeout;
    const milliseconds retry = place_.wholeWindow ? timeout : milliseconds(500);
    for (;;) {
        // A new spot each time, so that every move is a real movement and a
        // late line of an earlier one is not taken for this one's.
        const int x = 100 + (syncCount_++ % 40);
        const int y = 120;
        movePointerTo(x, y);
        const std::string expected = cursorLine(x, y);
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        if (process_->waitForLine(
                [&](const std::string& line) { return isCursorLineNear(line, x, y); },
                std::max(milliseconds(0), std::min(retry, left)), cursorReader_)) {
            return;
        }
        if (Clock::now() >= deadline || !process_->running()) {
            const std::string output = process_->running()
                                           ? "\nstdout:\n" + process_->stdoutText() +
                                                 "\nstderr:\n" + process_->stderrText()
                                           : endedText();
            throw std::runtime_error(
                "no \"" + expected + "\" line within " + std::to_string(timeout.count()) +
                " ms: the frame loop is not polling, or its lines are not flushed" + output);
        }
    }
}

void TollivaneRun::tap(unsigned long keysym)
{
    // GLFW drops a press that carries the same millisecond timestamp as the
    // previous press of that key (it takes it for an input-method duplicate),
    // so no two presses may share a millisecond.
    std::this_thread::sleep_for(milliseconds(2));
    sendKeys({{keysym, true}});
    syncWithLoop();
    sendKeys({{keysym, false}});
}

void TollivaneRun::type(const std::vector<unsigned long>& keysyms)
{
    for (const unsigned long keysym : keysyms) {
        tap(keysym);
    }
}

bool TollivaneRun::showsBlack()
{
    return desktop_.showsBlack(place_).value_or(true);
}

void TollivaneRun::expectBlack()
{
    // A desktop whose pixels the tests cannot see has its frames proven
    // otherwise: its windows show once a frame is there.
    const auto black = desktop_.showsBlack(place_);
    EXPECT_TRUE(black.value_or(true)) << "the window shows something other than black";
}

void TollivaneRun::waitForFirstFrame(milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (!showsBlack()) {
        if (!process_->running()) {
            throw std::runtime_error("no black frame was shown" + endedText());
        }
        if (Clock::now() >= deadline) {
            throw std::runtime_error("the window showed no black frame within " +
                                     std::to_string(timeout.count()) + " ms");
        }
        std::this_thread::sleep_for(milliseconds(20));
    }
}

std::optional<int> TollivaneRun::quitWithEscape(milliseconds timeout)
{
    // Sampled late, after whatever the test did, not only at the first frames.
    expectBlack();
    sendKeys({{XK_Escape, true}});
    const auto status = process_->waitForExit(timeout);
    sendKeys({{XK_Escape, false}});
    if (!status) {
        ADD_FAILURE() << "the program was still running " << timeout.count()
                      << " ms after Escape was pressed";
    }
    return status;
}

std::optional<int> TollivaneRun::quit(Quit how, milliseconds timeout)
{
    if (how == Quit::Escape) {
        return quitWithEscape(timeout);
    }
    desktop_.requestClose(place_, process_->pid());
    const auto status = process_->waitForExit(timeout);
    if (!status) {
        ADD_FAILURE() << "the program was still running " << timeout.count()
                      << " ms after the desktop's close request";
    }
    return status;
}

std::optional<std::string> TollivaneRun::nextTypedLine(milliseconds timeout)
{
    auto line = process_->waitForLine([](const std::string& line) { return !isCursorLine(line); },
                                      timeout, typedReader_);
    if (!line) {
        ADD_FAILURE() << "no typed line within " << timeout.count() << " ms"
                      << (process_->running() ? std::string() : endedText());
    }
    return line;
}

void expectTypedLines(TollivaneRun& run, const std::vector<TypedLine>& cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run.type(c.keys);
        run.tap(XK_Return);
        EXPECT_EQ(run.nextTypedLine(), c.line);
    }
}

void expectTypingStillWorks(TollivaneRun& run)
{
    expectTypedLines(run, {{"typing still works", {XK_o, XK_k}, "ok"}});
}

namespace {

// Key events sent together, so that they land in one poll; each batch is
// seen through a poll before the next is sent.
struct Batch {
    std::vector<KeyEvent> keys;
    milliseconds holdAfter{0};
};

struct Typing {
    const char* name;
    std::vector<Batch> batches;  // a quick tap of Enter follows
    std::string line;
};

unsigned long letter(char c)
{
    return XK_a + static_cast<unsigned long>(c - 'a');
}

// Each key pressed before the previous one comes up: press the next, then
// release the last, in the same poll.
std::vector<Batch> overlapped(const std::string& word)
{
    std::vector<Batch> batches;
    for (std::size_t i = 0; i < word.size(); ++i) {
        Batch batch{{{letter(word[i]), true}}};
        if (i > 0) {
            batch.keys.push_back({letter(word[i - 1]), false});
        }
        batches.push_back(batch);
    }
    batches.push_back({{{letter(word.back()), false}}});
    return batches;
}

}  // namespace

void expectTypingAtDesktopPace(TollivaneRun& run)
{

    const Typing cases[] = {
        {"overlapping typing", overlapped("thequick"), "thequick"},
        {"s pressed just as a comes up", overlapped("as"), "as"},
        {"two keys pressed together, in one poll",
         {{{{XK_a, true}, {XK_s, true}}}, {{{XK_a, false}, {XK_s, false}}}},
         "as"},
        {"a burst of taps, all in one poll",
         {{{{XK_w, true},
            {XK_w, false},
            {XK_o, true},
            {XK_o, false},
            {XK_r, true},
            {XK_r, false},
            {XK_d, true},
            {XK_d, false}}}},
         "word"},
        {"quick taps, press and release in one poll",
         {{{{XK_x, true}, {XK_x, false}}}, {{{XK_y, true}, {XK_y, false}}}},
         "xy"},
        {"Shift held through the letter: the key's own name",
         {{{{XK_Shift_L, true}}}, {{{XK_a, true}}}, {{{XK_a, false}}}, {{{XK_Shift_L, false}}}},
         "a"},
        {"Shift released right after the letter",
         {{{{XK_Shift_L, true}}}, {{{XK_a, true}, {XK_Shift_L, false}}}, {{{XK_a, false}}}},
         "a"},
        {"a key held until it autorepeats",
         {{{{XK_b, true}}, milliseconds(1200)}, {{{XK_b, false}}}},
         "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Batch& batch : c.batches) {
            run.sendKeys(batch.keys);
            run.syncWithLoop();
            if (batch.holdAfter.count() > 0) {
                std::this_thread::sleep_for(batch.holdAfter);
                run.syncWithLoop();
            }
        }
        run.sendKeys({{XK_Return, true}, {XK_Return, false}});
        EXPECT_EQ(run.nextTypedLine(), c.line);
    }
}

const std::vector<TypedLine>& everydayTyping()
{
    static const std::vector<TypedLine> cases = {
        {"words and a space", {XK_h, XK_i, XK_space, XK_t, XK_h, XK_e, XK_r, XK_e}, "hi there"},
        {"enter on an empty line", {}, ""},
        {"backspace removes the last character", {XK_a, XK_b, XK_c, XK_BackSpace, XK_d}, "abd"},
        {"backspace on an empty line does nothing", {XK_BackSpace, XK_x}, "x"},
        {"digits and punctuation by key name", {XK_1, XK_minus, XK_period, XK_slash}, "1-./"},
        {"keys outside 32..126 are ignored",
         {XK_a, XK_Tab, XK_Left, XK_F1, XK_KP_1, XK_Home, XK_b},
         "ab"},
    };
    return cases;
}

std::string cursorLine(int x, int y)
{
    return "Cursor at: " + std::to_string(x) + " " + std::to_string(y);
}

bool isCursorLineNear(const std::string& line, int x, int y)
{
    double atX = 0;
    double atY = 0;
    char end = 0;
    if (std::sscanf(line.c_str(), "Cursor at: %lf %lf%c", &atX, &atY, &end) != 2) {
        return false;
    }
    constexpr double SLACK = 0.05;
    return std::abs(atX - x) < SLACK && std::abs(atY - y) < SLACK;
}

bool isCursorLine(const std::string& line)
{
    return line.rfind("Cursor at: ", 0) == 0;
}

std::vector<std::string> nonCursorLines(const std::vector<std::string>& lines)
{
    std::vector<std::string> kept;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(kept),
                 [](const std::string& line) { return !isCursorLine(line); });
    return kept;
}

std::vector<std::string> errorLines(const std::vector<std::string>& lines)
{
    std::vector<std::string> found;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(found),
                 [](const std::string& line) { return line.rfind("ERROR::", 0) == 0; });
    return found;
}

void expectOneErrorLine(const std::string& err)
{
    EXPECT_EQ(err.rfind("Error: ", 0), 0U) << err;
    EXPECT_GT(err.size(), std::string("Error: \n").size()) << "the reason is missing";
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.empty() ? '\0' : err.back(), '\n') << err;
}

}  // namespace e2e
