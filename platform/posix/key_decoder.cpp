// Terminal input to BIOS keys: PC scan codes for the keys the door looks at, escape
// sequences of the common terminals (xterm, VT220, the Linux console, rxvt), Alt as a
// prefix or a meta bit.
#include "platform/posix/key_decoder.h"

#include <cstring>

#include "platform/cp437.h"
#include "platform/pc.h"

namespace pc {

namespace {

constexpr std::uint16_t kEscKey = bios_key(0x01, 27);
constexpr std::uint16_t kBackspaceKey = bios_key(0x0E, 8);
constexpr std::uint16_t kTabKey = bios_key(0x0F, 9);
constexpr std::uint16_t kEnterKey = bios_key(0x1C, 13);
constexpr std::size_t kLongestSequence = 16;

// Scan codes of the PC keys behind the printable ASCII characters, where cheap: the
// door looks at the character code of these keys only.
std::uint8_t ascii_scan(char32_t ch) {
  if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'))
    return scan::alt_letter(static_cast<char>(ch));
  if (ch == ' ') return 0x39;
  static constexpr char kPlain[] = "1234567890-=";
  static constexpr char kShifted[] = "!@#$%^&*()_+";
  for (int i = 0; i < 12; ++i)
    if (ch == static_cast<char32_t>(kPlain[i]) || ch == static_cast<char32_t>(kShifted[i]))
      return static_cast<std::uint8_t>(0x02 + i);
  static constexpr struct {
    char plain, shifted;
    std::uint8_t scan;
  } kOthers[] = {{'[', '{', 0x1A},  {']', '}', 0x1B}, {';', ':', 0x27},
                 {'\'', '"', 0x28}, {'`', '~', 0x29}, {'\\', '|', 0x2B},
                 {',', '<', 0x33},  {'.', '>', 0x34}, {'/', '?', 0x35}};
  for (const auto& k : kOthers)
    if (ch == static_cast<char32_t>(k.plain) || ch == static_cast<char32_t>(k.shifted))
      return k.scan;
  return 0;
}

std::uint16_t extended(std::uint8_t scan_code) {
  return bios_key(scan_code, 0);
}

std::uint16_t key_word(TermKey key) {
  switch (key) {
    case TermKey::kF11:
      return extended(scan::kF11);
    case TermKey::kF12:
      return extended(scan::kF12);
    case TermKey::kHome:
      return extended(scan::kHome);
    case TermKey::kEnd:
      return extended(scan::kEnd);
    case TermKey::kPgUp:
      return extended(scan::kPgUp);
    case TermKey::kPgDn:
      return extended(scan::kPgDn);
    case TermKey::kUp:
      return extended(scan::kUp);
    case TermKey::kDown:
      return extended(scan::kDown);
    case TermKey::kLeft:
      return extended(scan::kLeft);
    case TermKey::kRight:
      return extended(scan::kRight);
    case TermKey::kIns:
      return extended(scan::kIns);
    case TermKey::kDel:
      return extended(scan::kDel);
    case TermKey::kBackspace:
      return kBackspaceKey;
    case TermKey::kEnter:
      return kEnterKey;
    case TermKey::kBackTab:
      return extended(0x0F);  // Shift+Tab
    default:                  // F1-F10
      return extended(static_cast<std::uint8_t>(scan::kF1 + static_cast<int>(key)));
  }
}

// The key of "ESC [ number ~" (VT220, xterm, rxvt, the Linux console).
std::optional<TermKey> tilde_key(int number) {
  switch (number) {
    case 1:
    case 7:
      return TermKey::kHome;
    case 2:
      return TermKey::kIns;
    case 3:
      return TermKey::kDel;
    case 4:
    case 8:
      return TermKey::kEnd;
    case 5:
      return TermKey::kPgUp;
    case 6:
      return TermKey::kPgDn;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return static_cast<TermKey>(static_cast<int>(TermKey::kF1) + number - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return static_cast<TermKey>(static_cast<int>(TermKey::kF6) + number - 17);
    case 23:
      return TermKey::kF11;
    case 24:
      return TermKey::kF12;
    default:
      return std::nullopt;
  }
}

// The key of a final byte that names it alone ("ESC [ A", "ESC O P", "ESC [ 1 ; 5 P").
std::optional<TermKey> letter_key(char final_byte) {
  switch (final_byte) {
    case 'A':
      return TermKey::kUp;
    case 'B':
      return TermKey::kDown;
    case 'C':
      return TermKey::kRight;
    case 'D':
      return TermKey::kLeft;
    case 'H':
      return TermKey::kHome;
    case 'F':
      return TermKey::kEnd;
    case 'P':
      return TermKey::kF1;
    case 'Q':
      return TermKey::kF2;
    case 'R':
      return TermKey::kF3;
    case 'S':
      return TermKey::kF4;
    case 'Z':
      return TermKey::kBackTab;
    default:
      return std::nullopt;
  }
}

}  // namespace

void KeyDecoder::emit_char(char32_t ch) {
  if (ch == 0x7F || ch == 8) return emit(kBackspaceKey);
  if (ch == 13) return emit(kEnterKey);
  if (ch == 9) return emit(kTabKey);
  if (ch == 27) return emit(kEscKey);
  if (ch < 32) {  // Ctrl+letter: the letter's key
    return emit(bios_key(ch == 0 ? 0x03 : scan::alt_letter(static_cast<char>('@' + ch)),
                         static_cast<std::uint8_t>(ch)));
  }
  if (ch < 0x7F) return emit(bios_key(ascii_scan(ch), static_cast<std::uint8_t>(ch)));
  int code = cp437_from_unicode(ch);
  if (code > 0) emit(bios_key(0, static_cast<std::uint8_t>(code)));
  // A character the PC has no code for is dropped.
}

void KeyDecoder::emit_alt(char32_t ch) {
  if (ch >= '1' && ch <= '9') return emit(extended(static_cast<std::uint8_t>(0x78 + ch - '1')));
  if (ch == '0') return emit(extended(0x81));
  if (std::uint8_t s = ch < 0x80 ? scan::alt_letter(static_cast<char>(ch)) : 0)
    return emit(extended(s));
  // Alt with any other key: the PC gives nothing the door could use; pass the key on.
  emit_char(ch);
}

void KeyDecoder::feed_char(char32_t ch, std::uint64_t now_ms) {
  if (pending_.empty()) {
    if (ch == 27) {
      pending_.assign(1, '\x1b');
      pending_since_ = now_ms;
    } else if (meta_bit_ && ch >= 0x80 && ch <= 0xFF) {
      char32_t low = ch & 0x7F;
      bool alpha =
          (low >= 'A' && low <= 'Z') || (low >= 'a' && low <= 'z') || (low >= '0' && low <= '9');
      if (alpha) emit_alt(low);
    } else {
      emit_char(ch);
    }
    return;
  }

  if (pending_ == "\x1b") {
    if (ch == '[' || ch == 'O') {
      pending_.push_back(static_cast<char>(ch));
    } else if (ch == 27) {
      emit(kEscKey);  // Esc Esc: the first is a key, the second may start something
      pending_since_ = now_ms;
    } else {
      pending_.clear();
      bool alnum = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
      if (alnum) {
        emit_alt(ch);
      } else {
        emit(kEscKey);
        feed_char(ch, now_ms);
      }
    }
    return;
  }

  if (pending_ == "\x1bO") {  // SS3: application-mode keys
    pending_.clear();
    if (auto key = letter_key(static_cast<char>(ch))) {
      feed_key(*key, now_ms);
    } else if (ch < 0x20 || ch == 0x7F) {
      emit_alt('O');
      feed_char(ch, now_ms);
    }
    return;
  }

  // A control sequence: ESC [ parameters final, or the Linux console's ESC [ [ letter.
  if (pending_ == "\x1b[[") {
    pending_.clear();
    if (ch >= 'A' && ch <= 'E')
      feed_key(static_cast<TermKey>(static_cast<int>(TermKey::kF1) + (ch - 'A')), now_ms);
    return;
  }
  if (pending_ == "\x1b[" && ch == '[') {
    pending_.push_back('[');
  } else if (ch >= 0x30 && ch <= 0x3F) {
    pending_.push_back(static_cast<char>(ch));
    if (pending_.size() > kLongestSequence) pending_.clear();  // nothing a key sends
  } else if (ch >= 0x40 && ch <= 0x7E) {
    finish_csi(static_cast<char>(ch));
  } else {
    // A control character inside the sequence: it was no key; start afresh with ch.
    pending_.clear();
    feed_char(ch, now_ms);
  }
}

void KeyDecoder::finish_csi(char final_byte) {
  std::string params = pending_.substr(2);
  pending_.clear();
  int first = 0;
  bool digits = false;
  for (char c : params) {
    if (c < '0' || c > '9') break;
    first = first * 10 + (c - '0');
    digits = true;
  }
  std::optional<TermKey> key;
  if (final_byte == '~') {
    if (digits) key = tilde_key(first);
  } else {
    key = letter_key(final_byte);
  }
  if (key) emit(key_word(*key));
  // Any other sequence (mouse reports, focus events, replies) is consumed.
}

void KeyDecoder::feed_key(TermKey key, std::uint64_t) {
  // Esc right before a key the terminal library decoded is Alt with that key: the door
  // sees the key.
  if (pending_ == "\x1b") pending_.clear();
  if (!pending_.empty()) end_pending();
  emit(key_word(key));
}

void KeyDecoder::end_pending() {
  if (pending_ == "\x1b") {
    emit(kEscKey);
  } else if (pending_ == "\x1bO") {
    emit_alt('O');
  } else if (pending_ == "\x1b[") {
    emit(kEscKey);
    emit_char('[');
  }
  // A longer sequence cut off in the middle was no key.
  pending_.clear();
}

void KeyDecoder::expire(std::uint64_t now_ms) {
  if (!pending_.empty() && now_ms - pending_since_ >= escape_delay_ms_) end_pending();
}

std::optional<std::uint64_t> KeyDecoder::deadline() const {
  if (pending_.empty()) return std::nullopt;
  return pending_since_ + escape_delay_ms_;
}

std::uint16_t KeyDecoder::pop_key() {
  if (keys_.empty()) return 0;
  std::uint16_t word = keys_.front();
  keys_.pop_front();
  return word;
}

}  // namespace pc
