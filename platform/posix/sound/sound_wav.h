// --speaker=wav:PATH: what the speaker would sound, written to a WAV file (mono, 16-bit,
// 22050 Hz) in real time: silence where the speaker is off, the file as long as the
// sink was open on the monotonic clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/posix/sound/square_wave.h"
#include "platform/sound_sink.h"

namespace pc {

class WavSink final : public SoundSink {
 public:
  static constexpr unsigned kRate = 22050;

  // Null when the file cannot be created; why says so.
  static std::unique_ptr<WavSink> open(const std::string& path, std::string& why);
  ~WavSink() override;

  void set_tone(double hz) override;
  // Writes the samples up to now and brings the header up to date.
  void flush();

 private:
  using Clock = std::chrono::steady_clock;
  WavSink(std::FILE* file, Clock::time_point start);
  void catch_up(Clock::time_point now);
  void write_header();

  std::FILE* file_;
  Clock::time_point start_;
  std::uint64_t frames_ = 0;  // written so far
  bool full_ = false;         // the 4 GB limit of the format was reached
  SquareWave wave_{kRate};
};

}  // namespace pc
