// Timer channel 2 and the speaker gate: the PC speaker as the door programs it.
//
// Port 43h takes the timer's mode commands, port 42h channel 2's count (the divisor of the
// 1193181 Hz input clock), port 61h the gate (bit 0: channel 2 counts) and the speaker
// data enable (bit 1: the counter's output reaches the speaker). The speaker sounds while
// both bits are set and channel 2 runs in a periodic mode with a complete count loaded;
// then it gives 1193181 / divisor hertz. Whenever that changes, the machine's sound sink
// hears of it, once.
#include <cstdint>

#include "platform/devices.h"
#include "platform/pc.h"
#include "platform/sound_sink.h"

namespace pc {
namespace {

constexpr double kTimerClock = 1193181.0;
constexpr std::uint16_t kCounter2 = 0x42;
constexpr std::uint16_t kTimerCommand = 0x43;
constexpr std::uint16_t kSpeakerGate = 0x61;

// How the count is reached through port 42h (bits 5 and 4 of the mode command).
enum class Access : std::uint8_t { kLatch = 0, kLow = 1, kHigh = 2, kLowHigh = 3 };

struct Timer2 {
  std::uint8_t mode = 3;  // counter mode 0..5 (6 and 7 read as 2 and 3)
  Access access = Access::kLowHigh;
  bool next_is_high = false;  // the low/high flip-flop of a two-byte access
  std::uint8_t pending_low = 0;
  std::uint16_t count = 0;  // 0 stands for 65536
  bool loaded = false;      // a complete count since the last mode command
  bool read_next_high = false;
  bool latched = false;
  std::uint16_t latch = 0;
  std::uint8_t port61 = 0;
  double sounding = 0;  // what the sink was last told
};

Timer2 timer;

double current_tone() {
  bool gate_open = (timer.port61 & 0x03) == 0x03;
  bool periodic = timer.mode == 2 || timer.mode == 3;
  if (!gate_open || !periodic || !timer.loaded) return 0;
  double divisor = timer.count == 0 ? 65536.0 : static_cast<double>(timer.count);
  return kTimerClock / divisor;
}

void tell_sink() {
  double hz = current_tone();
  if (hz == timer.sounding) return;
  timer.sounding = hz;
  machine().sound().set_tone(hz);
}

void load_count(std::uint16_t count) {
  timer.count = count;
  timer.loaded = true;
  tell_sink();
}

void write_counter(std::uint8_t value) {
  switch (timer.access) {
    case Access::kLow:
      load_count(value);
      break;
    case Access::kHigh:
      load_count(static_cast<std::uint16_t>(value << 8));
      break;
    case Access::kLowHigh:
    case Access::kLatch:  // not a real access mode after a mode command
      if (!timer.next_is_high) {
        timer.pending_low = value;
        timer.next_is_high = true;
      } else {
        timer.next_is_high = false;
        load_count(static_cast<std::uint16_t>(value << 8 | timer.pending_low));
      }
      break;
  }
}

std::uint8_t read_counter() {
  // The virtual counter does not count down: a read gives the loaded count (or the
  // latched one), in the order the access mode names.
  std::uint16_t value = timer.latched ? timer.latch : timer.count;
  std::uint8_t byte = 0;
  switch (timer.access) {
    case Access::kLow:
      byte = static_cast<std::uint8_t>(value);
      timer.latched = false;
      break;
    case Access::kHigh:
      byte = static_cast<std::uint8_t>(value >> 8);
      timer.latched = false;
      break;
    case Access::kLowHigh:
    case Access::kLatch:
      byte = static_cast<std::uint8_t>(timer.read_next_high ? value >> 8 : value);
      if (timer.read_next_high) timer.latched = false;
      timer.read_next_high = !timer.read_next_high;
      break;
  }
  return byte;
}

void write_command(std::uint8_t value) {
  if ((value >> 6) != 2) return;  // channels 0 and 1 and the read-back command are not ours
  auto access = static_cast<Access>((value >> 4) & 0x03);
  if (access == Access::kLatch) {
    if (!timer.latched) {
      timer.latch = timer.count;
      timer.latched = true;
      timer.read_next_high = false;
    }
    return;
  }
  std::uint8_t mode = (value >> 1) & 0x07;
  if (mode >= 6) mode = static_cast<std::uint8_t>(mode - 4);
  timer.mode = mode;
  timer.access = access;
  timer.next_is_high = false;
  timer.read_next_high = false;
  timer.latched = false;
  // A mode command stops the counter until a new count has been written.
  timer.loaded = false;
  tell_sink();
}

}  // namespace

bool speaker_port_in(std::uint16_t port, std::uint8_t& value) {
  switch (port) {
    case kCounter2:
      value = read_counter();
      return true;
    case kTimerCommand:
      value = 0xFF;  // the command port cannot be read
      return true;
    case kSpeakerGate:
      value = timer.port61;
      return true;
    default:
      return false;
  }
}

bool speaker_port_out(std::uint16_t port, std::uint8_t value) {
  switch (port) {
    case kCounter2:
      write_counter(value);
      return true;
    case kTimerCommand:
      write_command(value);
      return true;
    case kSpeakerGate:
      timer.port61 = value;
      tell_sink();
      return true;
    default:
      return false;
  }
}

// Power-on state: silent, nothing loaded. The sink is not told: after a reset it belongs
// to whichever machine comes next.
void reset_speaker() {
  timer = Timer2{};
}

}  // namespace pc
