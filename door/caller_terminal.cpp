// The caller's terminal: the VT writer (a consumer of the door's parsed output), the input
// decoder (key sequences, terminal answers, Enter in its line forms, UTF-8), and the
// start-up question that tells an ANSI-BBS terminal from a VT one and a UTF-8 one from a
// code page 437 one.
#include "door/caller_terminal.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "door/caller_info.h"
#include "door/caller_probe_log.h"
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
// Output: the VT writer, a consumer of the parser placed before the local screen, so that
// the column and the colour it reads off the local screen are those the action starts from.
// It writes into caller_terminal.out, which the door sends once the text is parsed.

namespace {

// The driver takes the run whole and sends it a byte at a time.
void send(std::string_view bytes) {
  com_write(bytes);
}

// The room after the written bytes grows to need, at least doubling: a few times in a
// session, to the longest text's size.
[[gnu::noinline]] void grow(VtOutput& o, std::size_t need) {
  o.bytes.resize(std::max({need, 2 * o.bytes.size(), std::size_t{1024}}));
}

// n bytes from to: a short run (a sequence, most often) in two fixed-size copies that
// overlap, which need no call; a longer one through memcpy.
void copy_bytes(char* to, const char* from, std::size_t n) {
  if (n >= 8 && n <= 16) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4 && n < 8) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else {
    std::memcpy(to, from, n);
  }
}

// The stretch of the text, copied after the bytes.
[[gnu::noinline]] void copy_stretch(VtOutput& o) {
  const auto n = static_cast<std::size_t>(o.same_to - o.same_from);
  if (o.bytes.size() - o.size < n) grow(o, o.size + n);
  copy_bytes(o.bytes.data() + o.size, o.same_from, n);
  o.size += n;
  o.same_from = o.same_to = nullptr;
}

// Where n bytes of the writer's own go, after everything before them; written() tells
// where they ended.
char* room(std::size_t n) {
  VtOutput& o = caller_terminal.out;
  if (o.same_from != nullptr) copy_stretch(o);
  if (o.bytes.size() - o.size < n) grow(o, o.size + n);
  return o.bytes.data() + o.size;
}
void written(const char* end) {
  VtOutput& o = caller_terminal.out;
  o.size = static_cast<std::size_t>(end - o.bytes.data());
}

void out(std::string_view bytes) {
  char* to = room(bytes.size());
  std::memcpy(to, bytes.data(), bytes.size());
  written(to + bytes.size());
}
void out_byte(std::uint8_t b) {
  char* to = room(1);
  *to = static_cast<char>(b);
  written(to + 1);
}

// A new stretch of the text, after the one before it is copied.
[[gnu::noinline]] void new_stretch(const char* from, const char* to) {
  VtOutput& o = caller_terminal.out;
  if (o.same_from != nullptr) copy_stretch(o);
  o.same_from = from;
  o.same_to = to;
}

// Bytes of the text being written that go out as they are: they lengthen the stretch when
// they follow on from it in the text. (Only an empty view has no data: adding it to no
// stretch leaves none.)
void out_same(std::string_view bytes) {
  VtOutput& o = caller_terminal.out;
  if (bytes.data() == o.same_to)
    o.same_to += bytes.size();
  else
    new_stretch(bytes.data(), bytes.data() + bytes.size());
}

// Codes of code page 437 in UTF-8.
void out_utf8(std::string_view codes) {
  written(pc::put_cp437_utf8(room(pc::cp437_utf8_room(codes.size())), codes));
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

// The caller's cursor column, as the local screen has it before the action it takes next.
int caller_column() {
  return console_column();
}

// One cell drawn at column (the cursor), which it moves on. An ANSI-BBS terminal, like the
// local screen, moves to the next line at once after column 80; a VT terminal waits for the
// next character, so the line break is sent for it.
void draw(std::uint8_t b, int& column) {
  if (caller_terminal.profile == CallerProfile::kVtUtf8 && (b >= 0x7F || b < 0x20)) {
    const char code = static_cast<char>(b);
    out_utf8(std::string_view(&code, 1));
  } else {
    out_byte(b < 0x20 || b == 127 ? vt_stand_in(b) : b);
  }
  if (column >= 80) {
    out("\r\n");
    column = 1;
  } else {
    ++column;
  }
}

// A run of glyphs that the wrap after column 80 cuts, or the music's text.
[[gnu::noinline]] void vt_glyphs_cut(std::string_view run, int column) {
  if (caller_terminal.in_music) {
    // The music's text stays off the line; the cells the local screen fills with it are
    // blanks in the current colour.
    for (std::size_t i = 0; i < run.size(); ++i) draw(' ', column);
    return;
  }
  // Code page 437 bytes as they are (vt-utf8: in UTF-8), cut at every line break the wrap
  // after column 80 needs.
  const bool utf8 = caller_terminal.profile == CallerProfile::kVtUtf8;
  while (!run.empty()) {
    const std::size_t left = column >= 80 ? 1 : static_cast<std::size_t>(81 - column);
    const std::string_view piece = run.substr(0, left);
    if (utf8)
      out_utf8(piece);
    else
      out_same(piece);
    if (run.size() < left) return;
    out("\r\n");
    column = 1;
    run.remove_prefix(left);
  }
}

void vt_glyphs(std::string_view run) {
  const int column = caller_column();
  const CallerTerminalState& t = caller_terminal;
  if (t.in_music || run.size() > static_cast<std::size_t>(80 - column)) {
    vt_glyphs_cut(run, column);
    return;
  }
  // A run that ends before the edge: most runs of art.
  if (t.profile == CallerProfile::kVtUtf8)
    out_utf8(run);
  else
    out_same(run);
}

// A control code outside any sequence.
void vt_control(std::uint8_t b) {
  CallerTerminalState& t = caller_terminal;
  int column = caller_column();
  const bool music = t.in_music;
  if (music && (b == kMusicEnd || b == 10 || b == kCr || b == 12)) t.in_music = false;
  // The local screen's Backspace and DEL erase, as on a PC.
  const bool erase = b == 8 || b == 127;
  if (!acted_on(b) && !erase) {
    // Drawn as a picture; in the music, its closing 0Eh too, a blank.
    draw(music ? ' ' : b, column);
    return;
  }
  switch (b) {
    case 12:
      out(kClearHome);  // a form feed clears the screen and homes the cursor
      break;
    case 9:
      do {
        draw(' ', column);
      } while (column % 8 != 1);
      break;
    default:
      if (erase) {
        if (column > 1) out("\b \b");
      } else {
        out_byte(b);  // CR, LF, BEL, NUL
      }
      break;
  }
}

// ESC and a character that opens no sequence: the local screen draws both.
void vt_escape(std::uint8_t b) {
  int column = caller_column();
  draw(kEsc, column);
  if (b == kEsc) return;  // the new ESC waits for its own next character
  if (b == 7 || b == 10 || b == kCr) {
    out_byte(b);
  } else if (b == 8) {
    if (column > 1) out_byte(b);
  } else {
    draw(b, column);
  }
}

// The colour sequence for attr in the caller's terms: with iCE colours on, the blink bit
// is a bright background (SGR 100-107), which VT terminals draw.
ShortText caller_colour(std::uint8_t attr) {
  return pc::video().bright_backgrounds ? ice_color_code(attr) : ansi_color_code(attr);
}

// The sequence again, for the VT terminal, with the parameters as they came.
[[gnu::noinline]] void resend_copied(const AnsiSequence& seq) {
  char* to = room(seq.text.size() + 3);
  to[0] = kEsc;
  to[1] = '[';
  if (!seq.text.empty()) std::memcpy(to + 2, seq.text.data(), seq.text.size());  // else none
  to[seq.text.size() + 2] = static_cast<char>(seq.final);
  written(to + seq.text.size() + 3);
}
// The same, from where it lies in the text when it lies there whole.
void resend(const AnsiSequence& seq) {
  if (seq.whole.empty())
    resend_copied(seq);
  else
    out_same(seq.whole);
}

// A sequence as the local screen reads it: sent in the VT terminal's terms, or not at all
// where the local screen ignores it (private ones among them: only iCE colours on and off
// mean anything to it, and the VT terminal is not sent those).
[[gnu::noinline]] void vt_other_sequence(const AnsiSequence& seq) {
  CallerTerminalState& t = caller_terminal;
  if (!seq.plain()) return;
  const CsiParameters& p = seq.parameters;
  const bool with_params = seq.has_parameters();
  const int count = with_params ? p.first : 1;
  switch (seq.final) {
    case 'M':
      if (!with_params) t.in_music = true;  // ANSI music: kept off the line, up to its end
      return;
    case 'H':
    case 'F': {
      std::uint16_t row = with_params ? p.first : 1, column = 1;
      if (p.separators != 0) {  // ';' and the column
        if (!p.second_has_digit) return;
        column = p.second;
      }
      if (row < 1 || row > 23 || column < 1 || column > 80) return;
      ShortText cup("\x1B[");
      cup += decimal(row);
      cup += ';';
      cup += decimal(column);
      cup += 'H';
      if (seq.whole == cup.view())
        out_same(seq.whole);  // it came in this form
      else
        out(cup.view());
      return;
    }
    case 'A':
    case 'B':
      if (count != 0) resend(seq);
      return;
    case 'C':
    case 'D': {
      // The local screen does not move past its edges: nor does the caller.
      const int to = caller_column() + (seq.final == 'C' ? count : -count);
      if (count != 0 && to >= 1 && to <= 80) resend(seq);
      return;
    }
    case 'J':
      if (with_params && p.first == 2) out(kClearHome);
      return;
    case 'K':
      if (!with_params) out("\x1B[K");
      return;
    case 's':
      if (!with_params)
        out("\x1B"
            "7");
      return;
    case 'u':
      if (!with_params) {
        // The VT restore brings back the colour of the save as well: the colour stays.
        out("\x1B"
            "8");
        out(caller_colour(console_attr).view());
      }
      return;
    case 'm':
      if (pc::video().bright_backgrounds) {
        // ESC [ m leaves the local screen's colour; a VT terminal takes it as SGR 0.
        out(caller_colour(with_params ? seq.coloured(console_attr) : 0x07).view());
        return;
      }
      resend(seq);
      return;
    default:
      return;  // the local screen ignores it
  }
}

// Colours without iCE colours, most of the sequences of art, go on as they came.
void vt_sequence(const AnsiSequence& seq) {
  if (seq.final == 'm' && seq.plain() && !pc::video().bright_backgrounds)
    resend(seq);
  else
    vt_other_sequence(seq);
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
}

const AnsiConsumer kVtWriter = {vt_glyphs, vt_control, vt_escape, vt_sequence};

const AnsiConsumer* caller_terminal_writer() {
  if (caller_terminal.profile == CallerProfile::kAnsiBbs) return nullptr;
  // A text whose writing was cut off (the door ending inside it) left nothing for this one.
  VtOutput& o = caller_terminal.out;
  o.size = 0;
  o.same_from = o.same_to = nullptr;
  return &kVtWriter;
}

void caller_terminal_send(std::string_view text) {
  send(text);  // the door's bytes as they are
}

void caller_terminal_flush() {
  CallerTerminalState& t = caller_terminal;
  if (!t.region_set) {
    // The local screen scrolls rows 1-23 and keeps the status bar below: so does the
    // caller's, from the first output on. A crash resets it too.
    send(kConfineScrolling);
    t.region_set = true;
    pc::machine().set_line_crash_bytes(caller_info.com_port, kFreeScrolling);
  }
  // Taken before it is sent: a wait in the sending may end the door, and what is left
  // unsent then is no part of the next output.
  VtOutput& o = t.out;
  if (o.size == 0) {
    // The text's stretch alone (a line of art, often): sent from where it lies.
    const std::string_view same(o.same_from, static_cast<std::size_t>(o.same_to - o.same_from));
    o.same_from = o.same_to = nullptr;
    send(same);
    return;
  }
  if (o.same_from != nullptr) copy_stretch(o);
  std::string bytes;
  bytes.swap(o.bytes);
  const std::size_t size = o.size;
  o.size = 0;
  send(std::string_view(bytes.data(), size));
  if (o.bytes.empty()) o.bytes.swap(bytes);  // its room is kept for the next text
}

void caller_terminal_release() {
  CallerTerminalState& t = caller_terminal;
  if (!t.region_set) return;
  t.region_set = false;
  pc::machine().set_line_crash_bytes(caller_info.com_port, "");
  if (caller_info.baud_rate != 0 && com_carrier()) send(kFreeScrolling);
}

namespace {

// The verdict on the answers since the question, and their text for the log.
CallerProfile verdict_since(const CallerInput& in, std::uint32_t before, std::string& answers) {
  const std::uint32_t got = in.reports - before;
  const std::size_t first = before % 2, second = (before + 1) % 2;
  const std::uint16_t row2 = got >= 2 ? in.report_row[second] : 0;
  const std::uint16_t col2 = got >= 2 ? in.report_col[second] : 0;
  answers = probe_answers_text(got, in.report_row[first], in.report_col[first], row2, col2);
  return probe_verdict(got, in.report_row[first], in.report_col[first], row2, col2);
}

// The caller's terminal takes the bytes of a new profile from a clear on.
void start_profile(CallerProfile profile) {
  CallerTerminalState& t = caller_terminal;
  t.profile = profile;
  t.input.profile = profile;
  t.in_music = false;  // the writer reads the caller's column and colour off the local screen
}

// Answers that came after the question's wait (a slow link): at a clear within
// kLateAnswerMs of the question, the verdict on all of them; a new profile is taken and
// logged.
void take_late_answers() {
  CallerTerminalState& t = caller_terminal;
  CallerInput& in = t.input;
  const std::uint32_t now = caller_clock_ms();
  if (now - t.probe_ms > kLateAnswerMs) {
    t.late_answers_taken = false;
    return;
  }
  pc::deliver_interrupts();  // what the line holds now, into the driver's ring
  while (com_char_ready() && in.key_count < in.keys.size()) in.feed(com_read(), now);
  const std::uint32_t got = in.reports - t.probe_before;
  if (got == t.probe_seen) return;
  if (got >= 2) t.late_answers_taken = false;  // both are in: nothing more to wait for
  t.probe_seen = got;
  std::string answers;
  const CallerProfile profile = verdict_since(in, t.probe_before, answers);
  if (profile == t.profile) return;
  pc::machine().sysop_note(probe_switch_line(t.profile, profile, answers, now - t.probe_ms));
  if (profile == CallerProfile::kAnsiBbs) caller_terminal_release();  // no VT region then
  start_profile(profile);
}

}  // namespace

void caller_terminal_before_clear() {
  if (caller_terminal.late_answers_taken && caller_info.baud_rate != 0) take_late_answers();
}

void caller_terminal_ask() {
  CallerTerminalState& t = caller_terminal;
  if (!t.probe_pending || caller_info.baud_rate == 0) return;
  t.probe_pending = false;
  CallerInput& in = t.input;
  const std::uint32_t before = in.reports;
  send(kProbe);
  const std::uint32_t asked_ms = caller_clock_ms();  // late answers count from here
  // The answers have kProbeMs from the question's sending: the wait wakes for each byte,
  // and what has come in by the deadline still counts.
  const std::uint64_t deadline = pc::clock_ms() + kProbeMs;
  for (;;) {
    while (in.reports - before < 2 && com_char_ready() && in.key_count < in.keys.size())
      in.feed(com_read(), caller_clock_ms());  // keys typed meanwhile stay for the door
    if (in.reports - before >= 2 || pc::clock_ms() >= deadline || !com_carrier()) break;
    pc::idle_until(deadline);
  }
  std::string answers;
  start_profile(verdict_since(in, before, answers));
  pc::machine().sysop_note(probe_start_line(t.profile, answers));
  t.probe_before = before;
  t.probe_ms = asked_ms;
  t.probe_seen = in.reports - before;
  t.late_answers_taken = t.probe_seen < 2;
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
