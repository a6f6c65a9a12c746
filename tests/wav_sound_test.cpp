// A short tune through the WAV sink that --speaker=wav:PATH opens, on the real clock:
// the file must hold each note at its frequency, for its length, at its moment.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/sound/host_sound.h"
#include "tests/support/door_machine.h"
#include "tests/support/wav_reader.h"
#include "viewer/music.h"

namespace {

using Clock = std::chrono::steady_clock;

// The fake machine with waits that really pass, each to a deadline carried from the last.
class RealClockMachine : public DoorMachine {
 public:
  void delay_ms(std::uint32_t ms) override {
    auto now = Clock::now();
    if (deadline_ < now - std::chrono::milliseconds(50)) deadline_ = now;
    deadline_ += std::chrono::milliseconds(ms);
    std::this_thread::sleep_until(deadline_);
  }

 private:
  Clock::time_point deadline_{};
};

using wav::read_wav;
using wav::segments;
using wav::Wav;

TEST(WavSound, ATuneWritesItsNotesAtTheirFrequenciesAndLengths) {
  std::string path = ::testing::TempDir() + "kelvaro_wav_" + std::to_string(getpid()) + ".wav";
  RealClockMachine machine;
  music_init();
  std::string note;
  auto sink = pc::open_host_sound("wav:" + path, note);
  ASSERT_TRUE(note.empty()) << note;
  machine.set_sound(sink.get());
  auto started = Clock::now();
  play_music("T120 L8 C E G >C");
  auto played_ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
  machine.set_sound(nullptr);
  sink.reset();  // closes the file

  Wav w = read_wav(path);
  std::remove(path.c_str());
  EXPECT_EQ(w.format, 1);
  EXPECT_EQ(w.channels, 1);
  EXPECT_EQ(w.bits, 16);
  EXPECT_EQ(w.rate, 22050u);
  EXPECT_EQ(w.data_bytes, w.samples.size() * 2);
  // Four notes of 250 ms: 219 sounding and 31 silent; the file follows the clock.
  double file_ms = w.samples.size() * 1000.0 / w.rate;
  EXPECT_NEAR(played_ms, 1000, 40);
  EXPECT_NEAR(file_ms, played_ms, 15);

  auto segs = segments(w);
  ASSERT_EQ(segs.size(), 4u);
  const double hz[] = {523, 659, 784, 1047};
  for (std::size_t k = 0; k < segs.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(segs[k].hz, hz[k], hz[k] * 0.02);
    EXPECT_NEAR(segs[k].length_ms, 219 + 2, 15);  // with its 2 ms fade out
    EXPECT_NEAR(segs[k].start_ms - segs[0].start_ms, 250.0 * k, 20);
  }
  // The fades: the wave starts small and ends small, not on a full-height edge.
  std::size_t first = static_cast<std::size_t>(segs[0].start_ms * w.rate / 1000);
  EXPECT_LT(std::abs(w.samples[first]), 2000);
}

TEST(WavSound, ASinkThatCannotOpenLeavesTheDoorSilentAndSaysWhy) {
  for (const char* speaker_text :
       {"wav:/nonexistent-dir/x.wav", "wav:", "beeper", "audio:no-such-device"}) {
    std::string note;
    auto sink = pc::open_host_sound(speaker_text, note);
    ASSERT_NE(sink, nullptr) << speaker_text;
    sink->set_tone(440);  // silent, and no harm
    EXPECT_FALSE(note.empty()) << speaker_text;
  }
  std::string note;
  EXPECT_NE(pc::open_host_sound("off", note), nullptr);
  EXPECT_TRUE(note.empty());
}

}  // namespace
