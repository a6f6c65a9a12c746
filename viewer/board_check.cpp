// The board check. Every file is read through the door's DOS layer (so its name matching
// and drive mappings apply) and split into lines by the door's text-file layer, fed from
// memory, so each line is what the door would see; the raw bytes beside it show what the
// door would lose (a cut line, lines run together by LF-only line ends). Lists are split
// by the menu's own parser and display files are bounded by the display loader's own
// store. Nothing is written and no line is opened.
#include "viewer/board_check.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string_view>

#include "door/caller_info.h"
#include "door/drop_files.h"
#include "door/startup.h"
#include "platform/ascii_text.h"
#include "platform/cp437.h"
#include "platform/dos_files.h"
#include "platform/pc.h"
#include "platform/sound_sink.h"
#include "platform/text_file.h"
#include "viewer/display.h"
#include "viewer/menu.h"
#include "viewer/shared_file.h"

namespace {

constexpr const char* kCategoryFile = "CATEGORY.DAT";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr char kCtrlZ = '\x1A';

// ---------------------------------------------------------------------------------------
// Texts of the report.

// A text from a board file, in quotes, in UTF-8: control codes show as their PC glyphs,
// so nothing in a file reaches the sysop's terminal as a control sequence.
std::string quoted(std::string_view cp437) {
  return "\"" + pc::cp437_to_utf8(cp437) + "\"";
}

std::string dos_name(std::string_view cp437) {
  return pc::cp437_to_utf8(cp437);
}

// A host path as printed: control characters become "?".
std::string shown_path(std::string_view path) {
  std::string out(path);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return out;
}

std::string with_commas(std::size_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string open_failure(std::uint16_t code) {
  switch (code) {
    case pc::dos_error::kFileNotFound:
      return "not found";
    case pc::dos_error::kPathNotFound:
      return "not found (no such directory)";
    case pc::dos_error::kAccessDenied:
      return "cannot be opened (access denied)";
    default:
      return "cannot be opened (DOS error " + std::to_string(code) + ")";
  }
}

std::string host_path(std::string_view name) {
  std::string path;
  if (!pc::resolve_dos_name(name, path)) return std::string(name);
  return path;
}

// ---------------------------------------------------------------------------------------
// Files read whole through the door's DOS layer.

// A file is checked as far as this; a display file past it has long met the display
// loader's bounds or is far past anything a caller would sit through.
constexpr std::uint32_t kMaxChecked = 64u << 20;

struct FileBytes {
  std::uint16_t open_error = 0;  // the open's DOS code
  std::uint16_t read_error = 0;  // a size or read failure after the open
  std::uint32_t size = 0;        // the whole file's
  std::string bytes;             // at most kMaxChecked of them
};

FileBytes read_file(std::string_view name, std::uint8_t mode) {
  FileBytes f;
  std::uint16_t handle = 0;
  f.open_error = pc::dos_open(name, mode, handle);
  if (f.open_error != 0) return f;
  std::uint32_t size = 0;
  f.read_error = pc::dos_file_size(handle, size);
  f.size = size;
  if (size > kMaxChecked) size = kMaxChecked;
  if (f.read_error == 0) {
    f.bytes.resize(size);
    std::uint32_t got = 0;
    f.read_error = pc::dos_read(handle, f.bytes.data(), size, got);
    f.bytes.resize(got);
  }
  std::uint16_t closed = pc::dos_close(handle);
  if (f.read_error == 0) f.read_error = closed;
  return f;
}

// ---------------------------------------------------------------------------------------
// A file's lines as the door's text-file layer reads them, from bytes in memory.

// A TextFile whose driver hands out the bytes a block at a time, as the handle driver
// would; the file record comes first so the driver finds its source from it.
struct MemoryText {
  pc::TextFile file;
  std::string_view data;
  std::size_t fed = 0;          // bytes handed out so far
  std::size_t block_start = 0;  // where the block in the buffer begins in the data
};

std::uint16_t memory_fill(pc::TextFile& f) {
  MemoryText& m = reinterpret_cast<MemoryText&>(f);
  std::size_t n = m.data.size() - m.fed;
  if (n > f.buffer_size) n = f.buffer_size;
  if (f.buffer.size() < n) f.buffer.resize(f.buffer_size);
  if (n) std::memcpy(f.buffer.data(), m.data.data() + m.fed, n);
  m.block_start = m.fed;
  m.fed += n;
  f.buffer_pos = 0;
  f.buffer_end = static_cast<std::uint32_t>(n);
  return 0;
}

struct DoorLine {
  ShortText text;          // what the door reads (a display file's line: whole)
  std::string whole;       // a display file's line as the door reads it
  std::size_t length = 0;  // the line's length in the file, before any cut
  int line = 1;            // where the line begins, as an editor counts lines
  int joined = 1;          // editor lines the door reads as this one (LF-only line ends)
};

struct NumberField {
  std::int32_t value = 0;
  bool ok = true;        // the door reads it without error
  bool present = false;  // the file held a run of characters for it
  std::string run;       // the characters read
  int line = 1;
};

class DoorLines {
 public:
  // display: the line rules of display files, where a lone LF belongs to its line.
  explicit DoorLines(std::string_view data, bool display = false) : display_(display) {
    text_.data = data;
    pc::text_assign(text_.file, "");
    text_.file.lone_lf_ends_line = !display;
    text_.file.mode = pc::TextMode::kReading;
    text_.file.fill = memory_fill;
  }
  DoorLines(const DoorLines&) = delete;
  DoorLines& operator=(const DoorLines&) = delete;

  // One text_read_line.
  DoorLine read() {
    DoorLine l;
    std::size_t start = position();
    l.line = line_at(start);
    bool cut;
    if (display_) {
      cut = !pc::text_append_line(text_.file, l.whole, kMaxDisplayBytes);
    } else {
      l.text = pc::text_read_line(text_.file);
      cut = l.text.full();
    }
    std::string_view segment = text_.data.substr(start, position() - start);
    std::string_view content = display_ ? std::string_view(l.whole) : l.text.view();
    if (cut) {
      // Cut: the file's line is the segment without the line end that closed it.
      content = segment;
      if (content.size() >= 2 && content.substr(content.size() - 2) == "\r\n")
        content.remove_suffix(2);
      else if (!content.empty() && (content.back() == '\r' || content.back() == '\n'))
        content.remove_suffix(1);
    }
    l.length = content.size();
    std::string_view inner = content;
    if (!inner.empty() && inner.back() == '\n') inner.remove_suffix(1);
    for (char c : inner)
      if (c == '\n') ++l.joined;
    return l;
  }

  bool at_eof() { return pc::text_at_eof(text_.file); }

  // Where the next text_read_number finds its characters, without reading them.
  NumberField peek_number() {
    NumberField n;
    auto gap = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t at = position();
    while (at < text_.data.size() && gap(text_.data[at])) ++at;
    n.line = line_at(at);
    while (at < text_.data.size() && !gap(text_.data[at]) && text_.data[at] != kCtrlZ &&
           n.run.size() < 40)
      n.run += text_.data[at++];
    n.present = !n.run.empty();
    return n;
  }

  // One text_read_number, with the line its characters stand on.
  NumberField number() {
    NumberField n = peek_number();
    n.ok = pc::text_read_number(text_.file, n.value);
    return n;
  }

  pc::TextFile& file() { return text_.file; }

  // The editor line of a byte offset: CR LF, a lone CR and a lone LF each end a line.
  int line_at(std::size_t offset) {
    if (offset > text_.data.size()) offset = text_.data.size();
    for (; counted_ < offset; ++counted_) {
      char c = text_.data[counted_];
      if (c == '\r' || (c == '\n' && (counted_ == 0 || text_.data[counted_ - 1] != '\r'))) ++line_;
    }
    return line_;
  }

  // Where the door stopped reading: the Ctrl-Z, or the end of the data.
  std::size_t position() const { return text_.block_start + text_.file.buffer_pos; }
  std::string_view data() const { return text_.data; }

 private:
  MemoryText text_;
  bool display_;
  std::size_t counted_ = 0;
  int line_ = 1;
};

// ---------------------------------------------------------------------------------------
// The check.

class Checker {
 public:
  // com1_named: COM1's line is named (--com1=), as the door started for the board would be.
  Checker(BoardReport& report, bool com1_named) : report_(report), com1_named_(com1_named) {}

  void add(const std::string& file, int line, std::string text) {
    report_.problems.push_back(BoardProblem{file, line, std::move(text)});
  }
  void note(const std::string& file, int line, std::string text) {
    report_.notes.push_back(BoardProblem{file, line, std::move(text)});
  }

  void check_config(const std::string& config);
  void check_drop_file();
  void check_categories();
  std::string menus(std::int16_t level);

 private:
  // What a line-reading of a list or configuration loses.
  // A display file may hold a lone LF in a line on purpose (the cursor goes down one row);
  // lines_by_lf says when LF is the file's own line end (no CR in it at all).
  void check_text_line(const std::string& file, const DoorLine& l, std::string_view what,
                       bool display = false, bool lines_by_lf = false);
  void check_list(const std::string& name, const std::string& from, int from_line,
                  const std::string& description, bool categories);
  void check_entry(const std::string& list, bool categories, const DoorLine& l,
                   const MenuEntry& entry);
  void check_display(const std::string& name, const std::string& from, int from_line,
                     const std::string& description);
  void check_display_lines(const std::string& file, std::string_view data);
  void check_after_end(const std::string& file, DoorLines& lines);

  void check_text_drop(const DropFormat& format, const std::string& name,
                       const std::string& report);
  // A --drop whose drop file cannot be opened: what it names instead, when no board could
  // ever write the file there (a FIFO, a device, a directory without it).
  void check_named_drop(const std::string& name, const DropFileName& f);
  void check_pcboard(const std::string& name, const DropFileName& f);

  BoardReport& report_;
  bool com1_named_;
  ShortText type_;       // configuration line 1, upper-cased
  ShortText drop_path_;  // configuration line 2, or --drop in its place
  bool drop_named_ = false;
  bool config_read_ = false;
  ShortText dir_;  // the drop file's directory, as the door completed it
  std::map<std::string, bool> lists_seen_;
  // Display files already read, by host path: the reason they cannot be shown, or empty.
  std::map<std::string, std::string> displays_seen_;
};

void Checker::check_text_line(const std::string& file, const DoorLine& l, std::string_view what,
                              bool display, bool lines_by_lf) {
  // A display line is read whole, however long; the other files' lines are cut at 255.
  const bool cut = !display && l.length > ShortText::kMax;
  bool joined = l.joined > 1 && (!display || lines_by_lf);
  if (joined) {
    add(file, l.line,
        "lines end in LF alone: the door reads " + std::to_string(l.joined) + " lines as " +
            std::string(what) + (cut ? " and cuts it at 255 characters" : ""));
  } else if (cut) {
    add(file, l.line,
        "a line of " + std::to_string(l.length) + " characters: the door cuts it at 255");
  }
}

void Checker::check_after_end(const std::string& file, DoorLines& lines) {
  std::size_t at = lines.position();
  std::string_view data = lines.data();
  if (at >= data.size() || data[at] != kCtrlZ) return;
  std::size_t text = data.find_first_not_of(" \t\r\n\x1A", at);
  if (text == std::string_view::npos) return;
  add(file, lines.line_at(text),
      "text after the end-of-file mark (Ctrl-Z): the door never reads it");
}

void Checker::check_config(const std::string& config) {
  FileBytes f = read_file(config, 0);
  std::string file = host_path(config);
  if (f.open_error != 0) {
    add(file, 0, open_failure(f.open_error) + ": the door reports \"Unable to open file\"");
    return;
  }
  if (f.read_error != 0) {
    add(file, 0, "read error (DOS error " + std::to_string(f.read_error) + ")");
    return;
  }
  DoorLines lines(f.bytes);
  if (f.bytes.substr(0, 3) == kByteOrderMark)
    add(file, 1, "begins with a UTF-8 byte order mark: the door reads it as part of line 1");
  DoorLine type = lines.read();
  DoorLine drop = lines.read();
  DoorLine name = lines.read();
  DoorLine free = lines.read();
  for (const DoorLine* l : {&type, &drop, &name, &free}) check_text_line(file, *l, "one");
  NumberField locked = lines.number();
  config_read_ = true;

  type_ = upcase_text(type.text);
  if (!drop_format(type_.view()))
    add(file, type.line,
        "BBS type " + quoted(type_.view()) +
            " is none the door knows: it ends with \"invalid BBS type\" (local mode starts)");

  drop_path_ = drop.text;
  drop_named_ = !pc::drop_option().empty();
  if (drop_named_) drop_path_ = ShortText(pc::drop_option());
  std::string ignored;
  if (!pc::resolve_dos_name(drop_path_.view(), ignored)) {
    std::string where = drop_named_ ? "--drop" : file;
    add(where, drop_named_ ? 0 : drop.line,
        "drop directory " + quoted(drop_path_.view()) + " names drive " +
            std::string(1, drop_path_[0]) + ": without a --drive mapping for it");
  }

  if (!locked.ok)
    add(file, locked.line,
        "locked speed " + quoted(locked.run) +
            " is not a number: the door ends with \"Error in configuration file\"");
  else if (locked.value < 0)
    add(file, locked.line, "locked speed " + std::to_string(locked.value) + " is not a speed");
}

// ---------------------------------------------------------------------------------------
// Drop files: each field read as the door's reader reads it, by the format's table.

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
    bool number = field.read == DropRead::kNumber || field.read == DropRead::kNumber16 ||
                  field.read == DropRead::kNumberWhenPort;
    if (number) {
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

// ---------------------------------------------------------------------------------------
// CATEGORY.DAT, the lists and the display files.

// The highest security level a caller of the board's type can bring: a PCBoard user
// record keeps it in one byte; the other drop files give any 16-bit level.
std::int16_t highest_level(const ShortText& type) {
  return type == "PCB" ? 255 : INT16_MAX;
}

void Checker::check_categories() {
  if (!file_exists(kCategoryFile)) {
    add(kCategoryFile, 0,
        "not found: callers see \"No files to view\" under \"Main Category Menu\"");
    return;
  }
  check_list(kCategoryFile, "", 0, "", true);
}

void Checker::check_list(const std::string& name, const std::string& from, int from_line,
                         const std::string& description, bool categories) {
  std::string file = host_path(name);
  if (!categories && !file_exists(name)) {
    add(from, from_line,
        dos_name(name) + " not found: callers choosing " + description +
            " see \"No files to view\"");
    return;
  }
  if (lists_seen_.count(file)) return;
  lists_seen_[file] = true;
  FileBytes f = read_file(name, 0);
  if (f.open_error != 0 || f.read_error != 0) {
    std::uint16_t code = f.open_error ? f.open_error : f.read_error;
    add(categories ? file : from, categories ? 0 : from_line,
        dos_name(name) + " " + open_failure(code) + ": the door ends with exit code " +
            std::to_string(code));
    return;
  }
  if (f.size > kMaxChecked) {
    // No list of 32,767 entries comes near it: a file like this (a sparse file, a disk
    // image, a log) is no list, and its lines as far as the check reads are no finding.
    add(file, 0,
        "is " + with_commas(f.size) + " bytes, too large to be a list (no list of 32,767 " +
            "entries comes near " + with_commas(kMaxChecked) + " bytes)");
    return;
  }
  if (f.bytes.substr(0, 3) == kByteOrderMark)
    add(file, 1,
        "begins with a UTF-8 byte order mark: the door reads it as part of the first name");
  DoorLines lines(f.bytes);
  std::size_t entries = 0;
  for (;;) {
    DoorLine l = lines.read();
    if (!l.text.empty()) {
      if (++entries == kMaxMenuEntries + 1)
        add(file, l.line, "more than 32,767 entries: the door reads no further");
      if (entries <= kMaxMenuEntries) {
        check_text_line(file, l, "one entry");
        check_entry(file, categories, l, split_entry(l.text));
      }
    }
    if (lines.at_eof()) break;
  }
  check_after_end(file, lines);
}

void Checker::check_entry(const std::string& list, bool categories, const DoorLine& l,
                          const MenuEntry& entry) {
  std::string_view text = l.text.view();
  std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) {
    add(list, l.line,
        "no comma: the door reads the whole line as a security level and shows an empty entry");
    return;
  }
  std::string_view rest = text.substr(comma + 1);
  std::size_t second = rest.find(',');
  if (second == std::string_view::npos) {
    add(list, l.line,
        "one comma: the door shows no description and reads " + quoted(rest) +
            " as the security level");
  } else {
    std::string_view security_text = rest.substr(second + 1);
    SecurityField security = read_security(security_text);
    if (!security.number) {
      add(list, l.line,
          "security level " + quoted(security_text) + " is not a number: the door reads it as 0");
    } else if (!security.in_range) {
      add(list, l.line,
          "security level " + quoted(security_text) +
              " lies outside -32768 to 32767: the door reads it as " +
              std::to_string(security.value));
    } else if (entry.security > highest_level(type_)) {
      add(list, l.line,
          "security level " + std::to_string(entry.security) + " hides the entry from every " +
              type_.str() + " caller (levels up to " + std::to_string(highest_level(type_)) + ")");
      return;  // no caller reaches its file
    }
  }

  std::string description = quoted(entry.description);
  if (entry.name.empty()) {
    add(list, l.line,
        std::string("no name: choosing ") + description +
            (categories ? " ends the door" : " goes back to the categories"));
    return;
  }
  if (entry.name.find_first_of("*?") != std::string::npos) {
    add(list, l.line,
        dos_name(entry.name) + " is a wildcard name: the door opens names as written" +
            (categories ? ", not as patterns" : ": callers get FILE ERROR!"));
    return;
  }
  if (categories)
    check_list(entry.name, list, l.line, description, false);
  else
    check_display(entry.name, list, l.line, description);
}

void Checker::check_display(const std::string& name, const std::string& from, int from_line,
                            const std::string& description) {
  std::string file = host_path(name);
  auto seen = displays_seen_.find(file);
  if (seen == displays_seen_.end()) {
    // The presence test of the file display: an open with the process-wide open mode.
    FileBytes f = read_file(name, pc::file_open_mode);
    std::string reason;
    if (f.open_error != 0) {
      reason = open_failure(f.open_error) + ": callers choosing %s get FILE ERROR!";
    } else if (f.read_error != 0) {
      reason = "read error (DOS error " + std::to_string(f.read_error) +
               "): callers choosing %s end the door with exit code " + std::to_string(f.read_error);
    } else {
      check_display_lines(file, f.bytes);
      if (f.size > kMaxChecked)
        add(file, 0,
            "a file of " + std::to_string(f.size >> 20) + " MiB: checked as far as " +
                std::to_string(kMaxChecked >> 20) + " MiB");
    }
    seen = displays_seen_.emplace(file, reason).first;
  }
  if (seen->second.empty()) return;
  std::string reason = seen->second;
  reason.replace(reason.find("%s"), 2, description);
  add(from, from_line, dos_name(name) + " " + reason);
}

void Checker::check_display_lines(const std::string& file, std::string_view data) {
  if (data.substr(0, 3) == kByteOrderMark)
    add(file, 1, "begins with a UTF-8 byte order mark: the door shows it as the characters ∩╗┐");
  DoorLines lines(data, true);
  bool lines_by_lf = data.substr(0, data.find(kCtrlZ)).find('\r') == std::string_view::npos;
  DisplayText shown;
  bool in_music = false;
  int music_line = 0;
  for (;;) {
    DoorLine l = lines.read();
    if (!shown.append(l.whole)) {
      add(file, l.line,
          shown.size() >= kMaxDisplayLines
              ? "the file goes on past " + with_commas(kMaxDisplayLines) +
                    " lines: the door shows no more of it"
              : "the file goes on past 8 MiB of text: the door shows no more of it");
      break;
    }
    check_text_line(file, l, "one", true, lines_by_lf);
    bool open = music_open_after(l.whole, in_music);
    if (open && !in_music) music_line = l.line;
    in_music = open;
    if (lines.at_eof()) break;
  }
  if (in_music)
    add(file, music_line,
        "a tune begins here and never closes: the door takes every later line for music");
}

// ---------------------------------------------------------------------------------------
// The door's own start-up reading, run as the door runs it: the configuration and the drop
// file through read_startup_files, on a machine with no screen, keys, line or clock; its
// result says how the start-up ends.

class CheckMachine final : public pc::Machine {
 public:
  bool key_waiting() override { return false; }
  std::uint16_t read_key() override { return 0; }
  bool scroll_lock() override { return false; }
  pc::DosTime time_of_day() override { return {}; }
  std::uint32_t tick_count() override { return 0; }
  std::uint64_t clock_ms() override { return 0; }
  void delay_ms(std::uint32_t) override {}
  void idle() override {}
  void idle_until(std::uint64_t) override {}
  void present() override {}
  void bell() override {}
  bool headless() const override { return true; }
  void local_message(std::string_view) override {}  // the start-up's result says it all
  explicit CheckMachine(const std::array<bool, 4>& lines_named) : lines_named_(lines_named) {}
  pc::SerialLine* serial_line(int) override { return nullptr; }
  // The lines the check was given (--comN=), as the door would be: a DOOR32.SYS that
  // leaves the line to --com1 reads as the door with or without that option does.
  bool line_named(int com) override { return com >= 1 && com <= 4 && lines_named_[com - 1]; }
  pc::SoundSink& sound() override { return silence_; }
  std::uint16_t run_shell(const std::string&) override { return 1; }

 private:
  std::array<bool, 4> lines_named_;
  pc::SilentSink silence_;
};

// The report the door's start-up ends with for this configuration and its drop file, or
// nothing when it reads them (a drop file that is not there is no problem: the board
// writes one for each call).
std::optional<std::string> door_start_up_report(const std::string& config,
                                                const std::array<bool, 4>& lines_named) {
  CheckMachine machine(lines_named);
  pc::install_machine(&machine);
  pc::set_exit_proc(nullptr);
  CallerInfo caller;
  DropLocation drop;
  StartupResult result;
  pc::run_program([&] { result = read_startup_files(ShortText(config), false, caller, drop); });
  pc::install_machine(nullptr);
  if (!result.failed() || result.failure == StartupFailure::kDropMissing) return std::nullopt;
  return result.report;
}

// ---------------------------------------------------------------------------------------
// The menus a caller at one level sees.

// The entries of a list as the menu loads them, or none when the door shows
// "No files to view" or ends.
std::vector<MenuEntry> visible_entries(const std::string& list, std::int16_t level) {
  std::vector<MenuEntry> entries;
  if (!file_exists(list)) return entries;
  if (load_menu(ShortText(list), level, entries) != 0) entries.clear();
  return entries;
}

void list_menu(std::string& out, const std::vector<MenuEntry>& entries) {
  if (entries.empty()) out += "    No files to view\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    char number[32];
    std::snprintf(number, sizeof number, "%5zu  ", i + 1);
    std::string description = pc::cp437_to_utf8(entries[i].description);
    out += number + description;
    std::size_t width = entries[i].description.size();
    out += std::string(width < kDescriptionWidth ? kDescriptionWidth - width : 0, ' ');
    out += "  " + dos_name(entries[i].name) + "\n";
  }
}

std::string Checker::menus(std::int16_t level) {
  std::string out =
      "Main Category Menu at security level " + std::to_string(level) + " (CATEGORY.DAT):\n";
  std::vector<MenuEntry> categories = visible_entries(kCategoryFile, level);
  list_menu(out, categories);
  for (const MenuEntry& category : categories) {
    if (category.name.empty()) continue;
    out += "\nANSI File Selection Menu of " + quoted(category.description) + " (" +
           dos_name(category.name) + "):\n";
    list_menu(out, visible_entries(category.name, level));
  }
  return out;
}

}  // namespace

BoardReport check_board(const std::string& config, std::optional<std::int16_t> level,
                        const std::array<bool, 4>& lines_named) {
  BoardReport report;
  pc::keep_directory_listings(true);
  Checker checker(report, lines_named[0]);
  checker.check_config(config);
  checker.check_drop_file();
  // What the door itself says of the same files, when nothing above explains it.
  if (report.problems.empty()) {
    if (std::optional<std::string> said = door_start_up_report(config, lines_named))
      report.problems.push_back(
          BoardProblem{host_path(config), 0, "the door ends its start-up with " + quoted(*said)});
  }
  checker.check_categories();
  if (level) report.menus = checker.menus(*level);
  pc::keep_directory_listings(false);
  return report;
}

std::string format_problem(const BoardProblem& problem) {
  std::string out = shown_path(problem.file) + ":";
  if (problem.line > 0) out += std::to_string(problem.line) + ":";
  return out + " " + problem.text;
}

int board_check_main(const std::string& config, std::optional<std::int16_t> level,
                     const std::array<bool, 4>& lines_named) {
  BoardReport report = check_board(config, level, lines_named);
  for (const BoardProblem& p : report.problems) std::printf("%s\n", format_problem(p).c_str());
  for (BoardProblem n : report.notes) {
    n.text = "note: " + n.text;
    std::printf("%s\n", format_problem(n).c_str());
  }
  if (!report.menus.empty()) {
    if (!report.problems.empty()) std::printf("\n");
    std::fputs(report.menus.c_str(), stdout);
  }
  std::fflush(stdout);
  return report.problems.empty() ? 0 : 1;
}
