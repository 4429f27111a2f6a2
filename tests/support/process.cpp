// Child processes for the tests: fork/exec with pipes and poll-based reading.
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "session.h"

namespace testing_support {

namespace {

// Close-on-exec is set as the pipe is made, so the ends themselves vanish at execve and the
// program keeps just the copies that dup2 puts on its standard streams. A stray write end in some
// other child would hold back the end of output that pump waits for.
void makePipe(int fds[2])
{
    if (pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
}

// The executable that execvp would run, found before forking so that the
// child has nothing left to look up.
std::string resolveExecutable(const std::string& name)
{
    // A name with a slash is returned unchecked. The child runs execve after its chdir, so a
    // relative one is looked up from workingDirectory, and a missing one shows as exit status 127
    // instead of an exception here.
    if (name.find('/') != std::string::npos) {
        return name;
    }
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = dirs.find(':', start);
        // For the last entry, end is npos and the huge count is cut to the rest of the string. An
        // empty entry stands for the current directory: "/a::/b" tries /a, then ".", then /b.
        const std::string dir = dirs.substr(start, end - start);
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (end == std::string::npos) {
            throw std::runtime_error("not found on PATH: " + name);
        }
        start = end + 1;
    }
}

// The child's whole environment: the test's, without the desktop session's
// variables (the private session's stand in for them) and without
// `unsetEnv`, with `setEnv` on top.
std::vector<std::string> childEnvironment(const ProcessOptions& options)
{
    const auto listed = [](const std::vector<std::string>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    // A name in setEnv is held back from both other sources, since getenv commonly returns the
    // first match and an earlier duplicate would win. It also beats unsetEnv: a name in both lists
    // ends up set.
    const auto setHere = [&options](const std::string& name) {
        return std::any_of(options.setEnv.begin(), options.setEnv.end(),
                           [&name](const auto& pair) { return pair.first == name; });
    };
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        if (!listed(sessionVariables(), name) && !listed(options.unsetEnv, name) &&
            !setHere(name)) {
            entries.push_back(text);
        }
    }
    for (const auto& [name, value] : privateSession()) {
        if (!listed(options.unsetEnv, name) && !setHere(name)) {
            entries.push_back(name + "=" + value);
        }
    }
    for (const auto& [name, value] : options.setEnv) {
        entries.push_back(name + "=" + value);
    }
    return entries;
}

// The pointers lead into the strings' own buffers, so `texts` must neither grow nor be changed
// while they are in use. The closing null is how execve finds the end of the list.
std::vector<char*> pointersTo(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (auto& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Everything the child needs, made before fork: after it, the child only
// makes system calls that are safe there (no allocation, no setenv).
struct ChildPlan {
    std::string executable;
    std::vector<std::string> argvTexts;
    std::vector<std::string> envTexts;
    // These point into argvTexts and envTexts of this same object; a copied plan would still point
    // at the original's strings.
    std::vector<char*> argv;
    std::vector<char*> envp;
    int devNull = -1;
    int devFull = -1;
};

// Returns the descriptor to copy onto the stream, or -1 to have the stream closed.
int streamTarget(Stream stream, int pipeFd, const ChildPlan& plan)
{
    switch (stream) {
    case Stream::Captured:
    case Stream::CapturedNonBlocking:
        return pipeFd;
    case Stream::Discarded:
        return plan.devNull;
    case Stream::Full:
        return plan.devFull;
    case Stream::Closed:
        break;
    }
    return -1;
}

[[noreturn]] void runChild(const ProcessOptions& options, const ChildPlan& plan, int outFd,
                           int errFd)
{
    // Its own process group, so that the test can end it and whatever it
    // started in one go; and no survivor if the test process dies.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (options.in == Stream::Closed) {
        close(STDIN_FILENO);
    } else {
        dup2(plan.devNull, STDIN_FILENO);
    }
    const int targets[2] = {streamTarget(options.out, outFd, plan),
                            streamTarget(options.err, errFd, plan)};
    for (int i = 0; i < 2; ++i) {
        const int fd = i == 0 ? STDOUT_FILENO : STDERR_FILENO;
        if (targets[i] >= 0) {
            // The copy made by dup2 does not carry close-on-exec, so it stays open in the new
            // program.
            dup2(targets[i], fd);
        } else {
            close(fd);
        }
        // The child's own end: the test's read end is a description of its own.
        if ((i == 0 ? options.out : options.err) == Stream::CapturedNonBlocking) {
            fcntl(fd, F_SETFL, O_NONBLOCK);
        }
    }
    if (options.inheritFd >= 0) {
        // Clears close-on-exec. Done after the fork, this changes the child's descriptor alone,
        // and the test's own keeps its flag.
        fcntl(options.inheritFd, F_SETFD, 0);
    }
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) {
        // _exit, not exit: the exit handlers and unflushed stdio buffers copied from the test must
        // not run a second time here.
        _exit(126);
    }
    execve(plan.executable.c_str(), plan.argv.data(), plan.envp.data());
    _exit(127);
}

}  // namespace

Process::Process(const ProcessOptions& options)
{
    ChildPlan plan;
    // An empty argv throws from at(0), before any descriptor is open. The texts are filled in
    // completely before pointersTo takes their addresses.
    plan.executable = resolveExecutable(options.argv.at(0));
    plan.argvTexts = options.argv;
    plan.envTexts = childEnvironment(options);
    plan.argv = pointersTo(plan.argvTexts);
    plan.envp = pointersTo(plan.envTexts);
    plan.devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    plan.devFull = open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (plan.devNull < 0 || plan.devFull < 0) {
        throw std::runtime_error("cannot open /dev/null or /dev/full");
    }
    int out[2];
    int err[2];
    makePipe(out);
    makePipe(err);
    pid_ = fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        runChild(options, plan, out[1], err[1]);
    }
    setpgid(pid_, pid_);  // also here, so that it holds before the child runs
    close(plan.devNull);
    close(plan.devFull);
    // While the test held a write end itself, read would never report the end of output.
    close(out[1]);
    close(err[1]);
    outFd_ = out[0];
    errFd_ = err[0];
    // pump reads until EAGAIN; on a blocking pipe its last read would hang until the child wrote
    // again.
    fcntl(outFd_, F_SETFL, O_NONBLOCK);
    fcntl(errFd_, F_SETFL, O_NONBLOCK);
    errAside_ = options.errAside;
    if (errAside_) {
        // Room for a trace written while the test is not reading.
        constexpr int TRACE_ROOM = 1 << 20;
        fcntl(errFd_, F_SETPIPE_SZ, TRACE_ROOM);
    }
}

Process::~Process()
{
    if (pid_ > 0) {
        kill(-pid_, SIGKILL);  // the whole group: anything it started too
        // A child already collected by reaped() must not be waited for again; otherwise this wait
        // keeps it from staying a zombie.
        if (!status_) {
            waitpid(pid_, nullptr, 0);
        }
    }
    if (outFd_ >= 0) {
        close(outFd_);
    }
    if (errFd_ >= 0) {
        close(errFd_);
    }
}

void Process::pump(milliseconds wait)
{
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    // With both pipes at their end there is nothing to poll, so the wait is slept through; callers
    // that loop until a deadline would otherwise spin.
    if (outFd_ < 0 && errFd_ < 0) {
        std::this_thread::sleep_for(wait);
        return;
    }
    if (poll(fds, 2, static_cast<int>(wait.count())) <= 0) {
        return;
    }
    char buffer[65536];
    for (const auto& entry : fds) {
        if (entry.fd < 0 || (entry.revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
            continue;
        }
        int& fd = entry.fd == outFd_ ? outFd_ : errFd_;
        std::string& sink = entry.fd == outFd_ ? out_ : errAside_ ? errPending_ : err_;
        for (;;) {
            const ssize_t got = read(fd, buffer, sizeof buffer);
            if (got > 0) {
                sink.append(buffer, static_cast<std::size_t>(got));
                continue;
            }
            if (got == 0 || errno != EAGAIN) {
                close(fd);  // end of output
                fd = -1;
            }
            break;
        }
    }
    // Only whole lines are sorted, newline included, because a read may stop mid-line: from
    // "ab\ncd", "ab\n" goes to the predicate and "cd" waits for its end.
    if (errAside_) {
        std::size_t start = 0;
        for (std::size_t end = errPending_.find('\n'); end != std::string::npos;
             end = errPending_.find('\n', start)) {
            const std::string line = errPending_.substr(start, end + 1 - start);
            (errAside_(line) ? aside_ : err_) += line;
            start = end + 1;
        }
        errPending_.erase(0, start);
        if (errFd_ < 0) {
            err_ += errPending_;  // a last line with no end
            errPending_.clear();
        }
    }
    // Resumes where the last call stopped. With "one\ntw" read, lines_ gains "one" and parsedUpTo_
    // becomes 4; once "o\n" arrives, "two" follows and it becomes 8. A last line without a newline
    // stays in out_ alone.
    for (std::size_t end = out_.find('\n', parsedUpTo_); end != std::string::npos;
         end = out_.find('\n', parsedUpTo_)) {
        lines_.push_back(out_.substr(parsedUpTo_, end - parsedUpTo_));
        parsedUpTo_ = end + 1;
    }
}

// The kernel hands over an exit status once, so it is kept in status_ and later calls answer from
// there.
bool Process::reaped()
{
    if (status_) {
        return true;
    }
    int raw = 0;
    rusage usage{};
    const pid_t done = wait4(pid_, &raw, WNOHANG, &usage);
    if (done != pid_) {
        return false;
    }
    // Exit code 3 gives 3; death by SIGKILL, signal 9, gives 137.
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    const auto toMicroseconds = [](const timeval& time) {
        return std::chrono::microseconds(time.tv_sec * 1000000LL + time.tv_usec);
    };
    cpuTime_ = toMicroseconds(usage.ru_utime) + toMicroseconds(usage.ru_stime);
    return true;
}

std::optional<std::string>
Process::waitForLine(const std::function<bool(const std::string&)>& accept, milliseconds timeout)
{
    return waitForLine(accept, timeout, nextLine_);
}

std::optional<std::string>
Process::waitForLine(const std::function<bool(const std::string&)>& accept, milliseconds timeout,
                     std::size_t& position)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Lines already read are tried before the deadline is checked, so even a zero timeout
        // finds them. Rejected lines are passed for good at this position.
        while (position < lines_.size()) {
            const std::string& line = lines_[position++];
            if (accept(line)) {
                return line;
            }
        }
        const auto now = Clock::now();
        if (now >= deadline || outFd_ < 0) {
            return std::nullopt;  // timed out, or no more output can come
        }
        pump(std::min(milliseconds(20), std::chrono::duration_cast<milliseconds>(deadline - now)));
    }
}

std::optional<int> Process::waitForExit(milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (!reaped()) {
        if (Clock::now() >= deadline) {
            return std::nullopt;
        }
        // Reading goes on during the wait, since a child blocked on a full pipe would never exit.
        pump(milliseconds(10));
    }
    // Drain to the end of output; a grandchild holding the pipes open must
    // not hold the test up for long.
    const auto drainDeadline = Clock::now() + milliseconds(500);
    while ((outFd_ >= 0 || errFd_ >= 0) && Clock::now() < drainDeadline) {
        pump(milliseconds(20));
    }
    return status_;
}

bool Process::running()
{
    return !reaped();
}

void Process::signal(int signalNumber)
{
    // Once the child is collected its pid may belong to another process, hence the check. Unlike
    // the destructor, this reaches the process alone, not its group.
    if (!reaped()) {
        kill(pid_, signalNumber);
    }
}

std::string runToEnd(const ProcessOptions& options, milliseconds timeout)
{
    Process tool(options);
    const auto status = tool.waitForExit(timeout);
    const std::string name = options.argv.front();
    if (!status) {
        // Throwing destroys `tool`, which kills the process group still running.
        throw std::runtime_error(name + " did not finish within " +
                                 std::to_string(timeout.count()) + " ms");
    }
    if (*status != 0) {
        throw std::runtime_error(name + " failed with status " + std::to_string(*status) + ": " +
                                 tool.stderrText());
    }
    return tool.stdoutText();
}

}  // namespace testing_support
