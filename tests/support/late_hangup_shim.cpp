// Preloaded into the program under test: makes a moment of a display loss
// that a test cannot time by itself happen every time, a request written to
// the server after it has gone. libxcb polls before each write and takes a
// hang-up for the end of the connection, the program spends most of a frame
// waiting for a reply, and a program may also be told of the hang-up by a
// signal (SIGIO), so a real gone server is nearly always met by a read or by
// that signal first. Here the first moment the program could learn of the
// hang-up (a poll that finds it, or the SIGIO it asked for) first writes one
// request to the connection, an X NoOperation, as a request sent a moment
// after the server's death would be: the write fails for real (EPIPE) and
// the program's own SIGPIPE handling takes over. Polls are answered as they
// are, and the program's own SIGIO handler still runs after.
//   TOLLIVANE_LATE_HANGUP_REPORT=PATH  PATH is made just before that write,
//                                      so a test knows the write was tried
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<bool> written{false};
// The display connection: the one descriptor the program polls to write.
std::atomic<int> connection{-1};
// The program's own SIGIO handler, run after the shim's.
void (*programsIoHandler)(int) = nullptr;

// X11 NoOperation: opcode 127, unused byte, length 1 (four-byte units).
const unsigned char NO_OPERATION[4] = {127, 0, 1, 0};

using Poll = int (*)(pollfd*, nfds_t, int);
using SigAction = int (*)(int, const struct sigaction*, struct sigaction*);

template <typename Function> Function next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Only what a signal handler may call: open, close, write, getenv.
void writeToTheGoneServer(int fd)
{
    if (written.exchange(true)) {
        return;
    }
    if (const char* report = std::getenv("TOLLIVANE_LATE_HANGUP_REPORT")) {
        const int made = open(report, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (made >= 0) {
            close(made);
        }
    }
    // Its failure is the point: EPIPE, with the SIGPIPE that comes first.
    const ssize_t sent = write(fd, NO_OPERATION, sizeof NO_OPERATION);
    static_cast<void>(sent);
}

void onIo(int signal)
{
    static const auto realPoll = next<Poll>("poll");
    const int fd = connection.load();
    pollfd watched{fd, 0, 0};
    if (fd >= 0 && realPoll(&watched, 1, 0) == 1 && (watched.revents & POLLHUP) != 0) {
        writeToTheGoneServer(fd);
    }
    if (programsIoHandler != nullptr) {
        programsIoHandler(signal);
    }
}

}  // namespace

extern "C" int poll(pollfd* fds, nfds_t count, int timeout)
{
    static const auto realPoll = next<Poll>("poll");
    if (count == 1 && (fds[0].events & POLLOUT) != 0) {
        connection = fds[0].fd;
    }
    const int ready = realPoll(fds, count, timeout);
    if (ready == 1 && count == 1 && (fds[0].events & POLLIN) != 0 &&
        (fds[0].revents & POLLHUP) != 0) {
        writeToTheGoneServer(fds[0].fd);
    }
    return ready;
}

// A SIGIO handler the program sets (plain handlers only) gets the shim's in
// front of it.
extern "C" int sigaction(int signal, const struct sigaction* action, struct sigaction* old)
{
    static const auto realSigaction = next<SigAction>("sigaction");
    if (signal != SIGIO || action == nullptr || (action->sa_flags & SA_SIGINFO) != 0 ||
        action->sa_handler == SIG_DFL || action->sa_handler == SIG_IGN) {
        return realSigaction(signal, action, old);
    }
    struct sigaction wrapped = *action;
    programsIoHandler = action->sa_handler;
    wrapped.sa_handler = onIo;
    return realSigaction(signal, &wrapped, old);
}
