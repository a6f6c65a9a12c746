// Where the virtual speaker's sound goes: the host's sound system, the console speaker,
// a WAV file, a recorder in tests, or nowhere.
#pragma once

namespace pc {

class SoundSink {
 public:
  virtual ~SoundSink() = default;
  // From this moment on the speaker sounds hz (0: silent).
  virtual void set_tone(double hz) = 0;
};

class SilentSink final : public SoundSink {
 public:
  void set_tone(double) override {}
};

}  // namespace pc
