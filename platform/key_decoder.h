// Terminal input to keys, for the caller's terminal and the sysop's alike: characters as
// they come, the escape sequences of the common terminals (xterm in its normal and
// application forms, VT220 and rxvt "ESC [ n ~", the Linux console's ESC [ [ A-E, the
// ANSI-BBS terminals' End, PgUp, PgDn, Insert and F5), Alt as an Esc prefix, and the
// cursor-position reports a terminal answers with. A lone Esc is the Esc key once its
// delay has passed with nothing after it. The decoder sees only characters and the times
// they came, so its behaviour can be followed without a terminal; each side turns what it
// gives into its own keys (BIOS words for the sysop, the caller's keys for the door).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace pc {

// Keys that have a name and no character: the ones terminals send as escape sequences,
// and those a terminal library reports as key codes of its own.
enum class NamedKey : std::uint8_t {
  kNone,
  kUp,
  kDown,
  kRight,
  kLeft,
  kHome,
  kEnd,
  kPgUp,
  kPgDn,
  kInsert,
  kDelete,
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
  kBackTab,    // Shift+Tab
  kBackspace,  // as a terminal library names them
  kEnter,      // the keypad's Enter
};

// One thing the terminal sent. The decoder fills every field; left without initial values
// so that handing on a few of them per character costs nothing.
struct TermInput {
  enum class Kind : std::uint8_t {
    kChar,    // the character ch (27 is the Esc key)
    kAlt,     // Alt with the letter or digit ch
    kKey,     // the named key
    kReport,  // a cursor-position report: row and column
  };
  Kind kind;
  char32_t ch;
  NamedKey key;
  std::uint16_t row, column;
};

// What one call gives, in order: at most a cut-off sequence's keys and the character
// that cut it.
struct TermInputs {
  std::array<TermInput, 3> items;  // the first count are filled
  std::uint8_t count = 0;
  const TermInput* begin() const { return items.data(); }
  const TermInput* end() const { return items.data() + count; }
};

// How a terminal's Esc reads: the two sides differ here alone.
struct KeyRules {
  // A lone Esc is the Esc key once nothing has followed it for this long; a sequence
  // left unfinished as long (counted from its last character) ends.
  std::uint32_t escape_ms = 0;
  // Esc and a letter or digit together are Alt with it, as terminals send Alt; without
  // this they are the Esc key and the character.
  bool alt_prefix = false;
  // An ESC [ or ESC O that goes no further (its time passes, or a character no sequence
  // holds follows) is the keys it was typed as (Esc and "[", Alt+O); without this it is
  // dropped as any unfinished sequence is.
  bool keep_cut_prefix = false;
};

class KeyDecoder {
 public:
  explicit KeyDecoder(KeyRules rules) : rules_(rules) {}

  // One character as the terminal sent it (a code point, or a byte), read at now_ms.
  TermInputs feed(char32_t ch, std::uint64_t now_ms) {
    last_ms_ = now_ms;
    // Outside a sequence a character is itself: the common case, kept inline.
    if (len_ == 0 && ch != 27)
      return {{TermInput{TermInput::Kind::kChar, ch, NamedKey::kNone, 0, 0}}, 1};
    return feed_sequence(ch);
  }
  // A key the terminal library decoded itself. An Esc right before it is Alt with that
  // key: the key alone.
  TermInputs feed_key(NamedKey key, std::uint64_t now_ms);
  // Time passes: a sequence whose time is up ends (a lone Esc is the key).
  TermInputs settle(std::uint64_t now_ms) {
    TermInputs out;
    if (len_ != 0 && now_ms - last_ms_ >= rules_.escape_ms) cut(out);
    return out;
  }
  // When settle has something to end; empty when no sequence is being read.
  std::optional<std::uint64_t> deadline() const;
  bool reading_sequence() const { return len_ != 0; }

 private:
  TermInputs feed_sequence(char32_t ch);  // an Esc, or a character after one
  void ground(char32_t ch, TermInputs& out);
  void after_esc(char32_t ch, TermInputs& out);
  // Esc and then ch, typed together: Alt with ch, or the Esc key and ch.
  void esc_and(char32_t ch, TermInputs& out) const;
  void cut(TermInputs& out);  // the sequence ends unfinished
  void finish(TermInputs& out);

  KeyRules rules_;
  // The sequence being read, from its Esc: its first characters (the rest only counted).
  std::array<std::uint8_t, 24> seq_{};
  std::uint16_t len_ = 0;
  std::uint64_t last_ms_ = 0;  // when its last character came
};

}  // namespace pc
