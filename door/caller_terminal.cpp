// The caller's terminal: the output filter of each profile, the input decoder (key
// sequences, terminal answers, Enter in its line forms, UTF-8), and the start-up question
// that tells an ANSI-BBS terminal from a VT one and a UTF-8 one from a code page 437 one.
#include "door/caller_terminal.h"

#include <string>

#include "door/caller_info.h"
#include "door/color_code.h"
#include "door/console.h"
#include "door/serial.h"
#include "platform/ascii_text.h"
#include "platform/caller_settings.h"
#include "platform/cp437.h"
#include "platform/pc.h"

namespace {

constexpr std::uint8_t kEsc = 27;
constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kMusicEnd = 0x0E;
// What the vt-utf8 reader hands on for a character that broke off or was never one.
constexpr char32_t kBrokenChar = 0xFFFD;

// ---------------------------------------------------------------------------------------
// Input.

CallerKey named(NamedKey key) {
  static constexpr char keypad[] = {0, '8', '2', '6', '4', '7', '1', '9', '3', '0', '.'};
  auto i = static_cast<std::size_t>(key);
  return CallerKey{static_cast<std::uint8_t>(i < sizeof keypad ? keypad[i] : 0), key};
}

// Milliseconds of the machine's monotonic clock (wrapping at 32 bits): the waits on the
// caller's terminal are a few hundred milliseconds, too short for the 55 ms ticks.
std::uint32_t caller_clock_ms() {
  return static_cast<std::uint32_t>(pc::clock_ms());
}

// The profile the answers give: rows and columns of the two reports; a report missing is 0.
CallerProfile probe_verdict(std::uint32_t reports, std::uint16_t row1, std::uint16_t col1,
                            std::uint16_t row2, std::uint16_t col2) {
  if (reports == 0) return CallerProfile::kAnsiBbs;
  bool homes;
  if (row1 == 1 && col1 == 1) {
    homes = true;
  } else if (row1 == 5 && col1 == 5) {
    homes = false;
  } else {
    return CallerProfile::kAnsiBbs;  // an answer that fits neither: an ANSI-BBS terminal
  }
  const bool utf8 = reports >= 2 && row2 == row1 && col2 == col1 + 1;
  if (utf8) return CallerProfile::kVtUtf8;
  return homes ? CallerProfile::kAnsiBbs : CallerProfile::kVt;
}

}  // namespace

void CallerInput::push(CallerKey key) {
  if (key_count == keys.size()) return;  // the reader is far behind: the newest key is lost
  keys[(key_head + key_count) % keys.size()] = key;
  ++key_count;
}

CallerKey CallerInput::take_key() {
  if (key_count == 0) return CallerKey{};
  CallerKey key = keys[key_head];
  key_head = static_cast<std::uint8_t>((key_head + 1) % keys.size());
  --key_count;
  return key;
}

void CallerInput::take(const pc::TermInputs& inputs) {
  using Kind = pc::TermInput::Kind;
  for (const pc::TermInput& in : inputs) {
    if (in.kind == Kind::kReport) {
      // A cursor-position report: kept for the start-up question, never a key.
      report_row[reports % 2] = in.row;
      report_col[reports % 2] = in.column;
      ++reports;
    } else if (in.kind == Kind::kKey) {
      if (in.key == NamedKey::kEnter) {
        push_char(kCr);  // the keypad's Enter
      } else if (in.key < NamedKey::kBackTab) {
        push(named(in.key));  // a key the door has no use for (Shift+Tab) is dropped
      }
    } else {
      if (in.kind == Kind::kAlt) push_char(kEsc);  // Esc, then the character
      char32_t ch = in.ch;
      if (ch >= 0x80 && profile == CallerProfile::kVtUtf8) {
        int code = pc::cp437_from_unicode(ch);
        ch = static_cast<std::uint8_t>(code < 0 ? '?' : code);
      } else if (ch == 127 && profile != CallerProfile::kAnsiBbs) {
        ch = 8;  // a VT-class terminal's Backspace key sends DEL; the door's Backspace is 8
      } else if (ch == kCr) {
        after_cr = true;
        cr_ms = now_ms;
      }
      push_char(static_cast<std::uint8_t>(ch));
    }
  }
}

void CallerInput::decode(char32_t ch) {
  const pc::TermInputs got = decoder.feed(ch, now_ms);
  if (got.count != 0) take(got);  // inside a sequence, most characters give nothing yet
}

void CallerInput::utf8_byte(std::uint8_t byte) {
  if (utf8_left != 0) {
    if ((byte & 0xC0) == 0x80) {
      utf8_code = utf8_code << 6 | (byte & 0x3F);
      if (--utf8_left != 0) return;
      bool sound = !(utf8_len == 3 && utf8_code < 0x800) &&
                   !(utf8_len == 4 && (utf8_code < 0x10000 || utf8_code > 0x10FFFF)) &&
                   !(utf8_code >= 0xD800 && utf8_code <= 0xDFFF);
      decode(sound ? utf8_code : kBrokenChar);
      return;
    }
    // The character broke off: it shows as '?', and this byte starts afresh.
    utf8_left = 0;
    decode(kBrokenChar);
  }
  if (byte < 0x80) {
    decode(byte);
    return;
  }
  if (byte >= 0xC2 && byte <= 0xDF) {
    utf8_left = 1;
    utf8_code = byte & 0x1F;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    utf8_left = 2;
    utf8_code = byte & 0x0F;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    utf8_left = 3;
    utf8_code = byte & 0x07;
  } else {
    decode(kBrokenChar);  // a byte that starts no UTF-8 character
    return;
  }
  utf8_len = static_cast<std::uint8_t>(utf8_left + 1);
}

void CallerInput::feed(std::uint8_t byte, std::uint32_t now) {
  now_ms = now;
  settle(now);
  if (after_cr) {
    after_cr = false;
    // CR NUL and CR LF are one Enter; a LF typed later is a key of its own.
    if ((byte == 0 || byte == 10) && now - cr_ms < kLoneEscMs) return;
  }
  if (profile == CallerProfile::kVtUtf8) {
    utf8_byte(byte);  // the characters go on to the decoder
  } else {
    decode(byte);
  }
}

void CallerInput::settle(std::uint32_t now) {
  if (!decoder.reading_sequence()) return;
  const pc::TermInputs got = decoder.settle(now);
  if (got.count != 0) take(got);
}

// ---------------------------------------------------------------------------------------
// Output.

namespace {

void send(std::string_view bytes) {
  for (char ch : bytes) com_send(static_cast<std::uint8_t>(ch));
}
void send_byte(std::uint8_t b) {
  com_send(b);
}

// Control codes an ANSI-BBS terminal acts on; it draws the others as glyphs.
bool acted_on(std::uint8_t b) {
  return b == 0 || b == 7 || b == 8 || b == 9 || b == 10 || b == 12 || b == 13 || b == kEsc;
}

constexpr std::string_view kClearHome = "\x1B[2J\x1B[H";
// Scrolling confined to the door's window, and back to the whole screen; a VT terminal
// homes its cursor on either, so the cursor is saved around them.
constexpr std::string_view kConfineScrolling =
    "\x1B"
    "7\x1B[1;23r\x1B"
    "8";
constexpr std::string_view kFreeScrolling =
    "\x1B"
    "7\x1B[r\x1B"
    "8";

// One cell drawn at the cursor. An ANSI-BBS terminal, like the local screen, moves to the
// next line at once after column 80; a VT terminal waits for the next character, so the
// line break is sent for it.
void draw(std::uint8_t b) {
  CallerTerminalState& t = caller_terminal;
  if (t.profile == CallerProfile::kVtUtf8 && (b >= 0x7F || b < 0x20)) {
    std::string utf8;
    pc::append_utf8(utf8, pc::cp437_to_unicode(b));
    send(utf8);
  } else {
    send_byte(b < 0x20 || b == 127 ? vt_stand_in(b) : b);
  }
  if (t.column >= 80) {
    send("\r\n");
    t.column = 1;
  } else {
    ++t.column;
  }
}

// A character of text, outside any sequence.
void send_text(std::uint8_t b) {
  CallerTerminalState& t = caller_terminal;
  const bool music = t.in_music;
  if (music && (b == kMusicEnd || b == 10 || b == kCr || b == 12)) t.in_music = false;
  const bool erase = b == 8 || (b == 127 && t.profile == CallerProfile::kVt);
  if (!acted_on(b) && !erase) {
    // The music's text (its closing 0Eh too) stays off the line; the cells the local screen
    // fills with it are blanks in the current colour.
    draw(music ? ' ' : b);
    return;
  }
  switch (b) {
    case 12:
      send(kClearHome);  // a form feed clears the screen and homes the cursor
      t.column = 1;
      break;
    case kCr:
      send_byte(b);
      t.column = 1;
      break;
    case 9:
      do {
        draw(' ');
      } while (t.column % 8 != 1);
      break;
    default:
      if (erase) {
        if (t.column > 1) {  // the local screen's Backspace erases, as on a PC
          send("\b \b");
          --t.column;
        }
      } else {
        send_byte(b);  // LF, BEL, NUL
      }
      break;
  }
}

void apply_colour(std::string_view p) {
  static constexpr std::uint8_t pc_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  std::uint8_t& a = caller_terminal.attr;
  std::size_t pos = 0;
  for (;;) {
    std::uint16_t n = leading_count(p, pos);
    if (n == 0)
      a = 0x07;
    else if (n == 1)
      a |= 0x08;
    else if (n == 5)
      a |= 0x80;
    else if (n >= 30 && n <= 37)
      a = static_cast<std::uint8_t>((a & 0xF8) | pc_colour[n - 30]);
    else if (n >= 40 && n <= 47)
      a = static_cast<std::uint8_t>((a & 0x8F) | pc_colour[n - 40] << 4);
    if (pos >= p.size() || p[pos] != ';') break;
    ++pos;
  }
}

// The colour sequence for attr in the caller's terms: with iCE colours on, the blink bit
// is a bright background (SGR 100-107), which VT terminals draw.
ShortText caller_colour(std::uint8_t attr) {
  if (!caller_terminal.ice || !(attr & 0x80)) return ansi_color_code(attr);
  static constexpr char ansi_digit[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};
  ShortText seq("\x1B[0");
  if (attr & 0x08) seq += ";1";
  seq += ";3";
  seq += ansi_digit[attr & 0x07];
  seq += ";10";
  seq += ansi_digit[(attr >> 4) & 0x07];
  seq += 'm';
  return seq;
}

// A sequence with a private marker: only iCE colours on and off (ESC [ ? 33 h / l) mean
// anything to the local screen, and a VT terminal is not sent it.
void private_sequence(std::string_view p, std::uint8_t marker, std::uint8_t final) {
  std::size_t pos = 0;
  const std::uint16_t n = leading_count(p, pos);
  if (marker == '?' && !p.empty() && pos == p.size() && n == 33 && (final == 'h' || final == 'l'))
    caller_terminal.ice = final == 'h';
}

void move_column(int by, std::string_view seq) {
  CallerTerminalState& t = caller_terminal;
  int to = t.column + by;
  if (by == 0 || to < 1 || to > 80) return;  // the local screen does not move: nor does the caller
  send(seq);
  t.column = static_cast<std::uint8_t>(to);
}

// A sequence as the local screen reads it: sent in the VT terminal's terms, or not at all
// where the local screen ignores it. params is empty for ESC [ and one character.
void send_sequence(std::string_view p, std::uint8_t final, bool with_params) {
  CallerTerminalState& t = caller_terminal;
  std::size_t pos = 0;
  const std::uint16_t n = leading_count(p, pos);
  const int count = with_params ? n : 1;
  switch (final) {
    case 'M':
      if (!with_params) t.in_music = true;  // ANSI music: kept off the line, up to its end
      return;
    case 'H':
    case 'F': {
      std::uint16_t row = with_params ? n : 1, column = 1;
      if (pos < p.size()) {  // ';' and the column
        ++pos;
        if (pos >= p.size()) return;
        column = leading_count(p, pos);
      }
      if (row < 1 || row > 23 || column < 1 || column > 80) return;
      ShortText seq("\x1B[");
      seq += decimal(row);
      seq += ';';
      seq += decimal(column);
      seq += 'H';
      send(seq.view());
      t.column = static_cast<std::uint8_t>(column);
      return;
    }
    case 'A':
    case 'B':
      if (count != 0) {
        send("\x1B[");
        send(p);
        send_byte(final);
      }
      return;
    case 'C':
    case 'D': {
      ShortText seq("\x1B[");
      seq.append(p);
      seq += static_cast<char>(final);
      move_column(final == 'C' ? count : -count, seq.view());
      return;
    }
    case 'J':
      if (with_params && n == 2) {
        send(kClearHome);
        t.column = 1;
      }
      return;
    case 'K':
      if (!with_params) send("\x1B[K");
      return;
    case 's':
      if (!with_params) {
        send(
            "\x1B"
            "7");
        t.saved_column = t.column;
      }
      return;
    case 'u':
      if (!with_params) {
        // The VT restore brings back the colour of the save as well: the colour stays.
        send(
            "\x1B"
            "8");
        send(caller_colour(t.attr).view());
        t.column = t.saved_column;
      }
      return;
    case 'm':
      if (with_params) {
        apply_colour(p);
      } else {
        t.attr = 0x07;
      }
      if (t.ice) {
        send(caller_colour(t.attr).view());
        return;
      }
      send("\x1B[");
      send(p);
      send_byte('m');
      return;
    default:
      return;  // the local screen ignores it
  }
}

// A parameter or intermediate byte of a sequence: digits and semicolons are kept (cut when
// full, as locally), a private marker first is noted, anything else marks the sequence as
// one the local screen ignores.
void take_sequence_byte(std::uint8_t b) {
  CallerTerminalState& t = caller_terminal;
  if ((b >= '0' && b <= '9') || b == ';') {
    t.out_params.push_back(static_cast<char>(b));
  } else if (b >= '<' && b <= '?' && t.out_params.empty() && t.out_marker == 0) {
    t.out_marker = b;
  } else {
    t.out_foreign = true;
  }
}

void send_vt(std::uint8_t b) {
  CallerTerminalState& t = caller_terminal;
  switch (t.out_state) {
    case 0:
      if (b == kEsc) {
        t.out_state = 1;  // held until the next byte tells what it opens
      } else {
        send_text(b);
      }
      return;
    case 1:
      if (b == '[') {
        t.out_state = 2;
        t.out_params.clear();
        t.out_marker = 0;
        t.out_foreign = false;
        return;
      }
      // ESC and a character that opens no sequence: the local screen draws both.
      draw(kEsc);
      if (b == kEsc) return;  // the new ESC is held in its turn
      t.out_state = 0;
      if (b == 7 || b == 10) {
        send_byte(b);
      } else if (b == kCr) {
        send_byte(b);
        t.column = 1;
      } else if (b == 8) {
        if (t.column > 1) {
          send_byte(b);
          --t.column;
        }
      } else {
        draw(b);
      }
      return;
    case 2:
      if (b >= 0x20 && b <= 0x3F) {
        t.out_marker = 0;
        t.out_foreign = false;
        take_sequence_byte(b);
        t.out_state = 3;
      } else {
        t.out_state = 0;
        send_sequence("", b, false);
      }
      return;
    default:
      if (b >= 0x20 && b <= 0x3F) {
        take_sequence_byte(b);
        return;
      }
      // The final byte: a sequence the local screen acts on goes out in the VT terminal's
      // terms; one it ignores is consumed whole here too.
      t.out_state = 0;
      if (t.out_foreign) return;
      if (t.out_marker != 0) {
        private_sequence(t.out_params.view(), t.out_marker, b);
        return;
      }
      send_sequence(t.out_params.view(), b, true);
      return;
  }
}

CallerProfile profile_of(pc::CallerTerminal choice) {
  switch (choice) {
    case pc::CallerTerminal::kVt:
      return CallerProfile::kVt;
    case pc::CallerTerminal::kVtUtf8:
      return CallerProfile::kVtUtf8;
    default:
      return CallerProfile::kAnsiBbs;
  }
}

// The question: the cursor off home, a clear and a report (an ANSI-BBS terminal homes on
// the clear: 1;1, a VT one stays: 5;5), then a two-byte UTF-8 character (a no-break space)
// and a report (one column on: UTF-8; two: each byte a glyph).
constexpr std::string_view kProbe = "\x1B[5;5H\x1B[2J\x1B[6n\xC2\xA0\x1B[6n";

}  // namespace

std::uint8_t vt_stand_in(std::uint8_t control) {
  // ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼ from 1 to 31
  static constexpr std::string_view kLookAlike = " oo****.*ooo+dd*><|!PS_|^v><L-^v";
  if (control == 127) return '^';  // ⌂
  return control < kLookAlike.size() ? static_cast<std::uint8_t>(kLookAlike[control]) : control;
}

void caller_terminal_setup() {
  const pc::CallerSettings& s = pc::caller_settings();
  CallerTerminalState& t = caller_terminal;
  t.profile = profile_of(s.terminal);
  t.input.profile = t.profile;
  t.probe_pending = s.terminal == pc::CallerTerminal::kAuto && caller_info.baud_rate != 0;
  kit.end_on_hangup = s.end_on_hangup;
}

void caller_terminal_send(std::string_view text) {
  CallerTerminalState& t = caller_terminal;
  if (t.profile == CallerProfile::kAnsiBbs) {
    send(text);  // the door's bytes as they are
    return;
  }
  if (!t.region_set) {
    // The local screen scrolls rows 1-23 and keeps the status bar below: so does the
    // caller's, from the first output on. A crash resets it too.
    send(kConfineScrolling);
    t.region_set = true;
    pc::machine().set_line_crash_bytes(caller_info.com_port, kFreeScrolling);
  }
  for (char ch : text) send_vt(static_cast<std::uint8_t>(ch));
}

void caller_terminal_release() {
  CallerTerminalState& t = caller_terminal;
  if (!t.region_set) return;
  t.region_set = false;
  pc::machine().set_line_crash_bytes(caller_info.com_port, "");
  if (caller_info.baud_rate != 0 && com_carrier()) send(kFreeScrolling);
}

void caller_terminal_before_clear() {
  CallerTerminalState& t = caller_terminal;
  if (!t.probe_pending || caller_info.baud_rate == 0) return;
  t.probe_pending = false;
  CallerInput& in = t.input;
  const std::uint32_t before = in.reports;
  send(kProbe);
  // The answers have kProbeMs from the question's sending: the wait wakes for each byte,
  // and what has come in by the deadline still counts.
  const std::uint64_t deadline = pc::clock_ms() + kProbeMs;
  for (;;) {
    while (in.reports - before < 2 && com_char_ready() && in.key_count < in.keys.size())
      in.feed(com_read(), caller_clock_ms());  // keys typed meanwhile stay for the door
    if (in.reports - before >= 2 || pc::clock_ms() >= deadline || !com_carrier()) break;
    pc::idle_until(deadline);
  }
  const std::uint32_t got = in.reports - before;
  const std::size_t first = before % 2, second = (before + 1) % 2;
  t.profile =
      probe_verdict(got, in.report_row[first], in.report_col[first],
                    got >= 2 ? in.report_row[second] : 0, got >= 2 ? in.report_col[second] : 0);
  in.profile = t.profile;
  t.out_state = 0;
  t.in_music = false;
  t.ice = false;
  t.column = 1;
  t.attr = console_attr;  // the caller's colour is the local one: both took the same bytes
}

bool caller_key_ready() {
  CallerInput& in = caller_terminal.input;
  while (!in.has_key() && com_char_ready()) in.feed(com_read(), caller_clock_ms());
  if (!in.has_key() && in.reading_sequence()) in.settle(caller_clock_ms());
  return in.has_key();
}

CallerKey caller_read_key() {
  return caller_terminal.input.take_key();
}
