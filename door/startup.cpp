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

[[noreturn]] void config_read_error(const ShortText& name) {
  door_startup_failure(ShortText("\xFE Error in configuration file '") + name.view() + "'!",
                       name.view());
}

void local_logon() {
  console_writeln("\xFE Local Logon");
  do {
    console_write("\xFE Please enter your name: ");
    caller_info.user_name = console_read_line();
  } while (caller_info.user_name.empty());
}

struct BbsType {
  const char* name;
  void (*reader)();
};
constexpr BbsType kBbsTypes[] = {
    {"GAP", read_door_sys},      {"PCB", read_pcboard_sys}, {"SF", read_sfdoors_dat},
    {"RBBS", read_dorinfo1_def}, {"WC", read_callinfo_bbs}, {"DOOR32", read_door32_sys},
};

}  // namespace

DropReader door_drop_reader(std::string_view type) {
  for (const BbsType& t : kBbsTypes)
    if (type == t.name) return t.reader;
  return nullptr;
}

void door_read_config() {
  if (pc::param_count() < 1)
    door_startup_failure("\xFE ERROR: Config file name not specified on command line!");
  ShortText name = pc::param_str(1);

  pc::TextFile file;
  pc::text_assign(file, name);
  if (pc::text_reset(file) != 0)
    door_startup_failure(ShortText("\xFE ERROR: Unable to open file '") + name.view() + "'!",
                         name.view());

  // Each read is checked at once: a failed read leaves the rest unread.
  auto read_text = [&]() {
    ShortText line = pc::text_read_line(file);
    if (pc::text_status(file) != 0) {
      pc::text_close(file);
      config_read_error(name);
    }
    return line;
  };
  ShortText bbs_type = read_text();
  caller_info.drop_path = read_text();
  // --drop names the drop file or its directory in place of line 2 (one configuration for
  // every node of the board).
  const bool drop_named = !pc::drop_option().empty();
  if (drop_named) caller_info.drop_path = ShortText(pc::drop_option());
  caller_info.bbs_name = read_text();
  caller_info.config_line_4 = read_text();
  std::int32_t locked = 0;
  bool number_ok = pc::text_read_number(file, locked);
  if (!number_ok || pc::text_status(file) != 0) {
    pc::text_close(file);
    config_read_error(name);
  }
  caller_info.locked_baud = locked;
  pc::text_close(file);  // the configuration is in: a failed close changes nothing

  if (pc::param_count() >= 2 && upcase_text(pc::param_str(2)) == "LOCAL") {
    local_logon();
    return;
  }

  door_locate_drop(drop_named);

  ShortText type = upcase_text(bbs_type);
  DropReader reader = door_drop_reader(type.view());
  if (!reader)
    door_startup_failure(ShortText("\xFE Error in configuration--invalid BBS type '") +
                         type.view() + "'!");
  reader();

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
  session.local_mode = pc::param_count() >= 2 && upcase_text(pc::param_str(2)) == "LOCAL";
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
