// Caller input: one loop that polls the local keyboard and the caller's line, keeps the
// status bar current, and ends the door when the carrier is gone, after three idle
// minutes, or when the caller's time is used up.
#include "door/input.h"

#include "door/caller_info.h"
#include "door/caller_terminal.h"
#include "door/console.h"
#include "door/output.h"
#include "door/serial.h"
#include "door/status_bar.h"
#include "door/sysop.h"

namespace {

constexpr std::int32_t kIdlePeriodSeconds = 60;  // a period ends after more than this
constexpr int kIdlePeriodsToEnd = 3;

[[noreturn]] void end_with_message(std::string_view message, std::string_view reason) {
  door_set_color(14, 0);
  door_writeln("");
  door_writeln(message);
  delay_ms(1000);
  pc::halt(0, reason);
}

}  // namespace

std::uint8_t sysop_read_local_key() {
  std::uint8_t ch = console_read_key();
  if (ch != 0) return ch;
  run_sysop_command(console_read_key());
  return 0;
}

std::uint8_t door_read_key() {
  return door_read_input().ch;
}

CallerKey door_read_input() {
  for (;;) {  // one pass; a sysop command starts the next
    std::int32_t period_start = seconds_of_day(time_of_day());
    status_update(false);
    int idle_periods = 0;
    if (caller_info.baud_rate != 0 && !com_carrier()) pc::halt(0, "the caller hung up");
    bool sysop_command = false;
    while (!sysop_command) {
      if (console_key_waiting()) {
        std::uint8_t ch = sysop_read_local_key();
        if (ch != 0) return CallerKey{ch, NamedKey::kNone};
        sysop_command = true;
        continue;
      }
      if (caller_info.baud_rate != 0 && caller_key_ready()) return caller_read_key();
      // With --end-on-hangup a hang-up ends the wait at once, as it ends one at its start.
      if (caller_terminal.end_on_hangup && caller_info.baud_rate != 0 && !com_carrier())
        pc::halt(0, "the caller hung up");
      std::int32_t now = seconds_of_day(time_of_day());
      if (seconds_since(period_start, now) > kIdlePeriodSeconds) {
        status_update(false);
        period_start = seconds_of_day(time_of_day());
        if (++idle_periods >= kIdlePeriodsToEnd)
          end_with_message("Keyboard input time has expired!", "the idle limit");
      }
      if (minutes_remaining() < 1)
        end_with_message("Sorry, your time has expired!", "the caller's time is used up");
      pc::idle();  // nothing came this cycle: the machine blocks until something may have
    }
  }
}
