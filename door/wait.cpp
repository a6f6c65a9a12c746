// The door's one wait. See door/wait.h for the order of its checks.
#include "door/wait.h"

#include <string_view>

#include "door/caller_info.h"
#include "door/console.h"
#include "door/output.h"
#include "door/serial.h"
#include "door/status_bar.h"
#include "platform/caller_settings.h"
#include "platform/pc.h"

namespace {

constexpr std::int32_t kIdlePeriodSeconds = 60;  // a period ends after more than this
constexpr int kIdlePeriodsToEnd = 3;

bool on_line() {
  return caller_info.baud_rate != 0;  // local mode has no line to watch
}

// reason: what the sysop's log says of the end.
void end_if_carrier_lost(std::string_view reason) {
  if (on_line() && !com_carrier()) pc::halt(0, reason);
}

std::int32_t now_seconds() {
  return seconds_of_day(time_of_day());
}

[[noreturn]] void end_with_message(std::string_view message, std::string_view reason) {
  // The door's last words: a caller who holds its output does not hold up the end.
  UnheldOutput unheld;
  door_set_color(14, 0);
  door_writeln("");
  door_writeln(message);
  delay_ms(1000);
  pc::halt(0, reason);
}

}  // namespace

LocalKey read_local_key() {
  LocalKey key;
  key.ch = console_read_key();
  if (key.ch == 0) key.scan = console_read_key();
  return key;
}

void DoorLimits::start() {
  period_start_ = now_seconds();
  idle_periods_ = 0;
}

bool DoorLimits::minute_passed() {
  if (seconds_since(period_start_, now_seconds()) <= kIdlePeriodSeconds) return false;
  status_update(false);
  period_start_ = now_seconds();
  return true;
}

void DoorLimits::check() {
  if (minute_passed() && ++idle_periods_ >= kIdlePeriodsToEnd)
    end_with_message("Keyboard input time has expired!", "the idle limit");
  if (minutes_remaining() < 1)
    end_with_message("Sorry, your time has expired!", "the caller's time is used up");
}

DoorWait::DoorWait(WaitRules rules) : rules_(rules) {
  if (rules_ == WaitRules::kDoorLimits) {
    restart();
  } else {
    limits_.start();
  }
}

void DoorWait::restart() {
  limits_.start();
  status_update(false);
  end_if_carrier_lost("the caller hung up");
  stage_ = Stage::kBeforeKeys;
  key_came_ = false;
}

void DoorWait::check_limits() {
  // With --end-on-hangup a hang-up ends the wait at once, as it ends one at its start.
  if (pc::caller_settings().end_on_hangup) end_if_carrier_lost("the caller hung up");
  limits_.check();
}

WaitEvent DoorWait::next() {
  for (;;) {
    switch (stage_) {
      case Stage::kBeforeKeys:
        stage_ = Stage::kLocal;
        if (rules_ == WaitRules::kChat) {
          end_if_carrier_lost("the caller hung up in chat");
          limits_.minute_passed();
        }
        break;
      case Stage::kLocal:
        stage_ = Stage::kCaller;
        if (console_key_waiting()) {
          key_came_ = true;
          WaitEvent event;
          event.source = WaitEvent::Source::kLocal;
          event.local = read_local_key();
          return event;
        }
        break;
      case Stage::kCaller:
        stage_ = Stage::kAfterKeys;
        if (on_line() && caller_key_ready()) {
          key_came_ = true;
          WaitEvent event;
          event.source = WaitEvent::Source::kCaller;
          event.caller = caller_read_key();
          return event;
        }
        break;
      case Stage::kAfterKeys:
        stage_ = Stage::kBeforeKeys;
        if (key_came_) {  // the next cycle follows at once
          key_came_ = false;
          break;
        }
        if (rules_ == WaitRules::kDoorLimits) check_limits();
        // Nothing came this cycle: the machine blocks until something may have come.
        pc::idle_for_key();
        break;
    }
  }
}
