// The door kit's single instances, and their reset. See door/kit_state.h.
#include "door/kit_state.h"

#include "door/ansi_emulator.h"
#include "door/caller_info.h"
#include "door/caller_terminal.h"
#include "door/console.h"
#include "door/output_hold.h"
#include "door/serial.h"

// Holds the door kit's shared state as plain globals. The reset assigns a newly built object to
// each instead of replacing it, so pointers and references to these globals stay valid across a
// reset.
CallerInfo caller_info;
KitSettings kit;
ConsoleState console;
EmulatorState emulator;
SerialDriver serial;
CallerTerminalState caller_terminal;
OutputHold output_hold;

void reset_door_state() {
  caller_info = CallerInfo{};
  kit = KitSettings{};
  console = ConsoleState{};
  emulator = EmulatorState{};
  serial = SerialDriver{};
  caller_terminal = CallerTerminalState{};
  output_hold = OutputHold{};
}
