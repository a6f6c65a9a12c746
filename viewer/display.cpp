#include "viewer/display.h"

#include <string>

#include "door/caller_info.h"
#include "door/console.h"
#include "door/input.h"
#include "door/output.h"
#include "door/startup.h"
#include "platform/dos_files.h"
#include "platform/pc.h"
#include "viewer/music.h"
#include "viewer/screen.h"
#include "viewer/shared_file.h"

namespace {

constexpr std::uint16_t kReadAccess = 0;
constexpr std::uint16_t kDenyNone = 0x40;

// An error of a display-file operation ends the program with its code.
void stop_on_io_error(std::uint16_t status) {
  if (status != 0) pc::halt(status);
}

// A message on the sysop's screen alone, then the end of the door.
[[noreturn]] void local_failure(std::string_view what, const ShortText& name) {
  ShortText message(what);
  message.append(name.view());
  message.append("!");
  console_writeln(message);
  note_host_form(name.view());
  pc::halt(0, "a display file could not be opened or locked");
}

ShortText replacement_for(std::string_view token) {
  if (token == "@BEEP@") return ShortText(1, '\x07');
  if (token == "@BOARDNAME@") return caller_info.bbs_name;
  if (token == "@CLS@") return ShortText(1, '\x0C');
  if (token == "@BAUDRATE@") return ShortText(std::to_string(caller_info.baud_rate));
  if (token == "@CITY@") return caller_info.city;
  if (token == "@FIRST@") return caller_info.first_name;
  if (token == "@PHONE@") return caller_info.phone;
  if (token == "@SECURITY@") return ShortText(std::to_string(caller_info.security_level));
  if (token == "@TIMELEFT@") return ShortText(std::to_string(caller_info.minutes_left));
  if (token == "@USER@") return caller_info.user_name;
  if (token == "@MORE@") return ShortText(kMorePrompt);
  return ShortText();  // any other token is removed
}

bool holds_music_end(std::string_view line) {
  return line.find(music_end) != line.npos;
}

// Music that closes on this line: written after its own music_start over row 23; the part
// before music_end is played.
void write_music_close(std::string_view line, bool play) {
  door_goto(1, 23);
  door_write(music_start);
  door_write(line);
  if (play) play_music(line.substr(0, line.find(music_end)));
}

// The sysop's note of a display file that is not there or cannot be read: where it was
// looked for, and why when it is not simply missing.
void note_file_failure(std::string_view what, const ShortText& name, std::uint16_t status) {
  // The host path in the host's own bytes; the DOS name and the rest in code page 437.
  std::string after;
  if (!missing_name(status)) after = " (DOS error " + std::to_string(status) + ")";
  pc::machine().sysop_host_note(std::string(what) + name.str() + ": ", pc::host_form(name.view()),
                                after);
}

void show_file_error(const ShortText& name) {
  door_set_color(0, 0);
  door_clear_screen();
  door_set_color(12, 0);
  write_centered(5, "FILE ERROR!");
  door_set_color(2, 0);
  write_centered(7, ShortText("Please inform the SysOp of ") + caller_info.bbs_name.view());
  write_centered(8, "that the file");
  door_set_color(15, 0);
  write_centered(9, name);
  door_set_color(2, 0);
  write_centered(10, "is somehow misnamed or has been erased.");
  door_set_color(9, 0);
  write_centered(18, "Press <any key> to return to Selection Menu");
  park_cursor();
  door_read_key();
  door_set_color(0, 0);
  door_clear_screen();
}

// A file that went, or whose file system could not be reached, for longer than the
// retries wait: the showing ends with the file-error screen and the door goes on.
void give_up_showing(pc::TextFile& file, const ShortText& name, std::uint16_t status) {
  if (file.mode == pc::TextMode::kReading) {
    shared_unlock(file);
    pc::text_close(file);
    pc::text_status(file);
  }
  note_file_failure("display file gone or out of reach ", name, status);
  show_file_error(name);
}

}  // namespace

bool DisplayText::append(std::string_view line) {
  if (lines.size() >= kMaxDisplayLines || text.size() + line.size() > kMaxDisplayBytes) {
    cut = true;
    return false;
  }
  lines.push_back(DisplayLine{static_cast<std::uint32_t>(text.size()),
                              static_cast<std::uint32_t>(line.size())});
  text.append(line);
  return true;
}

DisplayText load_display_text(pc::TextFile& file) {
  std::uint16_t status = 0;
  DisplayText stored = load_display_text(file, status);
  stop_on_io_error(status);
  return stored;
}

DisplayText load_display_text(pc::TextFile& file, std::uint16_t& status) {
  DisplayText stored;
  std::uint32_t size = 0;
  if (pc::dos_file_size(file.handle, size) == 0)
    stored.text.reserve(size < kMaxDisplayBytes ? size : kMaxDisplayBytes);
  for (;;) {
    if (stored.lines.size() >= kMaxDisplayLines) {
      stored.cut = true;
      break;
    }
    // The line goes straight into the text; a line that crosses the byte bound keeps the
    // part within it.
    const std::size_t start = stored.text.size();
    const bool whole = pc::text_append_line(file, stored.text, kMaxDisplayBytes);
    if ((status = pc::text_status(file)) != 0) break;
    stored.lines.push_back(DisplayLine{static_cast<std::uint32_t>(start),
                                       static_cast<std::uint32_t>(stored.text.size() - start)});
    if (!whole) {
      stored.cut = true;
      break;
    }
    bool at_end = pc::text_at_eof(file);
    if ((status = pc::text_status(file)) != 0) break;
    if (at_end) break;
  }
  return stored;
}

std::string macro_text(std::string_view line, bool* more) {
  std::string work(line);
  ShortText last;
  std::size_t at = work.find('@');
  for (int done = 0; at != std::string::npos && done < kMaxMacroReplacements; ++done) {
    std::size_t close = work.find('@', at + 1);
    if (close == std::string::npos) {
      // A lone "@": the line is written as it came from the file.
      work = line;
      break;
    }
    last = replacement_for(std::string_view(work).substr(at, close - at + 1));
    work.replace(at, close - at + 1, last.view());
    at = work.find('@');
  }
  if (more) *more = last == kMorePrompt;
  return work;
}

void expand_macros(std::string_view line) {
  bool more = false;
  std::string text = macro_text(line, &more);
  door_writeln(text);
  if (more) door_read_key();
}

bool music_open_after(std::string_view line, bool in_music) {
  if (in_music || (line.find('@') == line.npos && line.find(music_start) != line.npos))
    return !holds_music_end(line);
  return false;
}

void show_lines(const DisplayText& lines) {
  bool in_music = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines.line(i);
    bool play = scroll_lock_on();
    if (in_music) {
      if (holds_music_end(line)) {
        write_music_close(line, play);
        in_music = false;
      } else {
        door_goto(1, 23);
        door_write(music_start);
        door_write(line);
        door_write(std::string_view(&music_end, 1));
        if (play) play_music(line);
      }
      continue;
    }
    std::size_t start = line.find(music_start);
    if (line.find('@') != line.npos) {
      expand_macros(line);
    } else if (start != line.npos) {
      std::string_view music = line.substr(start);
      door_set_color(0, 0);
      blank_area(1, 23, 79, 23);
      door_goto(1, 23);
      door_write(music);
      // What is played ends at the sequence's end: text after it on the line is no tune.
      if (play) play_music(music.substr(0, music.find(music_end)));
      in_music = !holds_music_end(line);
    } else if (holds_music_end(line)) {
      write_music_close(line, play);
    } else {
      door_writeln(line);
    }
  }
  if (lines.cut) {
    door_set_color(15, 0);
    door_writeln(kFileCutNotice);
  }
}

void show_file(const ShortText& name) {
  // The presence test opens with the record-file mode: 2 before the first display file
  // was opened the shared way, 0x40 from then on.
  std::uint16_t status = shared_presence(name.view(), pc::file_open_mode);
  if (status != 0) {
    note_file_failure("no display file ", name, status);
    show_file_error(name);
    return;
  }
  pc::TextFile file;
  if (!shared_open(file, name, kReadAccess, kDenyNone, &status)) {
    if (!file_gone_or_unreachable(status)) local_failure("Error opening file: ", name);
    return give_up_showing(file, name, status);
  }
  status = shared_lock(file);
  if (status != 0) {
    if (!file_gone_or_unreachable(status)) local_failure("Read error: ", name);
    return give_up_showing(file, name, status);
  }
  door_clear_screen();
  door_write("Loading screen....");
  park_cursor();
  DisplayText lines;
  status = shared_load(file, [&lines](pc::TextFile& f) {
    std::uint16_t read_status = 0;
    lines = load_display_text(f, read_status);
    return read_status;
  });
  if (status != 0) return give_up_showing(file, name, status);
  shared_unlock(file);
  status = pc::text_close(file);
  // The file is whole in memory: a close that its file system fails no longer matters.
  if (!transient_failure(status)) stop_on_io_error(status);
  door_clear_screen();
  show_lines(lines);
  lines = DisplayText();  // released before the closing prompt
  door_set_color(1, 1);
  blank_area(21, 23, 60, 23);
  door_set_color(15, 1);
  write_centered(23, "Press <any key> to return to menu");
  door_set_color(15, 0);
  park_cursor();
  door_read_key();
  // The piece stayed on the screen in its own colours up to here.
  door_end_ice_colors();
  door_set_color(0, 0);
  door_clear_screen();
}
