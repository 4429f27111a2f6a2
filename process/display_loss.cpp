// Display loss: one report, from the thread that sees it first.
#include "display_loss.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

std::atomic<bool> reported{false};

int brokenPipeConnection = -1;
const char* brokenPipeKind = "";

// poll's own "no time limit".
constexpr std::chrono::milliseconds UNTIL_HANGUP{-1};

// Asks for no event at all: poll still says when the peer has gone, and
// nothing the connection's owner is about to read is touched.
bool hangupOf(int fd, std::chrono::milliseconds timeout)
{
    pollfd watched{fd, 0, 0};
    int ready = 0;
    do {
        ready = poll(&watched, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && (watched.revents & (POLLHUP | POLLERR)) != 0;
}

// Only what a signal handler may call: poll, write, _exit, raise.
void onBrokenPipe(int /*signal*/)
{
    if (hangupOf(brokenPipeConnection, std::chrono::milliseconds(0))) {
        if (!reported.exchange(true)) {
            const char* parts[] = {"Error: lost the connection to the ", brokenPipeKind,
                                   " display\n"};
            for (const char* part : parts) {
                if (write(STDERR_FILENO, part, std::strlen(part)) < 0) {
                    break;
                }
            }
        }
        _exit(1);
    }
    // Not the display's: as if no handler were set (it was reset on entry).
    std::raise(SIGPIPE);
}

}  // namespace

bool reportDisplayLost(const char* kind)
{
    if (reported.exchange(true)) {
        return false;
    }
    std::fprintf(stderr, "Error: lost the connection to the %s display\n", kind);
    std::fflush(stderr);
    return true;
}

bool connectionHungUp(int fd)
{
    return hangupOf(fd, std::chrono::milliseconds(0));
}

bool connectionHungUpWithin(int fd, std::chrono::milliseconds timeout)
{
    return hangupOf(fd, timeout);
}

void endProcessWhenHungUp(int fd, const char* kind)
{
    std::thread([fd, kind] {
        if (hangupOf(fd, UNTIL_HANGUP) && reportDisplayLost(kind)) {
            // Not exit(): the main thread may be inside the window system's
            // libraries, and their exit handlers would meet it there.
            std::_Exit(1);
        }
    }).detach();
}

void treatBrokenPipeOnAsDisplayLoss(int fd, const char* kind)
{
    brokenPipeConnection = fd;
    brokenPipeKind = kind;
    struct sigaction action = {};
    action.sa_handler = onBrokenPipe;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGPIPE, &action, nullptr);
}
