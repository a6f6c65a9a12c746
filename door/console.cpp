// Local console services: a text window on the 80 x 25 screen of video memory, the
// hardware cursor kept in step with it, the current attribute, the local keyboard with
// its two-part reads of keys without a character code, and the clock.
#include "door/console.h"

#include <cstring>

#include "door/console_row.h"

namespace {

std::uint8_t* cell(pc::Video& v, int x, int y) {  // screen coordinates, 1-based
  return v.memory.data() + pc::cell_offset(x, y);
}

std::uint8_t* cell(int x, int y) {
  return cell(pc::video(), x, y);
}

void touch() {
  ++pc::video().generation;
}

void blank_cells(int x, int y, int count) {
  std::uint8_t* c = cell(x, y);
  for (int i = 0; i < count; ++i) {
    c[i * 2] = ' ';
    c[i * 2 + 1] = console.attr;
  }
}

// Moves the window's rows up by one and blanks its bottom row in the current attribute.
void scroll_window_up() {
  int width = console.right - console.left + 1;
  if (width == pc::kColumns) {
    // Rows of the whole width: video memory moves them as rows.
    pc::video().memory.scroll_rows_up(console.top, console.bottom);
  } else {
    for (int y = console.top; y < console.bottom; ++y)
      std::memmove(cell(console.left, y), cell(console.left, y + 1), width * 2);
  }
  blank_cells(console.left, console.bottom, width);
}

void line_feed(pc::Video& v) {
  if (v.cursor_row >= console.bottom)
    scroll_window_up();
  else
    ++v.cursor_row;
}

// The local-only text of the current line, as the headless log gets it: a report keeps its
// bells, line ends are the log's own.
void note_local(std::uint8_t ch) {
  if (ch == 8) {
    if (!console.pending_line.empty()) console.pending_line.resize(console.pending_line.size() - 1);
  } else if (ch != 10 && ch != 13) {
    console.pending_line.push_back(static_cast<char>(ch));
  }
}

}  // namespace

std::uint8_t console_column() {
  return static_cast<std::uint8_t>(pc::video().cursor_col - console.left + 1);
}

std::uint8_t console_row() {
  return static_cast<std::uint8_t>(pc::video().cursor_row - console.top + 1);
}

void console_goto(int column, int row) {
  int width = console.right - console.left + 1;
  int height = console.bottom - console.top + 1;
  if (column < 1 || column > width || row < 1 || row > height) return;
  pc::Video& v = pc::video();
  v.cursor_col = static_cast<std::uint8_t>(console.left + column - 1);
  v.cursor_row = static_cast<std::uint8_t>(console.top + row - 1);
  ++v.generation;
}

void console_move(int columns, int rows) {
  const pc::Video& v = pc::video();
  // The cursor inside the window, read as console_column and console_row give it.
  auto column = static_cast<std::uint8_t>(v.cursor_col - console.left + 1);
  auto row = static_cast<std::uint8_t>(v.cursor_row - console.top + 1);
  console_goto(column + columns, row + rows);
}

void console_set_window(int left, int top, int right, int bottom) {
  // A rectangle that does not fit on the screen leaves the window as it was.
  if (left < 1 || top < 1 || right > pc::kColumns || bottom > pc::kRows || left > right ||
      top > bottom)
    return;
  console.left = static_cast<std::uint8_t>(left);
  console.top = static_cast<std::uint8_t>(top);
  console.right = static_cast<std::uint8_t>(right);
  console.bottom = static_cast<std::uint8_t>(bottom);
  pc::video().cursor_col = console.left;
  pc::video().cursor_row = console.top;
  touch();
}

void console_clear_window() {
  int width = console.right - console.left + 1;
  for (int y = console.top; y <= console.bottom; ++y) blank_cells(console.left, y, width);
  pc::video().cursor_col = console.left;
  pc::video().cursor_row = console.top;
  touch();
}

void console_set_bright_backgrounds(bool on) {
  if (pc::video().bright_backgrounds == on) return;
  pc::video().bright_backgrounds = on;
  touch();
}

void console_clear_eol() {
  pc::Video& v = pc::video();
  if (v.cursor_col <= console.right)
    blank_cells(v.cursor_col, v.cursor_row, console.right - v.cursor_col + 1);
  touch();
}

void console_put_char(std::uint8_t ch) {
  pc::Video& v = pc::video();
  switch (ch) {
    case 7:
      pc::machine().bell();
      return;
    case 8:
      if (v.cursor_col > console.left) --v.cursor_col;
      break;
    case 13:
      v.cursor_col = console.left;
      break;
    case 10:
      line_feed(v);
      break;
    default: {
      std::uint8_t* c = cell(v.cursor_col, v.cursor_row);
      c[0] = ch;
      c[1] = console.attr;
      if (v.cursor_col >= console.right) {
        v.cursor_col = console.left;
        line_feed(v);
      } else {
        ++v.cursor_col;
      }
    }
  }
  ++v.generation;
}

namespace {

// Glyphs that reach the window's right edge: a row at a time, each row's end wrapping (and
// scrolling at the bottom).
[[gnu::noinline]] void put_wrapping_glyphs(pc::Video& v, const char* p, std::size_t left) {
  const std::uint8_t attr = console.attr;
  while (left) {
    // The part that fits on the cursor's row; a cursor at or past the right edge still
    // takes one glyph before the wrap, as console_put_char does.
    int room = console.right - v.cursor_col + 1;
    std::size_t n = room < 1 ? 1 : static_cast<std::size_t>(room);
    bool wraps = left >= n;
    if (!wraps) n = left;
    console_row_detail::fill_cells(cell(v, v.cursor_col, v.cursor_row), p, n, attr);
    p += n;
    left -= n;
    if (wraps) {
      v.cursor_col = console.left;
      line_feed(v);
    } else {
      v.cursor_col = static_cast<std::uint8_t>(v.cursor_col + n);
    }
  }
}

}  // namespace

void console_put_wrapping_glyphs(std::string_view glyphs) {
  pc::Video& v = pc::video();
  put_wrapping_glyphs(v, glyphs.data(), glyphs.size());
  ++v.generation;
}

void console_put_glyphs(std::string_view glyphs, const char* readable_end) {
  // Most runs of art end before the row does: their cells in one fill, the cursor after.
  if (!console_fill_row(glyphs, readable_end)) console_put_wrapping_glyphs(glyphs);
}

void console_put_glyphs(std::string_view glyphs) {
  console_put_glyphs(glyphs, glyphs.data() + glyphs.size());
}

void console_write(std::string_view text) {
  for (char ch : text) {
    auto c = static_cast<std::uint8_t>(ch);
    if (!console.quiet) note_local(c);
    console_put_char(c);
  }
}

void console_writeln(std::string_view text) {
  console_write(text);
  console_put_char(13);
  console_put_char(10);
  if (!console.quiet) {
    pc::machine().local_message(console.pending_line.view());
    console.pending_line.clear();
  }
}

ShortText console_read_line() {
  ShortText line;
  pc::machine().present();
  for (;;) {
    while (!console_key_waiting()) pc::idle();
    std::uint8_t ch = console_read_key();
    if (ch == 0) {
      console_read_key();  // a function key: its scan code means nothing here
      continue;
    }
    if (ch == 13) break;
    if (ch == 8 || ch == 127) {
      if (!line.empty()) {
        line.resize(line.size() - 1);
        console_put_char(8);
        console_put_char(' ');
        console_put_char(8);
      }
    } else if (ch >= 32 && !line.full()) {
      line.push_back(static_cast<char>(ch));
      console_put_char(ch);
    }
    pc::machine().present();
  }
  console_put_char(13);
  console_put_char(10);
  if (!console.quiet) {
    // The answer ends the prompt's line in the local log.
    console.pending_line.append(line.view());
    pc::machine().local_message(console.pending_line.view());
    console.pending_line.clear();
  }
  return line;
}

bool console_key_waiting() {
  return console.scan_pending || console.typed_count > 0 || pc::key_waiting();
}

std::uint8_t console_read_key() {
  if (console.scan_pending) {
    console.scan_pending = false;
    return console.pending_scan;
  }
  if (console.typed_count > 0) {
    std::uint8_t ch = console.typed_ahead[0];
    --console.typed_count;
    for (int i = 0; i < console.typed_count; ++i)
      console.typed_ahead[i] = console.typed_ahead[i + 1];
    return ch;
  }
  std::uint16_t key = pc::read_key();
  auto ch = static_cast<std::uint8_t>(key & 0xFF);
  if (ch == 0) {
    console.scan_pending = true;
    console.pending_scan = static_cast<std::uint8_t>(key >> 8);
  }
  return ch;
}

bool console_take_command(std::uint8_t& scan) {
  while (pc::key_waiting()) {
    std::uint16_t key = pc::read_key();
    auto ch = static_cast<std::uint8_t>(key & 0xFF);
    if (ch == 0) {
      scan = static_cast<std::uint8_t>(key >> 8);
      return true;
    }
    if (console.typed_count < sizeof console.typed_ahead)
      console.typed_ahead[console.typed_count++] = ch;
  }
  return false;
}

void delay_ms(std::uint32_t ms) {
  pc::delay_ms(ms);
}

pc::DosTime time_of_day() {
  return pc::time_of_day();
}

std::int32_t seconds_of_day(const pc::DosTime& t) {
  return static_cast<std::int32_t>(t.hour) * 3600 + t.minute * 60 + t.second;
}

std::int32_t seconds_since(std::int32_t start, std::int32_t now) {
  return now < start ? now + 86400 - start : now - start;
}
