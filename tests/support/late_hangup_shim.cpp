// Preloaded into the program under test: makes a moment of a display loss
// that a test cannot time by itself happen every time, a request written to
// the server after it has gone. libxcb polls before each write and takes a
// hang-up for the end of the connection, and the program spends most of a
// frame waiting for a reply, so a real gone server is nearly always met by a
// read. Here the first poll that finds the connection hung up first writes
// one request to it, an X NoOperation, as a request sent a moment later
// than the server's death would: the write fails for real (EPIPE) and the
// program's own SIGPIPE handling takes over. Every poll is answered as it is.
//   TOLLIVANE_LATE_HANGUP_REPORT=PATH  PATH is made just before that write,
//                                      so a test knows the write was tried
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>

#include <atomic>

namespace {

std::atomic<bool> written{false};

// X11 NoOperation: opcode 127, unused byte, length 1 (four-byte units).
const unsigned char NO_OPERATION[4] = {127, 0, 1, 0};

}  // namespace

extern "C" int poll(pollfd* fds, nfds_t count, int timeout)
{
    using Poll = int (*)(pollfd*, nfds_t, int);
    static const auto realPoll = reinterpret_cast<Poll>(dlsym(RTLD_NEXT, "poll"));
    const int ready = realPoll(fds, count, timeout);
    if (ready == 1 && count == 1 && (fds[0].events & POLLIN) != 0 &&
        (fds[0].revents & POLLHUP) != 0 && !written.exchange(true)) {
        if (const char* report = std::getenv("TOLLIVANE_LATE_HANGUP_REPORT")) {
            const int made = open(report, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (made >= 0) {
                close(made);
            }
        }
        // Its failure is the point: EPIPE, with the SIGPIPE that comes first.
        const ssize_t sent = write(fds[0].fd, NO_OPERATION, sizeof NO_OPERATION);
        static_cast<void>(sent);
    }
    return ready;
}
