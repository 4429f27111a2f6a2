// Scratch directories for tests, removed again with all they hold; and the
// one folder of a test process that every folder the harness makes lives
// in, so that nothing of a run is left anywhere else.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

// This process's own folder in the temporary folder ($TMPDIR, else /tmp),
// named tollivane-test-XXXXXX, mode 0700: made on first use, removed with
// all it holds when the process ends (exit included, and by the process
// that made it alone, never by a forked child that exits).
const std::filesystem::path& processFolder();

// A new empty folder in processFolder() whose name starts with `prefix`.
std::filesystem::path makeFolder(const std::string& prefix);

class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Copies the project's own shaders folder in, as ./shaders.
    void addShippedShaders() const;
    std::string file(const std::string& relative) const { return (path_ / relative).string(); }
    // Writes `bytes` as the whole of a file below the directory, creating
    // folders; throws when that fails.
    void write(const std::string& relative, const std::string& bytes) const;

private:
    std::filesystem::path path_;
};

}  // namespace testing_support
