// A display connection that goes away mid-run ends the program with a
// failure, whichever thread notices first, and is reported once.
#pragma once

#include <chrono>

// Writes "Error: lost the connection to the <kind> display" to standard
// error, unless another thread has already done so; true if this call did.
// Safe in a signal handler.
bool reportDisplayLost(const char* kind);

// Whether the peer of connection `fd` has hung up (or the socket failed),
// waiting up to `timeout` for it, and without reading anything from it.
bool connectionHungUp(int fd, std::chrono::milliseconds timeout = std::chrono::milliseconds(0));

// Starts a thread that sleeps until connection `fd` hangs up, then reports
// the loss and ends the process with status 1. For libraries that, once
// their connection has failed, may never return to the caller: the one way
// out of a loop the main thread cannot leave by itself.
void endProcessWhenHungUp(int fd, const char* kind);

// A SIGPIPE once connection `fd` has hung up (a write to a server that has
// gone) is the display's loss: reported once, status 1. A SIGPIPE from
// anything else, a closed pipe on standard output, ends the process as it
// would have without this.
void treatBrokenPipeOnAsDisplayLoss(int fd, const char* kind);
