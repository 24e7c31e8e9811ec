#pragma once
// Threads of the program's own, for work beside the main thread's: they take no signals,
// which are the main thread's to handle, and they must allocate nothing through operator new,
// whose count of heap bytes is the main thread's alone, unless they keep their allocations
// outside the count with KeepThreadOutsideFigure (memory.hpp).

#include <pthread.h>
#include <signal.h>

namespace platform {

// While one lives, the threads that the calling thread makes start with every signal blocked.
class SignalsKeptOff {
 public:
  SignalsKeptOff();
  ~SignalsKeptOff();
  SignalsKeptOff(const SignalsKeptOff&) = delete;
  SignalsKeptOff& operator=(const SignalsKeptOff&) = delete;

 private:
  sigset_t previous_;
};

// Starts `run(argument)` on a new thread: false when none can be had.
bool StartThread(void* (*run)(void*), void* argument, pthread_t& thread);

// The cores that the process may run on (as taskset or a container allows), at least 1.
unsigned UsableCores();

}  // namespace platform
