// The drop files of the five BBS types, read into CallerInfo.
#pragma once

#include "platform/short_text.h"

bool door_file_present(std::string_view name);
ShortText trim_blanks(std::string_view text);
void read_door_sys();      // GAP
void read_pcboard_sys();   // PCB, with USERS
void read_sfdoors_dat();   // SF
void read_dorinfo1_def();  // RBBS
void read_callinfo_bbs();  // WC
