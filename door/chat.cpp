// Chat between the sysop and the caller, and the copies of video memory that chat and the
// shell keep of the screen.
#include "door/chat.h"

#include <cstdint>
#include <cstring>

#include "door/caller_info.h"
#include "door/caller_terminal.h"
#include "door/console.h"
#include "door/input.h"
#include "door/output.h"
#include "door/serial.h"
#include "door/status_bar.h"
#include "platform/pc.h"

bool in_chat = false;
std::array<std::uint8_t, pc::kVideoBytes> chat_screen;

namespace {

constexpr int kRowBytes = pc::kColumns * 2;
constexpr int kDoorRows = 23;  // the door window; rows 24 and 25 are the status bar

// A rectangle inside the 80 x 25 screen, not empty. Anything else is copied nowhere:
// a buffer sized for a wrong rectangle must never reach past video memory or itself.
bool inside_screen(int left, int top, int right, int bottom) {
  return left >= 1 && top >= 1 && right <= pc::kColumns && bottom <= pc::kRows && left <= right &&
         top <= bottom;
}

void write_char(std::uint8_t ch) {
  const char c = static_cast<char>(ch);
  door_write(std::string_view(&c, 1));
}

// One character typed by either side: Enter leaves an empty line, blank and backspace go
// out as they are, everything else (the caller's Escape included) goes through the wrap.
void chat_char(std::uint8_t ch) {
  switch (ch) {
    case 13:
      door_writeln("");
      door_writeln("");
      break;
    case 32:
    case 8:
      write_char(ch);
      break;
    default:
      chat_word_wrap(ch);
      break;
  }
}

// The sysop's Escape: the closing line, then the screen from before chat drawn again on
// both sides up to the cursor position it had.
void end_chat(int column, int row, std::int16_t fg, std::int16_t bg) {
  in_chat = false;
  pc::state().sysop_chat = false;
  door_set_color(13, 0);
  door_writeln("");
  door_writeln("Chat mode ended..........");
  delay_ms(1000);
  door_set_color(fg, bg);
  door_clear_screen();

  // No line breaks between rows: each full row of 80 characters carries the cursor on.
  std::uint8_t last = 0;
  for (int y = 1; y <= kDoorRows; ++y) {
    for (int x = 1; x <= pc::kColumns; ++x) {
      if (y == row && x == column) {
        door_set_color(fg, bg);
        door_write(" \b");
        return;
      }
      const std::uint8_t* cell = chat_screen.data() + (y - 1) * kRowBytes + (x - 1) * 2;
      if (caller_info.ansi_enabled && cell[1] != last) {
        last = cell[1];
        door_write(ansi_color_code(last));
      }
      // A cell that holds 0 or the Escape glyph shows as a blank: sent as NUL, both
      // terminals would skip it and every later cell would land one column early; sent as
      // ESC, it would begin a control sequence (a screen showing "<-[2J" would clear itself
      // in the middle of the redraw).
      write_char(cell[0] != 0 && cell[0] != 27 ? cell[0] : ' ');
    }
  }
  // The cursor lies inside the door window, so the walk always ends at it; a cursor
  // outside it leaves the colour as it was at entry all the same.
  door_set_color(fg, bg);
}

}  // namespace

void screen_save(int left, int top, int right, int bottom, std::uint8_t* buffer) {
  if (!inside_screen(left, top, right, bottom)) return;
  const std::uint8_t* video = pc::video_memory();
  const int row_bytes = (right - left + 1) * 2;
  int offset = (top - 1) * kRowBytes + (left - 1) * 2;
  for (int y = top; y <= bottom; ++y) {
    std::memcpy(buffer, video + offset, row_bytes);
    buffer += row_bytes;
    offset += kRowBytes;
  }
}

void screen_restore(int left, int top, int right, int bottom, const std::uint8_t* buffer) {
  if (!inside_screen(left, top, right, bottom)) return;
  std::uint8_t* video = pc::video_memory();
  const int row_bytes = (right - left + 1) * 2;
  int offset = (top - 1) * kRowBytes + (left - 1) * 2;
  for (int y = top; y <= bottom; ++y) {
    std::memcpy(video + offset, buffer, row_bytes);
    buffer += row_bytes;
    offset += kRowBytes;
  }
  ++pc::video().generation;  // the display repaints what changed
}

void chat_word_wrap(std::uint8_t ch) {
  if (console_column() != pc::kColumns) {
    write_char(ch);
    return;
  }
  std::uint8_t line[(pc::kColumns - 1) * 2];
  const int row = console_row();
  screen_save(1, row, pc::kColumns - 1, row, line);

  // The rightmost blank among columns 79 down to 2; a blank in column 1 never counts.
  int blank = 0;
  for (int x = pc::kColumns - 1; x >= 2; --x) {
    if (line[(x - 1) * 2] == ' ') {
      blank = x;
      break;
    }
  }
  if (blank == 0) {
    write_char(ch);
    return;
  }
  for (int i = 0; i < pc::kColumns - 1 - blank; ++i) door_write("\b \b");
  door_writeln(" ");
  for (int x = blank + 1; x <= pc::kColumns - 1; ++x) write_char(line[(x - 1) * 2]);
  write_char(ch);
}

void chat_mode() {
  in_chat = true;
  pc::state().sysop_chat = true;  // a watcher's characters are chat text now
  std::int32_t period_start = seconds_of_day(time_of_day());
  const int column = console_column();
  const int row = console_row();
  const std::int16_t fg = door_get_fg();
  const std::int16_t bg = door_get_bg();
  screen_save(1, 1, pc::kColumns, pc::kRows, chat_screen.data());

  door_set_color(13, 0);
  door_writeln("");
  door_writeln("Chat mode entered..........");
  door_writeln("");

  const bool on_line = caller_info.baud_rate != 0;
  for (;;) {
    if (on_line && !com_carrier()) pc::halt(0, "the caller hung up in chat");

    const std::int32_t now = seconds_of_day(time_of_day());
    if (seconds_since(period_start, now) > 60) {
      status_update(false);
      period_start = seconds_of_day(time_of_day());
    }

    bool busy = false;
    if (console_key_waiting()) {
      busy = true;
      door_set_color(15, 0);
      const std::uint8_t key = sysop_read_local_key();
      if (key == 27) {
        end_chat(column, row, fg, bg);
        return;
      }
      if (key != 0) chat_char(key);  // 0: a sysop command ran
    }
    if (on_line && caller_key_ready()) {
      busy = true;
      const CallerKey key = caller_read_key();
      if (key.name == NamedKey::kNone) {  // an arrow or a function key is no text
        door_set_color(11, 0);
        chat_char(key.ch);
      }
    }
    if (!busy) pc::idle();  // nothing typed on either side: let the host wait
  }
}
