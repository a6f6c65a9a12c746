// Console output: every character the door shows goes to the local emulator and, while a
// caller is on line, to the serial port. Colours and positions are ANSI sequences.
#pragma once

#include <cstdint>

#include "platform/short_text.h"

void door_write(std::string_view text);
void door_writeln(std::string_view text);
void door_write_int(std::int16_t n);
void door_set_color(std::int16_t fg, std::int16_t bg);
std::int16_t door_get_fg();
std::int16_t door_get_bg();
// Clears both screens. A caller's late answers to the question below switch its profile
// here.
void door_clear_screen();
// With ANSI on and a caller on line, a --caller=auto terminal is asked what it is, once:
// the door waits up to 600 ms for the answers. The door calls it before its first screen
// with ANSI.
void door_ask_caller_terminal();
void door_goto(std::int16_t column, std::int16_t row);
void local_set_color(std::int16_t fg, std::int16_t bg);
// The file that turned iCE colours on (ESC [ ? 33 h) and left them on has ended: on both
// screens, and on the caller's terminal, the blink bit means blink again.
void door_end_ice_colors();
