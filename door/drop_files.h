// The drop files of the six BBS types, read into CallerInfo, and where they are found.
#pragma once

#include <cstdint>

#include "platform/short_text.h"

// True when name opens with the DOS open mode open_mode (and is closed again): the
// presence test before a file is opened with that mode. The door's record-file opens use
// pc::file_open_mode, 2 (read and write) until the viewer's first shared open and 0x40
// (read, deny none) from then on, so a file the mode cannot open counts as absent.
bool door_file_present(std::string_view name, std::uint8_t open_mode);
ShortText trim_blanks(std::string_view text);

// Completes the drop file's location from caller_info.drop_path (configuration line 2,
// or --drop in its place: named_by_option). A --drop path that names a file rather than
// a directory leaves its directory in drop_path and its name in kit.drop_file. drop_path
// is made to end in a separator (a backslash is added unless it ends in one or in "/").
void door_locate_drop(bool named_by_option);
// The drop file's host name for a BBS type's standard (lower-case) name: drop_path and
// the name --drop gave, else the standard name.
ShortText drop_file_name(std::string_view standard_name);
// The RBBS drop file's name inside drop_path: the one --drop named, else DORINFO1.DEF
// when it is present, else the one DORINFO*.DEF there is (ENiGMA and others write the
// node number in the name), else dorinfo1.def.
ShortText dorinfo_def_name();

void read_door_sys();      // GAP
void read_pcboard_sys();   // PCB, with USERS
void read_sfdoors_dat();   // SF
void read_dorinfo1_def();  // RBBS: DORINFO1.DEF or DORINFOn.DEF
void read_callinfo_bbs();  // WC
void read_door32_sys();    // DOOR32
