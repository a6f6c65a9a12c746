// The caller's screen in end-to-end tests: 80 x 25 cells in libvterm, fed with the
// door's bytes as a caller's terminal takes them (code page 437), or with the UTF-8 text
// of the door's local screen, so that the two can be compared cell for cell.
#pragma once

#ifdef KELVARO_HAVE_VTERM

#include <vterm.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace e2e {

// A cell as shown: colours as ANSI colour numbers 0-15 (bold lifts 0-7 to 8-15), reverse
// video already swapped in.
struct Cell {
  std::uint8_t ch = ' ';  // code page 437
  int fg = 7, bg = 0;
};

class Screen {
 public:
  Screen();
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // The caller's terminal takes the door's bytes as code page 437.
  void feed_cp437(std::string_view bytes);
  void feed_utf8(std::string_view text);
  // What the terminal answered since the last call (cursor-position reports...).
  std::string take_answers();

  // Column and row from 1.
  Cell cell(int col, int row) const;
  std::string row_text(int row) const;
  bool shows(std::string_view text) const;
  // Where the text stands: column and row from 1, or {0, 0}.
  std::pair<int, int> find(std::string_view text) const;

 private:
  VTerm* vt_;
  VTermScreen* screen_;
};

// An ANSI colour number (red in bit 0, blue in bit 2) in the PC's numbering (the other
// way round): 11 is light cyan, 15 white.
int pc_colour(int ansi);

// The first difference of rows 1 to 23, with both screens in full, or "" when they agree.
// Blanks look the same whatever their foreground: only their background counts; so does a
// character drawn in its own background colour, which cannot be seen.
// A local character may first go through local_char (what the caller's terminal is sent
// for it).
std::string difference(const Screen& caller, const Screen& local,
                       std::uint8_t (*local_char)(std::uint8_t) = nullptr);

}  // namespace e2e

#endif
