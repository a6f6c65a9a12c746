// The local ANSI emulator: the character stream that goes to the caller, interpreted for
// the local screen (cursor moves, save/restore, erase, SGR 0, 1, 5, 30-37, 40-47, iCE
// colours on and off). A control sequence runs from ESC "[" through its parameter bytes
// (0x30-0x3F: digits, ";" and the private markers "<", "=", ">", "?") and intermediate
// bytes (0x20-0x2F) to its final byte; one the screen does not act on is consumed whole.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "platform/short_text.h"

// Where the emulator stands in the character stream.
enum class EscapeState : std::uint8_t {
  ground,     // plain text and control codes
  escape,     // ESC seen
  csi_entry,  // ESC "[" seen
  csi_param,  // ESC "[" and a parameter or intermediate byte seen: collecting to the final
};

// The parameters of a control sequence, read as their characters arrive: one count per
// parameter, the first two kept for cursor positions and counts, and the SGR effect of the
// finished parameters gathered as attr = (attr & ~sgr_clear) | sgr_set, so that a sequence
// split anywhere reads the same as one seen whole. Every field starts at 0, so beginning a
// sequence is a plain clear (a cost each sequence pays).
struct CsiParameters {
  std::uint8_t length = 0;      // parameter characters taken, at most kMaxParameters
  std::uint8_t separators = 0;  // semicolons taken: the parameter being read
  std::uint16_t count = 0;      // the parameter being read, 16 bits wrapping
  bool count_has_digit = false;
  std::uint16_t first = 0;
  std::uint16_t second = 0;
  bool second_has_digit = false;
  std::uint8_t sgr_clear = 0;
  std::uint8_t sgr_set = 0;
  // The sequence began with a private marker ("<", "=", ">" or "?"): its byte, else 0.
  std::uint8_t marker = 0;
  // A byte other than a digit or ";" came after the start (":", a late marker, an
  // intermediate): the screen acts on no such sequence.
  bool foreign = false;

  // The parameter characters a sequence keeps after ESC "["; later ones are dropped while
  // the sequence goes on.
  static constexpr std::uint8_t kMaxParameters = ShortText::kMax - 2;
};

struct EmulatorState {
  EscapeState state = EscapeState::ground;
  CsiParameters parameters;
  std::uint16_t saved_row = 1;
  std::uint16_t saved_col = 1;
};

extern EmulatorState emulator;  // defined and reset in door/kit_state.cpp

void local_ansi_put(std::uint8_t ch);
void local_ansi_write(std::string_view text);
// Reads a leading decimal count (16-bit, wrapping) off text; returns the rest and the count.
std::pair<ShortText, std::uint16_t> take_count(const ShortText& text);
