// ASCII helpers the door's texts share: upper-casing, numbers as decimal text, and the
// signed decimal or "$" hexadecimal numbers read from the board's text files.
#pragma once

#include <charconv>
#include <cstdint>
#include <string_view>

#include "platform/short_text.h"

// 'a'..'z' as 'A'..'Z'; every other byte, code page 437 letters included, as it is.
constexpr char ascii_upper(char ch) {
  return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
}

// Upper-cases "a" to "z" only, as DOS shows names.
inline ShortText upcase_text(std::string_view text) {
  ShortText up(text);
  for (std::size_t i = 0; i < up.size(); ++i) up[i] = ascii_upper(up[i]);
  return up;
}

inline ShortText decimal(std::int32_t n) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  return ShortText(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

// The decimal digits at pos as a 16-bit count, wrapping as the local screen reads it (0
// when there are none); pos moves past them.
constexpr std::uint16_t leading_count(std::string_view text, std::size_t& pos) {
  std::uint16_t n = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')
    n = static_cast<std::uint16_t>(n * 10 + (text[pos++] - '0'));
  return n;
}

// The value of a digit in base 10, or in base 16 when hex; -1 for any other character.
constexpr int digit_value(char ch, bool hex) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (!hex) return -1;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return -1;
}

// A number written as an optional sign, then decimal digits or "$" and hexadecimal
// digits, and nothing else. The magnitude stops growing past 32 bits, so a caller can
// tell a value too large for its field without the sum overflowing.
struct NumberText {
  bool number = false;  // false for an empty text, a lone sign or "$", or any other character
  bool negative = false;
  bool hex = false;
  std::uint64_t magnitude = 0;  // at most kPast32Bits
  static constexpr std::uint64_t kPast32Bits = 0x100000000ull;
};

constexpr NumberText read_number_text(std::string_view text) {
  NumberText n;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) n.negative = text[i++] == '-';
  n.hex = i < text.size() && text[i] == '$';
  if (n.hex) ++i;
  if (i == text.size()) return n;
  for (; i < text.size(); ++i) {
    int digit = digit_value(text[i], n.hex);
    if (digit < 0) return n;
    n.magnitude = n.magnitude * (n.hex ? 16 : 10) + static_cast<unsigned>(digit);
    if (n.magnitude > NumberText::kPast32Bits) n.magnitude = NumberText::kPast32Bits;
  }
  n.number = true;
  return n;
}
