#include "platform/posix/sound/square_wave.h"

#include <algorithm>
#include <cmath>

#include "platform/rounding.h"

namespace pc {
namespace {

// The integral of a square wave of period 1 (+1 on the first half, -1 on the second),
// from 0 to u in [0, 1): a triangle. Box-filtering the wave with it keeps high notes free
// of the worst aliasing at no cost.
double square_integral(double u) {
  return u < 0.5 ? u : 1.0 - u;
}

}  // namespace

SquareWave::SquareWave(unsigned rate)
    : rate_(rate), fade_step_(1.0 / (kFadeSeconds * static_cast<double>(rate))) {}

void SquareWave::set_tone(double hz) {
  // Tones at or above half the sample rate cannot be represented: they are silence.
  if (!(hz > 0) || hz >= rate_ / 2.0) hz = 0;
  target_hz_ = hz;
  if (hz == 0) return;
  if (amplitude_ == 0) phase_ = 0;  // a tone from silence starts on a fresh cycle
  hz_ = hz;
}

void SquareWave::render(std::int16_t* out, std::size_t frames) {
  for (std::size_t i = 0; i < frames; ++i) {
    double goal = target_hz_ > 0 ? 1.0 : 0.0;
    if (amplitude_ < goal) {
      amplitude_ = std::min(goal, amplitude_ + fade_step_);
    } else if (amplitude_ > goal) {
      amplitude_ = std::max(goal, amplitude_ - fade_step_);
    }
    if (amplitude_ == 0 || hz_ == 0) {
      out[i] = 0;
      continue;
    }
    double step = hz_ / rate_;
    double next = phase_ + step;
    next -= std::floor(next);
    double value = (square_integral(next) - square_integral(phase_)) / step;
    phase_ = next;
    out[i] = static_cast<std::int16_t>(pc::round_to_long(value * amplitude_ * kLevel * 32767.0));
  }
}

}  // namespace pc
