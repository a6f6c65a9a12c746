// The sysop's keys as the PC's BIOS gives them: PC scan codes for the keys the door looks
// at, Alt as a prefix or a meta bit.
#include "platform/posix/terminal/bios_keys.h"

#include "platform/cp437.h"
#include "platform/pc.h"

namespace pc {

namespace {

constexpr std::uint16_t kEscKey = bios_key(0x01, 27);
constexpr std::uint16_t kBackspaceKey = bios_key(0x0E, 8);
constexpr std::uint16_t kTabKey = bios_key(0x0F, 9);
constexpr std::uint16_t kEnterKey = bios_key(0x1C, 13);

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

std::uint16_t key_word(NamedKey key) {
  switch (key) {
    case NamedKey::kNone:
      return 0;
    case NamedKey::kF11:
      return extended(scan::kF11);
    case NamedKey::kF12:
      return extended(scan::kF12);
    case NamedKey::kHome:
      return extended(scan::kHome);
    case NamedKey::kEnd:
      return extended(scan::kEnd);
    case NamedKey::kPgUp:
      return extended(scan::kPgUp);
    case NamedKey::kPgDn:
      return extended(scan::kPgDn);
    case NamedKey::kUp:
      return extended(scan::kUp);
    case NamedKey::kDown:
      return extended(scan::kDown);
    case NamedKey::kLeft:
      return extended(scan::kLeft);
    case NamedKey::kRight:
      return extended(scan::kRight);
    case NamedKey::kInsert:
      return extended(scan::kIns);
    case NamedKey::kDelete:
      return extended(scan::kDel);
    case NamedKey::kBackspace:
      return kBackspaceKey;
    case NamedKey::kEnter:
      return kEnterKey;
    case NamedKey::kBackTab:
      return extended(0x0F);  // Shift+Tab
    default:                  // F1-F10
      return extended(static_cast<std::uint8_t>(scan::kF1 + static_cast<int>(key) -
                                                static_cast<int>(NamedKey::kF1)));
  }
}

}  // namespace

void BiosKeys::emit_char(char32_t ch) {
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

void BiosKeys::emit_alt(char32_t ch) {
  if (ch >= '1' && ch <= '9') return emit(extended(static_cast<std::uint8_t>(0x78 + ch - '1')));
  if (ch == '0') return emit(extended(0x81));
  if (std::uint8_t s = ch < 0x80 ? scan::alt_letter(static_cast<char>(ch)) : 0)
    return emit(extended(s));
  // Alt with any other key: the PC gives nothing the door could use; pass the key on.
  emit_char(ch);
}

void BiosKeys::take(const TermInputs& inputs) {
  for (const TermInput& in : inputs) {
    switch (in.kind) {
      case TermInput::Kind::kChar:
        if (meta_bit_ && in.ch >= 0x80 && in.ch <= 0xFF) {
          // The meta bit: Alt with a letter or digit; with any other key, nothing.
          char32_t low = in.ch & 0x7F;
          bool alnum = (low >= 'A' && low <= 'Z') || (low >= 'a' && low <= 'z') ||
                       (low >= '0' && low <= '9');
          if (alnum) emit_alt(low);
        } else {
          emit_char(in.ch);
        }
        break;
      case TermInput::Kind::kAlt:
        emit_alt(in.ch);
        break;
      case TermInput::Kind::kKey:
        emit(key_word(in.key));
        break;
      case TermInput::Kind::kReport:
        break;  // nobody asked the sysop's terminal where its cursor is
    }
  }
}

std::uint16_t BiosKeys::pop_key() {
  if (keys_.empty()) return 0;
  std::uint16_t word = keys_.front();
  keys_.pop_front();
  return word;
}

}  // namespace pc
