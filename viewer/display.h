// The ANSI file display: a display file loaded under a whole-file lock, then sent line by
// line with its @-macros filled in and its ANSI music written out of sight on row 23 (and
// played locally while Scroll Lock is on), a closing prompt, and the file-error screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/short_text.h"
#include "platform/text_file.h"

// An ANSI music sequence runs from music_start to music_end.
inline constexpr std::string_view music_start = "\x1B[M";
inline constexpr char music_end = '\x0E';

// What the "@MORE@" token puts in the line; a line whose last replacement it is waits for
// a key after it has been written.
inline constexpr std::string_view kMorePrompt = "Press <any key> to continue";

// A display file is loaded whole before anything is shown, every line however long, up to
// these bounds: past them the rest of the file is not read (a line that crosses the byte
// bound keeps the part within it), and the caller sees a notice after the loaded part.
constexpr std::size_t kMaxDisplayBytes = 8u << 20;  // text of the stored lines
constexpr std::size_t kMaxDisplayLines = 200000;
inline constexpr std::string_view kFileCutNotice = "[The rest of this file is too long to show]";

// A replacement may itself hold a token (a caller named "@USER@"), and the search starts
// over after every replacement; a line stops being expanded after this many. A
// replacement is a ShortText, so a line grows by at most 255 * 255 characters.
constexpr int kMaxMacroReplacements = 255;

// One stored line: its place in the text of the file.
struct DisplayLine {
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
};

// The lines of a loaded file, kept in one block of text.
struct DisplayText {
  std::string text;
  std::vector<DisplayLine> lines;
  bool cut = false;  // a bound was reached: the file goes on past the last stored line

  std::size_t size() const { return lines.size(); }
  std::string_view line(std::size_t i) const {
    return std::string_view(text).substr(lines[i].offset, lines[i].length);
  }
  // False, and cut set, when the line does not fit within the bounds.
  bool append(std::string_view line);
};

// Reads every line of an open file (at least one: an empty file gives one empty line)
// until its end or a bound. An I/O error ends the program with its code.
DisplayText load_display_text(pc::TextFile& file);
// The same, an I/O error left in status (0 when none) and the lines read before it kept.
DisplayText load_display_text(pc::TextFile& file, std::uint16_t& status);
// The display loop. Each line is read for Scroll Lock (on: its music plays) and then
// shown: a line with "@" through expand_macros, a music sequence's lines on row 23 as
// they play, any other line as it is; a notice follows a file cut at a bound.
void show_lines(const DisplayText& lines);
// Whether a music sequence is still open after the display loop has handled line, given
// whether one was open before it.
bool music_open_after(std::string_view line, bool in_music);
// Fills in the macro tokens of line, writes it with a line end, and waits for a key when
// "@MORE@" made the last replacement.
void expand_macros(std::string_view line);
// The line as expand_macros writes it; more is set when a key is to follow.
std::string macro_text(std::string_view line, bool* more = nullptr);
// Shows one display file, or the file-error screen, and returns with the screen black.
// A file that is gone, or whose file system cannot be reached, once the retries are
// spent, gets the file-error screen too.
void show_file(const ShortText& name);
