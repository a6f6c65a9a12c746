// The ANSI colour sequence of a PC text attribute, as both screens take it.
#pragma once

#include <cstdint>

#include "platform/short_text.h"

// ESC [ 0 ; 5 (blink) ; 1 (bright) ; 3 fg ; 4 bg m, with ANSI's colour numbers.
ShortText ansi_color_code(std::uint16_t attr);
