// A sound sink for tests: it records every change of tone with the time on the fake
// machine's virtual clock, so a test can read back what sounded, when and for how long.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/sound_sink.h"

namespace pc {

class FakeMachine;

class RecordingSink final : public SoundSink {
 public:
  struct Change {
    std::uint64_t at_us;  // virtual clock
    double hz;            // 0: silent
  };
  // A stretch of constant sound between two changes (or the end of the recording).
  struct Span {
    std::uint64_t start_ms;
    std::uint64_t length_ms;
    double hz;
  };

  explicit RecordingSink(const FakeMachine& clock) : clock_(clock) {}

  void set_tone(double hz) override;

  const std::vector<Change>& changes() const { return changes_; }
  double tone() const { return changes_.empty() ? 0.0 : changes_.back().hz; }
  // The recording as spans from the first change up to until_ms, empty spans dropped.
  std::vector<Span> spans(std::uint64_t until_ms) const;
  // The spans that sound, in order.
  std::vector<Span> tones(std::uint64_t until_ms) const;
  void clear() { changes_.clear(); }

 private:
  const FakeMachine& clock_;
  std::vector<Change> changes_;
};

}  // namespace pc
