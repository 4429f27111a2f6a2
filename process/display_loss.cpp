// Display loss: one report, from the thread that sees it first.
#include "display_loss.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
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

std::atomic<bool> reported{false};

int brokenPipeConnection = -1;
const char* brokenPipeKind = "";

// poll's own "no time limit".
constexpr std::chrono::milliseconds UNTIL_HANGUP{-1};

// Only what a signal handler may call: poll, write (reportDisplayLost),
// _exit, raise.
void onBrokenPipe(int /*signal*/)
{
    if (connectionHungUp(brokenPipeConnection, std::chrono::milliseconds(0))) {
        reportDisplayLost(brokenPipeKind);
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
    // write(2), not stdio: the SIGPIPE handler reports through here too.
    const char* parts[] = {"Error: lost the connection to the ", kind, " display\n"};
    for (const char* part : parts) {
        if (write(STDERR_FILENO, part, std::strlen(part)) < 0) {
            break;
        }
    }
    return true;
}

void endProcessWhenHungUp(int fd, const char* kind)
{
    std::thread([fd, kind] {
        if (connectionHungUp(fd, UNTIL_HANGUP) && reportDisplayLost(kind)) {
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
