// Figures the kernel keeps on a process, from its files of "Name: value"
// lines under /proc: memory in KiB from status (VmRSS now, VmHWM and VmPeak
// at their peaks), bytes read through read(2) and its kind from io (rchar).
#pragma once

#include <string>

namespace testing_support {

// The number after "field:" in /proc/<process>/<file>, where process is a
// pid or "self"; -1 when the file or the field is not there.
long long procFigure(const std::string& process, const char* file, const std::string& field);

}  // namespace testing_support
