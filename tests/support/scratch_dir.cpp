// Scratch directories for tests.
#include "scratch_dir.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace testing_support {

namespace fs = std::filesystem;

ScratchDir::ScratchDir()
{
    std::string pattern = (fs::temp_directory_path() / "tollivane-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

ScratchDir::~ScratchDir()
{
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void ScratchDir::addShippedShaders() const
{
    fs::copy(TOLLIVANE_SHADER_DIR, path_ / "shaders", fs::copy_options::recursive);
}

void ScratchDir::write(const std::string& relative, const std::string& bytes) const
{
    const fs::path target = path_ / relative;
    fs::create_directories(target.parent_path());
    std::ofstream file(target, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closed before returning, so that a reader sees every byte.
    file.close();
    if (!file) {
        throw std::runtime_error("cannot write " + target.string());
    }
}

}  // namespace testing_support
