// A display connection that goes away ends the program with a failure,
// whichever thread or handler notices first, and the run says so in one
// "Error: " line.
#pragma once

#include <chrono>

// Writes "Error: <reason>" and a newline to standard error, unless the
// run's one Error line has already been claimed; true if this call wrote
// it. Safe in a signal handler.
bool reportFailure(const char* reason);

// The same for the loss itself: "Error: lost the connection to the <kind>
// display".
bool reportDisplayLost(const char* kind);

// Whether the peer of connection `fd` has hung up (or the socket failed),
// waiting up to `timeout` for it, and without reading anything from it.
bool connectionHungUp(int fd, std::chrono::milliseconds timeout = std::chrono::milliseconds(0));

// Starts a thread that sleeps until connection `fd` hangs up, then reports
// the loss and ends the process with status 1. For libraries that, once
// their connection has failed, may never return to the caller: the one way
// out of a loop the main thread cannot leave by itself.
void endProcessWhenHungUp(int fd, const char* kind);

// The same without a thread: the kernel signals the calling thread when
// connection `fd` has something to say, and a hangup ends the process then,
// even with the thread blocked in a write that nobody drains. For libraries
// that do notice a failed connection, but only once they get to it.
void endProcessOnHangupSignal(int fd, const char* kind);

// Ends what endProcessOnHangupSignal started, before the program closes the
// connection itself: its own shutdown of the socket reads as a hangup.
void stopHangupSignal(int fd);

// A SIGPIPE once connection `fd` has hung up (a write to a server that has
// gone) is the display's loss: reported once, status 1. With `fd` still -1
// (the connection not yet made known), a SIGPIPE is the display's unless
// standard output or error is what broke. A SIGPIPE from anything else, a
// closed pipe on standard output, ends the process as it would have without
// this. Where SIGPIPE is ignored (the parent asked for that), it stays
// ignored: writes then fail with EPIPE and each writer sees its failure.
// Call again to name the connection once known.
void treatBrokenPipeOnAsDisplayLoss(int fd, const char* kind);

// A crash (SIGSEGV, SIGBUS) once the connection named to the call above has
// hung up is the display's loss too: libraries that meet a dead connection
// in the middle of their work (Mesa's GLX taking an error for a reply) may
// read through the reply they did not get. Any other crash is left to the
// handler that was there before, or to the default: a core as ever.
// Until the connection is known (glfwInit makes it), GLFW's start-up can
// loop for good over one that has already gone (GLFW 3.5 with a compositor
// gone 3 ms after the start): in a Wayland session a thread looks for a
// compositor socket of the process's that has hung up and ends the run as
// a loss, until the connection's own watch takes over and stops it.
void endProcessWhenADisplaySocketHangsUpAtStartUp();
void stopWatchingDisplaySocketsAtStartUp();

void treatCrashOnAsDisplayLoss();
