// The manual page held to the program: its filled-in placeholders, the
// application id, the "Error: " lines it quotes against the ones the program
// writes (both ways), and the key rules it states against the rules' code.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "display_loss.h"
#include "fake_keyboard.h"
#include "shader_source.h"
#include "standard_streams.h"
#include "text_entry_rules.h"
#include "vars.h"

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream file(path);
    EXPECT_TRUE(file.good()) << "cannot read " << path;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The page as a reader sees its words: comments and layout requests gone,
// font macros and escapes reduced to their text, one line of running text.
std::string runningText(const std::string& page)
{
    std::string text;
    const std::regex fontMacro(R"(^\.(B|I|BR|RB|BI|IB|IR|RI) ?(.*)$)");
    for (const std::string& line : linesOf(page)) {
        std::smatch macro;
        std::string words;
        if (line.rfind(".\\\"", 0) == 0) {
            continue;
        }
        if (std::regex_match(line, macro, fontMacro)) {
            words = macro[2].str();
            // Alternating fonts join their arguments with no space between.
            if (macro[1].length() == 2) {
                std::string joined;
                std::istringstream args(words);
                for (std::string arg; args >> std::quoted(arg);) {
                    joined += arg;
                }
                words = joined;
            } else {
                words = std::regex_replace(words, std::regex("\""), "");
            }
        } else if (line.rfind('.', 0) == 0) {
            continue;
        } else {
            words = line;
        }
        text += words + " ";
    }
    const std::pair<const char*, const char*> escapes[] = {
        {R"(\\f[BIR])", ""}, {R"(\\-)", "-"},           {R"(\\%)", ""},  {R"(\\ )", " "},
        {R"(\\\(ti)", "~"},  {R"(\\\(:o)", "\xC3\xB6"}, {R"(\s+)", " "},
    };
    for (const auto& [escape, replacement] : escapes) {
        text = std::regex_replace(text, std::regex(escape), replacement);
    }
    return text;
}

std::string configuredPage()
{
    return readFile(TOLLIVANE_MAN_PAGE);
}

// What a function writes on standard error, run in a child of its own: the
// program's reports are one-shot, and some end the process.
std::string stderrOf(const std::function<void()>& body)
{
    int ends[2];
    if (pipe(ends) != 0) {
        ADD_FAILURE() << "no pipe";
        return {};
    }
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        dup2(ends[1], STDERR_FILENO);
        close(ends[0]);
        close(ends[1]);
        alarm(10);
        body();
        std::_Exit(0);
    }
    close(ends[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n = 0; (n = read(ends[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return text;
}

std::string withoutNewline(std::string line)
{
    if (!line.empty() && line.back() == '\n') {
        line.pop_back();
    }
    return line;
}

TEST(ManualPage, TheBuildFillsInEveryPlaceholder)
{
    const std::string page = configuredPage();
    std::smatch left;
    EXPECT_FALSE(std::regex_search(page, left, std::regex("@[A-Za-z_]+@")))
        << "left unfilled: " << left.str();
    EXPECT_NE(page.find("\"Tollivane " + std::string(TOLLIVANE_VERSION) + "\""), std::string::npos)
        << "the footer names no version";
}

// Written once, in the build: the source page has a placeholder where the
// id goes, and the filled-in page gives the id the window carries.
TEST(ManualPage, NamesTheApplicationIdTheWindowCarries)
{
    const std::string source = readFile(TOLLIVANE_MAN_PAGE_SOURCE);
    EXPECT_EQ(source.find(VARS::APP_ID), std::string::npos)
        << "the source page spells the id out instead of taking it from the build";
    const std::string text = runningText(configuredPage());
    EXPECT_NE(text.find(std::string("The window carries the application id ") + VARS::APP_ID +
                        " (the Wayland app_id, the X11 class and instance)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(std::string("/usr/share/applications/") + VARS::APP_ID + ".desktop "),
              std::string::npos)
        << "the menu entry's file";
    // No other id of the same form anywhere in the page.
    const std::regex anyId(R"([a-z0-9-]+\.[a-z0-9-]+\.tollivane)");
    for (std::sregex_iterator it(text.begin(), text.end(), anyId), end; it != end; ++it) {
        EXPECT_EQ(it->str(), VARS::APP_ID);
    }
}

// The page's "Error: " lines are the program's, and the program writes no
// line the page does not give. Whole lines are quoted as .B lines; a line
// with a reason of the moment as .BI with its fixed start quoted.
TEST(ManualPage, QuotesExactlyTheErrorLinesTheProgramWrites)
{
    std::set<std::string> pageLines;
    std::set<std::string> pageStarts;
    const std::regex whole(R"(^\.B (Error: .+)$)");
    const std::regex start(R"re(^\.BI "(Error: [^"]+)" .*$)re");
    for (const std::string& line : linesOf(configuredPage())) {
        std::smatch found;
        if (std::regex_match(line, found, whole)) {
            pageLines.insert(found[1]);
        } else if (std::regex_match(line, found, start)) {
            pageStarts.insert(found[1]);
        }
    }

    const std::set<std::string> programLines = {
        withoutNewline(stderrOf([] { reportDisplayLost("X"); })),
        withoutNewline(stderrOf([] { reportDisplayLost("Wayland"); })),
    };
    EXPECT_EQ(pageLines, programLines);

    const std::string outputFailure = stderrOf([] {
        const int full = open("/dev/full", O_WRONLY);
        dup2(full, STDOUT_FILENO);
        watchStandardOutput();
        std::cout << "a line" << std::endl;
        static_cast<void>(finishStandardOutput());
    });
    EXPECT_EQ(pageStarts, std::set<std::string>{"Error: standard output: "});
    for (const std::string& fixed : pageStarts) {
        EXPECT_EQ(outputFailure, fixed + std::strerror(ENOSPC) + "\n");
    }
}

// The figures the page gives, against the program's own: the bound on a
// shader file, and the status a closed pipe ends the program with.
TEST(ManualPage, GivesTheProgramsOwnFigures)
{
    const std::string text = runningText(configuredPage());
    std::smatch found;
    ASSERT_TRUE(std::regex_search(text, found, std::regex(R"(of at most (\d+) MiB are read)")))
        << "the page gives no bound on a shader file";
    EXPECT_EQ(std::stoull(found[1]), MAX_SHADER_SOURCE_BYTES >> 20U);
    ASSERT_TRUE(std::regex_search(
        text, found, std::regex(R"(a closed pipe\) ends the program with SIGPIPE \((\d+)\))")))
        << "the page gives no status for a closed pipe";
    // As the shell reports a death by signal.
    EXPECT_EQ(std::stoi(found[1]), 128 + SIGPIPE);
}

const char* noName(int /*scancode*/)
{
    return nullptr;
}

const char* nameOnFakeKeyboard(int scancode)
{
    for (const PhysicalKey& key : FAKE_KEYBOARD) {
        if (key.scancode == scancode) {
            return key.name;
        }
    }
    return nullptr;
}

// One step of the rules on a slot holding this event.
struct Step {
    TextEntryOutcome outcome;
    std::string typed;
    std::string printed;
    bool leftPending;
};
Step step(int key, int action, std::string typed, int scancode = 0)
{
    pressedKey slot{action, key, scancode, 0, true};
    std::ostringstream out;
    const TextEntryOutcome outcome =
        stepTextEntry(slot, true, typed, scancode != 0 ? nameOnFakeKeyboard : noName, out);
    return {outcome, typed, out.str(), slot.pending};
}

// The early step the program runs before a newer press takes the slot, as a
// recorder: the outcomes in the order the presses were acted on.
std::vector<TextEntryOutcome> recorded;
std::string recordedText;
void recordStep(GLFWwindow* /*window*/)
{
    std::ostringstream out;
    recorded.push_back(stepTextEntry(lastPressedKey, true, recordedText, noName, out));
}

struct KeyRule {
    const char* sentence;  // as the page says it
    std::function<void()> check;
};

TEST(ManualPage, StatesTheKeyRulesTheProgramFollows)
{
    const std::vector<KeyRule> rules = {
        {"Escape ends the program at once, with the line unprinted.",
         [] {
             const Step s = step(GLFW_KEY_ESCAPE, PRESS, "abc");
             EXPECT_EQ(s.outcome, TextEntryOutcome::Quit);
             EXPECT_EQ(s.printed, "");
         }},
        {"a press after Escape is never acted on.",
         [] {
             // Escape waiting in the slot when a newer press comes: Escape
             // is acted on first, and its Quit ends the process there.
             recorded.clear();
             lastPressedKey = {};
             stepBeforeNewPress = recordStep;
             keyTrack(nullptr, GLFW_KEY_ESCAPE, 9, PRESS, 0);
             keyTrack(nullptr, GLFW_KEY_A, 38, PRESS, 0);
             stepBeforeNewPress = nullptr;
             lastPressedKey = {};
             EXPECT_EQ(recorded, std::vector<TextEntryOutcome>{TextEntryOutcome::Quit});
         }},
        {"Enter prints the line and starts a new one.",
         [] {
             const Step s = step(GLFW_KEY_ENTER, PRESS, "ab");
             EXPECT_EQ(s.printed, "ab\n");
             EXPECT_EQ(s.typed, "");
         }},
        {"Backspace removes the last whole UTF-8 character; on an empty line it does nothing.",
         [] {
             EXPECT_EQ(step(GLFW_KEY_BACKSPACE, PRESS, "a\xC3\xB6").typed, "a");
             const Step empty = step(GLFW_KEY_BACKSPACE, PRESS, "");
             EXPECT_EQ(empty.outcome, TextEntryOutcome::Idle);
             EXPECT_EQ(empty.typed, "");
         }},
        {"Only presses count: a held key (autorepeat) adds its name once, and releases do "
         "nothing.",
         [] {
             EXPECT_EQ(step(GLFW_KEY_A, REPEAT, "a", 38).typed, "a");
             EXPECT_EQ(step(GLFW_KEY_A, RELEASE, "a", 38).typed, "a");
             EXPECT_EQ(step(GLFW_KEY_A, PRESS, "a", 38).typed, "aa");
         }},
        {"Tab, the arrows, the function keys and the keypad are ignored.",
         [] {
             for (const int key : {GLFW_KEY_TAB, GLFW_KEY_LEFT, GLFW_KEY_F1, GLFW_KEY_KP_1}) {
                 EXPECT_EQ(step(key, PRESS, "a").outcome, TextEntryOutcome::Idle) << key;
             }
         }},
        {"Space appends a blank.",
         [] { EXPECT_EQ(step(GLFW_KEY_SPACE, PRESS, "a", 65).typed, "a "); }},
        {"A key from Space to ~ (GLFW keys 32 to 126) appends its name",
         [] {
             EXPECT_EQ(step(KEY_126, PRESS, "", 200).typed, "~");
             EXPECT_EQ(step(GLFW_KEY_GRAVE_ACCENT, PRESS, "", 49).typed, "`");
         }},
    };
    const std::string text = runningText(configuredPage());
    for (const KeyRule& rule : rules) {
        SCOPED_TRACE(rule.sentence);
        EXPECT_NE(text.find(rule.sentence), std::string::npos) << "the page no longer says so";
        rule.check();
    }
}

}  // namespace
