// The program as users get it: the build's install rules run into a scratch
// prefix, and the Debian packages the package_build test made with
// dpkg-buildpackage, looked at with dpkg-deb, unpacked into a scratch root
// and checked with Debian's own tools (lintian, hardening-check, the desktop
// entry and AppStream validators). Each copy is run from its share folder on
// a test X server; installing may not write into the build tree.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <X11/keysym.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "tollivane_run.h"
#include "weston.h"

namespace {

namespace fs = std::filesystem;
using e2e::RunOptions;
using e2e::ScratchDir;
using e2e::TollivaneRun;
using testing_support::milliseconds;
using testing_support::Process;
using testing_support::ProcessOptions;

constexpr milliseconds TOOL_TIMEOUT(120000);

const fs::path SOURCE_DIR = TOLLIVANE_SOURCE_DIR;
const fs::path BUILD_DIR = TOLLIVANE_BUILD_DIR;
const fs::path PACKAGE_DIR = TOLLIVANE_PACKAGE_DIR;

const std::string APP_ID = "org.example.tollivane";
const std::string MENU_ENTRY = "share/applications/" + APP_ID + ".desktop";
const std::string METAINFO = "share/metainfo/" + APP_ID + ".metainfo.xml";

// Every file the program's install rules put in place, relative to the
// prefix, and nothing else: no tests, no benchmarks, no libraries.
const std::set<std::string> PROGRAM_FILES = {
    "bin/tollivane",
    MENU_ENTRY,
    "share/doc/tollivane/LICENSE",
    "share/icons/hicolor/scalable/apps/" + APP_ID + ".svg",
    "share/man/man1/tollivane.1",
    METAINFO,
    "share/tollivane/shaders/fragment.glsl",
    "share/tollivane/shaders/vertex.glsl",
};

// What the package holds under /usr: the same files, the man page
// compressed, and Debian's copyright file and changelog in the licence's
// place.
std::set<std::string> packageFiles()
{
    std::set<std::string> files = PROGRAM_FILES;
    files.erase("share/doc/tollivane/LICENSE");
    files.erase("share/man/man1/tollivane.1");
    files.insert({"share/doc/tollivane/copyright", "share/doc/tollivane/changelog.gz",
                  "share/man/man1/tollivane.1.gz"});
    return files;
}

struct ToolRun {
    std::optional<int> status;
    std::string out;
    std::string err;
};

ToolRun runTool(const std::vector<std::string>& argv, const std::string& workingDirectory = {},
                const std::vector<std::pair<std::string, std::string>>& setEnv = {})
{
    ProcessOptions options;
    options.argv = argv;
    options.workingDirectory = workingDirectory;
    options.setEnv = setEnv;
    Process tool(options);
    const auto status = tool.waitForExit(TOOL_TIMEOUT);
    return {status, tool.stdoutText(), tool.stderrText()};
}

std::string describe(const ToolRun& run)
{
    return "status " + (run.status ? std::to_string(*run.status) : std::string("(still running)")) +
           "\nstdout:\n" + run.out + "\nstderr:\n" + run.err;
}

// Files below `root` (anything but directories), as paths relative to it.
std::set<std::string> filesBelow(const fs::path& root)
{
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_directory()) {
            files.insert(entry.path().lexically_relative(root).string());
        }
    }
    return files;
}

// Every entry below the build tree, but Testing/, where ctest writes its
// logs while the tests run, and the folders where the add_subdirectory
// consumer test, the package build and the release preset's test work
// alongside. What must not happen
// is something left behind: an install manifest, a staging folder.
std::set<std::string> buildTreeEntries()
{
    std::set<std::string> entries;
    for (auto it = fs::recursive_directory_iterator(BUILD_DIR); it != fs::end(it); ++it) {
        const std::string relative = it->path().lexically_relative(BUILD_DIR).string();
        if (relative == "Testing" || relative == "tests/consumer" || relative == "tests/package" ||
            relative == "tests/release_needs_hardening") {
            it.disable_recursion_pending();
            continue;
        }
        entries.insert(relative);
    }
    return entries;
}

std::vector<std::string> changesBetween(const std::set<std::string>& before,
                                        const std::set<std::string>& after)
{
    std::vector<std::string> changes;
    for (const auto& entry : after) {
        if (before.count(entry) == 0) {
            changes.push_back("added " + entry);
        }
    }
    for (const auto& entry : before) {
        if (after.count(entry) == 0) {
            changes.push_back("removed " + entry);
        }
    }
    return changes;
}

// One value from the build's CMakeCache.txt, e.g. "CMAKE_PROJECT_VERSION".
std::string cacheValue(const std::string& name)
{
    std::ifstream cache(BUILD_DIR / "CMakeCache.txt");
    std::string line;
    while (std::getline(cache, line)) {
        if (line.rfind(name + ":", 0) == 0) {  // NAME:TYPE=value
            return line.substr(line.find('=') + 1);
        }
    }
    return {};
}

// The keys of a desktop entry's [Desktop Entry] group.
std::map<std::string, std::string> desktopEntryKeys(const fs::path& entry)
{
    std::map<std::string, std::string> keys;
    std::ifstream file(entry);
    std::string line;
    bool inMainGroup = false;
    while (std::getline(file, line)) {
        if (!line.empty() && line.front() == '[') {
            inMainGroup = line == "[Desktop Entry]";
        } else if (inMainGroup && line.find('=') != std::string::npos) {
            keys[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
        }
    }
    return keys;
}

// Starts a copy of the program from `shareFolder`, where ./shaders is, and
// expects the shipped shaders to compile and link without a word.
void expectRunsQuietlyFrom(testing_support::Desktop& desktop, const ScratchDir& dir,
                           const fs::path& binary, const fs::path& shareFolder)
{
    RunOptions options;
    options.binary = binary.string();
    options.workingDirectory = shareFolder.string();
    TollivaneRun run(desktop, dir, options);
    run.waitUntilRunning();
    EXPECT_EQ(e2e::nonCursorLines(run.process().stdoutLines()).size(), 1U)
        << "the status line only:\n"
        << run.process().stdoutText();
    EXPECT_EQ(run.quitWithEscape(), 0);
    EXPECT_EQ(run.process().stderrText(), "");
}

class InstallTest : public e2e::SharedServerSuite<> {
protected:
    // Runs the build's install rules into <scratch>/prefix, working from the
    // scratch folder. The script of cmake/install is what `cmake --install`
    // runs too, less the top-level install_manifest.txt it would write into
    // the build tree.
    void install()
    {
        const ToolRun run =
            runTool({TOLLIVANE_CMAKE, "-DCMAKE_INSTALL_PREFIX=" + prefix.string(), "-P",
                     (BUILD_DIR / "cmake" / "install" / "cmake_install.cmake").string()},
                    dir.path().string());
        ASSERT_EQ(run.status, 0) << describe(run);
    }

    ScratchDir dir;
    const fs::path prefix = dir.path() / "prefix";
};

TEST_F(InstallTest, PutsTheProgramItsShadersAndTheManPageUnderThePrefixAndNothingElseAnywhere)
{
    const auto before = buildTreeEntries();
    ASSERT_NO_FATAL_FAILURE(install());

    EXPECT_EQ(filesBelow(prefix), PROGRAM_FILES);
    // Nothing beside the prefix either: no manifest in the working folder.
    std::set<std::string> expected;
    for (const auto& file : PROGRAM_FILES) {
        expected.insert((fs::path("prefix") / file).string());
    }
    EXPECT_EQ(filesBelow(dir.path()), expected);
    EXPECT_EQ(changesBetween(before, buildTreeEntries()), std::vector<std::string>{});

    const auto permissions = fs::status(prefix / "bin" / "tollivane").permissions();
    EXPECT_NE(permissions & fs::perms::others_exec, fs::perms::none);
}

TEST_F(InstallTest, AnInstalledCopyRunsFromItsShareFolder)
{
    ASSERT_NO_FATAL_FAILURE(install());
    expectRunsQuietlyFrom(*server, dir, prefix / "bin" / "tollivane",
                          prefix / "share" / "tollivane");
}

// The manual page as man shows it has each section, in order, and the NAME line.
void expectEverySection(const std::string& page)
{
    std::vector<std::string> headings;
    std::istringstream text(page);
    std::string line;
    while (std::getline(text, line)) {
        // Section headings are the lines that start in the first column.
        if (!line.empty() && line.front() != ' ' && line.rfind("TOLLIVANE(1)", 0) != 0 &&
            line.rfind("Tollivane ", 0) != 0) {
            headings.push_back(line);
        }
    }
    const std::vector<std::string> sections = {
        "NAME",  "SYNOPSIS",    "DESCRIPTION", "OUTPUT",       "KEYS",
        "FILES", "EXIT STATUS", "ENVIRONMENT", "KNOWN LIMITS", "SEE ALSO"};
    EXPECT_EQ(headings, sections) << page;
    EXPECT_TRUE(std::regex_search(page, std::regex(R"(\n +tollivane +- +OpenGL +3\.3 +window)")))
        << "the NAME line";
}

TEST_F(InstallTest, TheInstalledManPageFormatsWithoutWarningsAndHasEverySection)
{
    ASSERT_NO_FATAL_FAILURE(install());
    // In a UTF-8 locale, and in one without (LANG unset gives C), where
    // groff has no glyph for letters beyond ASCII.
    for (const char* locale : {"C.UTF-8", "C"}) {
        SCOPED_TRACE(locale);
        const ToolRun man = runTool(
            {"man", "--warnings", "-l", (prefix / "share/man/man1/tollivane.1").string()},
            dir.path().string(), {{"MANWIDTH", "80"}, {"LC_ALL", locale}, {"MANPAGER", "cat"}});
        ASSERT_EQ(man.status, 0) << describe(man);
        EXPECT_EQ(man.err, "") << "roff warnings";
        expectEverySection(man.out);
    }
}

// The process whose executable is `binary`, once one runs.
std::optional<pid_t> waitForProcessOf(const fs::path& binary, milliseconds timeout)
{
    const auto deadline = testing_support::Clock::now() + timeout;
    while (testing_support::Clock::now() < deadline) {
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) {
                continue;
            }
            std::error_code error;
            if (fs::read_symlink(entry.path() / "exe", error) == binary) {
                return static_cast<pid_t>(std::stoi(name));
            }
        }
        std::this_thread::sleep_for(milliseconds(50));
    }
    return std::nullopt;
}

pid_t parentOf(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // "PID (COMM) STATE PPID ...": COMM may hold blanks and parentheses.
    std::istringstream rest(text.substr(text.rfind(')') + 1));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    return parent;
}

std::string fileText(const fs::path& path)
{
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Started as a desktop's menu starts it: dex reads the installed entry and,
// since it asks for a terminal, runs its Exec line in xterm, from its Path.
// xterm logs what the terminal shows.
TEST_F(InstallTest, TheMenuEntryStartsTheProgramInATerminalFromItsShareFolder)
{
    ASSERT_NO_FATAL_FAILURE(install());
    const fs::path binary = prefix / "bin" / "tollivane";
    const fs::path shareFolder = prefix / "share" / "tollivane";
    auto keys = desktopEntryKeys(prefix / MENU_ENTRY);
    EXPECT_EQ(keys["Exec"], binary.string());
    EXPECT_EQ(keys["Path"], shareFolder.string());
    EXPECT_EQ(keys["Terminal"], "true");

    const fs::path log = dir.path() / "terminal.log";
    dir.write("xterm.resources", "XTerm*logging: true\nXTerm*logFile: " + log.string() + "\n");
    ProcessOptions options;
    options.argv = {"dex", "--term", "xterm", "--wait", (prefix / MENU_ENTRY).string()};
    options.workingDirectory = dir.path().string();  // not the share folder
    options.setEnv = {{"DISPLAY", server->displayName()},
                      {"XENVIRONMENT", dir.file("xterm.resources")}};
    Process menu(options);

    const auto pid = waitForProcessOf(binary, milliseconds(30000));
    ASSERT_TRUE(pid) << "the program did not start\n" << menu.stderrText();
    const auto window = testing_support::waitForWindow(display(), *pid, milliseconds(15000),
                                                       [&menu] { return menu.running(); });
    ASSERT_TRUE(window) << "no Tollivane window";
    EXPECT_EQ(testing_support::windowTitle(display(), *window), "Tollivane");

    const std::string proc = "/proc/" + std::to_string(*pid);
    EXPECT_EQ(fs::read_symlink(proc + "/cwd"), shareFolder);
    EXPECT_EQ(fs::read_symlink(proc + "/fd/1").string().rfind("/dev/pts/", 0), 0U)
        << "standard output is a terminal";
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(parentOf(*pid)) + "/exe").filename(),
              "xterm");

    // The status line reaches the terminal, and no shader message: the
    // shaders were found from the entry's Path.
    const auto deadline = testing_support::Clock::now() + milliseconds(15000);
    while (fileText(log).find("Status: Using GLEW") == std::string::npos &&
           testing_support::Clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(50));
    }
    EXPECT_NE(fileText(log).find("Status: Using GLEW"), std::string::npos) << fileText(log);

    testing_support::focusWindow(display(), *window);
    testing_support::pressKey(display(), XK_Escape);
    testing_support::releaseKey(display(), XK_Escape);
    // The terminal closes with the program, and dex returns.
    EXPECT_TRUE(menu.waitForExit(milliseconds(15000))) << "still running";
    EXPECT_EQ(fileText(log).find("ERROR::"), std::string::npos) << fileText(log);
}

// The files in the package_build test's folder whose names match `pattern`.
std::vector<fs::path> packageFilesMatching(const std::string& pattern)
{
    std::vector<fs::path> found;
    if (fs::is_directory(PACKAGE_DIR)) {
        for (const auto& entry : fs::directory_iterator(PACKAGE_DIR)) {
            if (std::regex_match(entry.path().filename().string(), std::regex(pattern))) {
                found.push_back(entry.path());
            }
        }
    }
    return found;
}

// The package the package_build test made, unpacked once for the suite.
class PackageTest : public e2e::SharedServerSuite<> {
protected:
    static void SetUpTestSuite()
    {
        e2e::SharedServerSuite<>::SetUpTestSuite();
        const std::vector<fs::path> debs = packageFilesMatching(R"(tollivane_.*\.deb)");
        packages = new std::vector<fs::path>(debs);
        unpacked = new ScratchDir;
        if (debs.size() == 1) {
            extractRun = new ToolRun(
                runTool({"dpkg-deb", "--extract", debs.front().string(), unpacked->file("root")}));
        }
    }
    static void TearDownTestSuite()
    {
        delete extractRun;
        delete unpacked;
        delete packages;
        extractRun = nullptr;
        e2e::SharedServerSuite<>::TearDownTestSuite();
    }

    void SetUp() override
    {
        ASSERT_EQ(packages->size(), 1U)
            << "one package in " << PACKAGE_DIR << ", made by the package_build test";
        deb = packages->front();
        ASSERT_NE(extractRun, nullptr);
        ASSERT_EQ(extractRun->status, 0) << describe(*extractRun);
    }

    // The value of one control field, as dpkg-deb prints it.
    static std::string controlField(const fs::path& package, const std::string& field)
    {
        const ToolRun run = runTool({"dpkg-deb", "--field", package.string(), field});
        EXPECT_EQ(run.status, 0) << describe(run);
        std::string value = run.out;
        while (!value.empty() && value.back() == '\n') {
            value.pop_back();
        }
        return value;
    }

    // Where the package's files are, unpacked: root() / "usr/bin/tollivane".
    static fs::path root() { return unpacked->path() / "root"; }

    static inline std::vector<fs::path>* packages = nullptr;
    static inline ScratchDir* unpacked = nullptr;
    static inline ToolRun* extractRun = nullptr;

    fs::path deb;
    ScratchDir dir;
};

TEST_F(PackageTest, IsNamedForTheProjectVersion)
{
    const std::string version = cacheValue("CMAKE_PROJECT_VERSION");
    ASSERT_FALSE(version.empty());
    EXPECT_EQ(deb.filename().string().rfind("tollivane_" + version + "_", 0), 0U) << deb;
}

TEST_F(PackageTest, HoldsExactlyTheInstalledFilesUnderUsr)
{
    const ToolRun contents = runTool({"dpkg-deb", "--contents", deb.string()});
    ASSERT_EQ(contents.status, 0) << describe(contents);

    // Lines like "-rwxr-xr-x root/root 27488 2026-01-01 00:00 ./usr/bin/tollivane".
    std::set<std::string> paths;
    std::istringstream listing(contents.out);
    std::string line;
    while (std::getline(listing, line)) {
        if (!line.empty() && line.front() != 'd') {
            paths.insert(line.substr(line.rfind(' ') + 1));
        }
    }
    std::set<std::string> expected;
    for (const auto& file : packageFiles()) {
        expected.insert("./usr/" + file);
    }
    EXPECT_EQ(paths, expected) << contents.out;
}

// Debian's debug symbols for the packaged program: the separate package
// that gdb finds by the stripped binary's build ID.
TEST_F(PackageTest, ItsDebugSymbolsPackageHoldsTheProgramsDebugInformation)
{
    const auto dbgsym = packageFilesMatching(R"(tollivane-dbgsym_.*\.d?deb)");
    ASSERT_EQ(dbgsym.size(), 1U) << "in " << PACKAGE_DIR;
    EXPECT_EQ(controlField(dbgsym.front(), "Version"), controlField(deb, "Version"));

    const ToolRun notes = runTool({"readelf", "--notes", (root() / "usr/bin/tollivane").string()});
    std::smatch id;
    ASSERT_TRUE(
        std::regex_search(notes.out, id, std::regex(R"(Build ID: ([0-9a-f]{2})([0-9a-f]+))")))
        << describe(notes);
    const ToolRun contents = runTool({"dpkg-deb", "--contents", dbgsym.front().string()});
    ASSERT_EQ(contents.status, 0) << describe(contents);
    const std::string debugFile =
        "./usr/lib/debug/.build-id/" + id[1].str() + "/" + id[2].str() + ".debug";
    EXPECT_NE(contents.out.find(" " + debugFile + "\n"), std::string::npos)
        << debugFile << " missing from:\n"
        << contents.out;
}

// Debian's copyright file carries the licence's terms as LICENSE has them.
TEST_F(PackageTest, TheCopyrightFileCarriesTheLicenceWordForWord)
{
    // Words alone: the copyright file wraps each paragraph with a leading
    // blank and marks blank lines with " .".
    const auto words = [](const std::string& text) {
        std::vector<std::string> list;
        std::istringstream in(text);
        std::string word;
        while (in >> word) {
            if (word != ".") {
                list.push_back(word);
            }
        }
        return list;
    };
    const std::string license = fileText(SOURCE_DIR / "LICENSE");
    const std::string copyright = fileText(root() / "usr/share/doc/tollivane/copyright");
    const auto terms = license.find("Permission is hereby granted");
    ASSERT_NE(terms, std::string::npos) << license;
    const auto expected = words(license.substr(terms));
    const auto paragraph = copyright.find("\nLicense: Expat\n Permission is hereby granted");
    ASSERT_NE(paragraph, std::string::npos) << copyright;
    auto actual = words(copyright.substr(paragraph + std::string("\nLicense: Expat\n").size()));
    EXPECT_EQ(actual, expected) << copyright;
    EXPECT_NE(copyright.find("\nLicense: Expat\n"), paragraph) << "a Files paragraph names it";
    const auto holder = license.find("Copyright (c) ");
    ASSERT_NE(holder, std::string::npos);
    const std::string holders =
        license.substr(holder + 14, license.find('\n', holder) - holder - 14);
    EXPECT_NE(copyright.find("\nCopyright: " + holders + "\n"), std::string::npos) << copyright;
}

TEST_F(PackageTest, NamesItselfAndDependsOnTheLibrariesTheProgramLinks)
{
    EXPECT_EQ(controlField(deb, "Package"), "tollivane");
    EXPECT_EQ(controlField(deb, "Version"), cacheValue("CMAKE_PROJECT_VERSION"));
    EXPECT_NE(controlField(deb, "Maintainer"), "");
    EXPECT_NE(controlField(deb, "Description"), "");

    // "libc6 (>= 2.34), libglew2.2 (>= 2.2.0-4+b1), ..." down to the names.
    // GLEW's library package carries its soname version (libglew2.2 on
    // Debian 12 and 13, libglew2.3 on testing), so it is matched by form.
    const std::string depends = controlField(deb, "Depends");
    std::set<std::string> names;
    std::istringstream list(depends);
    std::string item;
    while (std::getline(list, item, ',')) {
        std::istringstream words(item);
        std::string name;
        words >> name;
        names.insert(name);
    }
    for (const char* library : {"libc6", "libglfw3"}) {
        EXPECT_EQ(names.count(library), 1U) << library << " missing from: " << depends;
    }
    const auto glew = std::count_if(names.begin(), names.end(), [](const std::string& name) {
        return std::regex_match(name, std::regex(R"(libglew2\.[0-9]+)"));
    });
    EXPECT_EQ(glew, 1) << "libglew2.N missing from: " << depends;
}

TEST_F(PackageTest, ThePackagedProgramRunsFromItsShareFolder)
{
    expectRunsQuietlyFrom(*server, dir, root() / "usr" / "bin" / "tollivane",
                          root() / "usr" / "share" / "tollivane");
}

TEST_F(PackageTest, ThePackagedProgramRunsInAWaylandSession)
{
    testing_support::Weston weston({testing_support::waylandClientsOfThisGlfw()});
    expectRunsQuietlyFrom(weston, dir, root() / "usr" / "bin" / "tollivane",
                          root() / "usr" / "share" / "tollivane");
}

// The installed files belong to root and are read by whoever runs the
// program. Run as root, the suite would never see a file that only root
// may open (a shader opened for writing, a folder without x for others),
// so here the packaged program runs as the unprivileged user nobody, on a
// copy of the package unpacked by root, from its share folder: it must
// print its status line and nothing about the shaders. Run as an ordinary
// user, the unpacked files are that user's own and there is nothing to see.
TEST_F(PackageTest, AnUnprivilegedUserRunsThePackagedProgramOnRootsFiles)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to unpack as root and run as another user";
    }
    // Folders the user may pass through (mkdtemp's are 0700), and a home,
    // runtime and cache folder of its own, as a login would give it.
    const ScratchDir shared;
    ASSERT_EQ(chmod(shared.path().c_str(), 0755), 0);
    const ToolRun extract = runTool({"dpkg-deb", "--extract", deb.string(), shared.file("root")});
    ASSERT_EQ(extract.status, 0) << describe(extract);
    const fs::path home = shared.path() / "home";
    fs::create_directories(home / "runtime");
    fs::create_directories(home / "cache");
    const ToolRun own = runTool({"chown", "-R", "nobody:nogroup", home.string()});
    ASSERT_EQ(own.status, 0) << describe(own);
    ASSERT_EQ(chmod((home / "runtime").c_str(), 0700), 0);
    const fs::path shaders = shared.path() / "root/usr/share/tollivane/shaders";
    for (const auto& entry : fs::directory_iterator(shaders)) {
        struct stat info = {};
        ASSERT_EQ(stat(entry.path().c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 0U) << entry.path();
    }

    RunOptions options;
    options.binary = (shared.path() / "root/usr/bin/tollivane").string();
    options.workingDirectory = (shared.path() / "root/usr/share/tollivane").string();
    // setpriv changes the user and then execs the program, which keeps its pid.
    options.launchScript = R"(exec setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$0")";
    options.setEnv = {{"HOME", home.string()},
                      {"XDG_RUNTIME_DIR", (home / "runtime").string()},
                      {"XDG_CACHE_HOME", (home / "cache").string()},
                      {"TMPDIR", home.string()}};
    TollivaneRun run(*server, dir, options);
    run.waitUntilRunning();
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    struct stat process = {};
    ASSERT_EQ(stat(("/proc/" + std::to_string(run.process().pid())).c_str(), &process), 0);
    EXPECT_EQ(process.st_uid, nobody->pw_uid) << "the program runs as nobody";
    const auto lines = e2e::nonCursorLines(run.process().stdoutLines());
    ASSERT_EQ(lines.size(), 1U) << "the status line only:\n" << run.process().stdoutText();
    EXPECT_EQ(lines.front().rfind("Status: Using GLEW", 0), 0U) << lines.front();
    EXPECT_EQ(run.quitWithEscape(), 0);
    EXPECT_EQ(run.process().stderrText(), "");
}

// The tags debian/lintian-later-release-tags lets through that this
// release's lintian knows (it refuses to suppress a tag it does not), as
// --suppress-tags takes them.
std::string laterReleaseTags()
{
    const ToolRun known = runTool({"lintian-explain-tags", "--list-tags"});
    EXPECT_EQ(known.status, 0) << describe(known);
    std::set<std::string> knownTags;
    std::istringstream list(known.out);
    std::string line;
    while (std::getline(list, line)) {
        knownTags.insert(line);
    }
    std::istringstream file(fileText(SOURCE_DIR / "debian" / "lintian-later-release-tags"));
    std::string tags;
    while (std::getline(file, line)) {
        if (!line.empty() && line.front() != '#' && knownTags.count(line) == 1) {
            tags += (tags.empty() ? "" : ",") + line;
        }
    }
    return tags;
}

// Every tag lintian knows, the pedantic and experimental ones too, and any
// it was told to keep quiet about, on everything the build made: both
// packages, the source package and the build's own record; but for the
// tags that only later releases' lintian gives a package built for Debian 12
// as well.
TEST_F(PackageTest, LintianFindsNothingAtAll)
{
    const auto changes = packageFilesMatching(R"(tollivane_.*\.changes)");
    ASSERT_EQ(changes.size(), 1U) << "in " << PACKAGE_DIR;
    const std::string suppressed = laterReleaseTags();
    ASSERT_NE(suppressed, "");
    const ToolRun lintian =
        runTool({"lintian", "--pedantic", "--display-info", "--display-experimental",
                 "--show-overrides", "--suppress-tags", suppressed, changes.front().string()});
    EXPECT_EQ(lintian.status, 0) << describe(lintian);
    EXPECT_EQ(lintian.out, "") << describe(lintian);
}

// Control-flow protection can only be had where the C library's own start
// files carry the CET marks, which Debian's (12 and 13) do not: the linker
// marks the program only when every object it links has the mark.
bool startFilesHaveControlFlowProtection()
{
    const ToolRun where = runTool({TOLLIVANE_CXX, "-print-file-name=Scrt1.o"});
    std::string path = where.out.substr(0, where.out.find('\n'));
    const ToolRun notes = runTool({"readelf", "--notes", path});
    return notes.status == 0 && notes.out.find("x86 feature: IBT, SHSTK") != std::string::npos;
}

TEST_F(PackageTest, TheBinaryHasEveryHardeningFeature)
{
    // hardening-check looks for the x86 and the AArch64 control-flow marks
    // alike (where it knows both); each machine can only have its own.
    std::vector<std::string> argv = {"hardening-check"};
#if defined(__aarch64__)
    const bool cet = false;
    argv.push_back("--nocfprotection");
#else
    const bool cet = startFilesHaveControlFlowProtection();
    if (!cet) {
        argv.push_back("--nocfprotection");
    }
    const ToolRun help = runTool({"hardening-check", "--help"});
    if (help.out.find("--nobranchprotection") != std::string::npos) {
        argv.push_back("--nobranchprotection");
    }
#endif
    argv.push_back((root() / "usr" / "bin" / "tollivane").string());
    const ToolRun check = runTool(argv);
    EXPECT_EQ(check.status, 0) << describe(check);
    for (const char* feature : {"Position Independent Executable: yes", "Stack protected: yes",
                                "Fortify Source functions: yes", "Read-only relocations: yes",
                                "Immediate binding: yes"}) {
        EXPECT_NE(check.out.find(feature), std::string::npos) << feature << "\n" << check.out;
    }
    if (cet) {
        EXPECT_NE(check.out.find("Control flow integrity: yes"), std::string::npos) << check.out;
    }

    // Stripped as Debian strips: no symbols, no compiler version notes.
    const ToolRun sections = runTool({"readelf", "--section-headers", argv.back()});
    ASSERT_EQ(sections.status, 0) << describe(sections);
    for (const char* section : {".symtab", ".comment", ".debug_info"}) {
        EXPECT_EQ(sections.out.find(std::string(section) + " "), std::string::npos) << section;
    }
}

TEST_F(PackageTest, TheMenuEntryAndTheMetainfoValidate)
{
    const ToolRun entry =
        runTool({"desktop-file-validate", (root() / "usr" / MENU_ENTRY).string()});
    EXPECT_EQ(entry.status, 0) << describe(entry);
    EXPECT_EQ(entry.out + entry.err, "") << describe(entry);

    // The whole tree: the metainfo, and the entry and icon it points to (a
    // tree without metainfo would give the info dir-no-metadata-found).
    const ToolRun tree =
        runTool({"appstreamcli", "validate-tree", "--pedantic", "--no-net", root().string()});
    EXPECT_EQ(tree.status, 0) << describe(tree);
    // The <developer> tag came with AppStream 1.0 (Debian 13), which wants
    // it; 0.16 (Debian 12) only notes that it does not know it.
    const ToolRun version = runTool({"appstreamcli", "--version"});
    const bool before1 = std::regex_search(version.out, std::regex(R"(version: 0\.)"));
    std::istringstream report(tree.out);
    std::string line;
    while (std::getline(report, line)) {
        // Issues are "E: ", "W: ", "I: " or "P: " lines; the file names and
        // the verdict are not.
        if (before1 && std::regex_search(line, std::regex(R"(^ *I: .*: unknown-tag developer$)"))) {
            continue;
        }
        EXPECT_FALSE(std::regex_search(line, std::regex("^ *[EWIP]: "))) << tree.out;
    }
}

TEST_F(PackageTest, TheMenuEntryNamesTheProgramItsShareFolderATerminalAndItsIcon)
{
    auto keys = desktopEntryKeys(root() / "usr" / MENU_ENTRY);
    EXPECT_EQ(keys["Exec"], "/usr/bin/tollivane");
    EXPECT_EQ(keys["Path"], "/usr/share/tollivane");
    EXPECT_EQ(keys["Terminal"], "true");
    // What docks match the window's application id against.
    EXPECT_EQ(keys["StartupWMClass"], APP_ID);
    EXPECT_TRUE(fs::is_regular_file(root() / "usr/share/tollivane/shaders/vertex.glsl"));
    EXPECT_TRUE(fs::is_regular_file(root() / "usr/share/icons/hicolor/scalable/apps" /
                                    (keys["Icon"] + ".svg")))
        << "Icon=" << keys["Icon"];
}

}  // namespace
