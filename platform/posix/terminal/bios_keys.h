// The sysop's terminal input as BIOS keyboard words (scan code in the high byte, character
// code in the low byte): characters, the keys the terminal library recognised itself, and
// escape sequences it left alone, read by the key decoder (platform/key_decoder.h).
// Alt+letter comes as an Esc prefix or, on an 8-bit terminal, as the meta bit; a lone Esc
// becomes Esc once a short delay has passed with nothing after it. Only the input and the
// time it arrived count, so the behaviour can be followed without a terminal.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "platform/key_decoder.h"

namespace pc {

class BiosKeys {
 public:
  static constexpr std::uint32_t kEscapeDelayMs = 50;

  // meta_bit: the terminal is 8-bit (not UTF-8) and a set high bit means Alt.
  explicit BiosKeys(bool meta_bit = false, std::uint32_t escape_delay_ms = kEscapeDelayMs)
      : meta_bit_(meta_bit),
        decoder_(
            KeyRules{.escape_ms = escape_delay_ms, .alt_prefix = true, .keep_cut_prefix = true}) {}

  // One character as the terminal sent it: a Unicode code point, or in 8-bit mode a byte.
  void feed_char(char32_t ch, std::uint64_t now_ms) { take(decoder_.feed(ch, now_ms)); }
  void feed_key(NamedKey key, std::uint64_t now_ms) { take(decoder_.feed_key(key, now_ms)); }
  // An escape prefix that has waited the delay with nothing after it ends now.
  void expire(std::uint64_t now_ms) { take(decoder_.settle(now_ms)); }
  // When expire has something to end; empty when no prefix is pending.
  std::optional<std::uint64_t> deadline() const { return decoder_.deadline(); }

  bool has_key() const { return !keys_.empty(); }
  std::uint16_t pop_key();

 private:
  void take(const TermInputs& inputs);
  void emit(std::uint16_t word) { keys_.push_back(word); }
  void emit_char(char32_t ch);
  void emit_alt(char32_t ch);

  bool meta_bit_;
  KeyDecoder decoder_;
  std::deque<std::uint16_t> keys_;
};

}  // namespace pc
