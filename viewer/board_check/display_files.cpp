// The display files the lists name, bounded by the display loader's own store.
#include <string>

#include "platform/dos_files.h"
#include "viewer/board_check/checker.h"
#include "viewer/board_check/report_text.h"
#include "viewer/display.h"
#include "viewer/music.h"

namespace board_check {

// Reads a display file once per host path and keeps the outcome in displays_seen_, so lists that
// share a file do not repeat the findings on its content. A file that cannot be read is instead
// reported at each list line that names it, with that entry's own description. The content goes
// line by line into a DisplayText, whose limits decide where the walk stops.
void Checker::check_display(const std::string& name, const std::string& from, int from_line,
                            const std::string& description) {
  std::string file = host_path(name);
  auto seen = displays_seen_.find(file);
  if (seen == displays_seen_.end()) {
    // The presence test of the file display: an open with the process-wide open mode.
    FileBytes f = read_file(name, pc::file_open_mode);
    // Stays empty for a readable file. Any other reason must hold "%s", since the replace below
    // throws when find returns npos.
    std::string reason;
    if (f.open_error != 0) {
      reason = open_failure(f.open_error) + ": callers choosing %s get FILE ERROR!";
    } else if (f.read_error != 0) {
      reason = "read error (DOS error " + std::to_string(f.read_error) +
               "): callers choosing %s end the door with exit code " + std::to_string(f.read_error);
    } else {
      check_display_lines(file, f.bytes);
      // The shift by 20 rounds down to whole MiB.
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
  // Only the text before the first Ctrl-Z counts: "a", LF, Ctrl-Z, CR still gives true.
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

}  // namespace board_check
