// What an ANSI-BBS terminal draws for a byte stream: a small reference of the rules the
// door's callers' terminals keep, written from them and not from the door, so that the
// local screen and the VT callers can be held against it cell for cell.
//
// The rules: 80 x 25 cells, code page 437; a character in column 80 moves the cursor to
// the next row at once (and the screen scrolls below row 25); ESC [ 2 J and a form feed
// clear the screen and home the cursor; CR, LF, TAB, BEL, NUL and ESC act, BS moves left
// and every other control code (and DEL) is drawn as its code page 437 picture. A control
// sequence runs from ESC [ through its parameter bytes (0x30-0x3F) and intermediate bytes
// (0x20-0x2F) to its final byte (0x40-0x7E); cursor position (H), moves (A-D, stopping at
// the edges), erase (J with 2, K), SGR 0, 1, 5, 30-37 and 40-47, save and restore (s, u)
// and iCE colours (? 33 h / l: blink is drawn as a bright background, on every cell that
// holds it, as long as they are on) act, and every other
// sequence is consumed without a trace. A parameter that is empty or 0 counts as 1 for
// moves and positions.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace ansi_bbs {

struct Cell {
  std::uint8_t ch = ' ';  // code page 437
  std::uint8_t fg = 7;    // PC colour 0-15
  std::uint8_t bg = 0;    // PC colour 0-7, 8-15 a bright background (iCE colours)
  bool blink = false;
};

class Screen {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  void feed(std::string_view bytes);
  // Column and row from 1.
  Cell cell(int column, int row) const;
  std::string row_text(int row) const;
  int column() const { return col_; }
  int row() const { return row_; }

 private:
  void put(std::uint8_t ch);
  void line_feed();
  void clear();
  void sequence(std::uint8_t final);
  struct Stored {
    std::uint8_t ch = ' ', attr = 0x07;
  };
  Stored blank() const { return Stored{' ', attr_}; }

  std::array<std::array<Stored, kColumns>, kRows> cells_{};
  int col_ = 1, row_ = 1;
  int saved_col_ = 1, saved_row_ = 1;
  std::uint8_t attr_ = 0x07;
  bool ice_ = false;
  int state_ = 0;  // 0 text, 1 after ESC, 2 in a control sequence
  std::string params_;
  bool private_ = false, foreign_ = false;
};

// The first cell of rows first_row to last_row where got differs from want, with both
// screens in full, or "" when they agree. A blank and a character drawn in its own
// background colour look the same whatever their foreground: only the background counts.
// got(column, row) gives the other screen's cell; blink is not compared.
template <typename Got>
std::string first_difference(const Screen& want, Got got, int first_row, int last_row);

// The cell as the local screen's video memory has it: attribute bit 7 is blink, or a
// bright background while bright_backgrounds is set.
Cell from_attribute(std::uint8_t ch, std::uint8_t attr, bool bright_backgrounds);

std::string describe(const Cell& c);

template <typename Got>
std::string first_difference(const Screen& want, Got got, int first_row, int last_row) {
  for (int row = first_row; row <= last_row; ++row) {
    for (int col = 1; col <= Screen::kColumns; ++col) {
      const Cell a = want.cell(col, row);
      const Cell b = got(col, row);
      auto unseen = [](const Cell& c) {
        return c.ch == ' ' || c.ch == 0 || c.ch == 0xFF || c.fg == c.bg;
      };
      bool same =
          unseen(a) && unseen(b) ? a.bg == b.bg : a.ch == b.ch && a.fg == b.fg && a.bg == b.bg;
      if (!same) {
        std::string rows;
        for (int r = first_row; r <= last_row; ++r) {
          std::string other;
          for (int c = 1; c <= Screen::kColumns; ++c) {
            std::uint8_t ch = got(c, r).ch;
            other.push_back(static_cast<char>(ch < 0x20 || ch >= 0x7F ? '.' : ch));
          }
          std::string mine = want.row_text(r);
          for (char& ch : mine)
            if (static_cast<std::uint8_t>(ch) < 0x20 || static_cast<std::uint8_t>(ch) >= 0x7F)
              ch = '.';
          rows += mine + "|" + other + "\n";
        }
        return "cell (" + std::to_string(col) + "," + std::to_string(row) + "): ANSI-BBS " +
               describe(a) + ", other " + describe(b) + "\n ANSI-BBS | other:\n" + rows;
      }
    }
  }
  return "";
}

}  // namespace ansi_bbs
