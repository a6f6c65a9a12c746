// The drop files of the six BBS types. The BBS writes one before it starts the door; the
// reader chosen by the configuration's BBS type takes the caller's name, city, phone,
// line speed, COM port, security level, minutes left and ANSI capability from it, by the
// format's table of fields (door/drop_formats.h). Anything wrong with the file ends the
// door with a report on the local screen, before the serial port is opened.
//
// The file is looked for in the drop directory under the type's standard name, or under
// the name --drop gave it (a board that writes a drop file per node).
#include "door/drop_files.h"

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ascii_text.h"
#include "platform/dos_files.h"
#include "platform/pc.h"
#include "platform/text_file.h"

namespace {

bool ends_in_separator(const ShortText& path) {
  return !path.empty() && (path.back() == '\\' || path.back() == '/');
}

StartupResult failure(StartupFailure kind, std::string report, std::string file = {}) {
  return StartupResult{kind, std::move(report), std::move(file)};
}

// A report about the drop file: the sysop's log also tells where it is on the host.
StartupResult drop_failure(StartupFailure kind, std::string report, const DropLocation& at,
                           std::string_view shown) {
  return failure(kind, std::move(report), at.dir.str() + std::string(shown));
}

// Reads the record of the given size at the given record number; false on a position
// before the start, a short record, or a failed seek, read or close.
bool read_record(std::uint16_t handle, std::int32_t record, std::uint32_t size, std::uint8_t* out) {
  bool ok = record >= 0;
  if (ok) ok = pc::dos_seek(handle, static_cast<std::uint32_t>(record) * size) == 0;
  std::uint32_t got = 0;
  if (ok) ok = pc::dos_read(handle, out, size, got) == 0 && got == size;
  if (pc::dos_close(handle) != 0) ok = false;
  return ok;
}

StartupResult read_text_drop(const DropFormat& format, const DropLocation& at, CallerInfo& caller,
                             DropWalk& walk) {
  const DropFileName f = drop_file_of(format, at);
  if (!door_file_present(f.name.view(), pc::file_open_mode))
    return drop_failure(StartupFailure::kDropMissing, drop_not_found_report(f.shown_dir, f.shown),
                        at, f.shown);
  pc::TextFile file;
  pc::text_assign(file, f.name.view());
  if (pc::text_reset(file) != 0)
    return drop_failure(StartupFailure::kDropUnopened, drop_open_report(f.shown_dir, f.shown), at,
                        f.shown);
  walk = walk_drop_text(file, format, pc::machine().line_named(1), caller);
  // Any failed read, or a failed close, ends the door with the read-error report.
  if (pc::text_close(file) != 0) walk.failed = true;
  if (walk.failed)
    return drop_failure(StartupFailure::kDropUnreadable,
                        drop_read_report(format.read_error, f.shown_dir, f.shown), at, f.shown);
  return {};
}

StartupResult read_pcboard(const DropLocation& at, CallerInfo& caller) {
  // The user file lies beside PCBOARD.SYS, whatever name --drop gave that.
  const DropFileName f = drop_file_of(kPcboardSys, at);
  const ShortText users_present = at.dir + "USERS";
  const ShortText users = at.dir + "users";
  const DropReadError& read_error = kPcboardSys.read_error;
  if (!door_file_present(f.name.view(), pc::file_open_mode))
    return drop_failure(StartupFailure::kDropMissing, drop_not_found_report(f.shown_dir, f.shown),
                        at, f.shown);
  if (!door_file_present(users_present.view(), pc::file_open_mode))
    return failure(StartupFailure::kUsersMissing, drop_not_found_report(f.shown_dir, "USERS"));

  std::uint8_t pcb[kPcboardRecordSize] = {};
  std::uint16_t handle = 0;
  if (pc::dos_open(f.name.view(), pc::file_open_mode, handle) != 0)
    return drop_failure(StartupFailure::kDropUnopened, drop_open_report(f.shown_dir, f.shown), at,
                        f.shown);
  if (!read_record(handle, 0, kPcboardRecordSize, pcb))
    return drop_failure(StartupFailure::kDropUnreadable,
                        drop_read_report(read_error, f.shown_dir, f.shown), at, f.shown);

  std::uint8_t user[kUsersRecordSize] = {};
  if (pc::dos_open(users.view(), pc::file_open_mode, handle) != 0)
    return failure(StartupFailure::kDropUnopened, drop_open_report(f.shown_dir, "USERS"));
  if (!read_record(handle, users_record_index(pcb), kUsersRecordSize, user))
    return drop_failure(StartupFailure::kDropUnreadable,
                        drop_read_report(read_error, f.shown_dir, "USERS"), at, "USERS");

  // Both records are in: store the fields.
  store_record(pcb, kPcboardFields, caller);
  store_record(user, kUsersFields, caller);
  return {};
}

StartupResult read_door32(const DropLocation& at, CallerInfo& caller) {
  DropWalk walk;
  if (StartupResult r = read_text_drop(kDoor32Sys, at, caller, walk); r.failed()) return r;
  if (walk.comm_type != 2 || pc::machine().line_named(1)) return {};
  // A telnet caller: the BBS's socket is the line, unless the sysop named COM1's line.
  const DropFileName f = drop_file_of(kDoor32Sys, at);
  const std::string handle = decimal(walk.comm_handle).str();
  if (walk.comm_handle < 0)
    return failure(StartupFailure::kCallerSocketUnfit,
                   "\xFE ERROR: " + f.shown_dir + f.shown + " names no socket (handle " + handle +
                       "): give the caller's line with --com1=");
  std::string problem = pc::machine().offer_caller_socket(1, walk.comm_handle);
  if (!problem.empty())
    return failure(StartupFailure::kCallerSocketUnfit,
                   "\xFE ERROR: " + f.shown_dir + f.shown + " names handle " + handle +
                       " for the caller's socket, but " + problem);
  return {};
}

void door_read(const DropFormat& format) {
  door_stop_on_startup_failure(read_drop_file(format, door_drop_location(), caller_info));
}

}  // namespace

bool door_file_present(std::string_view name, std::uint8_t open_mode) {
  if (name.empty()) return false;
  std::uint16_t handle = 0;
  if (pc::dos_open(name, open_mode, handle) != 0) return false;
  pc::dos_close(handle);
  return true;
}

DropLocation locate_drop(ShortText path, bool named_by_option) {
  DropLocation at;
  if (named_by_option && !path.empty() && !ends_in_separator(path)) {
    std::uint8_t attributes = 0;
    bool directory = pc::dos_get_attributes(path.view(), attributes) == 0 &&
                     (attributes & pc::dos_attribute::kDirectory) != 0;
    if (!directory) {
      // The drop file itself: its directory (the current one for a bare name) and its name.
      std::size_t sep = path.view().find_last_of("\\/");
      if (sep == std::string_view::npos) {
        at.file = path;
        path = ShortText("./");
      } else {
        at.file = path.substr(sep + 1);
        path = path.substr(0, sep + 1);
      }
    }
  }
  if (!ends_in_separator(path)) path += '\\';
  at.dir = path;
  return at;
}

void door_locate_drop(bool named_by_option) {
  DropLocation at = locate_drop(caller_info.drop_path, named_by_option);
  caller_info.drop_path = at.dir;
  kit.drop_file = at.file;
}

DropLocation door_drop_location() {
  return DropLocation{caller_info.drop_path, kit.drop_file};
}

ShortText drop_file_name(const DropLocation& at, std::string_view standard_name) {
  return at.dir + (at.file.empty() ? standard_name : at.file.view());
}

ShortText dorinfo_def_name(const DropLocation& at) {
  if (!at.file.empty()) return at.file;
  const ShortText standard("dorinfo1.def");
  if (door_file_present((at.dir + standard.view()).view(), pc::file_open_mode)) return standard;
  std::vector<std::string> names;
  if (pc::dos_find_names((at.dir + "DORINFO*.DEF").view(), names) == 0 && names.size() == 1)
    return ShortText(names.front());
  return standard;
}

DropFileName drop_file_of(const DropFormat& format, const DropLocation& at) {
  DropFileName f;
  f.shown_dir = upcase_text(at.dir).str();
  if (format.numbered) {
    ShortText base = dorinfo_def_name(at);
    f.name = at.dir + base.view();
    f.shown = upcase_text(base).str();
  } else {
    f.name = drop_file_name(at, format.name);
    f.shown = at.file.empty() ? std::string(format.shown) : upcase_text(at.file).str();
  }
  return f;
}

StartupResult read_drop_file(const DropFormat& format, const DropLocation& at, CallerInfo& caller) {
  if (&format == &kPcboardSys) return read_pcboard(at, caller);
  if (&format == &kDoor32Sys) return read_door32(at, caller);
  DropWalk walk;
  return read_text_drop(format, at, caller, walk);
}

void read_door_sys() {
  door_read(kDoorSys);
}
void read_pcboard_sys() {
  door_read(kPcboardSys);
}
void read_sfdoors_dat() {
  door_read(kSfdoorsDat);
}
void read_dorinfo1_def() {
  door_read(kDorinfoDef);
}
void read_callinfo_bbs() {
  door_read(kCallinfoBbs);
}
void read_door32_sys() {
  door_read(kDoor32Sys);
}
