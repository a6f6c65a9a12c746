// A short tune through the WAV sink that --speaker=wav:PATH opens, on the real clock:
// the file must hold each note at its frequency, for its length, at its moment.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/fake/fake_machine.h"
#include "platform/posix/host_sound.h"
#include "viewer/music.h"

namespace {

using Clock = std::chrono::steady_clock;

// The fake machine with waits that really pass, each to a deadline carried from the last.
class RealClockMachine : public pc::FakeMachine {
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

struct Wav {
  std::uint16_t format = 0, channels = 0, bits = 0;
  std::uint32_t rate = 0, data_bytes = 0;
  std::vector<std::int16_t> samples;
};

std::uint32_t le(const std::vector<unsigned char>& b, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | b[at + i];
  return v;
}

Wav read_wav(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), {});
  Wav w;
  if (b.size() < 44 || std::string(b.begin(), b.begin() + 4) != "RIFF" ||
      std::string(b.begin() + 8, b.begin() + 16) != "WAVEfmt " ||
      std::string(b.begin() + 36, b.begin() + 40) != "data" || le(b, 4, 4) + 8 != b.size()) {
    ADD_FAILURE() << "not a complete WAV file: " << path;
    return w;
  }
  w.format = static_cast<std::uint16_t>(le(b, 20, 2));
  w.channels = static_cast<std::uint16_t>(le(b, 22, 2));
  w.rate = le(b, 24, 4);
  w.bits = static_cast<std::uint16_t>(le(b, 34, 2));
  w.data_bytes = le(b, 40, 4);
  for (std::size_t i = 44; i + 1 < b.size(); i += 2) {
    w.samples.push_back(static_cast<std::int16_t>(le(b, i, 2)));
  }
  return w;
}

struct Segment {
  double start_ms, length_ms, hz;
};

// Runs of sound separated by at least 5 ms of silence, each with its frequency from the
// zero crossings of the wave.
std::vector<Segment> segments(const Wav& w) {
  std::vector<Segment> out;
  const std::size_t gap = w.rate / 200;
  std::size_t i = 0, n = w.samples.size();
  while (i < n) {
    while (i < n && w.samples[i] == 0) ++i;
    if (i == n) break;
    std::size_t begin = i, last = i, zeros = 0;
    for (; i < n && zeros < gap; ++i) {
      if (w.samples[i] == 0) {
        ++zeros;
      } else {
        zeros = 0;
        last = i;
      }
    }
    int crossings = 0, sign = 0;
    std::size_t first_cross = 0, last_cross = 0;
    for (std::size_t k = begin; k <= last; ++k) {
      int s = w.samples[k] > 0 ? 1 : w.samples[k] < 0 ? -1 : 0;
      if (s != 0 && sign != 0 && s != sign) {
        if (crossings == 0) first_cross = k;
        last_cross = k;
        ++crossings;
      }
      if (s != 0) sign = s;
    }
    double cross_span = static_cast<double>(last_cross - first_cross) / w.rate;
    double hz = crossings > 1 ? (crossings - 1) / 2.0 / cross_span : 0;
    out.push_back({begin * 1000.0 / w.rate, (last + 1 - begin) * 1000.0 / w.rate, hz});
    i = last + 1;
  }
  return out;
}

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
  for (const char* spec :
       {"wav:/nonexistent-dir/x.wav", "wav:", "beeper", "audio:no-such-device"}) {
    std::string note;
    auto sink = pc::open_host_sound(spec, note);
    ASSERT_NE(sink, nullptr) << spec;
    sink->set_tone(440);  // silent, and no harm
    EXPECT_FALSE(note.empty()) << spec;
  }
  std::string note;
  EXPECT_NE(pc::open_host_sound("off", note), nullptr);
  EXPECT_TRUE(note.empty());
}

}  // namespace
