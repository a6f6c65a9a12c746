// The host's monotonic clock: what the door's frames, budgets and waits are timed by, so
// a change of the wall clock moves none of them.
#pragma once

#include <time.h>

#include <cstdint>

namespace pc {

inline std::uint64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u +
         static_cast<std::uint64_t>(ts.tv_nsec);
}

inline std::uint64_t monotonic_ms() {
  return monotonic_ns() / 1000000u;
}

}  // namespace pc
