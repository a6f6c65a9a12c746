// The local ANSI emulator: the character stream that goes to the caller, interpreted for
// the local screen (cursor moves, save/restore, erase, SGR 0, 1, 5, 30-37, 40-47).
#pragma once

#include <cstdint>
#include <utility>

#include "platform/short_text.h"

struct EmulatorState {
  ShortText escape_buffer;
  std::uint16_t saved_row = 1;
  std::uint16_t saved_col = 1;
};

extern EmulatorState emulator;

void local_ansi_put(std::uint8_t ch);
void local_ansi_write(std::string_view text);
bool is_digit(std::uint8_t ch);
// Reads a leading decimal count (16-bit, wrapping) off text; returns the rest and the count.
std::pair<ShortText, std::uint16_t> take_count(const ShortText& text);
