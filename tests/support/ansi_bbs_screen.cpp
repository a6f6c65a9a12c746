/*
 * Turns a byte stream into a grid of character and attribute cells. feed is a state machine: plain
 * bytes go to put or act as control codes, while ESC [ gathers parameters until the final byte
 * hands them to sequence. The state lives in the object, so a sequence may be split between two
 * calls. Cells keep the raw attribute and cell decodes it on reading, which lets an iCE colour
 * switch change what is already drawn.
 */
#include "tests/support/ansi_bbs_screen.h"

#include <algorithm>
#include <vector>

namespace ansi_bbs {

namespace {

constexpr std::uint8_t kEsc = 27;
// The ANSI colour order (black, red, green, yellow, blue, magenta, cyan, white) in PC
// colour numbers.
constexpr std::uint8_t kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The numbers of a parameter text: empty parameters are 0.
std::vector<int> numbers(const std::string& params) {
  // Starting with one 0 means the result is never empty, so sequence can read n[0] unchecked;
  // "5;;7" gives 5, 0, 7.
  std::vector<int> out(1, 0);
  for (char c : params) {
    if (c == ';') {
      out.push_back(0);
    } else if (c >= '0' && c <= '9') {
      // The cap keeps a long run of digits from overflowing int.
      out.back() = std::min(out.back() * 10 + (c - '0'), 99999);
    }
  }
  return out;
}

}  // namespace

// For example 0x9E is colour 14 on 1 with blink, or 14 on 9 with bright backgrounds.
Cell from_attribute(std::uint8_t ch, std::uint8_t attr, bool bright_backgrounds) {
  Cell c;
  c.ch = ch;
  c.fg = attr & 0x0F;
  c.bg = (attr >> 4) & 0x07;
  if (attr & 0x80) {
    if (bright_backgrounds)
      c.bg += 8;
    else
      c.blink = true;
  }
  return c;
}

std::string describe(const Cell& c) {
  return std::to_string(c.ch) + " fg " + std::to_string(c.fg) + " bg " + std::to_string(c.bg);
}

std::string Screen::row_text(int row) const {
  std::string s;
  for (int col = 1; col <= kColumns; ++col) s.push_back(static_cast<char>(cell(col, row).ch));
  return s;
}

Cell Screen::cell(int column, int row) const {
  // No range check: column must be 1 to 80 and row 1 to 25.
  const Stored& s = cells_[row - 1][column - 1];
  return from_attribute(s.ch, s.attr, ice_);
}

void Screen::clear() {
  // Blanks take the current attribute, so a clear paints the screen in the current background.
  for (auto& row : cells_) row.fill(blank());
  col_ = row_ = 1;
}

void Screen::line_feed() {
  if (row_ < kRows) {
    ++row_;
    return;
  }
  // On the bottom row the text moves up instead of the cursor; the column stays as it is in both
  // cases.
  std::move(cells_.begin() + 1, cells_.end(), cells_.begin());
  cells_.back().fill(blank());
}

void Screen::put(std::uint8_t ch) {
  cells_[row_ - 1][col_ - 1] = Stored{ch, attr_};
  if (col_ < kColumns) {
    ++col_;
    return;
  }
  // The cursor never rests beyond column 80, so the index above is always valid, and a character
  // in the last cell of row 25 scrolls at once.
  col_ = 1;  // the wrap comes at once
  line_feed();
}

void Screen::sequence(std::uint8_t final) {
  std::vector<int> n = numbers(params_);
  auto count = [&](std::size_t i) { return i < n.size() && n[i] > 0 ? n[i] : 1; };
  if (foreign_) return;
  if (private_) {
    if (params_ == "33" && (final == 'h' || final == 'l')) ice_ = final == 'h';
    return;
  }
  switch (final) {
    case 'H':
      row_ = std::min(count(0), kRows);
      col_ = std::min(count(1), kColumns);
      break;
    case 'A':
      row_ = std::max(1, row_ - count(0));
      break;
    case 'B':
      row_ = std::min(kRows, row_ + count(0));
      break;
    case 'C':
      col_ = std::min(kColumns, col_ + count(0));
      break;
    case 'D':
      col_ = std::max(1, col_ - count(0));
      break;
    case 'J':
      if (n[0] == 2) clear();
      break;
    case 'K':
      // Erases from the cursor cell to the end of the row without moving the cursor; other values
      // of K do nothing.
      if (n[0] == 0)
        for (int c = col_; c <= kColumns; ++c) cells_[row_ - 1][c - 1] = blank();
      break;
    case 's':
      saved_col_ = col_;
      saved_row_ = row_;
      break;
    case 'u':
      col_ = saved_col_;
      row_ = saved_row_;
      break;
    case 'm':
      // Values apply from left to right: 0;1;31 goes 0x07, 0x0F, 0x0C. The masks keep the bright
      // bit when the foreground changes and blink when the background does.
      for (int v : n) {
        if (v == 0)
          attr_ = 0x07;
        else if (v == 1)
          attr_ |= 0x08;
        else if (v == 5)
          attr_ |= 0x80;
        else if (v >= 30 && v <= 37)
          attr_ = static_cast<std::uint8_t>((attr_ & 0xF8) | kPcColour[v - 30]);
        else if (v >= 40 && v <= 47)
          attr_ = static_cast<std::uint8_t>((attr_ & 0x8F) | kPcColour[v - 40] << 4);
      }
      break;
    default:
      break;  // consumed without a trace
  }
}

void Screen::feed(std::string_view bytes) {
  for (unsigned char b : bytes) {
    if (state_ == 1) {
      if (b == '[') {
        state_ = 2;
        params_.clear();
        private_ = foreign_ = false;
        continue;
      }
      // The byte after ESC goes on to the switch below, so a CR there still acts; a second ESC
      // waits for its own '['.
      state_ = 0;  // ESC and anything else: both drawn
      put(kEsc);
      if (b == kEsc) {
        state_ = 1;
        continue;
      }
    } else if (state_ == 2) {
      if (b >= 0x30 && b <= 0x3F) {
        // One marker from '<' to '?' is accepted, and only ahead of the digits; a later one or a
        // ':' marks the whole sequence as foreign, and it is dropped.
        if ((b >= '0' && b <= '9') || b == ';')
          params_.push_back(static_cast<char>(b));
        else if (b >= '<' && params_.empty() && !private_)
          private_ = true;
        else
          foreign_ = true;
        continue;
      }
      if (b >= 0x20 && b <= 0x2F) {
        foreign_ = true;
        continue;
      }
      state_ = 0;
      if (b >= 0x40 && b <= 0x7E) sequence(b);
      continue;
    }
    switch (b) {
      case kEsc:
        state_ = 1;
        break;
      case 0:
      case 7:
        break;
      case 8:
        if (col_ > 1) --col_;
        break;
      case 9:
        // Tab stops are columns 9, 17 and so on: column 8 goes to 9, 9 goes to 17, and from 73 on
        // the cursor stops at 80.
        col_ = std::min(kColumns, (col_ - 1) / 8 * 8 + 9);
        break;
      case 10:
        line_feed();
        break;
      case 12:
        clear();
        break;
      case 13:
        col_ = 1;
        break;
      default:
        put(b);
        break;
    }
  }
}

}  // namespace ansi_bbs
