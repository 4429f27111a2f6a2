// One private temporary file, rewritten for every input and removed at the
// end, for comparing two ways of reading the same bytes from disk.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace reference {

class ScratchFile {
public:
    ScratchFile()
    {
        // mkstemp makes the file with mode 0600 under a name nobody else has.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tollivane-diff-XXXXXX").string();
        const int fd = mkstemp(pattern.data());
        if (fd < 0) {
            throw std::runtime_error("mkstemp failed for " + pattern);
        }
        close(fd);
        path_ = pattern;
    }
    ~ScratchFile() { std::remove(path_.c_str()); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::string& path() const { return path_; }

    // Replaces the whole content; the stream is closed before returning so a
    // reader sees every byte.
    void write(std::string_view bytes) const
    {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            throw std::runtime_error("cannot write " + path_);
        }
    }

private:
    std::string path_;
};

}  // namespace reference
