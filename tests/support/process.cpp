// Child processes for the tests: fork/exec with pipes and poll-based reading.
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace testing_support {

namespace {

void makePipe(int fds[2])
{
    if (pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
}

[[noreturn]] void runChild(const ProcessOptions& options, int outFd, int errFd)
{
    // A test that crashes must not leave X servers or programs behind.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, STDIN_FILENO);
    dup2(options.discardOutput ? devNull : outFd, STDOUT_FILENO);
    dup2(options.discardOutput ? devNull : errFd, STDERR_FILENO);
    if (options.inheritFd >= 0) {
        fcntl(options.inheritFd, F_SETFD, 0);
    }
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) {
        _exit(126);
    }
    for (const auto& name : options.unsetEnv) {
        unsetenv(name.c_str());
    }
    for (const auto& [name, value] : options.setEnv) {
        setenv(name.c_str(), value.c_str(), 1);
    }
    std::vector<char*> argv;
    argv.reserve(options.argv.size() + 1);
    for (const auto& arg : options.argv) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

}  // namespace

Process::Process(const ProcessOptions& options)
{
    int out[2];
    int err[2];
    makePipe(out);
    makePipe(err);
    pid_ = fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        runChild(options, out[1], err[1]);
    }
    close(out[1]);
    close(err[1]);
    outFd_ = out[0];
    errFd_ = err[0];
    fcntl(outFd_, F_SETFL, O_NONBLOCK);
    fcntl(errFd_, F_SETFL, O_NONBLOCK);
}

Process::~Process()
{
    if (!status_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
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
        std::string& sink = entry.fd == outFd_ ? out_ : err_;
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
    for (std::size_t end = out_.find('\n', parsedUpTo_); end != std::string::npos;
         end = out_.find('\n', parsedUpTo_)) {
        lines_.push_back(out_.substr(parsedUpTo_, end - parsedUpTo_));
        parsedUpTo_ = end + 1;
    }
}

bool Process::reaped()
{
    if (status_) {
        return true;
    }
    int raw = 0;
    const pid_t done = waitpid(pid_, &raw, WNOHANG);
    if (done != pid_) {
        return false;
    }
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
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
    if (!reaped()) {
        kill(pid_, signalNumber);
    }
}

}  // namespace testing_support
