// Console output: every text goes through the ANSI parser to the local screen and, while a
// caller is on line, to the serial port: as it is for an ANSI-BBS caller, through the VT
// writer (a second consumer of the same parse) for a VT one. Colours and positions travel
// as ANSI sequences, so both screens follow the same bytes.
#include "door/output.h"

#include "door/ansi_emulator.h"
#include "door/caller_info.h"
#include "door/caller_terminal.h"
#include "door/color_code.h"
#include "door/console.h"
#include "door/serial.h"
#include "door/status_bar.h"
#include "platform/ascii_text.h"

namespace {

bool caller_on_line() {
  return caller_info.baud_rate != 0;
}

constexpr std::string_view kCrLf = "\r\n";

// The text to both screens: the local one and the caller's line.
void write_both(std::string_view text) {
  const AnsiConsumer* writer = caller_terminal_writer();
  if (writer == nullptr) {
    local_ansi_write(text);
    caller_terminal_send(text);
    return;
  }
  ansi_parse_then_local(text, *writer);
  caller_terminal_flush();
}

void write(std::string_view text) {
  if (caller_on_line())
    write_both(text);
  else
    local_ansi_write(text);
}

}  // namespace

void local_set_color(std::int16_t fg, std::int16_t bg) {
  local_ansi_write(ansi_color_code(static_cast<std::uint16_t>(fg | bg << 4)));
}

void door_write(std::string_view text) {
  write(text);
}

void door_writeln(std::string_view text) {
  door_write(text);
  // The line ends in grey on black, and the colour the text left comes back after it: one
  // text, so that the caller's line takes the three as one run.
  const std::uint8_t noted = console_attr;
  ShortText end;
  if (caller_info.ansi_enabled) end = ansi_color_code(0x07);
  end += kCrLf;
  if (caller_info.ansi_enabled) end += ansi_color_code(noted);
  write(end.view());
}

void door_end_ice_colors() {
  // The sequence that turns them off, on both sides: the local screen and a VT caller's
  // filter take it as from a file, and an ANSI-BBS caller's terminal, which honours iCE
  // colours itself, leaves them too, so the next file's blink blinks there as well.
  if (pc::video().bright_backgrounds) door_write("\x1B[?33l");
}

void door_write_int(std::int16_t n) {
  door_write(decimal(n));
}

void door_set_color(std::int16_t fg, std::int16_t bg) {
  if (!caller_info.ansi_enabled) return;
  write(ansi_color_code(static_cast<std::uint16_t>(fg | bg << 4)));
}

std::int16_t door_get_fg() {
  return console_attr & 0x0F;
}
std::int16_t door_get_bg() {
  return console_attr >> 4;
}

void door_ask_caller_terminal() {
  if (caller_info.ansi_enabled && caller_on_line()) caller_terminal_ask();
}

void door_clear_screen() {
  if (caller_info.ansi_enabled && caller_on_line()) caller_terminal_before_clear();
  door_write(caller_info.ansi_enabled ? "\x1B[2J" : "\x0C");
  status_update(false);
}

void door_goto(std::int16_t column, std::int16_t row) {
  if (!caller_info.ansi_enabled) return;
  ShortText seq("\x1B[");
  seq += decimal(row);
  seq += ';';
  seq += decimal(column);
  seq += 'H';
  door_write(seq);
}
