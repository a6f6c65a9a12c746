// The music player on the fake machine: what sounds, at which frequency, for how long, on
// the virtual clock, heard through the virtual speaker by a recording sink.
#include "viewer/music.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/fake/recording_sink.h"
#include "tests/support/door_machine.h"

namespace {

using pc::RecordingSink;
using Span = RecordingSink::Span;

// What the speaker gives for a table frequency: the timer divides its clock by an integer.
double speaker_hz(int hz) {
  return 1193181.0 / (1193181 / hz);
}

struct HookCall {
  std::uint16_t frequency, duration;
  bool operator==(const HookCall&) const = default;
};
std::vector<HookCall> hook_calls;
void recording_hook(std::uint16_t frequency, std::uint16_t duration) {
  hook_calls.push_back({frequency, duration});
}

class MusicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.set_sound(&sink);
    music_init();
    hook_calls.clear();
  }
  void TearDown() override { fake.set_sound(nullptr); }

  // Plays text and returns what sounded and what was silent, from the start of the call.
  std::vector<Span> play(const std::string& text) {
    sink.clear();
    fake.delays.clear();
    start_ms = fake.now_ms();
    play_music(ShortText(text));
    elapsed_ms = fake.now_ms() - start_ms;
    std::vector<Span> out;
    for (Span s : sink.spans(fake.now_ms())) {
      s.start_ms -= start_ms;
      out.push_back(s);
    }
    return out;
  }
  std::vector<Span> tones() {
    std::vector<Span> out;
    for (Span s : sink.tones(fake.now_ms())) {
      s.start_ms -= start_ms;
      out.push_back(s);
    }
    return out;
  }

  DoorMachine fake;
  RecordingSink sink{fake};
  std::uint64_t start_ms = 0;
  std::uint64_t elapsed_ms = 0;
};

void expect_tone(const Span& s, std::uint64_t start, std::uint64_t length, int hz) {
  EXPECT_EQ(s.start_ms, start);
  EXPECT_EQ(s.length_ms, length);
  EXPECT_NEAR(s.hz, speaker_hz(hz), 1e-6);
}

TEST(NoteFrequencies, EqualTemperamentSaveFourStoredEntries) {
  EXPECT_EQ(note_frequencies[0], 0);
  for (int k = 1; k <= 84; ++k) {
    int rule = static_cast<int>(std::lround(440.0 * std::pow(2.0, (k - 34) / 12.0)));
    int stored = note_frequencies[k];
    switch (k) {
      case 2:
        EXPECT_EQ(stored, 70);
        break;
      case 7:
        EXPECT_EQ(stored, 93);
        break;
      case 48:
        EXPECT_EQ(stored, 987);
        break;
      case 53:
        EXPECT_EQ(stored, 1329);
        break;
      default:
        EXPECT_EQ(stored, rule) << "entry " << k;
    }
  }
  EXPECT_EQ(note_frequencies[1], 65);
  EXPECT_EQ(note_frequencies[84], 7902);
}

TEST(MusicNumbers, DigitsWrapAtSixteenBitsAndDotsAddHalves) {
  struct Case {
    const char* text;
    std::uint16_t value;
    std::size_t next;
  } numbers[] = {{"x", 0, 1}, {"120L", 120, 4}, {"65656", 120, 6}, {"007", 7, 4}};
  for (const auto& c : numbers) {
    std::size_t p = 1;
    EXPECT_EQ(read_music_number(ShortText(c.text), p), c.value) << c.text;
    EXPECT_EQ(p, c.next) << c.text;
  }
  struct Dots {
    const char* text;
    std::uint16_t base;
  } dots[] = {{"", 1000}, {".", 1500}, {"..", 2250}, {".,.", 3375}, {"x.", 1000}};
  for (const auto& d : dots) {
    std::size_t p = 1;
    EXPECT_EQ(apply_dots(ShortText(d.text), p, 1000), d.base) << d.text;
  }
}

// The worked figures: period, sound part and silent part of one C at each setting.
TEST_F(MusicTest, NoteDurationsFollowTempoLengthDotsAndArticulation) {
  struct Row {
    const char* text;
    std::uint16_t period, sound, rest;
  } rows[] = {
      {"T120L4C", 500, 438, 62},  {"T120L4MLC", 500, 500, 0},    {"T120L4MSC", 500, 375, 125},
      {"T120L4C.", 750, 656, 94}, {"T120L4C..", 1125, 984, 141}, {"T150L8C", 200, 175, 25},
      {"T90L4C", 667, 584, 83},   {"T120L1C", 2000, 1750, 250},  {"T255L64C", 15, 13, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    music_init();
    auto spans = play(r.text);
    EXPECT_EQ(elapsed_ms, r.period);
    std::vector<std::uint32_t> waits{r.sound};
    if (r.rest) waits.push_back(r.rest);
    EXPECT_EQ(fake.delays, waits);
    ASSERT_FALSE(spans.empty());
    expect_tone(spans[0], 0, r.sound, 523);
    EXPECT_EQ(sink.tone(), 0.0);  // off at the end, legato or not
  }
}

TEST_F(MusicTest, PausesUseIntegerArithmeticAndSilenceTheSpeakerAtOnce) {
  struct Row {
    const char* text;
    std::uint32_t ms;
  } rows[] = {{"P4", 480}, {"P4.", 720}, {"T150P8", 180}, {"P1", 1920},
              {"P0", 480}, {"P65", 480}, {"L8P", 240}};
  for (const Row& r : rows) {
    music_init();
    play(r.text);
    EXPECT_EQ(elapsed_ms, r.ms) << r.text;
  }
  music_init();
  auto spans = play("MLC P4");
  ASSERT_EQ(spans.size(), 2u);
  expect_tone(spans[0], 0, 500, 523);
  EXPECT_EQ(spans[1].hz, 0.0);
  EXPECT_EQ(spans[1].length_ms, 480u);
}

TEST_F(MusicTest, InitialSettingsAndAnOpeningSequenceInTheText) {
  play("C");
  ASSERT_EQ(tones().size(), 1u);
  expect_tone(tones()[0], 0, 438, 523);
  play("A");
  expect_tone(tones()[0], 0, 438, 880);

  music.music_background = true;
  music.music_hook = recording_hook;
  play("\x1B[MF T120 L4 C D E\x0E");
  EXPECT_FALSE(music.music_background);
  EXPECT_TRUE(hook_calls.empty());
  auto t = tones();
  ASSERT_EQ(t.size(), 3u);
  expect_tone(t[0], 0, 438, 523);
  expect_tone(t[1], 500, 438, 587);
  expect_tone(t[2], 1000, 438, 659);
  EXPECT_EQ(elapsed_ms, 1500u);

  // The letter after the opening M is a mode command.
  play("\x1B[MB");
  EXPECT_TRUE(music.music_background);
  for (auto [text, articulation] : {std::pair{"\x1B[MS", 6}, {"\x1B[ML", 8}, {"\x1B[MN", 7}}) {
    play(text);
    EXPECT_EQ(music.music_articulation, articulation);
  }
}

TEST_F(MusicTest, SharpsFlatsAndTheEndsOfTheTable) {
  for (const char* text : {"C#", "C+", "D-", "c#"}) {
    play(text);
    ASSERT_EQ(tones().size(), 1u) << text;
    EXPECT_NEAR(tones()[0].hz, speaker_hz(554), 1e-6) << text;
  }
  // Past B sharp of octave 6 and C flat of octave 0: nothing new sounds; a legato tone
  // before goes on through the sound part.
  play("O6 B#");
  EXPECT_TRUE(sink.changes().empty());
  for (const char* text : {"ML C O6 B#", "ML C O0 C-"}) {
    music_init();
    play(text);
    ASSERT_EQ(tones().size(), 1u) << text;
    expect_tone(tones()[0], 0, 1000, 523);
  }
  // In the background the default hook switches the speaker off for frequency 0.
  music_init();
  play("MB ML C O0 C-");
  ASSERT_EQ(tones().size(), 1u);
  expect_tone(tones()[0], 0, 500, 523);
  music_init();
  play("MB ML C O6 B#");
  expect_tone(tones()[0], 0, 1000, 523);
}

TEST_F(MusicTest, SettingCommandsAndTheirRanges) {
  struct Row {
    const char* text;
    std::uint16_t length, tempo, octave;
  } rows[] = {
      {"L8", 8, 120, 3},      {"L8L0", 4, 120, 3}, {"L8L65", 4, 120, 3}, {"L64", 64, 120, 3},
      {"T200T31", 4, 120, 3}, {"T256", 4, 120, 3}, {"T32", 4, 32, 3},    {"T65656", 4, 120, 3},
      {"T200T", 4, 120, 3},   {"O9", 4, 120, 6},   {"O", 4, 120, 0},     {"O0<", 4, 120, 0},
      {"O6>", 4, 120, 6},     {"<<", 4, 120, 1},   {"O2>", 4, 120, 3},
  };
  for (const Row& r : rows) {
    music_init();
    play(r.text);
    EXPECT_EQ(music.music_length, r.length) << r.text;
    EXPECT_EQ(music.music_tempo, r.tempo) << r.text;
    EXPECT_EQ(music.music_octave, r.octave) << r.text;
    EXPECT_EQ(elapsed_ms, 0u) << r.text;
  }
  // M takes the next character whatever it is: MX changes nothing, MC plays no note.
  music_init();
  play("MXMC");
  EXPECT_EQ(elapsed_ms, 0u);
  EXPECT_EQ(music.music_articulation, 7);
  EXPECT_FALSE(music.music_background);
  play("M");
  EXPECT_EQ(music.music_articulation, 7);
}

TEST_F(MusicTest, NumberedNotesIgnoreTheOctaveAndClampTheirIndex) {
  struct Row {
    const char* text;
    int hz;
  } rows[] = {{"N0", 65}, {"N", 65}, {"N100", 7902}, {"O0N37", 523}, {"O6N37", 523}};
  for (const Row& r : rows) {
    music_init();
    play(r.text);
    ASSERT_EQ(tones().size(), 1u) << r.text;
    expect_tone(tones()[0], 0, 438, r.hz);
  }
  // A numbered note takes dots, and its length is always the default one.
  music_init();
  play("L8 N37.");
  EXPECT_EQ(elapsed_ms, 375u);
}

TEST_F(MusicTest, LengthsAfterTheLetter) {
  struct Row {
    const char* text;
    std::uint64_t ms;
  } rows[] = {{"C8", 250}, {"C0", 500}, {"L2C0", 1000}, {"C#8.", 375}, {"C100", 20}};
  for (const Row& r : rows) {
    music_init();
    play(r.text);
    EXPECT_EQ(elapsed_ms, r.ms) << r.text;
  }
}

TEST_F(MusicTest, LegatoRunsIntoTheNextNoteWithoutAGap) {
  auto spans = play("ML C D");
  ASSERT_EQ(spans.size(), 2u);
  expect_tone(spans[0], 0, 500, 523);
  expect_tone(spans[1], 500, 500, 587);
  EXPECT_EQ(sink.tone(), 0.0);
  // One reprogramming of the divisor per note: nothing goes silent between them.
  EXPECT_EQ(sink.changes().size(), 3u);
}

TEST_F(MusicTest, CtrlCStopsAfterTheCurrentLetteredNote) {
  fake.push_key_at(100, 3);
  play("C D E");
  ASSERT_EQ(tones().size(), 1u);
  expect_tone(tones()[0], 0, 438, 523);
  EXPECT_EQ(elapsed_ms, 500u);
  EXPECT_EQ(sink.tone(), 0.0);

  // Legato: still off when the tune is cut short.
  fake.push_key_at(fake.now_ms() + 100, 3);
  play("ML C D");
  EXPECT_EQ(tones().size(), 1u);
  EXPECT_EQ(sink.tone(), 0.0);

  // Other keys are read and dropped, one per lettered note.
  music_init();
  fake.push_text("xy");
  play("C D E");
  EXPECT_EQ(tones().size(), 3u);
  EXPECT_EQ(fake.keys_pending(), 0u);

  // No look after numbered notes or pauses.
  fake.push_char(3);
  play("N37 P8 C D");
  EXPECT_EQ(tones().size(), 2u);
  EXPECT_EQ(elapsed_ms, 500u + 240 + 500);
}

TEST_F(MusicTest, BackgroundNotesAndPausesGoThroughTheHook) {
  music.music_hook = recording_hook;
  play("MB C MS D MN P4 O0 C- MF O3 E");
  std::vector<HookCall> expected{{523, 438}, {0, 62},  {587, 375}, {0, 125},
                                 {0, 480},   {0, 438}, {0, 62}};
  EXPECT_EQ(hook_calls, expected);
  // Back in the foreground E drives the speaker itself.
  ASSERT_EQ(tones().size(), 1u);
  EXPECT_NEAR(tones()[0].hz, speaker_hz(659), 1e-6);

  // The default hook sounds and waits as the foreground does.
  music_init();
  auto spans = play("MB C P8");
  ASSERT_EQ(spans.size(), 2u);
  expect_tone(spans[0], 0, 438, 523);
  EXPECT_EQ(spans[1].length_ms, 62u + 240);
}

TEST_F(MusicTest, SettingsCarryOverFromOneTuneToTheNext) {
  play("T150 L8 O4 MS MB");
  music.music_hook = recording_hook;
  play("C");
  std::vector<HookCall> expected{{1047, 150}, {0, 50}};
  EXPECT_EQ(hook_calls, expected);
}

TEST_F(MusicTest, MalformedAndOversizedTunesEndWithinTheirDurations) {
  struct Row {
    std::string text;
    std::uint64_t ms;
  } rows[] = {
      // Long notes keep their articulation: 11250 ms, 9844 of them sounding.
      {"T32 L1 C.", 11250},
      // Dots and periods saturate at 65535.
      {"T32 L1 C......", 65535},
      {"C" + std::string(254, '.'), 32768},
      {"P1" + std::string(253, '.'), 65535},
      // A length of 255 digits wraps to some 16-bit value; the note still ends.
      {"C" + std::string(254, '9'), 0},
      {std::string(255, '9'), 0},
      {std::string(255, '.'), 0},
      {std::string("\xFF\x00\x80[;?MM", 9), 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text.substr(0, 16));
    music_init();
    play(r.text);
    if (r.ms) {
      EXPECT_EQ(elapsed_ms, r.ms);
    }
    EXPECT_LE(elapsed_ms, 65535u);
    EXPECT_EQ(sink.tone(), 0.0);
  }
  music_init();
  play("T32 L1 C.");
  expect_tone(tones()[0], 0, 9844, 523);
}

TEST_F(MusicTest, TheSpeakerIsOffWhenTheProgramEndsInsideATune) {
  fake.on_idle = [this] {
    if (fake.now_ms() >= 1000) pc::request_end(0);
  };
  int code = pc::run_program([] { play_music("ML C D E F"); });
  EXPECT_EQ(code, 0);
  EXPECT_LT(fake.now_ms(), 2000u);
  EXPECT_EQ(sink.tone(), 0.0);
}

}  // namespace
