// The key sequences of the common terminals, read a character at a time: ESC [
// parameters final (CSI), ESC O final (SS3), the Linux console's ESC [ [ letter, and Esc
// before a character.
#include "platform/key_decoder.h"

#include <iterator>
#include <span>

namespace pc {

namespace {

constexpr char32_t kEsc = 27;
// A sequence longer than this is no key and no answer: it is dropped once it ends.
constexpr std::uint16_t kMaxSequence = 0xFFFF;

bool is_final(char32_t c) {
  return c >= 0x40 && c <= 0x7E;
}
bool is_inside(char32_t c) {  // parameter and intermediate bytes
  return c >= 0x20 && c <= 0x3F;
}
bool is_alnum(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

void put(TermInputs& out, const TermInput& in) {
  if (out.count < out.items.size()) out.items[out.count++] = in;
}
void put_char(TermInputs& out, char32_t ch) {
  put(out, TermInput{TermInput::Kind::kChar, ch, NamedKey::kNone, 0, 0});
}
void put_key(TermInputs& out, NamedKey key) {
  if (key != NamedKey::kNone) put(out, TermInput{TermInput::Kind::kKey, 0, key, 0, 0});
}

NamedKey function_key(int n) {
  return static_cast<NamedKey>(static_cast<int>(NamedKey::kF1) + n - 1);
}

// The key of ESC [ n ~ (VT220, xterm, rxvt, the Linux console): 1 to 8 the editing keys,
// 11 to 15 F1 to F5, 17 to 21 F6 to F10, 23 and 24 F11 and F12.
NamedKey tilde_key(std::uint32_t n) {
  using enum NamedKey;
  static constexpr NamedKey kKeys[] = {
      kNone, kHome, kInsert, kDelete, kEnd, kPgUp, kPgDn, kHome, kEnd, kNone, kNone, kF1, kF2,
      kF3,   kF4,   kF5,     kNone,   kF6,  kF7,   kF8,   kF9,   kF10, kNone, kF11,  kF12};
  return n < std::size(kKeys) ? kKeys[n] : kNone;
}

// The key of a final byte that names one whatever its parameters (modifiers): the xterm
// forms ("ESC [ A", "ESC O P", "ESC [ 1 ; 5 P") and the ANSI-BBS ones (End ESC [ K, PgUp
// ESC [ V, PgDn ESC [ U, Insert ESC [ @, F5 ESC O t).
NamedKey final_key(std::uint8_t final, bool csi) {
  using enum NamedKey;
  struct Final {
    std::uint8_t byte;
    NamedKey key;
  };
  static constexpr Final kEither[] = {{'A', kUp},   {'B', kDown}, {'C', kRight},  {'D', kLeft},
                                      {'H', kHome}, {'F', kEnd},  {'P', kF1},     {'Q', kF2},
                                      {'R', kF3},   {'S', kF4},   {'Z', kBackTab}};
  static constexpr Final kCsi[] = {{'K', kEnd}, {'V', kPgUp}, {'U', kPgDn}, {'@', kInsert}};
  static constexpr Final kSs3[] = {{'t', kF5}};
  for (const Final& f : kEither)
    if (f.byte == final) return f.key;
  for (const Final& f : csi ? std::span<const Final>(kCsi) : std::span<const Final>(kSs3))
    if (f.byte == final) return f.key;
  return kNone;
}

}  // namespace

TermInputs KeyDecoder::feed_sequence(char32_t ch) {
  TermInputs out;
  if (len_ == 0) {
    ground(ch, out);
    return out;
  }
  if (len_ == 1) {
    after_esc(ch, out);
    return out;
  }
  auto add = [&] {
    if (len_ < seq_.size()) seq_[len_] = static_cast<std::uint8_t>(ch);
    if (len_ < kMaxSequence) ++len_;
  };
  const bool csi = seq_[1] == '[';
  // The Linux console's F1 to F5: ESC [ [ A to E.
  if (csi && len_ == 2 && ch == '[') {
    add();
    return out;
  }
  if (csi && len_ == 3 && seq_[2] == '[') {
    len_ = 0;
    if (ch >= 'A' && ch <= 'E') {
      put_key(out, function_key(static_cast<int>(ch - 'A') + 1));
    } else if (!is_final(ch)) {
      ground(ch, out);
    }
    return out;
  }
  if (is_final(ch)) {
    add();
    finish(out);
  } else if (is_inside(ch)) {
    add();
  } else {
    // A character no sequence holds: the sequence so far ends, the character is itself.
    cut(out);
    ground(ch, out);
  }
  return out;
}

void KeyDecoder::ground(char32_t ch, TermInputs& out) {
  if (ch == kEsc) {
    seq_[0] = static_cast<std::uint8_t>(kEsc);
    len_ = 1;
    return;
  }
  put_char(out, ch);
}

void KeyDecoder::esc_and(char32_t ch, TermInputs& out) const {
  if (rules_.alt_prefix && is_alnum(ch)) {
    put(out, TermInput{TermInput::Kind::kAlt, ch, NamedKey::kNone, 0, 0});
    return;
  }
  put_char(out, kEsc);
  put_char(out, ch);
}

void KeyDecoder::after_esc(char32_t ch, TermInputs& out) {
  if (ch == '[' || ch == 'O') {
    seq_[1] = static_cast<std::uint8_t>(ch);
    len_ = 2;
    return;
  }
  if (ch == kEsc) {
    put_char(out, kEsc);  // Esc Esc: the first is a key, the second may start something
    return;
  }
  len_ = 0;
  esc_and(ch, out);
}

void KeyDecoder::cut(TermInputs& out) {
  if (len_ == 1) {
    put_char(out, kEsc);  // a lone Esc: the key
  } else if (len_ == 2 && rules_.keep_cut_prefix) {
    esc_and(seq_[1], out);
  }
  // A longer sequence cut off in the middle was no key.
  len_ = 0;
}

void KeyDecoder::finish(TermInputs& out) {
  const std::uint16_t len = len_;
  len_ = 0;
  if (len > seq_.size()) return;  // far too long for a key or an answer
  const bool csi = seq_[1] == '[';
  const std::uint8_t final = seq_[len - 1];
  // The parameters: numbers separated by ';'; anything else marks a private sequence.
  std::uint32_t numbers[2] = {0, 0};
  int count = 0;
  bool digits = false, plain = true;
  for (std::uint16_t i = 2; i + 1 < len; ++i) {
    std::uint8_t b = seq_[i];
    if (b >= '0' && b <= '9') {
      if (count < 2 && numbers[count] < 100000) numbers[count] = numbers[count] * 10 + (b - '0');
      digits = true;
    } else if (b == ';') {
      ++count;
      digits = false;
    } else {
      plain = false;
    }
  }
  const int fields = len > 3 ? count + 1 : 0;
  if (!plain) return;  // a private answer (ESC [ ? ... c, a mouse report, ...): not a key
  if (csi && final == 'R') {
    // A cursor-position report, never a key; a malformed one is dropped.
    if (fields != 2 || !digits || numbers[0] == 0) return;
    put(out, TermInput{TermInput::Kind::kReport, 0, NamedKey::kNone,
                       static_cast<std::uint16_t>(numbers[0] > 999 ? 999 : numbers[0]),
                       static_cast<std::uint16_t>(numbers[1] > 999 ? 999 : numbers[1])});
    return;
  }
  if (csi && final == '~') {
    put_key(out, tilde_key(numbers[0]));
    return;
  }
  if (!csi && final == 'M' && fields == 0) {
    put_key(out, NamedKey::kEnter);  // the keypad's Enter in application mode
    return;
  }
  put_key(out, final_key(final, csi));
  // Any other sequence (focus events, paste marks, replies) is consumed.
}

TermInputs KeyDecoder::feed_key(NamedKey key, std::uint64_t now_ms) {
  TermInputs out;
  last_ms_ = now_ms;
  if (len_ == 1) len_ = 0;  // Esc and the key: Alt with it, which the key alone stands for
  if (len_ != 0) cut(out);
  put_key(out, key);
  return out;
}

std::optional<std::uint64_t> KeyDecoder::deadline() const {
  if (len_ == 0) return std::nullopt;
  return last_ms_ + rules_.escape_ms;
}

}  // namespace pc
