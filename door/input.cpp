// Caller input: the door's wait (door/wait.h) with its limits, and the sysop's keys that
// arrive while the door waits. A sysop command starts the wait afresh.
#include "door/input.h"

#include "door/chat.h"
#include "door/sysop.h"
#include "door/wait.h"
#include "platform/pc.h"

namespace {

// A sysop key read where the door waits for input; F10 opens chat here, inside the wait.
void run_local_command(std::uint8_t scan) {
  if (run_sysop_command(scan) == SysopRequest::kChat) chat_mode();
}

// The local keyboard's arrows and page keys are the same keys as the caller's: the digit
// of the PC's numeric keypad (Up 8, Down 2, PgUp 9, PgDn 3) with the key's name. Other
// keys without a character code are sysop commands.
bool local_named_key(std::uint8_t scan, CallerKey& key) {
  switch (scan) {
    case pc::scan::kUp:
      key = CallerKey{'8', NamedKey::kUp};
      return true;
    case pc::scan::kDown:
      key = CallerKey{'2', NamedKey::kDown};
      return true;
    case pc::scan::kPgUp:
      key = CallerKey{'9', NamedKey::kPgUp};
      return true;
    case pc::scan::kPgDn:
      key = CallerKey{'3', NamedKey::kPgDn};
      return true;
    default:
      return false;
  }
}

}  // namespace

std::uint8_t sysop_read_local_key() {
  const LocalKey key = read_local_key();
  if (!key.is_command()) return key.ch;
  run_local_command(key.scan);
  return 0;
}

std::uint8_t door_read_key() {
  return door_read_input().ch;
}

CallerKey door_read_input() {
  DoorWait wait(WaitRules::kDoorLimits);
  for (;;) {
    const WaitEvent event = wait.next();
    if (event.source == WaitEvent::Source::kCaller) return event.caller;
    if (!event.local.is_command()) return CallerKey{event.local.ch, NamedKey::kNone};
    if (CallerKey key; local_named_key(event.local.scan, key)) return key;
    run_local_command(event.local.scan);
    wait.restart();
  }
}
