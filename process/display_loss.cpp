// Display loss: one report, from the thread or handler that sees it first.
#include "display_loss.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <thread>

// Asks for no event at all: poll still says when the peer has gone, and
// nothing the connection's owner is about to read is touched.
bool connectionHungUp(int fd, std::chrono::milliseconds timeout)
{
    pollfd watched{fd, 0, 0};
    int ready = 0;
    do {
        ready = poll(&watched, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && (watched.revents & (POLLHUP | POLLERR)) != 0;
}

namespace {

// The run's one Error line: nobody's yet, claimed by a writer, written.
enum ReportState : int { UNCLAIMED, CLAIMED, WRITTEN };
std::atomic<int> reportState{UNCLAIMED};

// Set before the handlers that read them, then only read.
std::atomic<int> brokenPipeConnection{-1};
std::atomic<const char*> brokenPipeKind{""};
int hangupSignalConnection = -1;
const char* hangupSignalKind = "";

// poll's own "no time limit".
constexpr std::chrono::milliseconds UNTIL_HANGUP{-1};

// write(2), not stdio: signal handlers report through here too.
bool reportOnce(const char* const* parts, std::size_t count)
{
    int expected = UNCLAIMED;
    if (!reportState.compare_exchange_strong(expected, CLAIMED)) {
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (write(STDERR_FILENO, parts[i], std::strlen(parts[i])) < 0) {
            break;
        }
    }
    reportState = WRITTEN;
    return true;
}

// Once the loss is seen: status 1, after the one Error line is out. Where
// another thread is still writing it, a thread waits for it; a signal
// handler returns instead, having interrupted the very thread that writes
// and then ends the run.
void endForLoss(const char* kind, bool fromHandler)
{
    if (reportDisplayLost(kind) || reportState == WRITTEN) {
        _exit(1);
    }
    if (fromHandler) {
        return;
    }
    for (int wait = 0; wait < 1000 && reportState != WRITTEN; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    _exit(1);
}

bool brokenStream(int fd)
{
    return connectionHungUp(fd, std::chrono::milliseconds(0));
}

// Only what a signal handler may call: poll, write, _exit, sigaction,
// raise. errno is the interrupted code's, and kept for it.
void onBrokenPipe(int /*signal*/)
{
    const int savedErrno = errno;
    const int fd = brokenPipeConnection;
    const bool displays = fd >= 0 ? connectionHungUp(fd, std::chrono::milliseconds(0))
                                  : !brokenStream(STDOUT_FILENO) && !brokenStream(STDERR_FILENO);
    if (displays) {
        endForLoss(brokenPipeKind, true);
    } else {
        // Not the display's: as if no handler were set. Delivered once
        // this handler returns.
        struct sigaction action = {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        sigaction(SIGPIPE, &action, nullptr);
        std::raise(SIGPIPE);
    }
    errno = savedErrno;
}

// Before the connection is made known (inside glfwInit, whose Wayland
// set-up can crash on a compositor gone mid-way), the display's is the one
// socket of the process's that has hung up; X servers listen under
// /tmp/.X11-unix, compositors elsewhere. Only calls a handler may make.
const char* hungUpDisplaySocket()
{
    constexpr int MOST_DESCRIPTORS = 256;
    for (int fd = STDERR_FILENO + 1; fd < MOST_DESCRIPTORS; ++fd) {
        struct stat info = {};
        if (fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode) ||
            !connectionHungUp(fd, std::chrono::milliseconds(0))) {
            continue;
        }
        sockaddr_un peer{};
        socklen_t size = sizeof peer;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0 ||
            peer.sun_family != AF_UNIX) {
            continue;
        }
        // An abstract name starts with a NUL byte; the rest reads the same.
        const char* path = peer.sun_path[0] == '\0' ? peer.sun_path + 1 : peer.sun_path;
        return std::strstr(path, "/.X11-unix/") != nullptr ? "X" : "Wayland";
    }
    return nullptr;
}

struct sigaction crashActionBefore[2] = {};
constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS};

// Returning re-runs the faulting instruction, now under the handler that
// was there before: the crash is reported as it would have been.
void onCrash(int signal)
{
    const int fd = brokenPipeConnection;
    if (fd >= 0) {
        if (connectionHungUp(fd, std::chrono::milliseconds(0))) {
            endForLoss(brokenPipeKind, true);
        }
    } else if (const char* kind = hungUpDisplaySocket()) {
        endForLoss(kind, true);
    }
    for (std::size_t i = 0; i < std::size(CRASH_SIGNALS); ++i) {
        if (CRASH_SIGNALS[i] == signal) {
            sigaction(signal, &crashActionBefore[i], nullptr);
        }
    }
}

void onHangupSignal(int /*signal*/)
{
    const int savedErrno = errno;
    if (connectionHungUp(hangupSignalConnection, std::chrono::milliseconds(0))) {
        endForLoss(hangupSignalKind, true);
    }
    errno = savedErrno;
}

}  // namespace

bool reportFailure(const char* reason)
{
    const char* parts[] = {"Error: ", reason, "\n"};
    return reportOnce(parts, std::size(parts));
}

bool reportDisplayLost(const char* kind)
{
    const char* parts[] = {"Error: lost the connection to the ", kind, " display\n"};
    return reportOnce(parts, std::size(parts));
}

void endProcessWhenHungUp(int fd, const char* kind)
{
    std::thread([fd, kind] {
        if (connectionHungUp(fd, UNTIL_HANGUP)) {
            // _exit, not exit(): the main thread may be inside the window
            // system's libraries, and their exit handlers would meet it there.
            endForLoss(kind, false);
        }
    }).detach();
}

void endProcessOnHangupSignal(int fd, const char* kind)
{
    hangupSignalConnection = fd;
    hangupSignalKind = kind;
    struct sigaction action = {};
    action.sa_handler = onHangupSignal;
    sigemptyset(&action.sa_mask);
    // Whatever the signal interrupts (a read, a write) carries on after it.
    action.sa_flags = SA_RESTART;
    sigaction(SIGIO, &action, nullptr);
    // To this thread alone: the others belong to the libraries.
    f_owner_ex owner{F_OWNER_TID, gettid()};
    const int flags = fcntl(fd, F_GETFL);
    if (fcntl(fd, F_SETOWN_EX, &owner) == 0 && flags >= 0) {
        fcntl(fd, F_SETFL, flags | O_ASYNC);
    }
}

void stopHangupSignal(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) {
        fcntl(fd, F_SETFL, flags & ~O_ASYNC);
    }
}

void treatBrokenPipeOnAsDisplayLoss(int fd, const char* kind)
{
    brokenPipeKind = kind;
    brokenPipeConnection = fd;
    struct sigaction current = {};
    sigaction(SIGPIPE, nullptr, &current);
    if (current.sa_handler == SIG_IGN) {
        return;
    }
    struct sigaction action = {};
    action.sa_handler = onBrokenPipe;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
}

namespace {
std::atomic<bool> startUpWatched{false};
// Every 20 ms, and only until the connection itself is watched: the few
// milliseconds that glfwInit takes.
constexpr std::chrono::milliseconds LOOK_EVERY(20);
}  // namespace

void endProcessWhenADisplaySocketHangsUpAtStartUp()
{
    // Only a compositor's connection: on X11, Xlib's own handler is set
    // already, and libxcb shuts its socket down itself when it fails (as
    // when memory runs out), which would read as the server gone.
    const char* session = std::getenv("WAYLAND_DISPLAY");
    if (session == nullptr || *session == '\0') {
        return;
    }
    startUpWatched = true;
    std::thread([] {
        while (startUpWatched) {
            const char* kind = hungUpDisplaySocket();
            if (kind != nullptr && std::strcmp(kind, "Wayland") == 0) {
                if (startUpWatched) {
                    endForLoss(kind, false);
                }
                return;
            }
            std::this_thread::sleep_for(LOOK_EVERY);
        }
    }).detach();
}

void stopWatchingDisplaySocketsAtStartUp()
{
    startUpWatched = false;
}

void treatCrashOnAsDisplayLoss()
{
    struct sigaction action = {};
    action.sa_handler = onCrash;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(CRASH_SIGNALS); ++i) {
        sigaction(CRASH_SIGNALS[i], &action, &crashActionBefore[i]);
    }
}
