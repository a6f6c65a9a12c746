// Local console services: the text window, the cursor, the current attribute, character
// output into video memory, the local keyboard and the clock.
#pragma once

#include <cstdint>

#include "platform/pc.h"
#include "platform/short_text.h"

struct ConsoleState {
  std::uint8_t attr = 0x07;                                 // console_attr
  std::uint8_t left = 1, top = 1, right = 80, bottom = 25;  // the window, screen coordinates
  // While true, local-only text is not copied to the headless log (the status bar).
  bool quiet = false;
  ShortText pending_line;  // local-only text of the current line, for the headless log
  // The second half of a key without a character code: its scan code, read next.
  bool scan_pending = false;
  std::uint8_t pending_scan = 0;
  // Characters the sysop typed while output was held (console_take_command), read first.
  std::uint8_t typed_ahead[16] = {};
  std::uint8_t typed_count = 0;
};

extern ConsoleState console;  // defined and reset in door/kit_state.cpp
inline std::uint8_t& console_attr = console.attr;

std::uint8_t console_column();  // cursor column inside the window, 1-based
std::uint8_t console_row();
void console_goto(int column, int row);
// Moves the cursor by columns and rows from where it stands, as console_goto does.
void console_move(int columns, int rows);
void console_set_window(int left, int top, int right, int bottom);
void console_clear_window();
void console_clear_eol();
// Whether attribute bit 7 means a bright background (true) or blink on the local screen.
void console_set_bright_backgrounds(bool on);
void console_put_char(std::uint8_t ch);
// Draws every character of glyphs as a glyph, even a control code, wrapping and scrolling
// as console_put_char does; the display hears of it once.
void console_put_glyphs(std::string_view glyphs);
// The same, where the characters from glyphs up to readable_end (the end of the text the
// glyphs lie in) may be read ahead: a short run is then drawn in one step.
void console_put_glyphs(std::string_view glyphs, const char* readable_end);
// Glyphs that reach the window's right edge, the runs console_fill_row (door/console_row.h)
// leaves undrawn: a row at a time, each row's end wrapping and scrolling.
void console_put_wrapping_glyphs(std::string_view glyphs);
void console_write(std::string_view text);
void console_writeln(std::string_view text);
ShortText console_read_line();
bool console_key_waiting();
std::uint8_t console_read_key();
// Takes the next local key without a character code (a sysop command) from the keys
// waiting, and gives its scan code; the characters before it are kept, in order, for the
// next reads (up to 16; a key beyond that is lost, as on a full keyboard buffer). False
// when no command key is waiting.
bool console_take_command(std::uint8_t& scan);
void delay_ms(std::uint32_t ms);
pc::DosTime time_of_day();
std::int32_t seconds_of_day(const pc::DosTime& t);
// Seconds from start to now, adding 86400 when the interval crossed midnight.
std::int32_t seconds_since(std::int32_t start, std::int32_t now);
