// The ANSI colour sequence of a PC text attribute, as both screens take it, and the one
// table between PC colour numbers and ANSI ones.
#pragma once

#include <cstdint>

#include "platform/short_text.h"

// The ANSI colour order (black, red, green, yellow, blue, magenta, cyan, white) in PC colour
// numbers. Red and blue change places and nothing else moves, so the same table also gives
// the ANSI number of a PC colour.
inline constexpr std::uint8_t kPcAnsiColourOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// ESC [ 0 ; 5 (blink) ; 1 (bright) ; 3 fg ; 4 bg m, with ANSI's colour numbers.
ShortText ansi_color_code(std::uint16_t attr);
// The same with the blink bit read as a bright background, as iCE colours have it: ESC [ 0
// ; 1 (bright) ; 3 fg ; 10 bg m when the bit is set.
ShortText ice_color_code(std::uint8_t attr);
