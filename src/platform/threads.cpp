#include "platform/threads.hpp"

#include <signal.h>

namespace platform {

bool StartThread(void* (*run)(void*), void* argument, pthread_t& thread) {
  // The new thread inherits the mask in force when it is made.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  const bool started = pthread_create(&thread, nullptr, run, argument) == 0;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return started;
}

}  // namespace platform
