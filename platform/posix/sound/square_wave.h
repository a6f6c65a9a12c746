// The speaker's sound as samples: a square wave at the current tone, 16-bit mono, with
// short fades where a tone starts and stops so that the edges do not click. A change of
// frequency while sounding keeps the wave's phase (legato notes run into each other).
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

class SquareWave {
 public:
  static constexpr double kFadeSeconds = 0.002;
  static constexpr double kLevel = 0.25;  // of full scale: a square wave is loud

  explicit SquareWave(unsigned rate);

  unsigned rate() const { return rate_; }
  // From the next sample on the wave sounds hz (0: fades out to silence).
  void set_tone(double hz);
  void render(std::int16_t* out, std::size_t frames);
  // Silent and not fading: what follows is zeros until the next tone.
  bool quiet() const { return target_hz_ == 0 && amplitude_ == 0; }

 private:
  unsigned rate_;
  double fade_step_;
  double target_hz_ = 0;
  double hz_ = 0;  // the frequency sounding, kept while fading out
  double phase_ = 0;
  double amplitude_ = 0;
};

}  // namespace pc
