// The drop files of the six BBS types, read into CallerInfo, and where they are found.
#pragma once

#include <cstdint>
#include <string>

#include "door/caller_info.h"
#include "door/drop_formats.h"
#include "door/startup_report.h"
#include "platform/short_text.h"

// True when name opens with the DOS open mode open_mode (and is closed again): the
// presence test before a file is opened with that mode. The door's record-file opens use
// pc::file_open_mode, 2 (read and write) until the viewer's first shared open and 0x40
// (read, deny none) from then on, so a file the mode cannot open counts as absent.
bool door_file_present(std::string_view name, std::uint8_t open_mode);

// Where a drop file is looked for: its directory, ending in a separator, and the file's
// own name when --drop named the file rather than its directory (empty: the BBS type's
// standard name).
struct DropLocation {
  ShortText dir;
  ShortText file;
};

// The location for configuration line 2, or --drop in its place (named_by_option). A
// --drop path that names a file rather than a directory gives its directory and its
// name. The directory is made to end in a separator (a backslash is added unless it ends
// in one or in "/").
DropLocation locate_drop(ShortText path, bool named_by_option);
// The door's: completes caller_info.drop_path and keeps the file's name in kit.drop_file.
void door_locate_drop(bool named_by_option);
// The door's location, as door_locate_drop left it.
DropLocation door_drop_location();

// The drop file's host name for a BBS type's standard (lower-case) name: the directory
// and the name --drop gave, else the standard name.
ShortText drop_file_name(const DropLocation& at, std::string_view standard_name);
// The RBBS drop file's name inside the directory: the one --drop named, else DORINFO1.DEF
// when it is present, else the one DORINFO*.DEF there is (ENiGMA and others write the
// node number in the name), else dorinfo1.def.
ShortText dorinfo_def_name(const DropLocation& at);

// A format's drop file at a location: the name it is opened by, the directory and the
// name its reports show (upper case).
struct DropFileName {
  ShortText name;
  std::string shown_dir;
  std::string shown;
};
DropFileName drop_file_of(const DropFormat& format, const DropLocation& at);

// Reads the drop file of format at the location into caller: nothing, or the failure the
// door ends with (the fields read before a failed read keep their values).
StartupResult read_drop_file(const DropFormat& format, const DropLocation& at, CallerInfo& caller);

// The door's readers: into caller_info from the door's location; a failure ends the door
// with its report on the local screen, before the serial port is opened.
void read_door_sys();      // GAP
void read_pcboard_sys();   // PCB, with USERS
void read_sfdoors_dat();   // SF
void read_dorinfo1_def();  // RBBS: DORINFO1.DEF or DORINFOn.DEF
void read_callinfo_bbs();  // WC
void read_door32_sys();    // DOOR32
