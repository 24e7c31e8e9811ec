/*
 * Blocks signals around thread creation, sets up the mutex that spins before it sleeps, and counts
 * the cores open to the process.
 */
#include "platform/threads.hpp"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace platform {

// A new thread inherits the mask in force when it is made.
SignalsKeptOff::SignalsKeptOff() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous_);
}

SignalsKeptOff::~SignalsKeptOff() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

SpinningMutex::SpinningMutex() {
  pthread_mutexattr_t kind;
  pthread_mutexattr_init(&kind);
  pthread_mutexattr_settype(&kind, PTHREAD_MUTEX_ADAPTIVE_NP);
  pthread_mutex_init(&mutex_, &kind);
  pthread_mutexattr_destroy(&kind);
}

bool StartThread(void* (*run)(void*), void* argument, pthread_t& thread) {
  // Outlives the pthread_create call, so the new thread inherits the full mask and the caller's
  // own comes back whether or not it succeeds.
  const SignalsKeptOff keptOff;
  return pthread_create(&thread, nullptr, run, argument) == 0;
}

unsigned UsableCores() {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
    return static_cast<unsigned>(CPU_COUNT(&allowed));
  // hardware_concurrency may answer 0 when it cannot tell.
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace platform
