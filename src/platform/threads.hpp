#pragma once
// Threads of the program's own, for work beside the main thread's: they take no signals,
// which are the main thread's to handle, and they must allocate nothing through operator new,
// whose count of heap bytes is the main thread's alone, unless they keep their allocations
// outside the count with KeepThreadOutsideFigure (memory.hpp).

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <mutex>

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

// A mutex that threads take for a moment at a time, many times a second: one that finds it
// taken spins a little before it sleeps, since a sleep and a wake-up cost more than the wait.
class SpinningMutex {
 public:
  SpinningMutex();
  ~SpinningMutex() { pthread_mutex_destroy(&mutex_); }
  SpinningMutex(const SpinningMutex&) = delete;
  SpinningMutex& operator=(const SpinningMutex&) = delete;

  void lock() { pthread_mutex_lock(&mutex_); }
  void unlock() { pthread_mutex_unlock(&mutex_); }
  pthread_mutex_t* Native() { return &mutex_; }

 private:
  pthread_mutex_t mutex_;
};

// A condition that threads wait for under a SpinningMutex.
class Condition {
 public:
  Condition() { pthread_cond_init(&condition_, nullptr); }
  ~Condition() { pthread_cond_destroy(&condition_); }
  Condition(const Condition&) = delete;
  Condition& operator=(const Condition&) = delete;

  template <class Ready>
  void Wait(std::unique_lock<SpinningMutex>& lock, Ready ready) {
    while (!ready()) pthread_cond_wait(&condition_, lock.mutex()->Native());
  }
  void NotifyOne() { pthread_cond_signal(&condition_); }
  void NotifyAll() { pthread_cond_broadcast(&condition_); }

 private:
  pthread_cond_t condition_;
};

// Polls `ready` for a moment (about a millisecond) without sleeping: whether it came true. A
// thread that is handed work many times a second waits so before it sleeps, so that whoever
// hands it the work seldom has to wake it, which costs more than the wait.
template <class Ready>
bool SpinUntil(Ready ready) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
  for (unsigned polls = 1;; ++polls) {
    if (ready()) return true;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
    if (polls % 64 == 0 && std::chrono::steady_clock::now() >= until) return ready();
  }
}

// Starts `run(argument)` on a new thread: false when none can be had.
bool StartThread(void* (*run)(void*), void* argument, pthread_t& thread);

// The cores that the process may run on (as taskset or a container allows), at least 1.
unsigned UsableCores();

}  // namespace platform
