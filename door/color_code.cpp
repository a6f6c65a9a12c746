// The ANSI colour sequence of a PC attribute.
#include "door/color_code.h"

ShortText ansi_color_code(std::uint16_t attr) {
  // PC colour numbers to ANSI colour digits: red and blue change places.
  static constexpr char ansi_digit[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};
  ShortText code("\x1B[0");
  if (attr & 0x80) code += ";5";
  if (attr & 0x08) code += ";1";
  code += ";3";
  code += ansi_digit[attr & 0x07];
  code += ";4";
  code += ansi_digit[attr >> 4 & 0x07];
  code += 'm';
  return code;
}
