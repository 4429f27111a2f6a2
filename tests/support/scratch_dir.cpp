// Scratch directories for tests, and the process's folder that holds them.
#include "scratch_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace testing_support {

namespace fs = std::filesystem;

namespace {

std::string madeFolder(const fs::path& pattern)
{
    std::string text = pattern.string();
    if (mkdtemp(text.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed for " + pattern.string());
    }
    return text;
}

class ProcessFolder {
public:
    ProcessFolder()
        : path_(madeFolder(fs::temp_directory_path() / "tollivane-test-XXXXXX")), owner_(getpid())
    {
    }
    ~ProcessFolder()
    {
        // A forked child that ends by exit() runs this too: the folder is
        // its parent's.
        if (getpid() == owner_) {
            std::error_code ignored;
            fs::remove_all(path_, ignored);
        }
    }
    ProcessFolder(const ProcessFolder&) = delete;
    ProcessFolder& operator=(const ProcessFolder&) = delete;

    const fs::path& path() const { return path_; }

private:
    fs::path path_;
    pid_t owner_;
};

}  // namespace

const fs::path& processFolder()
{
    static const ProcessFolder folder;
    return folder.path();
}

fs::path makeFolder(const std::string& prefix)
{
    return madeFolder(processFolder() / (prefix + "XXXXXX"));
}

ScratchDir::ScratchDir() : path_(makeFolder("scratch-")) {}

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
