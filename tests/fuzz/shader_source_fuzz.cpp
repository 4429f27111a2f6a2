// libFuzzer target: readShaderSource against the std::getline join of the
// same file. Each input is written to one private temporary file.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "../reference/scratch_file.h"
#include "fuzz_check.h"
#include "shader_source.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Made once per process; removed again when the process exits normally.
    static const reference::ScratchFile file;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    file.write(bytes);
    const std::optional<std::string> want = reference::readShaderSource(file.path());
    if (!want) {
        fuzz::fail("the getline join could not open the scratch file");
    }
    const std::optional<std::string> got = readShaderSource(file.path());
    if (!got) {
        fuzz::reportDifference("readShaderSource", bytes, "nothing", reference::hexBytes(*want));
    }
    if (*got != *want) {
        fuzz::reportDifference("readShaderSource", bytes, reference::hexBytes(*got),
                               reference::hexBytes(*want));
    }
    return 0;
}
