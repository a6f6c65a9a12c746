// What reading a board file's lines loses, for every file the check reads by lines.
#include "viewer/board_check/checker.h"

namespace board_check {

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

}  // namespace board_check
