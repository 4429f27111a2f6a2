// A display connection that goes away mid-run ends the program with a
// failure, whichever thread notices first, and is reported once.
#pragma once

#include <chrono>

// Writes "Error: lost the connection to the <kind> display" to standard
// error, unless another thread has already done so; true if this call did.
bool reportDisplayLost(const char* kind);

// Whether the peer of connection `fd` has hung up (or the socket failed),
// without waiting and without reading anything from it.
bool connectionHungUp(int fd);
// The same, waiting up to `timeout` for the hangup to come.
bool connectionHungUpWithin(int fd, std::chrono::milliseconds timeout);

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
