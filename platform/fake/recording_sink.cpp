/*
 * Logs tone changes in microseconds and derives millisecond spans from neighbouring entries on
 * each request.
 */
#include "platform/fake/recording_sink.h"

#include "platform/fake/fake_machine.h"

namespace pc {

void RecordingSink::set_tone(double hz) {
  changes_.push_back({clock_.now_us(), hz});
}

std::vector<RecordingSink::Span> RecordingSink::spans(std::uint64_t until_ms) const {
  std::vector<Span> out;
  for (std::size_t i = 0; i < changes_.size(); ++i) {
    // Both ends are truncated before subtracting, so neighbouring spans meet exactly: changes at
    // 1900 and 3100 us give start 1, length 2.
    std::uint64_t start = changes_[i].at_us / 1000;
    std::uint64_t end = i + 1 < changes_.size() ? changes_[i + 1].at_us / 1000 : until_ms;
    // Also stops the unsigned subtraction wrapping when the last change is past until_ms.
    if (end <= start) continue;
    if (!out.empty() && out.back().hz == changes_[i].hz &&
        out.back().start_ms + out.back().length_ms == start) {
      out.back().length_ms += end - start;  // only an empty span lay between them
      continue;
    }
    out.push_back({start, end - start, changes_[i].hz});
  }
  return out;
}

std::vector<RecordingSink::Span> RecordingSink::tones(std::uint64_t until_ms) const {
  std::vector<Span> out;
  // A silence within one millisecond is already merged away here, so equal tones around it count
  // as one.
  for (const Span& s : spans(until_ms)) {
    if (s.hz != 0) out.push_back(s);
  }
  return out;
}

}  // namespace pc
