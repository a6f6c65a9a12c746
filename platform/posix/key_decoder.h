// The sysop's terminal input as BIOS keyboard words (scan code in the high byte, character
// code in the low byte): characters, the keys the terminal library recognised itself, and
// escape sequences it left alone. Alt+letter comes as an Esc prefix or, on an 8-bit
// terminal, as the meta bit; a lone Esc becomes Esc once a short delay has passed with
// nothing after it. The decoder only sees the input and the time it arrived, so its
// behaviour can be followed without a terminal.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace pc {

// Keys a terminal library reports as key codes of their own.
enum class TermKey {
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
  kHome,
  kEnd,
  kPgUp,
  kPgDn,
  kUp,
  kDown,
  kLeft,
  kRight,
  kIns,
  kDel,
  kBackspace,
  kEnter,
  kBackTab,
};

class KeyDecoder {
 public:
  static constexpr std::uint32_t kEscapeDelayMs = 50;

  // meta_bit: the terminal is 8-bit (not UTF-8) and a set high bit means Alt.
  explicit KeyDecoder(bool meta_bit = false, std::uint32_t escape_delay_ms = kEscapeDelayMs)
      : meta_bit_(meta_bit), escape_delay_ms_(escape_delay_ms) {}

  // One character as the terminal sent it: a Unicode code point, or in 8-bit mode a byte.
  void feed_char(char32_t ch, std::uint64_t now_ms);
  void feed_key(TermKey key, std::uint64_t now_ms);
  // An escape prefix that has waited the delay with nothing after it ends now.
  void expire(std::uint64_t now_ms);
  // When expire has something to end; empty when no prefix is pending.
  std::optional<std::uint64_t> deadline() const;

  bool has_key() const { return !keys_.empty(); }
  std::uint16_t pop_key();

 private:
  void emit(std::uint16_t word) { keys_.push_back(word); }
  void emit_char(char32_t ch);
  void emit_alt(char32_t ch);
  void end_pending();  // the prefix as what it was typed as
  void finish_csi(char final_byte);

  bool meta_bit_;
  std::uint32_t escape_delay_ms_;
  std::string pending_;  // an escape sequence in progress, from its Esc
  std::uint64_t pending_since_ = 0;
  std::deque<std::uint16_t> keys_;
};

}  // namespace pc
