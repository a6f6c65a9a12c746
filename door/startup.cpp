// Door start-up: the exit step, the video segment, the configuration file, the local
// logon or the drop file, the serial port, the start time and the screen. Door shutdown:
// the sign-off line while the caller is still there, the colour reset, the port closed.
#include "door/startup.h"

#include "door/caller_info.h"
#include "door/caller_terminal.h"
#include "door/console.h"
#include "door/drop_files.h"
#include "door/output.h"
#include "door/output_hold.h"
#include "door/serial.h"
#include "door/status_bar.h"
#include "platform/ascii_text.h"
#include "platform/dos_files.h"
#include "platform/pc.h"
#include "platform/text_file.h"

namespace {

StartupResult config_read_error(const ShortText& name) {
  return StartupResult{StartupFailure::kConfigUnreadable,
                       (ShortText("\xFE Error in configuration file '") + name.view() + "'!").str(),
                       name.str()};
}

bool local_mode() {
  return pc::param_count() >= 2 && upcase_text(pc::param_str(2)) == "LOCAL";
}

void local_logon() {
  console_writeln("\xFE Local Logon");
  do {
    console_write("\xFE Please enter your name: ");
    caller_info.user_name = console_read_line();
  } while (caller_info.user_name.empty());
}

// The five lines of the configuration file into caller, and line 1 into bbs_type.
StartupResult read_config_file(const ShortText& name, CallerInfo& caller, ShortText& bbs_type) {
  pc::TextFile file;
  pc::text_assign(file, name);
  if (pc::text_reset(file) != 0)
    return StartupResult{
        StartupFailure::kConfigUnopened,
        (ShortText("\xFE ERROR: Unable to open file '") + name.view() + "'!").str(), name.str()};

  // Each read is checked at once: a failed read leaves the rest unread.
  bool failed = false;
  auto read_text = [&]() {
    if (failed) return ShortText();
    ShortText line = pc::text_read_line(file);
    if (pc::text_status(file) != 0) failed = true;
    return line;
  };
  bbs_type = read_text();
  caller.drop_path = read_text();
  // --drop names the drop file or its directory in place of line 2 (one configuration for
  // every node of the board).
  if (!failed && !pc::drop_option().empty()) caller.drop_path = ShortText(pc::drop_option());
  caller.bbs_name = read_text();
  caller.config_line_4 = read_text();
  std::int32_t locked = 0;
  if (!failed && (!pc::text_read_number(file, locked) || pc::text_status(file) != 0)) failed = true;
  pc::text_close(file);  // the configuration is in: a failed close changes nothing
  if (failed) return config_read_error(name);
  caller.locked_baud = locked;
  return {};
}

}  // namespace

StartupResult read_startup_files(const ShortText& config, bool local, CallerInfo& caller,
                                 DropLocation& drop) {
  ShortText bbs_type;
  if (StartupResult r = read_config_file(config, caller, bbs_type); r.failed()) return r;
  if (local) return {};

  drop = locate_drop(caller.drop_path, !pc::drop_option().empty());
  caller.drop_path = drop.dir;
  ShortText type = upcase_text(bbs_type);
  const DropFormat* format = drop_format(type.view());
  if (!format)
    return StartupResult{
        StartupFailure::kUnknownBbsType,
        (ShortText("\xFE Error in configuration--invalid BBS type '") + type.view() + "'!").str(),
        {}};
  return read_drop_file(*format, drop, caller);
}

void door_read_config() {
  if (pc::param_count() < 1)
    door_startup_failure(
        StartupResult{StartupFailure::kNoConfigName,
                      "\xFE ERROR: Config file name not specified on command line!",
                      {}});
  DropLocation drop = door_drop_location();
  StartupResult result = read_startup_files(pc::param_str(1), local_mode(), caller_info, drop);
  kit.drop_file = drop.file;
  door_stop_on_startup_failure(result);
  if (local_mode()) {
    local_logon();
    return;
  }
  if (caller_info.locked_baud != 0)
    console_writeln(ShortText("\xFE Serial port locked at: ") +
                    decimal(caller_info.locked_baud).view());
}

void door_startup() {
  pc::set_exit_proc(&door_shutdown);
  if (pc::video().mode == 7) kit.screen_segment = 0xB000;
  door_read_config();

  std::size_t blank = caller_info.user_name.find(' ');
  caller_info.first_name = caller_info.user_name.substr(0, blank);

  pc::SessionStart session;
  session.caller = caller_info.user_name.str();
  session.node = caller_info.node;
  session.com_port = caller_info.com_port;
  session.baud_rate = caller_info.baud_rate;
  session.local_mode = local_mode();
  pc::machine().session_start(session);

  com_watch_holds(output_hold_cycle);
  com_open(caller_info.com_port);
  com_set_params(caller_info.locked_baud != 0 ? caller_info.locked_baud : caller_info.baud_rate, 8,
                 0, 1);
  caller_terminal_setup();
  kit.door_start_time = time_of_day();

  console_attr = 0x07;
  console_set_window(1, 1, 80, 25);
  console_clear_window();
  console_set_window(1, 1, 80, 23);
  status_update(true);
}

void door_shutdown() {
  pc::set_exit_proc(nullptr);
  // The sign-off is tried without waiting on the caller: one who holds output (an XOFF,
  // an end that takes nothing) does not hold up the end.
  UnheldOutput unheld;
  if (caller_info.baud_rate == 0 || com_carrier()) {
    door_writeln("");
    door_set_color(12, 0);
    door_write("\xAE ");
    door_set_color(13, 0);
    door_write("Varnel ");
    door_set_color(14, 0);
    door_write("v1.0");
    door_set_color(12, 0);
    door_writeln(" \xAF");
    door_writeln(" ");
  }
  door_set_color(7, 0);
  caller_terminal_release();
  com_close();
  console_attr = 0x07;
}
