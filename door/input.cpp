// Caller input: the door's wait (door/wait.h) with its limits, and the sysop's keys that
// arrive while the door waits. A sysop command starts the wait afresh.
#include "door/input.h"

#include "door/chat.h"
#include "door/sysop.h"
#include "door/wait.h"

namespace {

// A sysop key read where the door waits for input; F10 opens chat here, inside the wait.
void run_local_command(std::uint8_t scan) {
  if (run_sysop_command(scan) == SysopRequest::kChat) chat_mode();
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
    run_local_command(event.local.scan);
    wait.restart();
  }
}
