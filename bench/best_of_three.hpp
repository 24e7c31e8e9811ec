#pragma once
// The timing every benchmark uses: the best of three runs, in milliseconds.

#include <algorithm>
#include <chrono>
#include <functional>

inline double BestOfThree(const std::function<void()>& run) {
  double best = 1e30;
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}
