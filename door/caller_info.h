// The caller's record and the door kit's own settings: single instances for the whole
// run, filled at start-up (defined and reset in door/kit_state.cpp).
#pragma once

#include <cstdint>

#include "platform/pc.h"
#include "platform/short_text.h"

struct CallerInfo {
  ShortText user_name;
  ShortText first_name;
  ShortText program_title;
  ShortText city;
  ShortText phone;
  bool ansi_enabled = true;
  std::int16_t security_level = 0;
  std::int32_t baud_rate = 0;  // 0: no caller on line (local)
  std::int16_t minutes_left = 60;
  ShortText bbs_name;
  ShortText config_line_4;
  std::int32_t locked_baud = 0;
  ShortText drop_path;
  std::int16_t com_port = 0;
  // The board's node number where the drop file gives one, 0 otherwise: for the sysop's
  // log, nothing else reads it.
  std::int16_t node = 0;
};

struct KitSettings {
  bool status_enabled = true;
  bool status_help_page = false;
  std::uint16_t saved_cursor_shape = 0xFFFF;
  pc::DosTime door_start_time;
  std::uint16_t screen_segment = 0xB800;
  // The drop file's own name when --drop named the file rather than its directory (in
  // drop_path); empty: the BBS type's standard name.
  ShortText drop_file;
};

extern CallerInfo caller_info;
extern KitSettings kit;
