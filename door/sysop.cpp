// The sysop's command keys and the shell.
//
// A local key without a character code reaches run_sysop_command from the wait that read
// it; the command runs to its end (the shell included) before control goes back there.
// Chat is asked for rather than run: the wait that read F10 opens it, and chat's own wait
// does not.
#include "door/sysop.h"

#include <cstdint>
#include <limits>
#include <string>

#include "door/caller_info.h"
#include "door/caller_terminal.h"
#include "door/console.h"
#include "door/output.h"
#include "door/screen_copy.h"
#include "door/serial.h"
#include "door/status_bar.h"
#include "platform/dos_files.h"
#include "platform/pc.h"

std::array<std::uint8_t, pc::kVideoBytes> shell_screen;

namespace {

// Taking or giving time keeps minutes_left inside its 16 bits: a counter that wrapped
// would turn a generous sysop's extra time into an expired caller, or the reverse.
void add_minutes(int delta) {
  int minutes = caller_info.minutes_left + delta;
  if (minutes > std::numeric_limits<std::int16_t>::max())
    minutes = std::numeric_limits<std::int16_t>::max();
  if (minutes < std::numeric_limits<std::int16_t>::min())
    minutes = std::numeric_limits<std::int16_t>::min();
  caller_info.minutes_left = static_cast<std::int16_t>(minutes);
  status_update(false);
}

// The command interpreter: COMSPEC names it; on a host without one, the user's login
// shell stands in, then the system shell.
std::string shell_program() {
  std::string program = pc::get_env("COMSPEC");
  if (program.empty()) program = pc::get_env("SHELL");
  if (program.empty()) program = "/bin/sh";
  return program;
}

}  // namespace

SysopRequest run_sysop_command(std::uint8_t scan) {
  switch (scan) {
    case pc::scan::kAltD:
      door_shell();
      break;
    case pc::scan::kF6:
      add_minutes(-5);
      break;
    case pc::scan::kF7:
      add_minutes(5);
      break;
    case pc::scan::kF9:
      pc::halt(0, "the sysop ended the door (F9)");
    case pc::scan::kF10:
      return SysopRequest::kChat;
    case pc::scan::kHome:
      kit.status_help_page = !kit.status_help_page;
      status_update(true);
      break;
    default:
      break;  // every other key without a character code means nothing to the door
  }
  return SysopRequest::kNone;
}

void door_shell() {
  // The shell's words to the caller never hold the sysop up: a caller who does not read
  // gets them as far as the line takes them.
  UnheldOutput unheld;
  const std::uint8_t attr = console_attr;

  door_set_color(14, 0);
  door_writeln("");
  door_writeln("Your sysop has dropped to DOS.....");

  const int column = console_column();
  const int row = console_row();
  screen_save(1, 1, pc::kColumns, pc::kRows, shell_screen.data());

  // The drive and the directory of DOS are the process's one current directory here.
  const std::string directory = pc::current_directory();

  console_attr = 0x07;
  console_clear_window();
  console_writeln("Type EXIT to return to the door.....");

  // The machine hands the terminal over with the signals at their defaults, waits for the
  // program and takes the terminal back; the serial port stays open and the caller's
  // bytes wait for the door.
  // A VT caller's scrolling region is put back while the door is away; the door's next
  // output confines it again.
  caller_terminal_release();
  const std::uint16_t error = pc::machine().run_shell(shell_program());

  // When the directory is gone (the sysop removed it), the door stays where the process
  // is: moving to some other directory would let relative names reach other files.
  bool directory_back = directory.empty() || pc::change_directory(directory);

  screen_restore(1, 1, pc::kColumns, pc::kRows, shell_screen.data());
  console_goto(column, row);

  if (error != 0) {
    console_writeln("\x07\x07Unable to Drop to DOS!");
    console_writeln("Please contact the door program's author!");
  }
  if (!directory_back) console_writeln("Unable to return to " + directory);

  door_set_color(10, 0);
  console_writeln("Your sysop is back.....");
  door_set_color(attr & 0x0F, attr >> 4);
}
