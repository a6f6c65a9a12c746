// The caller's record and the kit's settings, and the reset of every kit instance.
#include "door/caller_info.h"

#include "door/ansi_emulator.h"
#include "door/caller_terminal.h"
#include "door/chat.h"
#include "door/console.h"
#include "door/serial.h"

CallerInfo caller_info;
KitSettings kit;

void reset_door_state() {
  caller_info = CallerInfo{};
  kit = KitSettings{};
  console = ConsoleState{};
  emulator = EmulatorState{};
  serial = SerialDriver{};
  caller_terminal = CallerTerminalState{};
  in_chat = false;
  pc::state().sysop_chat = false;
}
