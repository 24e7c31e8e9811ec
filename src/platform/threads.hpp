#pragma once
// Threads of the program's own, for work beside the main thread's: they take no signals,
// which are the main thread's to handle, and they must allocate nothing through operator new,
// whose count of heap bytes is the main thread's alone.

#include <pthread.h>

namespace platform {

// Starts `run(argument)` on a new thread: false when none can be had.
bool StartThread(void* (*run)(void*), void* argument, pthread_t& thread);

}  // namespace platform
