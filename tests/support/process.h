// A child process for tests: started with its own environment and working
// directory, standard input on /dev/null, standard output and error
// captured (or sent elsewhere), in a process group of its own that dies
// with the Process object and with the test process.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Where the child's standard output or error goes.
enum class Stream {
    Captured,   // a pipe the test reads
    Discarded,  // /dev/null
    Closed,     // no descriptor at all
    Full,       // /dev/full: every write fails with ENOSPC
    // A pipe as Captured, the child's end non-blocking: its writes fail with
    // EAGAIN while the pipe is full, until the test reads.
    CapturedNonBlocking,
};

struct ProcessOptions {
    std::vector<std::string> argv;  // argv[0] is looked up on PATH unless it has a '/'
    std::string workingDirectory;   // empty: the test's own
    std::vector<std::pair<std::string, std::string>> setEnv;
    std::vector<std::string> unsetEnv;
    int inheritFd = -1;             // one extra descriptor the child keeps, as is
    Stream in = Stream::Discarded;  // Discarded or Closed
    Stream out = Stream::Captured;
    Stream err = Stream::Captured;
    // With a captured standard error: the whole lines this accepts are set
    // aside (a library's debug trace the test reads for itself), so that
    // stderrText() holds the rest alone.
    std::function<bool(const std::string&)> errAside;
};

class Process {
public:
    explicit Process(const ProcessOptions& options);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }

    // Waits for the next stdout line, after the last one matched, that the
    // predicate accepts. Returns it, or nothing on timeout or end of output.
    std::optional<std::string> waitForLine(const std::function<bool(const std::string&)>& accept,
                                           milliseconds timeout);
    // The same with a caller-kept read position, so that several readers can
    // look for different lines without skipping each other's.
    std::optional<std::string> waitForLine(const std::function<bool(const std::string&)>& accept,
                                           milliseconds timeout, std::size_t& position);

    // Exit status (or 128 + signal) once the process has ended; nothing if
    // it is still running after the timeout. Output is drained to the end.
    std::optional<int> waitForExit(milliseconds timeout);

    bool running();
    // Reads what output has arrived so far, without waiting.
    void collect() { pump(milliseconds(0)); }
    void signal(int signalNumber);

    // The processor time the process used, all its threads, user and
    // system; known once it has ended and waitForExit has returned a value.
    std::chrono::microseconds cpuTime() const { return cpuTime_; }

    // Everything read so far; complete once waitForExit has returned a value.
    const std::vector<std::string>& stdoutLines() const { return lines_; }
    const std::string& stdoutText() const { return out_; }
    const std::string& stderrText() const { return err_; }
    const std::string& stderrAsideText() const { return aside_; }

private:
    // Reads what is available on both pipes, waiting at most `wait`.
    void pump(milliseconds wait);
    bool reaped();

    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    std::string out_;
    std::string err_;
    std::function<bool(const std::string&)> errAside_;
    std::string errPending_;
    std::string aside_;
    std::size_t parsedUpTo_ = 0;
    std::vector<std::string> lines_;
    std::size_t nextLine_ = 0;
    std::optional<int> status_;
    std::chrono::microseconds cpuTime_{0};
};

// Runs a tool to its end and returns its standard output; throws, with its
// standard error, when it fails or is still running after `timeout`.
std::string runToEnd(const ProcessOptions& options, milliseconds timeout);

}  // namespace testing_support
