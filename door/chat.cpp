// Chat between the sysop and the caller: its own wait (no limits, the carrier and the
// minute refresh before the keys of every cycle), in which the sysop's keys still run their
// commands.
#include "door/chat.h"

#include <cstdint>

#include "door/caller_info.h"
#include "door/caller_terminal.h"
#include "door/color_code.h"
#include "door/console.h"
#include "door/output.h"
#include "door/screen_copy.h"
#include "door/sysop.h"
#include "door/wait.h"
#include "platform/pc.h"

std::array<std::uint8_t, pc::kVideoBytes> chat_screen;

namespace {

constexpr int kDoorRows = 23;  // the door window; rows 24 and 25 are the status bar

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
      const std::uint8_t* cell = chat_screen.data() + pc::cell_offset(x, y);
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
  pc::state().sysop_chat = true;  // a watcher's characters are chat text now
  DoorWait wait(WaitRules::kChat);
  const int column = console_column();
  const int row = console_row();
  const std::int16_t fg = door_get_fg();
  const std::int16_t bg = door_get_bg();
  screen_save(1, 1, pc::kColumns, pc::kRows, chat_screen.data());

  door_set_color(13, 0);
  door_writeln("");
  door_writeln("Chat mode entered..........");
  door_writeln("");

  for (;;) {
    const WaitEvent event = wait.next();
    if (event.source == WaitEvent::Source::kLocal) {
      door_set_color(15, 0);
      const LocalKey key = event.local;
      if (key.is_command()) {
        run_sysop_command(key.scan);  // F10 asks for chat: it is running already
      } else if (key.ch == 27) {
        end_chat(column, row, fg, bg);
        return;
      } else {
        chat_char(key.ch);
      }
    } else if (event.caller.name == NamedKey::kNone) {  // an arrow or a function key is no text
      door_set_color(11, 0);
      chat_char(event.caller.ch);
    }
  }
}
