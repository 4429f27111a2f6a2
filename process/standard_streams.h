// The standard streams at the edges of a run: descriptors that were closed
// at start are filled in, and a standard output that fails is reported at
// the end instead of passing for success.
#pragma once

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed. Call it
// first thing: otherwise the next file or connection opened (the X display)
// takes the free number, and output meant for the console lands in it.
void openClosedStandardStreams();

// Routes std::cout through stdout as before, noting why a write failed.
// Call once, before anything is written. After a failure both std::cout and
// stdout stay able to write, so the lines that follow are still attempted.
void watchStandardOutput();

// Flushes stdout; notes the reason if that fails, or if a write just before
// it failed (call it right after each printf line), then clears the error
// state of stdout and std::cout.
void flushStandardOutput();

// Flushes what is left. When any write to standard output failed during the
// run, writes "Error: " and the reason to standard error and returns 1;
// otherwise returns 0. The status to end the process with.
int finishStandardOutput();
