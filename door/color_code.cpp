// The ANSI colour sequence of a PC attribute.
#include "door/color_code.h"

namespace {

char ansi_digit(int pc_colour) {
  return static_cast<char>('0' + kPcAnsiColourOrder[pc_colour & 0x07]);
}

// The sequence of attr; with bright_backgrounds, a set blink bit is a bright background.
ShortText colour_sequence(std::uint8_t attr, bool bright_backgrounds) {
  const bool bright_background = bright_backgrounds && (attr & 0x80);
  ShortText code("\x1B[0");
  if ((attr & 0x80) && !bright_background) code += ";5";
  if (attr & 0x08) code += ";1";
  code += ";3";
  code += ansi_digit(attr);
  code += bright_background ? ";10" : ";4";
  code += ansi_digit(attr >> 4);
  code += 'm';
  return code;
}

}  // namespace

ShortText ansi_color_code(std::uint16_t attr) {
  return colour_sequence(static_cast<std::uint8_t>(attr), false);
}

ShortText ice_color_code(std::uint8_t attr) {
  return colour_sequence(attr, true);
}
