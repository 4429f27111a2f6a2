// Losing the display at any moment ends the program the same way: one
// "Error: " line on standard error (GLFW's own reason where GLFW meets the
// failure first, never Xlib's text), status 1, within 2 s, no processor
// time spent on the way out, nothing left running. The server is killed at
// random moments of start-up, many times over so that a fault that shows
// once in ten runs fails here, and with standard output blocked on a pipe
// nobody reads; on X11 and on each Wayland compositor (natively where the
// GLFW built with speaks Wayland).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "sway.h"
#include "tollivane_run.h"
#include "weston.h"

namespace {

using e2e::RunOptions;
using e2e::ScratchDir;
using e2e::TollivaneRun;
using testing_support::Clock;
using testing_support::Desktop;
using testing_support::milliseconds;

constexpr milliseconds LOSS_TIMEOUT(2000);
// More than the way out costs (a few milliseconds), far less than a loop
// spinning for the 2 s the program is given.
constexpr milliseconds CPU_AFTER_LOSS(300);
constexpr milliseconds START_UP(500);

enum class Kind { X11, Weston, Sway };

struct Row {
    const char* name;
    Kind kind;
};

const Row ROWS[] = {
    {"x11_openbox", Kind::X11},
    {"weston", Kind::Weston},
    {"sway", Kind::Sway},
};

// How many kills the start-up case makes: 20 by default, enough for a
// 1-in-10 fault to show with 88 % certainty; more for a measurement.
int startUpKills()
{
    const char* set = std::getenv("TOLLIVANE_LOSS_KILLS");
    const int kills = set != nullptr ? std::atoi(set) : 0;
    return kills > 0 ? kills : 20;
}

// The processor time process `pid` has used so far, all its threads.
milliseconds cpuTimeOf(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // After the command's closing parenthesis: state is field 3, utime 14.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long long ticks = 0;
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number >= 14) {
            ticks += std::stoll(field);
        }
    }
    return milliseconds(ticks * 1000 / sysconf(_SC_CLK_TCK));
}

// One "Error: " line with its reason. A compositor gone while libdecor
// sets up its title bar has libdecor say so on its own lines first, as it
// says when it finds no plugin; nothing else may be there.
void expectOneErrorLineBesidesLibdecors(const std::string& err)
{
    static const std::regex LIBDECORS(
        "libdecor-[a-z]+-WARNING: .*|Failed to load plugin '.*|No plugins found, falling back on "
        "no decorations|Couldn't open plugin directory.*");
    std::istringstream lines(err);
    int errorLines = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Error: ", 0) == 0 && line.size() > std::string("Error: ").size()) {
            ++errorLines;
        } else {
            EXPECT_TRUE(std::regex_match(line, LIBDECORS)) << "not an Error line: " << line;
        }
    }
    EXPECT_EQ(errorLines, 1) << err;
    EXPECT_EQ(err.empty() ? '\0' : err.back(), '\n') << err;
}

bool processGroupGone(pid_t group)
{
    return kill(-group, 0) == -1 && errno == ESRCH;
}

class DisplayLoss : public ::testing::TestWithParam<Row> {
protected:
    std::unique_ptr<Desktop> startDesktop()
    {
        const auto clients = testing_support::waylandClientsOfThisGlfw();
        std::unique_ptr<Desktop> desktop;
        switch (GetParam().kind) {
        case Kind::X11:
            desktop = std::make_unique<testing_support::XServer>(
                testing_support::XServer::WindowManager::Openbox);
            break;
        case Kind::Weston:
            desktop = std::make_unique<testing_support::Weston>(
                testing_support::Weston::Options{clients, "us"});
            break;
        case Kind::Sway:
            desktop = std::make_unique<testing_support::Sway>(
                testing_support::Sway::Options{clients, "us"});
            break;
        }
        native = desktop->nativeWayland();
        return desktop;
    }

    // Kills the desktop's server and checks how the program ends. Returns
    // its status, when it ended in time.
    std::optional<int> killAndWatchTheEnd(Desktop& desktop, TollivaneRun& run)
    {
        const pid_t pid = run.process().pid();
        const milliseconds cpuBefore = cpuTimeOf(pid);
        const auto killed = Clock::now();
        desktop.killServer();
        const auto status = run.process().waitForExit(LOSS_TIMEOUT);
        longestEnd =
            std::max(longestEnd, std::chrono::duration_cast<milliseconds>(Clock::now() - killed));
        EXPECT_TRUE(status.has_value())
            << "still running " << LOSS_TIMEOUT.count() << " ms after the display died, "
            << cpuTimeOf(pid).count() << " ms of processor time so far";
        if (!status) {
            return status;
        }
        EXPECT_LE(run.process().cpuTime() - cpuBefore, CPU_AFTER_LOSS)
            << "processor time spent after the display died";
        EXPECT_TRUE(processGroupGone(pid)) << "something of the program's is left running";
        const std::string& err = run.process().stderrText();
        for (const char* xlibs : {"XIO", "X connection to", "X Error"}) {
            EXPECT_EQ(err.find(xlibs), std::string::npos) << "Xlib's own text: " << err;
        }
        return status;
    }

    bool native = false;
    ScratchDir dir;
    // From the kill to the end, the longest of the case's runs.
    milliseconds longestEnd{0};
};

std::string rowName(const ::testing::TestParamInfo<Row>& info)
{
    return info.param.name;
}

[[maybe_unused]] void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

TEST_P(DisplayLoss, AtAnyMomentOfStartUpItEndsWithStatusOneAndOneErrorLine)
{
    dir.addShippedShaders();
    std::random_device seedSource;
    const unsigned seed = seedSource();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> moment(0, static_cast<int>(START_UP.count()));
    RecordProperty("seed", std::to_string(seed));
    const int kills = startUpKills();
    std::map<std::string, int> endings;
    for (int kill = 0; kill < kills; ++kill) {
        const milliseconds delay(moment(random));
        SCOPED_TRACE("kill " + std::to_string(kill) + ", " + std::to_string(delay.count()) +
                     " ms after the start (seed " + std::to_string(seed) + ")");
        auto desktop = startDesktop();
        RunOptions options;
        if (const char* preload = std::getenv("TOLLIVANE_LOSS_PRELOAD")) {
            options.preload = {preload};
        }
        TollivaneRun run(*desktop, dir, options);
        std::this_thread::sleep_for(delay);
        const auto status = killAndWatchTheEnd(*desktop, run);
        if (!status) {
            continue;
        }
        EXPECT_EQ(*status, 1) << run.process().stderrText();
        expectOneErrorLineBesidesLibdecors(run.process().stderrText());
        const std::string& err = run.process().stderrText();
        const auto line = err.rfind("Error: ");
        ++endings[err.substr(line == std::string::npos ? 0 : line)];
    }
    // How the runs ended, for a measurement with many kills.
    std::ostringstream summary;
    for (const auto& [line, count] : endings) {
        summary << count << " x " << line;
    }
    summary << "longest from the kill to the end: " << longestEnd.count() << " ms";
    RecordProperty("endings", summary.str());
    std::cout << "[ endings ] " << kills << " kills (" << (native ? "native" : "X11 or Xwayland")
              << ")\n"
              << summary.str() << "\n";
}

TEST_P(DisplayLoss, WithStandardOutputBlockedItEndsAtOnceAndWhatThePipeHoldsStays)
{
    dir.addShippedShaders();
    auto desktop = startDesktop();
    // A pipe whose reader never reads, as a paused `tollivane | less`.
    const std::string fifo = dir.file("stdout.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    RunOptions options;
    options.launchScript = "exec \"$0\" >stdout.fifo";
    TollivaneRun run(*desktop, dir, options);
    run.waitForWindowShown();
    run.waitForFirstFrame();

    // Cursor lines until the pipe is full and the program blocks writing.
    int held = 0;
    const auto until = Clock::now() + milliseconds(20000);
    for (int round = 0; held < 60000 && Clock::now() < until; ++round) {
        std::vector<testing_support::Point> points;
        for (int i = 0; i < 500; ++i) {
            points.push_back({run.place().x + 5 + (round * 31 + i * 7) % 960,
                              run.place().y + 5 + (round + i) % 520});
        }
        testing_support::movePointerThrough(run.display(), run.place().base, points);
        std::this_thread::sleep_for(milliseconds(100));
        const int before = held;
        ASSERT_EQ(ioctl(reader, FIONREAD, &held), 0);
        if (held == before) {
            // No line for a whole round: the desktop has not yet given the
            // window the pointer (sway's Xwayland, now and then). A click,
            // as a user's, gives it.
            desktop->focus(run.place());
        }
    }
    ASSERT_GE(held, 60000) << "standard output never filled the pipe";
    ASSERT_TRUE(run.process().running()) << run.process().stderrText();

    const auto status = killAndWatchTheEnd(*desktop, run);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 1);
    const std::string lost = std::string("Error: lost the connection to the ") +
                             (native ? "Wayland" : "X") + " display\n";
    EXPECT_EQ(run.process().stderrText(), lost);

    // What the pipe took before the loss is there to read.
    std::string text(static_cast<std::size_t>(held), '\0');
    ASSERT_EQ(read(reader, text.data(), text.size()), held);
    close(reader);
    EXPECT_EQ(text.rfind("Status: Using GLEW ", 0), 0U) << text.substr(0, 80);
    EXPECT_NE(text.find("\nCursor at: "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Desktops, DisplayLoss, ::testing::ValuesIn(ROWS), rowName);

}  // namespace
