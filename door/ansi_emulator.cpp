// The ANSI parser: a per-character state machine with named states (ground, ESC seen,
// ESC "[" seen, parameters being collected) and one collector that reads a sequence's
// parameters as their characters arrive. A sequence takes the same steps whether it lies
// whole in one text or is cut by the end of a text and continued by the next: nothing is
// read ahead or looked back at. A run of plain characters in the ground state is one
// action, and a run of parameter characters is collected in one loop. The local screen's
// consumer, the actions over the console services, comes first in this file.
#include "door/ansi_emulator.h"

#include <algorithm>
#include <array>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "door/color_code.h"
#include "door/console.h"
#include "door/console_row.h"
#include "platform/ascii_text.h"
#include "platform/pc.h"

namespace {

bool is_digit(std::uint8_t ch) {
  return ch >= '0' && ch <= '9';
}

constexpr std::uint8_t kEsc = 27;

// ---------------------------------------------------------------------------------------
// The local screen.

// ESC "[" and one more character that is not a digit: a sequence without parameters.
void short_sequence(std::uint8_t ch) {
  switch (ch) {
    case 's':
      emulator.saved_row = console_row();
      emulator.saved_col = console_column();
      break;
    case 'u':
      console_goto(emulator.saved_col, emulator.saved_row);
      break;
    case 'K':
      console_clear_eol();
      break;
    case 'H':
    case 'F':
      console_goto(1, 1);
      break;
    case 'A':
      console_move(0, -1);
      break;
    case 'B':
      console_move(0, 1);
      break;
    case 'C':
      console_move(1, 0);
      break;
    case 'D':
      console_move(-1, 0);
      break;
    default:
      break;  // anything else ends the sequence unseen
  }
}

// ESC "[" "?" 33 "h" turns iCE colours on, "l" off: while they are on, attribute bit 7 is
// a bright background. The screen acts on no other private sequence.
void private_sequence(const CsiParameters& p, std::uint8_t final) {
  if (p.marker == '?' && p.separators == 0 && p.first == 33 && (final == 'h' || final == 'l'))
    console_set_bright_backgrounds(final == 'h');
}

// The parameters of a plain sequence (digits and ";" only) read in one pass, as the
// collector would have gathered them.
struct PlainParameters {
  std::uint16_t first = 0;
  std::uint16_t second = 0;
  std::uint8_t separators = 0;
  bool second_has_digit = false;
  std::uint8_t sgr_clear = 0;
  std::uint8_t sgr_set = 0;
};

// The final character of a plain sequence with parameters. A position takes the first
// parameter as the row and the second as the column (a semicolon with no column after it
// moves nothing); moves and erases take the first alone; "m" applies every parameter in
// turn.
void plain_final_character(const PlainParameters& p, std::uint8_t final) {
  switch (final) {
    case 'H':
    case 'F':
      if (p.separators == 0)
        console_goto(1, p.first);
      else if (p.second_has_digit)
        console_goto(p.second, p.first);
      break;
    case 'A':
      console_move(0, -p.first);
      break;
    case 'B':
      console_move(0, p.first);
      break;
    case 'C':
      console_move(p.first, 0);
      break;
    case 'D':
      console_move(-p.first, 0);
      break;
    case 'J':
      if (p.first == 2) console_clear_window();
      break;
    case 'm':
      console.attr = static_cast<std::uint8_t>((console.attr & ~p.sgr_clear) | p.sgr_set);
      break;
    default:
      break;  // any other final character, "s", "u" and "K" with parameters too
  }
}

// The final character of any sequence with parameters: the screen acts on the plain ones
// and on iCE colours.
void final_character(const CsiParameters& p, std::uint8_t final) {
  if (p.foreign) return;
  if (p.marker != 0) {
    private_sequence(p, final);
    return;
  }
  plain_final_character(
      {p.first, p.second, p.separators, p.second_has_digit, p.sgr_clear, p.sgr_set}, final);
}

// A control code or DEL outside a sequence.
void local_control(std::uint8_t ch) {
  switch (ch) {
    case 0:
      break;
    case 8:
    case 127:
      if (console_column() != 1) {
        console_put_char(8);
        console_put_char(' ');
        console_put_char(8);
      }
      break;
    case 9:
      do {
        console_put_char(' ');
      } while (console_column() % 8 != 1);
      break;
    case 12:
      console_clear_window();
      break;
    default:
      console_put_char(ch);
      break;
  }
}

// ESC and a character that opens no sequence: the ESC shows, and the character unless it
// is an ESC that waits in its turn.
void local_escape(std::uint8_t ch) {
  console_put_char(kEsc);
  if (ch != kEsc) console_put_char(ch);
}

void local_sequence(const AnsiSequence& seq) {
  if (seq.has_parameters())
    final_character(seq.parameters, seq.final);
  else
    short_sequence(seq.final);
}

// ---------------------------------------------------------------------------------------
// The parser.

// One SGR row as a change to the attribute: attr = (attr & ~clear) | set. Changes of this
// form compose, so the rows of a sequence are gathered while it arrives and applied when
// its "m" comes.
struct SgrChange {
  std::uint8_t clear;
  std::uint8_t set;
};

constexpr SgrChange sgr_row(std::uint16_t n) {
  if (n == 0) return {0xFF, 0x07};
  if (n == 1) return {0x00, 0x08};
  if (n == 5) return {0x00, 0x80};
  if (n >= 30 && n <= 37) return {0x07, kPcAnsiColourOrder[n - 30]};
  if (n >= 40 && n <= 47) return {0x70, static_cast<std::uint8_t>(kPcAnsiColourOrder[n - 40] << 4)};
  return {0x00, 0x00};  // any other row changes nothing
}

// The rows up to 99 looked up, since every parameter of every sequence passes here (the
// short-sequence reader below takes counts of up to two digits straight to this table).
constexpr auto kSgrRows = [] {
  std::array<SgrChange, 100> rows{};
  for (std::uint16_t n = 0; n < rows.size(); ++n) rows[n] = sgr_row(n);
  return rows;
}();

SgrChange sgr_change(std::uint16_t n) {
  return n < kSgrRows.size() ? kSgrRows[n] : SgrChange{0x00, 0x00};
}

// The parameter that has just ended, at a semicolon or the final character.
void end_parameter(CsiParameters& p) {
  if (p.separators == 0) {
    p.first = p.count;
  } else if (p.separators == 1) {
    p.second = p.count;
    p.second_has_digit = p.count_has_digit;
  }
  SgrChange change = sgr_change(p.count);  // an empty parameter reads as 0
  p.sgr_clear |= change.clear;
  p.sgr_set = static_cast<std::uint8_t>((p.sgr_set & ~change.clear) | change.set);
  p.count = 0;
  p.count_has_digit = false;
}

bool is_marker(char ch) {
  return ch >= '<' && ch <= '?';
}

// A parameter or intermediate byte of a sequence; dropped once kMaxParameters are taken.
void take_parameter(CsiParameters& p, char ch) {
  if (p.length == CsiParameters::kMaxParameters) return;
  emulator.parameter_text[p.length] = ch;
  ++p.length;
  if (!is_digit(static_cast<std::uint8_t>(ch)) && ch != ';') {
    if (p.length == 1 && is_marker(ch))
      p.marker = static_cast<std::uint8_t>(ch);
    else
      p.foreign = true;
  } else if (ch == ';') {
    end_parameter(p);
    ++p.separators;
  } else {
    p.count = static_cast<std::uint16_t>(p.count * 10 + (ch - '0'));
    p.count_has_digit = true;
  }
}

// The control codes and DEL; the ground state reports every other character as a glyph.
// The test has no branch, so a loop of it can run on vectors.
bool is_control(char ch) {
  auto c = static_cast<std::uint8_t>(ch);
  return (c < 32) | (c == 127);
}

constexpr int kBlock = 16;

#ifdef __SSE2__
// The control codes among 16 characters, one bit each: c <= 31 (unsigned) or c == 127.
unsigned control_mask(const char* p) {
  const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(chars, _mm_set1_epi8(31)), chars);
  const __m128i del = _mm_cmpeq_epi8(chars, _mm_set1_epi8(127));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(low, del)));
}

// The end of the run of plain characters from p: 16 characters a step while they last,
// so a short run costs one step and a long one a step per 16.
const char* plain_run_end(const char* p, const char* end) {
  while (end - p >= kBlock) {
    if (unsigned mask = control_mask(p)) return p + __builtin_ctz(mask);
    p += kBlock;
  }
  while (p != end && !is_control(*p)) ++p;  // the last few characters of the text
  return p;
}
#else
// How many characters at the start of a block of kBlock are plain: the place of the first
// control code, or kBlock. It is a minimum over the whole block with no early exit, which
// the compiler turns into a few vector operations; unrolled into single compares first, it
// would not.
int plain_prefix(const char* p) {
  std::uint8_t first = kBlock;
#pragma GCC unroll 1
  for (std::uint8_t i = 0; i < kBlock; ++i) {
    std::uint8_t at = is_control(p[i]) ? i : kBlock;
    first = std::min(first, at);
  }
  return first;
}

// The end of the run of plain characters from p.
const char* plain_run_end(const char* p, const char* end) {
  while (end - p >= kBlock) {
    int plain = plain_prefix(p);
    p += plain;
    if (plain < kBlock) return p;
  }
  while (p != end && !is_control(*p)) ++p;  // the last few characters of the text
  return p;
}
#endif

// Parameter bytes (0x30-0x3F) and intermediate bytes (0x20-0x2F): everything a sequence
// holds between ESC "[" and its final byte.
bool is_parameter(char ch) {
  return ch >= 0x20 && ch <= 0x3F;
}

using Consumers = std::span<const AnsiConsumer* const>;

// The parameters of a sequence of ESC "[" and one character.
constexpr CsiParameters kNoParameters{};

// Where the parser's actions go: to the local screen alone, called straight: it is drawn
// on every output, with a caller on line or without, so its own path makes no call through
// a table.
struct LocalSink {
  void glyphs(std::string_view run, const char* text_end) const {
    if (!console_fill_row(run, text_end)) console_put_wrapping_glyphs(run);
  }
  void control(std::uint8_t ch) const { local_control(ch); }
  void escape(std::uint8_t ch) const { local_escape(ch); }
  void without_parameters(std::uint8_t final) const { short_sequence(final); }
  void with_parameters(const CsiParameters& p, std::uint8_t final) const {
    final_character(p, final);
  }
  void plain_sequence(const PlainParameters& p, std::uint8_t final, std::string_view) const {
    if (final == 'm')  // a colour: most sequences of art
      console.attr = static_cast<std::uint8_t>((console.attr & ~p.sgr_clear) | p.sgr_set);
    else
      plain_final_character(p, final);
  }
};

// A plain sequence whole in a text that starts at begin, its parameter bytes text, as
// the consumers get it: its parameters in the collector's form, and its bytes from ESC
// where ESC "[" lie in the same text before them.
CsiParameters csi_parameters(const PlainParameters& plain, std::string_view text) {
  CsiParameters p;
  p.length = static_cast<std::uint8_t>(text.size());
  p.separators = plain.separators;
  p.first = plain.first;
  p.second = plain.second;
  p.second_has_digit = plain.second_has_digit;
  p.sgr_clear = plain.sgr_clear;
  p.sgr_set = plain.sgr_set;
  return p;
}
std::string_view whole_sequence(std::string_view text, const char* begin) {
  if (text.data() - begin < 2) return {};  // ESC "[" came at the end of the text before
  return std::string_view(text.data() - 2, text.size() + 3);
}

// ... or to every consumer of a table in turn (begin is where the text starts)...
struct TableSink {
  Consumers to;
  const char* begin;
  void glyphs(std::string_view run, const char*) const {
    for (const AnsiConsumer* c : to) c->glyphs(run);
  }
  void control(std::uint8_t ch) const {
    for (const AnsiConsumer* c : to) c->control(ch);
  }
  void escape(std::uint8_t ch) const {
    for (const AnsiConsumer* c : to) c->escape(ch);
  }
  // ESC "[" and one character; a sequence with its parameters, read to its final byte.
  void without_parameters(std::uint8_t final) const { sequence({kNoParameters, {}, final}); }
  void with_parameters(const CsiParameters& p, std::uint8_t final) const {
    sequence({p, std::string_view(emulator.parameter_text.data(), p.length), final});
  }
  void plain_sequence(const PlainParameters& plain, std::uint8_t final,
                      std::string_view text) const {
    const CsiParameters p = csi_parameters(plain, text);
    sequence({p, text, final, whole_sequence(text, begin)});
  }
  void sequence(const AnsiSequence& seq) const {
    for (const AnsiConsumer* c : to) c->sequence(seq);
  }
};

// ... or to one consumer and then to the local screen, which takes the steps it takes
// alone, called straight (the VT writer's path).
struct ThenLocalSink {
  const AnsiConsumer& first;
  const char* begin;
  LocalSink local{};
  void glyphs(std::string_view run, const char* text_end) const {
    first.glyphs(run);
    local.glyphs(run, text_end);
  }
  void control(std::uint8_t ch) const {
    first.control(ch);
    local.control(ch);
  }
  void escape(std::uint8_t ch) const {
    first.escape(ch);
    local.escape(ch);
  }
  void without_parameters(std::uint8_t final) const {
    first.sequence({kNoParameters, {}, final});
    local.without_parameters(final);
  }
  void with_parameters(const CsiParameters& p, std::uint8_t final) const {
    first.sequence({p, std::string_view(emulator.parameter_text.data(), p.length), final});
    local.with_parameters(p, final);
  }
  void plain_sequence(const PlainParameters& plain, std::uint8_t final,
                      std::string_view text) const {
    const CsiParameters p = csi_parameters(plain, text);
    first.sequence({p, text, final, whole_sequence(text, begin)});
    local.plain_sequence(plain, final, text);
  }
};

// The character after ESC. Returns the next state.
template <class Sink>
EscapeState after_escape(const Sink& sink, std::uint8_t ch) {
  if (ch == '[') return EscapeState::csi_entry;
  sink.escape(ch);
  return ch == kEsc ? EscapeState::escape : EscapeState::ground;
}

// The character after ESC "[": a parameter or intermediate byte begins the parameters,
// any other character is a sequence without them. Returns the next state.
template <class Sink>
EscapeState after_csi(const Sink& sink, std::uint8_t ch) {
  if (is_parameter(static_cast<char>(ch))) return EscapeState::csi_param;
  sink.without_parameters(ch);
  return EscapeState::ground;
}

// Where a step of the machine leaves the text: the character it goes on from, and the
// state it goes on in.
struct Step {
  const char* p;
  EscapeState state;
};

// In the parameter state: takes the run of parameter and intermediate bytes from p into
// params, then the final character if the text goes on that far.
template <class Sink>
Step collect_parameters(const Sink& sink, CsiParameters& params, const char* p, const char* end) {
  while (p != end && is_parameter(*p)) take_parameter(params, *p++);
  if (p == end) return {p, EscapeState::csi_param};  // the sequence goes on in the next text
  end_parameter(params);
  sink.with_parameters(params, static_cast<std::uint8_t>(*p));
  return {p + 1, EscapeState::ground};
}

// A parameter of at most two digits from q: its count (0 when it is empty), q moved past
// its digits. The two characters from q must be readable.
[[gnu::always_inline]] inline unsigned short_count(const char*& q, bool& has_digit) {
  const unsigned first_digit = static_cast<std::uint8_t>(q[0]) - unsigned{'0'};
  has_digit = first_digit < 10;
  if (!has_digit) return 0;
  const unsigned second_digit = static_cast<std::uint8_t>(q[1]) - unsigned{'0'};
  const bool two = second_digit < 10;
  q += two ? 2 : 1;
  return two ? first_digit * 10 + second_digit : first_digit;
}

// The SGR change of a parameter of at most two digits, added to the sequence's.
[[gnu::always_inline]] inline void add_sgr(PlainParameters& params, unsigned count) {
  const SgrChange change = kSgrRows[count];
  params.sgr_clear = static_cast<std::uint8_t>(params.sgr_clear | change.clear);
  params.sgr_set = static_cast<std::uint8_t>((params.sgr_set & ~change.clear) | change.set);
}

// The plain sequences most art is made of, read a parameter at a time: parameters of at
// most two digits each, the final byte among the 16 characters from p, which must be
// readable. Returns the final byte's place with the parameters in params, or nullptr for
// any other sequence, having taken nothing: the character-by-character reader takes it.
[[gnu::always_inline]] inline const char* short_plain_sequence(const char* p,
                                                               PlainParameters& params) {
  const char* q = p;
  bool has_digit;
  params.first = static_cast<std::uint16_t>(short_count(q, has_digit));
  add_sgr(params, params.first);
  if (*q == ';') {
    ++q;
    params.separators = 1;
    params.second = static_cast<std::uint16_t>(short_count(q, params.second_has_digit));
    add_sgr(params, params.second);
    while (*q == ';') {
      ++q;
      // The parameter's two digits and the character after them stay within the 16.
      if (q - p > kBlock - 3) return nullptr;
      ++params.separators;
      add_sgr(params, short_count(q, has_digit));
    }
  }
  // A third digit, a marker, ":" or an intermediate: not a sequence of this kind.
  if (is_parameter(*q)) return nullptr;
  return q;
}

// A sequence whose parameter bytes start at p, when it is plain, keeps every parameter
// character (at most kMaxParameters) and has its final byte in the text: its parameters
// are read in registers (by short_plain_sequence when 16 characters are readable and it
// is of that kind) and it is reported at once; returns the character after it.
// Any other sequence returns nullptr, having taken nothing: the collector reads it.
template <class Sink>
[[gnu::always_inline]] inline const char* whole_plain_sequence(const Sink& sink, const char* p,
                                                               const char* end) {
  if (end - p >= kBlock) {
    PlainParameters params;
    if (const char* q = short_plain_sequence(p, params)) {
      sink.plain_sequence(params, static_cast<std::uint8_t>(*q),
                          std::string_view(p, static_cast<std::size_t>(q - p)));
      return q + 1;
    }
  }
  PlainParameters params;
  std::uint32_t separators = 0;
  std::uint32_t count = 0;  // taken 16 bits wide where it ends, which wraps as they do
  bool has_digit = false;
  const char* q = p;
  for (;; ++q) {
    if (q == end) return nullptr;  // the sequence goes on in the next text
    const std::uint32_t digit = static_cast<std::uint8_t>(*q) - std::uint32_t{'0'};
    if (digit < 10) {
      count = count * 10 + digit;
      has_digit = true;
      continue;
    }
    if (*q != ';' && is_parameter(*q)) return nullptr;  // a marker, ":" or an intermediate
    // A parameter ends, at a semicolon or the final byte.
    const auto n = static_cast<std::uint16_t>(count);
    if (separators == 0) {
      params.first = n;
    } else if (separators == 1) {
      params.second = n;
      params.second_has_digit = has_digit;
    }
    const SgrChange change = sgr_change(n);  // an empty parameter reads as 0
    params.sgr_clear = static_cast<std::uint8_t>(params.sgr_clear | change.clear);
    params.sgr_set = static_cast<std::uint8_t>((params.sgr_set & ~change.clear) | change.set);
    if (*q != ';') break;
    ++separators;
    count = 0;
    has_digit = false;
  }
  if (q - p > CsiParameters::kMaxParameters) return nullptr;  // the collector drops the rest
  params.separators = static_cast<std::uint8_t>(separators);
  sink.plain_sequence(params, static_cast<std::uint8_t>(*q),
                      std::string_view(p, static_cast<std::size_t>(q - p)));
  return q + 1;
}

// The ground state over text from p: runs of glyphs, control codes, and the sequences
// whole in the text that whole_plain_sequence reads or that have no parameters, all of
// which end in the ground state again, with no step through the machine's states. Stops at
// the end of the text (in the ground state) or at any other ESC, with p at the character
// after it (in the escape state), where the machine takes over.
template <class Sink>
[[gnu::always_inline]] inline Step read_ground(const Sink& sink, const char* p, const char* end) {
  while (p != end) {
    if (!is_control(*p)) {
      const char* run = p;
      p = plain_run_end(p, end);
      sink.glyphs(std::string_view(run, static_cast<std::size_t>(p - run)), end);
      continue;
    }
    const auto ch = static_cast<std::uint8_t>(*p++);
    if (ch != kEsc) {
      sink.control(ch);
      continue;
    }
    if (end - p < 2 || p[0] != '[') return {p, EscapeState::escape};
    if (!is_parameter(p[1])) {
      sink.without_parameters(static_cast<std::uint8_t>(p[1]));
      p += 2;
      continue;
    }
    const char* after = whole_plain_sequence(sink, p + 1, end);
    if (!after) return {p, EscapeState::escape};  // the machine reads it from its "["
    p = after;
  }
  return {p, EscapeState::ground};
}

// The machine over a text, its actions to sink.
template <class Sink>
void parse(std::string_view text, const Sink& sink) {
  const char* p = text.data();
  const char* const end = p + text.size();
  // The machine's state is kept here while the text runs and stored when it ends; the
  // parameters of a sequence being collected stay where they are kept.
  EscapeState state = emulator.state;
  CsiParameters& params = emulator.parameters;
  // Each state's case falls into the next one's when the machine moves on to it and the
  // text goes on, so a sequence whole in the text runs straight through.
  while (p != end) {
    switch (state) {
      case EscapeState::ground: {
        const Step step = read_ground(sink, p, end);
        p = step.p;
        state = step.state;
        if (p == end) break;
        [[fallthrough]];
      }
      case EscapeState::escape:
        state = after_escape(sink, static_cast<std::uint8_t>(*p++));
        if (state != EscapeState::csi_entry || p == end) break;
        [[fallthrough]];
      case EscapeState::csi_entry:
        state = after_csi(sink, static_cast<std::uint8_t>(*p));
        if (state != EscapeState::csi_param) {
          ++p;
          break;
        }
        if (const char* after = whole_plain_sequence(sink, p, end)) {
          p = after;
          state = EscapeState::ground;
          break;
        }
        params = CsiParameters{};  // its first digit is collected next
        [[fallthrough]];
      case EscapeState::csi_param: {
        Step step = collect_parameters(sink, params, p, end);
        p = step.p;
        state = step.state;
        break;
      }
    }
  }
  emulator.state = state;
}

}  // namespace

const AnsiConsumer kLocalScreen = {console_put_glyphs, local_control, local_escape, local_sequence};

std::pair<ShortText, std::uint16_t> take_count(const ShortText& text) {
  std::size_t pos = 0;
  std::uint16_t n = leading_count(text.view(), pos);
  return {text.substr(pos), n};
}

void local_ansi_put(std::uint8_t ch) {
  auto c = static_cast<char>(ch);
  local_ansi_write(std::string_view(&c, 1));
}

void local_ansi_write(std::string_view text) {
  parse(text, LocalSink{});
}

void ansi_parse(std::string_view text, std::span<const AnsiConsumer* const> consumers) {
  parse(text, TableSink{consumers, text.data()});
}

void ansi_parse_then_local(std::string_view text, const AnsiConsumer& first) {
  parse(text, ThenLocalSink{first, text.data()});
}
