// Reading one figure from a /proc file of "Name: value" lines.
#include "proc_figures.h"

#include <fstream>

namespace testing_support {

long long procFigure(const std::string& process, const char* file, const std::string& field)
{
    std::ifstream lines("/proc/" + process + "/" + file);
    const std::string prefix = field + ":";
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(prefix, 0) == 0) {
            return std::stoll(line.substr(prefix.size()));
        }
    }
    return -1;
}

}  // namespace testing_support
