/*
 * Turns terminal output into cells by which two screens can be compared. Either feed ends as UTF-8
 * input to one libvterm terminal, and cell reads it back as code page 437 characters with numbered
 * colours. Row text, searches and the comparison all rest on cell, so its conversions decide what
 * counts as equal.
 */
#include "tests/support/caller_screen.h"

#ifdef KELVARO_HAVE_VTERM

#include <sstream>

#include "platform/cp437.h"

namespace e2e {

namespace {

// Default colours give the fallback, and so does an RGB colour, since it has no index to compare.
int colour(VTermColor c, int fallback) {
  if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return fallback;
  if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
  return fallback;
}

bool blank(std::uint8_t ch) {
  return ch == ' ' || ch == 0 || ch == 0xFF;
}

}  // namespace

Screen::Screen() {
  vt_ = vterm_new(25, 80);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_reset(screen_, 1);
}

Screen::~Screen() {
  vterm_free(vt_);
}

void Screen::feed_cp437(std::string_view bytes) {
  std::string utf8;
  for (unsigned char c : bytes) {
    // ASCII goes through unchanged so that escape sequences still reach the parser as such; a byte
    // like 0xDB must first become U+2588, because the terminal reads UTF-8.
    if (c < 0x80)
      utf8.push_back(static_cast<char>(c));
    else
      pc::append_utf8(utf8, pc::cp437_to_unicode(c));
  }
  feed_utf8(utf8);
}

void Screen::feed_utf8(std::string_view text) {
  vterm_input_write(vt_, text.data(), text.size());
}

std::string Screen::take_answers() {
  std::string out;
  char buf[256];
  std::size_t n;
  while ((n = vterm_output_read(vt_, buf, sizeof buf)) > 0) out.append(buf, n);
  return out;
}

Cell Screen::cell(int col, int row) const {
  VTermScreenCell c{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &c);
  Cell out;
  char32_t ch = c.chars[0];
  int code = ch == 0 ? ' ' : pc::cp437_from_unicode(ch);
  out.ch = static_cast<std::uint8_t>(code < 0 ? '?' : code);
  out.fg = colour(c.fg, 7);
  out.bg = colour(c.bg, 0);
  // Bold is applied before the swap, so it brightens the text colour: bold red (1) on black in
  // reverse ends as fg 0, bg 9.
  if (c.attrs.bold && out.fg < 8) out.fg += 8;
  if (c.attrs.reverse) std::swap(out.fg, out.bg);
  return out;
}

std::string Screen::row_text(int row) const {
  std::string s;
  for (int col = 1; col <= 80; ++col) s.push_back(static_cast<char>(cell(col, row).ch));
  return s;
}

bool Screen::shows(std::string_view text) const {
  return find(text).second != 0;
}

std::pair<int, int> Screen::find(std::string_view text) const {
  for (int row = 1; row <= 25; ++row)
    if (auto at = row_text(row).find(text); at != std::string::npos)
      return {static_cast<int>(at) + 1, row};
  return {0, 0};
}

int pc_colour(int ansi) {
  // Bits 0 and 2 change places, bits 1 and 3 stay: ANSI 14 (8+4+2) becomes 8+2+1 = 11.
  return (ansi & 2) | (ansi & 1) << 2 | (ansi & 4) >> 2 | (ansi & 8);
}

std::string difference(const Screen& caller, const Screen& local,
                       std::uint8_t (*local_char)(std::uint8_t)) {
  for (int row = 1; row <= 23; ++row) {
    for (int col = 1; col <= 80; ++col) {
      Cell a = caller.cell(col, row), b = local.cell(col, row);
      // Mapped before the comparison, so the reported cell values hold the mapped character, while
      // the screen dump shows the local rows unmapped.
      if (local_char) b.ch = local_char(b.ch);
      auto unseen = [](const Cell& c) { return blank(c.ch) || c.fg == c.bg; };
      bool same =
          unseen(a) && unseen(b) ? a.bg == b.bg : a.ch == b.ch && a.fg == b.fg && a.bg == b.bg;
      if (!same) {
        std::ostringstream s;
        s << "cell (" << col << "," << row << "): caller " << int(a.ch) << " fg " << a.fg << " bg "
          << a.bg << ", local " << int(b.ch) << " fg " << b.fg << " bg " << b.bg
          << "\n caller | local:\n";
        for (int r = 1; r <= 25; ++r)
          s << pc::cp437_to_utf8(caller.row_text(r)) << "|" << pc::cp437_to_utf8(local.row_text(r))
            << "\n";
        return s.str();
      }
    }
  }
  return "";
}

}  // namespace e2e

#endif
