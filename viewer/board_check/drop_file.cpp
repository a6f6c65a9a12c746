// The drop file a board writes for each call: each field read as the door's reader reads
// it, by the format's table (door/drop_formats.h), and what the door makes of it.
#include <map>
#include <string>

#include "door/caller_info.h"
#include "door/drop_files.h"
#include "platform/ascii_text.h"
#include "platform/dos_files.h"
#include "platform/pc.h"
#include "viewer/board_check/checker.h"
#include "viewer/board_check/report_text.h"

namespace board_check {

namespace {

// The check's view of the door's walk through a text drop file: where each field stands
// in the file, what the door makes of what it reads there, and the values the findings
// after the walk need.
class DropFindings final : public DropWatch {
 public:
  DropFindings(Checker& checker, std::string file, DoorLines& lines, std::string read_report)
      : checker_(checker), file_(std::move(file)), lines_(lines), report_(std::move(read_report)) {}

  void before(const DropField& field) override {
    if (!ended_ && lines_.at_eof()) {
      ended_ = true;
      checker_.add(file_, 0,
                   "the file ends before line " + std::to_string(field.line) + " (" + field.what +
                       "): the door reads it and the later fields as empty and 0");
    }
    if (drop_read_is_number(field.read)) {
      NumberField n = lines_.peek_number();
      line_ = n.line;
      run_ = n.run;
    } else {
      line_ = lines_.line_at(lines_.position());
    }
  }

  void after(const DropField& field, const DropValue& value) override {
    seen_[field.sets] = Seen{line_, value};
    const std::string what = field.what;
    if (value.failed) {
      checker_.add(
          file_, line_,
          what + " " + quoted(run_) + " is not a number: the door ends with " + quoted(report_));
      return;
    }
    if (field.read == DropRead::kNumber16) {
      auto kept = static_cast<std::int16_t>(
          static_cast<std::uint16_t>(static_cast<std::uint32_t>(value.number)));
      if (kept != value.number)
        checker_.add(file_, line_,
                     what + " " + std::to_string(value.number) +
                         " does not fit 16 bits: the door takes " + std::to_string(kept));
    }
    if (field.read == DropRead::kWord && value.number == 0 && !value.text.empty()) {
      // The reader compares exactly: the same word in another letter case or with blanks
      // around it turns the feature off, which a sysop would not expect.
      ShortText near = upcase_text(trim_blanks(value.text.view()));
      for (std::string_view word : field.words)
        if (!word.empty() && near == word)
          checker_.add(file_, line_,
                       what + " " + quoted(value.text.view()) + " is not " + quoted(word) +
                           ": the door turns it off");
    }
    std::int32_t code = 0;
    if (field.sets == DropSets::kBaudByCode && !pc::text_to_number(value.text.view(), code))
      checker_.add(
          file_, line_,
          what + " " + quoted(value.text.view()) + " is not a number: the door takes 2400 bps");
  }

  bool ended() const { return ended_; }
  // The field that set what, when it was read: its line and value.
  struct Seen {
    int line = 0;
    DropValue value;
  };
  const Seen* seen(DropSets what) const {
    auto it = seen_.find(what);
    return it == seen_.end() ? nullptr : &it->second;
  }

 private:
  Checker& checker_;
  std::string file_;
  DoorLines& lines_;
  std::string report_;
  bool ended_ = false;
  int line_ = 0;
  std::string run_;
  std::map<DropSets, Seen> seen_;
};

}  // namespace

void Checker::check_drop_file() {
  const DropFormat* format = config_read_ ? drop_format(type_.view()) : nullptr;
  if (!format) return;

  // Where the door looks for it: the directory, and the file --drop or the type names.
  const DropLocation at = locate_drop(drop_path_, drop_named_);
  const DropFileName f = drop_file_of(*format, at);
  const std::string name = f.name.str();
  dir_ = at.dir;

  std::uint16_t handle = 0;
  // A board writes the drop file for each call: none there is no problem, unless --drop
  // names it (or names what can never be one); the note says where the door will look.
  if (pc::dos_open(name, 0, handle) != 0) {
    if (drop_named_) {
      check_named_drop(name, f);
    } else {
      note(host_path(name), 0,
           "not there now: the board writes it for each call; a door started without it ends "
           "with " +
               quoted(drop_not_found_report(f.shown_dir, f.shown)));
    }
    return;
  }
  pc::dos_close(handle);
  if (!door_file_present(name, pc::file_open_mode)) {
    add(host_path(name), 0,
        "cannot be opened for reading and writing (a read-only file): the door reports it as "
        "not found");
    return;
  }
  if (format == &kPcboardSys)
    check_pcboard(name, f);
  else
    check_text_drop(*format, name, drop_read_report(format->read_error, f.shown_dir, f.shown));
}

void Checker::check_named_drop(const std::string& name, const DropFileName& f) {
  const std::string option = pc::drop_option();
  const std::string report = quoted(drop_not_found_report(f.shown_dir, f.shown));
  switch (pc::host_kind(option)) {
    case pc::HostKind::kFifo:
      add("--drop", 0,
          quoted(option) + " is a FIFO (a named pipe), not a drop file: the door ends with " +
              report);
      break;
    case pc::HostKind::kDevice:
      add("--drop", 0,
          quoted(option) + " is a device, not a drop file: the door ends with " + report);
      break;
    case pc::HostKind::kDirectory:
      if (pc::host_kind(name) == pc::HostKind::kNone)
        add("--drop", 0,
            quoted(option) + " is a directory without " + f.shown + ": the door ends with " +
                report);
      break;
    case pc::HostKind::kNone:
      // The file --drop names must be there.
      add(host_path(name), 0, "not found (named by --drop): the door ends with " + report);
      break;
    default:
      break;
  }
}

void Checker::check_text_drop(const DropFormat& format, const std::string& name,
                              const std::string& report) {
  FileBytes f = read_file(name, 0);
  std::string file = host_path(name);
  if (f.open_error != 0 || f.read_error != 0) {
    add(file, 0, open_failure(f.open_error ? f.open_error : f.read_error));
    return;
  }
  DoorLines lines(f.bytes);
  DropFindings findings(*this, file, lines, report);
  CallerInfo caller;
  DropWalk walk = walk_drop_text(lines.file(), format, com1_named_, caller, &findings);

  using Seen = DropFindings::Seen;
  const Seen* comm = findings.seen(DropSets::kCommType);
  if (!walk.failed && comm && (comm->value.number < 0 || comm->value.number > 2))
    add(file, comm->line,
        "comm type " + std::to_string(comm->value.number) +
            " is none of 0 (local), 1 (serial), 2 (telnet): the door takes a local call");
  const Seen* emulation = findings.seen(DropSets::kEmulation);
  if (!walk.failed && !findings.ended() && emulation &&
      (emulation->value.number < 0 || emulation->value.number > 4))
    add(file, emulation->line,
        "emulation " + std::to_string(emulation->value.number) +
            " is none of 0 to 4: the door turns ANSI off");
  // A failed read ends the door; a file that ended early has its report, and what the
  // missing fields read as follows from it.
  if (walk.failed || findings.ended()) return;

  // The name as the file gives it (the first name where the name takes two lines).
  const Seen* user = findings.seen(DropSets::kUserName);
  const Seen* alias = findings.seen(DropSets::kAlias);
  ShortText given = user ? user->value.text : ShortText();
  if (alias && trim_blanks(given.view()).empty()) given = alias->value.text;
  if (given.empty()) add(file, 0, "the caller's name is empty");

  const Seen* port = findings.seen(DropSets::kComPort);
  const int port_line = port ? port->line : 0;
  if (caller.baud_rate == 0) {
    if (comm)
      note(file, 1,
           "comm type 0: a local call; the door opens no line unless --com1= names the "
           "caller's line (a board's standard I/O writes type 0)");
    else
      note(file, port_line,
           "a local call (COM port 0 or speed 0): the door opens no line and the caller sees "
           "nothing of it");
  }
  if (caller.baud_rate != 0 && (caller.com_port < 1 || caller.com_port > 4))
    add(file, port_line,
        "COM port " + std::to_string(caller.com_port) + " for a caller at " +
            std::to_string(caller.baud_rate) + " bps: the door opens no port (COM1 to COM4)");
  const Seen* minutes = findings.seen(DropSets::kMinutesLeft);
  if (caller.minutes_left <= 0)
    add(file, minutes ? minutes->line : 0,
        "minutes left " + std::to_string(caller.minutes_left) +
            ": the caller's time is up at once");
}

void Checker::check_pcboard(const std::string& name, const DropFileName& f) {
  std::string file = host_path(name);
  const std::string& dir = f.shown_dir;
  std::string users_name = dir_.str() + "USERS";
  if (!door_file_present(users_name, pc::file_open_mode)) {
    add(host_path(users_name), 0,
        "not found: the door ends with " + quoted(drop_not_found_report(dir, "USERS")));
    return;
  }
  FileBytes pcb = read_file(name, 0);
  if (pcb.bytes.size() < kPcboardRecordSize) {
    add(file, 0,
        "holds " + std::to_string(pcb.bytes.size()) + " bytes, not " +
            std::to_string(kPcboardRecordSize) + ": the door ends with " +
            quoted(drop_read_report(kPcboardSys.read_error, dir, f.shown)));
    return;
  }
  const auto* record = reinterpret_cast<const std::uint8_t*>(pcb.bytes.data());
  std::int32_t n = record_number(record, *record_field(kPcboardFields, DropSets::kUserRecord));
  std::int16_t index = users_record_index(record);
  FileBytes users = read_file(users_name, 0);
  if (index < 0 || (static_cast<std::size_t>(index) + 1) * kUsersRecordSize > users.bytes.size()) {
    add(file, 0,
        "user record " + std::to_string(n) + " is not in USERS (" +
            std::to_string(users.bytes.size() / kUsersRecordSize) +
            " records): the door ends with " +
            quoted(drop_read_report(kPcboardSys.read_error, dir, "USERS")));
    return;
  }
  CallerInfo caller;
  store_record(record, kPcboardFields, caller);
  const RecordField& speed = *record_field(kPcboardFields, DropSets::kBaudRate);
  const RecordField& port = *record_field(kPcboardFields, DropSets::kComPort);
  const RecordField& minutes = *record_field(kPcboardFields, DropSets::kMinutesLeft);
  auto byte_at = [](const RecordField& field) { return "byte " + std::to_string(field.offset); };
  ShortText speed_text = record_text(record, speed);
  std::int32_t ignored = 0;
  const std::string port_char(1, static_cast<char>(record[port.offset]));
  bool port_given = caller.com_port >= 1 && caller.com_port <= 4;
  if (!pc::text_to_number(speed_text.view(), ignored) && port_given)
    add(file, 0,
        byte_at(speed) + ": speed " + quoted(speed_text.view()) +
            " is not a number for a caller on COM" + port_char +
            ": the door takes a local call and sends nothing");
  if (caller.baud_rate != 0 && !port_given)
    add(file, 0,
        byte_at(port) + ": COM port " + quoted(port_char) + " for a caller at " +
            std::to_string(caller.baud_rate) + " bps: the door opens no port");
  if (caller.minutes_left <= 0)
    add(file, 0,
        byte_at(minutes) + ": minutes left " + std::to_string(caller.minutes_left) +
            ": the caller's time is up at once");
  if (caller.user_name.empty()) add(file, 0, "the caller's name is empty");
}

}  // namespace board_check
