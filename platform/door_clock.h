// The door's time of day: the host's local time when the door starts, advanced by a
// monotonic clock from then on. A daylight-saving change or a step of the host's clock
// while the door runs never moves it, so the minutes a caller has been on and the idle
// measures stay true; it still passes midnight (the door's arithmetic handles the wrap).
#pragma once

#include <cstdint>

#include "platform/pc.h"

namespace pc {

class DoorClock {
 public:
  static constexpr std::uint64_t kUsPerDay = 86400ull * 1000000ull;

  // local_day_us: the host's local time, microseconds since its midnight, read at the
  // monotonic time monotonic_us.
  void start(std::uint64_t local_day_us, std::uint64_t monotonic_us) {
    start_day_us_ = local_day_us % kUsPerDay;
    start_monotonic_us_ = monotonic_us;
  }

  // The time of day at the monotonic time monotonic_us (not before the start).
  DosTime at(std::uint64_t monotonic_us) const {
    std::uint64_t since =
        monotonic_us > start_monotonic_us_ ? monotonic_us - start_monotonic_us_ : 0;
    std::uint64_t t = (start_day_us_ + since % kUsPerDay) % kUsPerDay;
    std::uint64_t seconds = t / 1000000;
    DosTime d;
    d.hour = static_cast<std::uint8_t>(seconds / 3600);
    d.minute = static_cast<std::uint8_t>(seconds / 60 % 60);
    d.second = static_cast<std::uint8_t>(seconds % 60);
    d.hundredths = static_cast<std::uint8_t>(t % 1000000 / 10000);
    return d;
  }

 private:
  std::uint64_t start_day_us_ = 0;
  std::uint64_t start_monotonic_us_ = 0;
};

}  // namespace pc
