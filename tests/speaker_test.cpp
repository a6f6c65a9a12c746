// The virtual speaker: timer channel 2 and port 61h as the ports see them, and the tones
// the sink hears from them.
#include <gtest/gtest.h>

#include "platform/fake/recording_sink.h"
#include "platform/pc.h"
#include "tests/support/door_machine.h"
#include "viewer/music.h"
#include "viewer/program_state.h"

namespace {

constexpr double kClock = 1193181.0;

class SpeakerTest : public ::testing::Test {
 protected:
  void SetUp() override { fake.set_sound(&sink); }
  void TearDown() override { fake.set_sound(nullptr); }

  std::vector<double> heard() const {
    std::vector<double> out;
    for (const auto& c : sink.changes()) out.push_back(c.hz);
    return out;
  }
  void load(std::uint16_t divisor) {
    pc::port_out(0x42, static_cast<std::uint8_t>(divisor & 0xFF));
    pc::port_out(0x42, static_cast<std::uint8_t>(divisor >> 8));
  }

  DoorMachine fake;
  pc::RecordingSink sink{fake};
};

TEST_F(SpeakerTest, ToneAndOffChangeTheSoundOnceEach) {
  speaker_tone(440);
  EXPECT_EQ(pc::port_in(0x61) & 0x03, 0x03);
  speaker_tone(523);  // already on: only the divisor changes
  speaker_off();
  speaker_off();
  EXPECT_EQ(pc::port_in(0x61) & 0x03, 0);
  speaker_tone(440);  // on again after off: no flash of the old tone
  std::vector<double> expected{kClock / 2711, kClock / 2281, 0, kClock / 2711};
  EXPECT_EQ(heard(), expected);
}

TEST_F(SpeakerTest, FrequenciesOfEighteenHertzOrLessChangeNothing) {
  speaker_tone(18);
  EXPECT_TRUE(sink.changes().empty());
  speaker_tone(19);
  speaker_tone(1);
  speaker_tone(0);
  std::vector<double> expected{kClock / 62799};
  EXPECT_EQ(heard(), expected);
  speaker_tone(65535);
  EXPECT_DOUBLE_EQ(sink.tone(), kClock / 18);
}

TEST_F(SpeakerTest, TheSpeakerSoundsOnlyWithBothGateBitsAndACompleteCount) {
  pc::port_out(0x43, 0xB6);
  pc::port_out(0x61, 0x01);  // gate alone: the output does not reach the speaker
  load(1193);
  EXPECT_TRUE(sink.changes().empty());
  pc::port_out(0x61, 0x03);
  EXPECT_DOUBLE_EQ(sink.tone(), kClock / 1193);
  pc::port_out(0x42, 0x00);  // half a count changes nothing yet
  EXPECT_EQ(sink.changes().size(), 1u);
  pc::port_out(0x42, 0x10);
  EXPECT_DOUBLE_EQ(sink.tone(), kClock / 0x1000);
  pc::port_out(0x43, 0xB6);  // a mode command stops the counter until the next count
  EXPECT_EQ(sink.tone(), 0.0);
  load(0);  // 0 counts as 65536
  EXPECT_DOUBLE_EQ(sink.tone(), kClock / 65536);
  pc::port_out(0x61, 0x02);
  EXPECT_EQ(sink.tone(), 0.0);
  EXPECT_EQ(pc::port_in(0x61), 0x02);
}

TEST_F(SpeakerTest, OtherTimerChannelsAndOneShotModesAreSilent) {
  pc::port_out(0x61, 0x03);
  pc::port_out(0x43, 0x36);  // channel 0, square wave: not the speaker's
  pc::port_out(0x43, 0xB6);
  load(2000);
  pc::port_out(0x43, 0x76);  // channel 1
  EXPECT_DOUBLE_EQ(sink.tone(), kClock / 2000);
  pc::port_out(0x43, 0xB0);  // channel 2, mode 0 (one shot)
  load(2000);
  EXPECT_EQ(sink.tone(), 0.0);
  pc::port_out(0x43, 0x96);  // low byte only, square wave
  pc::port_out(0x42, 100);
  EXPECT_DOUBLE_EQ(sink.tone(), kClock / 100);
}

TEST_F(SpeakerTest, TheCountReadsBackLowThenHighAndLatches) {
  pc::port_out(0x43, 0xB6);
  load(0x1234);
  EXPECT_EQ(pc::port_in(0x42), 0x34);
  EXPECT_EQ(pc::port_in(0x42), 0x12);
  pc::port_out(0x43, 0x80);  // latch channel 2
  load(0x5678);              // a new count does not disturb the latched one
  EXPECT_EQ(pc::port_in(0x42), 0x34);
  EXPECT_EQ(pc::port_in(0x42), 0x12);
  EXPECT_EQ(pc::port_in(0x42), 0x78);
}

TEST_F(SpeakerTest, ResetLeavesTheSpeakerSilent) {
  speaker_tone(440);
  reset_program_state();
  EXPECT_EQ(pc::port_in(0x61) & 0x03, 0);
  pc::port_out(0x61, 0x03);  // nothing loaded after a reset
  EXPECT_EQ(heard().size(), 1u);
}

}  // namespace
