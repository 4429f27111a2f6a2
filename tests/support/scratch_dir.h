// Scratch directories for tests, removed again with all they hold.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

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
