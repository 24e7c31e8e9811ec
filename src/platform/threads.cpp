#include "platform/threads.hpp"

namespace platform {

// A new thread inherits the mask in force when it is made.
SignalsKeptOff::SignalsKeptOff() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous_);
}

SignalsKeptOff::~SignalsKeptOff() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

bool StartThread(void* (*run)(void*), void* argument, pthread_t& thread) {
  const SignalsKeptOff keptOff;
  return pthread_create(&thread, nullptr, run, argument) == 0;
}

}  // namespace platform
