#pragma once
// The signals from outside that ask the program to end: SIGTERM, SIGHUP and SIGINT (and the
// loss of the terminal, taken as SIGHUP). Their handler only records the signal and wakes the
// wait for keys; the kit's key operations and the steps of long work (PollEndingSignal)
// notice it and run the program's shutdown path in normal program context, where files can be
// written safely.

#include <csignal>

namespace platform {

// The signal recorded and not yet acted on, or 0.
inline volatile std::sig_atomic_t EndingSignal = 0;
// The program's shutdown path for a recorded signal; it does not return. Without one the
// signal's default action ends the program.
inline void (*EndingSignalHandler)(int signal) = nullptr;

// Installs the recording handler for SIGTERM, SIGHUP and SIGINT and makes the wake pipe.
void CatchEndingSignals();
// Records the signal and wakes the wait for keys; safe inside a signal handler.
void RecordEndingSignal(int signal);
// The end of the wake pipe that becomes readable when a signal is recorded (-1 before
// CatchEndingSignals); a backend that blocks waiting for keys polls it too.
int EndingSignalWakeFd();
// Ends the program by the signal's default action, so that the parent learns why (a shell
// shows 128 + its number); with the output flushed.
[[noreturn]] void EndBySignal(int signal);
// When a signal is recorded, runs the shutdown path; otherwise returns at once.
void TakeEndingSignal();
// TakeEndingSignal for long work (reading a file, a tree or an archive, saving, printing),
// which calls it at every step, on the program's own thread: one load while no signal is
// recorded.
inline void PollEndingSignal() {
  if (EndingSignal != 0) TakeEndingSignal();
}

}  // namespace platform
