// The program as users get it: the build's install rules run into a scratch
// prefix, and the Debian package made by CPack, looked at with dpkg-deb and
// unpacked into a scratch root. Each copy is run from its share folder on a
// test X server, and neither way may write into the build tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "tollivane_run.h"

namespace {

namespace fs = std::filesystem;
using e2e::RunOptions;
using e2e::ScratchDir;
using e2e::TollivaneRun;
using testing_support::milliseconds;
using testing_support::Process;
using testing_support::ProcessOptions;

constexpr milliseconds TOOL_TIMEOUT(120000);

const fs::path BUILD_DIR = TOLLIVANE_BUILD_DIR;

// Every file the program's install rules put in place, relative to the
// prefix, and nothing else: no tests, no benchmarks, no libraries.
const std::set<std::string> PROGRAM_FILES = {
    "bin/tollivane",
    "share/man/man1/tollivane.1.gz",
    "share/tollivane/shaders/fragment.glsl",
    "share/tollivane/shaders/vertex.glsl",
};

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
// logs while the tests run. Times are not compared: CPack's pre-install step
// checks the build system and regenerates it if a CMake file changed since
// the build. What must not happen is something left behind: an install
// manifest, CPack's staging folder, a package.
std::set<std::string> buildTreeEntries()
{
    std::set<std::string> entries;
    for (auto it = fs::recursive_directory_iterator(BUILD_DIR); it != fs::end(it); ++it) {
        const std::string relative = it->path().lexically_relative(BUILD_DIR).string();
        if (relative == "Testing") {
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

std::size_t nonCursorLineCount(const std::vector<std::string>& lines)
{
    std::size_t count = 0;
    for (const auto& line : lines) {
        count += e2e::isCursorLine(line) ? 0 : 1;
    }
    return count;
}

// Starts a copy of the program from `shareFolder`, where ./shaders is, and
// expects the shipped shaders to compile and link without a word.
void expectRunsQuietlyFrom(testing_support::XServer& server, const ScratchDir& dir,
                           const fs::path& binary, const fs::path& shareFolder)
{
    RunOptions options;
    options.binary = binary.string();
    options.workingDirectory = shareFolder.string();
    TollivaneRun run(server, dir, options);
    run.waitUntilRunning();
    EXPECT_EQ(nonCursorLineCount(run.process().stdoutLines()), 1U) << "the status line only:\n"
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

TEST_F(InstallTest, TheInstalledManPageFormatsWithoutWarningsAndHasEverySection)
{
    ASSERT_NO_FATAL_FAILURE(install());
    const ToolRun man = runTool(
        {"man", "--warnings", "-l", (prefix / "share/man/man1/tollivane.1.gz").string()},
        dir.path().string(), {{"MANWIDTH", "80"}, {"LC_ALL", "C.UTF-8"}, {"MANPAGER", "cat"}});
    ASSERT_EQ(man.status, 0) << describe(man);
    EXPECT_EQ(man.err, "") << "roff warnings";

    std::vector<std::string> headings;
    std::istringstream text(man.out);
    std::string line;
    while (std::getline(text, line)) {
        // Section headings are the lines that start in the first column.
        if (!line.empty() && line.front() != ' ' && line.rfind("TOLLIVANE(1)", 0) != 0 &&
            line.rfind("Tollivane ", 0) != 0) {
            headings.push_back(line);
        }
    }
    const std::vector<std::string> sections = {"NAME",        "SYNOPSIS",     "DESCRIPTION",
                                               "OUTPUT",      "KEYS",         "FILES",
                                               "EXIT STATUS", "KNOWN LIMITS", "SEE ALSO"};
    EXPECT_EQ(headings, sections) << man.out;
    EXPECT_TRUE(std::regex_search(man.out, std::regex(R"(\n +tollivane +- +OpenGL +3\.3 +window)")))
        << "the NAME line";
}

// The package is made once for the suite, into a scratch folder.
class PackageTest : public e2e::SharedServerSuite<> {
protected:
    static void SetUpTestSuite()
    {
        e2e::SharedServerSuite<>::SetUpTestSuite();
        packageDir = new ScratchDir;
        const auto before = buildTreeEntries();
        const fs::path cpack = fs::path(TOLLIVANE_CMAKE).parent_path() / "cpack";
        cpackRun = new ToolRun(
            runTool({cpack.string(), "-G", "DEB", "--config",
                     (BUILD_DIR / "CPackConfig.cmake").string(), "-B", packageDir->file("out")},
                    packageDir->path().string()));
        buildTreeChanges = new std::vector<std::string>(changesBetween(before, buildTreeEntries()));
    }
    static void TearDownTestSuite()
    {
        delete buildTreeChanges;
        delete cpackRun;
        delete packageDir;
        e2e::SharedServerSuite<>::TearDownTestSuite();
    }

    void SetUp() override
    {
        ASSERT_EQ(cpackRun->status, 0) << describe(*cpackRun);
        std::vector<fs::path> debs;
        for (const auto& entry : fs::directory_iterator(packageDir->file("out"))) {
            if (entry.path().extension() == ".deb") {
                debs.push_back(entry.path());
            }
        }
        ASSERT_EQ(debs.size(), 1U) << describe(*cpackRun);
        deb = debs.front();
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

    static inline ScratchDir* packageDir = nullptr;
    static inline ToolRun* cpackRun = nullptr;
    static inline std::vector<std::string>* buildTreeChanges = nullptr;

    fs::path deb;
    ScratchDir dir;
};

TEST_F(PackageTest, IsMadeInTheGivenFolderAndLeavesTheBuildTreeAlone)
{
    EXPECT_EQ(*buildTreeChanges, std::vector<std::string>{});
    const std::string version = cacheValue("CMAKE_PROJECT_VERSION");
    ASSERT_FALSE(version.empty());
    EXPECT_EQ(deb.filename().string().rfind("tollivane_" + version + "_", 0), 0U) << deb;
}

TEST_F(PackageTest, HoldsExactlyTheProgramItsShadersAndTheManPageUnderUsr)
{
    const ToolRun contents = runTool({"dpkg-deb", "--contents", deb.string()});
    ASSERT_EQ(contents.status, 0) << describe(contents);

    // Lines like "-rwxr-xr-x root/root 27488 2026-01-01 00:00 ./usr/bin/tollivane".
    std::map<std::string, std::string> files;  // path -> mode
    std::istringstream listing(contents.out);
    std::string line;
    while (std::getline(listing, line)) {
        if (!line.empty() && line.front() != 'd') {
            files[line.substr(line.rfind(' ') + 1)] = line.substr(0, line.find(' '));
        }
    }
    std::set<std::string> paths;
    for (const auto& entry : files) {
        paths.insert(entry.first);
    }
    std::set<std::string> expected;
    for (const auto& file : PROGRAM_FILES) {
        expected.insert("./usr/" + file);
    }
    EXPECT_EQ(paths, expected) << contents.out;
    EXPECT_EQ(files["./usr/bin/tollivane"], "-rwxr-xr-x");
    EXPECT_EQ(files["./usr/share/man/man1/tollivane.1.gz"], "-rw-r--r--");
}

TEST_F(PackageTest, NamesItselfAndDependsOnTheLibrariesTheProgramLinks)
{
    EXPECT_EQ(controlField(deb, "Package"), "tollivane");
    EXPECT_EQ(controlField(deb, "Version"), cacheValue("CMAKE_PROJECT_VERSION"));
    EXPECT_NE(controlField(deb, "Maintainer"), "");
    EXPECT_NE(controlField(deb, "Description"), "");

    // "libc6 (>= 2.34), libglew2.2 (>= 2.2.0-4+b1), ..." down to the names.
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
    for (const char* library : {"libc6", "libglfw3", "libglew2.2"}) {
        EXPECT_EQ(names.count(library), 1U) << library << " missing from: " << depends;
    }
}

TEST_F(PackageTest, ThePackagedProgramRunsFromItsShareFolder)
{
    const fs::path root = dir.path() / "root";
    const ToolRun extract = runTool({"dpkg-deb", "--extract", deb.string(), root.string()});
    ASSERT_EQ(extract.status, 0) << describe(extract);
    expectRunsQuietlyFrom(*server, dir, root / "usr" / "bin" / "tollivane",
                          root / "usr" / "share" / "tollivane");
}

}  // namespace
