// The ANSI colour sequence of a PC attribute.
#include "door/color_code.h"

namespace {

char ansi_digit(int pc_colour) {
  return static_cast<char>('0' + kPcAnsiColourOrder[pc_colour & 0x07]);
}

}  // namespace

ShortText ansi_color_code(std::uint16_t attr) {
  ShortText code("\x1B[0");
  if (attr & 0x80) code += ";5";
  if (attr & 0x08) code += ";1";
  code += ";3";
  code += ansi_digit(attr);
  code += ";4";
  code += ansi_digit(attr >> 4);
  code += 'm';
  return code;
}

ShortText ice_color_code(std::uint8_t attr) {
  if (!(attr & 0x80)) return ansi_color_code(attr);
  ShortText code("\x1B[0");
  if (attr & 0x08) code += ";1";
  code += ";3";
  code += ansi_digit(attr);
  code += ";10";
  code += ansi_digit(attr >> 4);
  code += 'm';
  return code;
}
