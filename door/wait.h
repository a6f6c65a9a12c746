// The door's one wait: every moment the door waits for a key (door_read_key, chat) goes
// through a DoorWait, the one place that decides what a wait looks at and in which order.
//
// A wait cycle looks at the local keyboard, then the caller's line (through the caller's
// terminal, which turns the line's bytes into keys), and when nothing came, lets the
// machine idle. Around the keys it checks what its rules ask for:
// - the door's limits (door_read_key): at the start of the wait the status bar is
//   refreshed and the carrier tested; after a cycle without a key, the carrier again with
//   --end-on-hangup, the minute refresh of the status bar counting idle periods (the
//   third ends the door), then the caller's time;
// - chat: no limits; before the keys of every cycle the carrier and the minute refresh,
//   and a cycle takes a local key and a caller key both.
#pragma once

#include <cstdint>

#include "door/caller_terminal.h"

// A key from the local keyboard: its character code, or for a key without one (a sysop
// command) 0 and its scan code.
struct LocalKey {
  std::uint8_t ch = 0;
  std::uint8_t scan = 0;
  bool is_command() const { return ch == 0; }
};

// What a wait delivers: a local key or a key from the caller.
struct WaitEvent {
  enum class Source : std::uint8_t { kLocal, kCaller };
  Source source = Source::kLocal;
  LocalKey local;
  CallerKey caller;
};

enum class WaitRules : std::uint8_t { kDoorLimits, kChat };

// The door's limits as a wait counts them, from a start: each time more than a minute has
// passed the status bar is refreshed and an idle period ends (the third ends the door,
// "Keyboard input time has expired!"), and then the caller's time is tested ("Sorry, your
// time has expired!"). A key wait counts from its start or the last sysop command; output
// held by the caller counts from the start of the hold (a hold that makes no progress is
// an idle caller).
class DoorLimits {
 public:
  // A new period begins now, with no idle period counted.
  void start();
  // The minute refresh: true when more than a minute passed since the period began (the
  // status bar was then redrawn and a new period began).
  bool minute_passed();
  // The idle periods, then the caller's time. Does not return when one ends the door.
  void check();

 private:
  std::int32_t period_start_ = 0;
  int idle_periods_ = 0;
};

class DoorWait {
 public:
  // Starts the wait: its minute period begins now.
  explicit DoorWait(WaitRules rules);
  // Blocks until the next key. Does not return when a limit or a lost carrier ends the door.
  WaitEvent next();
  // A sysop command ran: the wait starts afresh (new period, idle count back to 0, status
  // bar refreshed, carrier tested).
  void restart();

 private:
  enum class Stage : std::uint8_t { kBeforeKeys, kLocal, kCaller, kAfterKeys };
  void check_limits();

  WaitRules rules_;
  Stage stage_ = Stage::kBeforeKeys;
  bool key_came_ = false;  // a key was delivered in this cycle: no idling
  DoorLimits limits_;
};

// Reads one local key (its callers know one is waiting).
LocalKey read_local_key();
