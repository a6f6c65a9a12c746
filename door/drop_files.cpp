// The drop files of the six BBS types. The BBS writes one before it starts the door; the
// reader chosen by the configuration's BBS type takes the caller's name, city, phone,
// line speed, COM port, security level, minutes left and ANSI capability from it into
// caller_info. Anything wrong with the file ends the door with a report on the local
// screen, before the serial port is opened.
//
// The file is looked for in drop_path under the type's standard name, or under the name
// --drop gave it (a board that writes a drop file per node).
#include "door/drop_files.h"

#include <cstdint>
#include <string>
#include <vector>

#include "door/caller_info.h"
#include "door/startup_report.h"
#include "platform/ascii_text.h"
#include "platform/dos_files.h"
#include "platform/text_file.h"

namespace {

// A 16-bit field keeps the low 16 bits of the number read.
std::int16_t low16(std::int32_t v) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(v)));
}

// COM1, COM2: ... the line's fourth character as one decimal digit, 0 when there is none.
std::int16_t port_digit(const ShortText& line) {
  if (line.size() < 4) return 0;
  char c = line[3];
  return (c >= '0' && c <= '9') ? static_cast<std::int16_t>(c - '0') : 0;
}

// A node number line: its leading digits after any blanks, 0 when it has none.
std::int16_t node_number(const ShortText& line) {
  std::size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  std::int32_t n = 0;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9' && n < 1000; ++i)
    n = n * 10 + (line[i] - '0');
  return static_cast<std::int16_t>(n);
}

// The drop directory as the reports show it.
std::string shown_dir() {
  return upcase_text(caller_info.drop_path).str();
}

// The name a report shows for a drop file: the standard upper-case name, or the name that
// --drop gave, in upper case.
std::string shown_name(std::string_view upper_name) {
  return kit.drop_file.empty() ? std::string(upper_name) : upcase_text(kit.drop_file).str();
}

// The DOS name of a drop file by the name its report shows (letter case does not matter).
std::string dos_name(std::string_view upper_name) {
  return caller_info.drop_path.str() + std::string(upper_name);
}

// Each report names its file; the sysop's log also tells where that is on the host.
[[noreturn]] void report_not_found(std::string_view upper_name) {
  door_startup_failure("\xFE ERROR: " + shown_dir() + std::string(upper_name) + " not found!",
                       dos_name(upper_name));
}

[[noreturn]] void report_open_failed(std::string_view upper_name) {
  door_startup_failure("\xFE ERROR opening file:  " + shown_dir() + std::string(upper_name) + "!",
                       dos_name(upper_name));
}

// The read-error reports: the prefix differs by file, and some end in "!".
struct ReadErrorText {
  const char* prefix;
  bool exclamation;
};
constexpr ReadErrorText kDoorSysReadError{"\xFE ERROR: Could not read from file: ", false};
constexpr ReadErrorText kDorinfoReadError{"\xFE ERROR reading from file: ", false};
constexpr ReadErrorText kOtherReadError{"\xFE ERROR reading from file: ", true};

[[noreturn]] void report_read_error(const ReadErrorText& text, std::string_view upper_name) {
  door_startup_failure(
      text.prefix + shown_dir() + std::string(upper_name) + (text.exclamation ? "!" : ""),
      dos_name(upper_name));
}

// A text drop file read field by field. Once a read has failed, the later fields read as
// empty texts and 0; the report comes when the file is closed. name: the file's host name;
// upper_name: the name its reports show.
class DropText {
 public:
  DropText(const ShortText& name, std::string_view upper_name, const ReadErrorText& read_error)
      : read_error_(read_error), upper_name_(upper_name) {
    if (!door_file_present(name.view(), pc::file_open_mode)) report_not_found(upper_name);
    pc::text_assign(file_, name.view());
    if (pc::text_reset(file_) != 0) report_open_failed(upper_name);
  }

  ShortText text() {
    if (failed_) return ShortText();
    ShortText line = pc::text_read_line(file_);
    check();
    return failed_ ? ShortText() : line;
  }

  std::int32_t number() {
    if (failed_) return 0;
    std::int32_t value = 0;
    pc::text_read_number(file_, value);
    check();
    return failed_ ? 0 : value;
  }

  void skip(int lines) {
    while (lines-- > 0) text();
  }

  // Closes the file; any failed read or a failed close ends the door with the report.
  void finish() {
    if (pc::text_close(file_) != 0) failed_ = true;
    if (failed_) report_read_error(read_error_, upper_name_);
  }

 private:
  // The status the last read left.
  void check() {
    if (pc::text_status(file_) != 0) failed_ = true;
  }

  pc::TextFile file_;
  bool failed_ = false;
  const ReadErrorText& read_error_;
  std::string upper_name_;
};

}  // namespace

bool door_file_present(std::string_view name, std::uint8_t open_mode) {
  if (name.empty()) return false;
  std::uint16_t handle = 0;
  if (pc::dos_open(name, open_mode, handle) != 0) return false;
  pc::dos_close(handle);
  return true;
}

ShortText trim_blanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return ShortText(text);
}

namespace {

bool ends_in_separator(const ShortText& path) {
  return !path.empty() && (path.back() == '\\' || path.back() == '/');
}

}  // namespace

void door_locate_drop(bool named_by_option) {
  kit.drop_file = ShortText();
  ShortText& path = caller_info.drop_path;
  if (named_by_option && !path.empty() && !ends_in_separator(path)) {
    std::uint8_t attributes = 0;
    bool directory = pc::dos_get_attributes(path.view(), attributes) == 0 &&
                     (attributes & pc::dos_attribute::kDirectory) != 0;
    if (!directory) {
      // The drop file itself: its directory (the current one for a bare name) and its name.
      std::size_t sep = path.view().find_last_of("\\/");
      if (sep == std::string_view::npos) {
        kit.drop_file = path;
        path = ShortText("./");
      } else {
        kit.drop_file = path.substr(sep + 1);
        path = path.substr(0, sep + 1);
      }
    }
  }
  if (!ends_in_separator(path)) path += '\\';
}

ShortText drop_file_name(std::string_view standard_name) {
  return caller_info.drop_path + (kit.drop_file.empty() ? standard_name : kit.drop_file.view());
}

ShortText dorinfo_def_name() {
  if (!kit.drop_file.empty()) return kit.drop_file;
  const ShortText standard("dorinfo1.def");
  if (door_file_present((caller_info.drop_path + standard.view()).view(), pc::file_open_mode))
    return standard;
  std::vector<std::string> names;
  if (pc::dos_find_names((caller_info.drop_path + "DORINFO*.DEF").view(), names) == 0 &&
      names.size() == 1)
    return ShortText(names.front());
  return standard;
}

void read_door_sys() {
  DropText f(drop_file_name("door.sys"), shown_name("DOOR.SYS"), kDoorSysReadError);
  caller_info.com_port = port_digit(f.text());  // line 1; port 0 is a local call
  if (caller_info.com_port != 0) {
    caller_info.baud_rate = f.number();  // line 2
  } else {
    f.skip(1);
    caller_info.baud_rate = 0;
  }
  f.skip(1);
  caller_info.node = node_number(f.text());  // line 4
  f.skip(5);                                 // lines 5-9
  caller_info.user_name = f.text();          // line 10
  caller_info.city = f.text();               // line 11
  caller_info.phone = f.text();              // line 12
  f.skip(2);
  caller_info.security_level = low16(f.number());  // line 15
  f.skip(3);
  caller_info.minutes_left = low16(f.number());  // line 19
  caller_info.ansi_enabled = f.text() == "GR";   // line 20
  f.finish();
}

void read_dorinfo1_def() {
  ShortText name = dorinfo_def_name();
  DropText f(caller_info.drop_path + name.view(), upcase_text(name.view()).view(),
             kDorinfoReadError);
  f.skip(3);
  caller_info.com_port = port_digit(f.text());  // line 4
  caller_info.baud_rate = f.number();           // line 5
  f.skip(1);
  caller_info.user_name = f.text();  // line 7: first name
  ShortText last = f.text();         // line 8: last name
  caller_info.user_name = caller_info.user_name + " " + last.view();
  caller_info.city = f.text();    // line 9
  ShortText graphics = f.text();  // line 10: "1", or "2" that some boards write
  caller_info.ansi_enabled = graphics == "1" || graphics == "2";
  caller_info.security_level = low16(f.number());  // line 11
  caller_info.minutes_left = low16(f.number());    // line 12
  f.finish();
}

void read_callinfo_bbs() {
  DropText f(drop_file_name("callinfo.bbs"), shown_name("CALLINFO.BBS"), kOtherReadError);
  caller_info.user_name = f.text();  // line 1
  // Line 2: the speed code, the line as a whole; anything that is not a number is code 0.
  std::int32_t code = 0;
  pc::text_to_number(f.text(), code);
  switch (code) {
    case 0:
      caller_info.baud_rate = 2400;
      break;
    case 1:
      caller_info.baud_rate = 300;
      break;
    case 2:
      caller_info.baud_rate = 1200;
      break;
    case 3:
      caller_info.baud_rate = 9600;
      break;
    case 4:
      caller_info.baud_rate = 19200;
      break;
    case 5:
      caller_info.baud_rate = 0;  // local
      break;
    default:
      break;  // unknown codes leave the speed as it is
  }
  caller_info.city = f.text();                     // line 3
  caller_info.security_level = low16(f.number());  // line 4
  caller_info.minutes_left = low16(f.number());    // line 5
  caller_info.ansi_enabled = f.text() == "COLOR";  // line 6
  f.skip(10);                                      // lines 7-16
  caller_info.phone = f.text();                    // line 17
  f.skip(11);                                      // lines 18-28
  caller_info.com_port = port_digit(f.text());     // line 29
  f.finish();
}

void read_sfdoors_dat() {
  DropText f(drop_file_name("sfdoors.dat"), shown_name("SFDOORS.DAT"), kOtherReadError);
  f.skip(1);
  caller_info.user_name = f.text();  // line 2
  f.skip(2);
  caller_info.baud_rate = f.number();            // line 5
  caller_info.com_port = low16(f.number());      // line 6: the port number itself
  caller_info.minutes_left = low16(f.number());  // line 7
  f.skip(2);
  caller_info.ansi_enabled = f.text() == "TRUE";   // line 10
  caller_info.security_level = low16(f.number());  // line 11
  f.finish();
}

namespace {

constexpr std::uint32_t kPcboardRecord = 128;
constexpr std::uint32_t kUsersRecord = 400;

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

ShortText field(const std::uint8_t* record, std::size_t offset, std::size_t size) {
  return trim_blanks(std::string_view(reinterpret_cast<const char*>(record) + offset, size));
}

}  // namespace

void read_pcboard_sys() {
  // The user file lies beside PCBOARD.SYS, whatever name --drop gave that.
  const std::string pcboard = shown_name("PCBOARD.SYS");
  const ShortText users_present = caller_info.drop_path + "USERS";
  const ShortText users = caller_info.drop_path + "users";
  if (!door_file_present(drop_file_name("pcboard.sys").view(), pc::file_open_mode))
    report_not_found(pcboard);
  if (!door_file_present(users_present.view(), pc::file_open_mode))
    door_startup_failure("\xFE ERROR: " + shown_dir() + "USERS not found!");

  std::uint8_t pcb[kPcboardRecord] = {};
  std::uint16_t handle = 0;
  if (pc::dos_open(drop_file_name("pcboard.sys").view(), pc::file_open_mode, handle) != 0)
    report_open_failed(pcboard);
  if (!read_record(handle, 0, kPcboardRecord, pcb)) report_read_error(kOtherReadError, pcboard);

  std::uint8_t user[kUsersRecord] = {};
  if (pc::dos_open(users.view(), pc::file_open_mode, handle) != 0)
    door_startup_failure("\xFE ERROR opening file:  " + shown_dir() + "USERS!");
  // The caller's record number counts from 1; n - 1 is taken in 16 bits.
  std::int16_t n = static_cast<std::int16_t>(pcb[23] | pcb[24] << 8);
  std::int16_t record = static_cast<std::int16_t>(static_cast<std::uint16_t>(n) - 1u);
  if (!read_record(handle, record, kUsersRecord, user)) report_read_error(kOtherReadError, "USERS");

  // Both records are in: store the fields.
  caller_info.com_port = static_cast<std::int16_t>(pcb[125] - 48);  // "1" is COM1
  std::int32_t speed = 0;
  pc::text_to_number(field(pcb, 18, 5), speed);  // not a number: 0, a local call
  caller_info.baud_rate = speed;
  caller_info.user_name = field(pcb, 84, 25);
  caller_info.city = field(user, 25, 24);
  caller_info.ansi_enabled = pcb[11] == 'Y';
  caller_info.security_level = user[107];
  caller_info.minutes_left = static_cast<std::int16_t>(pcb[109] | pcb[110] << 8);
  caller_info.phone = field(user, 61, 13);
}

void read_door32_sys() {
  DropText f(drop_file_name("door32.sys"), shown_name("DOOR32.SYS"), kOtherReadError);
  // Line 1: comm type, 0 local, 1 serial, 2 telnet; line 2: the comm or socket handle.
  std::int32_t comm_type = f.number();
  std::int32_t handle = f.number();
  // A local call (type 0) with COM1's line named by --com1= is a caller on that line: a
  // BBS that hands its caller over on standard I/O writes type 0 and no handle.
  bool remote = comm_type == 1 || comm_type == 2 || (comm_type == 0 && pc::machine().line_named(1));
  caller_info.com_port = remote ? 1 : 0;  // the caller's line is COM1
  std::int32_t speed = f.number();        // line 3
  // A caller on line whose speed reads as 0 or less would count as a local caller and
  // get nothing: such a call runs at 38400.
  caller_info.baud_rate = remote ? (speed > 0 ? speed : 38400) : 0;
  f.skip(2);                         // lines 4, 5: the BBS's name, the user's record number
  caller_info.user_name = f.text();  // line 6: the real name
  ShortText alias = f.text();        // line 7: the handle
  if (trim_blanks(caller_info.user_name.view()).empty()) caller_info.user_name = alias;
  caller_info.security_level = low16(f.number());  // line 8
  caller_info.minutes_left = low16(f.number());    // line 9
  // Line 10: emulation 0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 MaxGfx; all but ASCII take ANSI.
  std::int32_t emulation = f.number();
  caller_info.ansi_enabled = emulation >= 1 && emulation <= 4;
  caller_info.node = node_number(f.text());  // line 11
  f.finish();

  if (comm_type == 2 && !pc::machine().line_named(1)) {
    // A telnet caller: the BBS's socket is the line, unless the sysop named COM1's line.
    if (handle < 0)
      door_startup_failure("\xFE ERROR: " + shown_dir() + shown_name("DOOR32.SYS") +
                           " names no socket (handle " + decimal(handle).str() +
                           "): give the caller's line with --com1=");
    std::string problem = pc::machine().offer_caller_socket(1, handle);
    if (!problem.empty())
      door_startup_failure("\xFE ERROR: " + shown_dir() + shown_name("DOOR32.SYS") +
                           " names handle " + decimal(handle).str() +
                           " for the caller's socket, but " + problem);
  }
}
