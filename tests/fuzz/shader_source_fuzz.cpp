// libFuzzer target: readShaderSource against the std::getline join of the
// same file. Each input is written to one file in a private scratch folder.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "scratch_dir.h"
#include "shader_source.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Made once per process; removed again when the process exits normally.
    static const testing_support::ScratchDir dir;
    static const std::string path = dir.file("input.glsl");
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    dir.write("input.glsl", std::string(bytes));
    const std::optional<std::string> want = reference::readShaderSource(path);
    if (!want) {
        fuzz::fail("the getline join could not open the scratch file");
    }
    const std::optional<std::string> got = readShaderSource(path);
    if (!got) {
        fuzz::reportDifference("readShaderSource", bytes, "nothing", reference::hexBytes(*want));
    }
    if (*got != *want) {
        fuzz::reportDifference("readShaderSource", bytes, reference::hexBytes(*got),
                               reference::hexBytes(*want));
    }
    return 0;
}
