// The local ANSI emulator: a per-character state machine over the console services.
// The length of the escape buffer is the state: 0 ground, 1 ESC seen, 2 ESC "[" seen,
// 3 or more parameters being collected. local_ansi_write runs the machine over a whole
// text: a run of plain characters in the ground state is drawn by one console call, a
// sequence that lies whole in the text is read where it stands, and only a sequence cut by
// the end of a text goes through the buffer; there a run of parameter characters goes in
// at once and every other character takes one step.
#include "door/ansi_emulator.h"

#include <algorithm>

#include "door/console.h"
#include "platform/pc.h"

EmulatorState emulator;

namespace {

constexpr std::uint8_t kEsc = 27;

void finish() {
  emulator.escape_buffer.clear();
}

// Reads a leading decimal count off text at pos, 16 bits wrapping.
std::uint16_t read_count(std::string_view text, std::size_t& pos) {
  std::uint16_t n = 0;
  while (pos < text.size() && is_digit(static_cast<std::uint8_t>(text[pos]))) {
    n = static_cast<std::uint16_t>(n * 10 + (text[pos] - '0'));
    ++pos;
  }
  return n;
}

void apply_sgr(std::uint16_t n) {
  // The ANSI colour order (black, red, green, yellow, blue, magenta, cyan, white) in PC
  // colour numbers.
  static constexpr std::uint8_t pc_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  std::uint8_t& a = console.attr;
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
}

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

// The parameter characters a sequence keeps: the buffer's room after ESC "[".
constexpr std::size_t kMaxParameters = ShortText::kMax - 2;

// A sequence with parameters: p is the digits and semicolons after ESC "[" (at most
// kMaxParameters of them), final the character after them.
void final_character(std::string_view p, std::uint8_t final) {
  std::size_t pos = 0;
  auto starts_with = [&](char c) { return pos < p.size() && p[pos] == c; };
  switch (final) {
    case 'H':
    case 'F': {
      std::uint16_t row = read_count(p, pos);
      if (starts_with(';')) {
        ++pos;
        if (pos < p.size() && is_digit(static_cast<std::uint8_t>(p[pos]))) {
          std::uint16_t column = read_count(p, pos);
          console_goto(column, row);
        }
      } else {
        console_goto(1, row);
      }
      break;
    }
    case 'A':
      console_move(0, -read_count(p, pos));
      break;
    case 'B':
      console_move(0, read_count(p, pos));
      break;
    case 'C':
      console_move(read_count(p, pos), 0);
      break;
    case 'D':
      console_move(-read_count(p, pos), 0);
      break;
    case 'J':
      if (read_count(p, pos) == 2) console_clear_window();
      break;
    case 'm':
      for (;;) {
        apply_sgr(read_count(p, pos));
        if (!starts_with(';')) break;
        ++pos;
      }
      break;
    default:
      break;
  }
}

// The control codes and DEL; the ground state draws every other character as it is. The
// test has no branch, so a loop of it can run on vectors.
bool is_control(char ch) {
  auto c = static_cast<std::uint8_t>(ch);
  return (c < 32) | (c == 127);
}

constexpr int kBlock = 16;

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

bool is_parameter(char ch) {
  return is_digit(static_cast<std::uint8_t>(ch)) || ch == ';';
}

// A sequence from the ESC at p that ends before end is acted on where it stands, as the
// steps through the buffer would act on it. Returns the character after it; null when p is
// not ESC "[" or the text ends inside the sequence, which then goes through the buffer.
const char* whole_sequence(const char* p, const char* end) {
  if (end - p < 3 || p[0] != kEsc || p[1] != '[') return nullptr;
  if (!is_digit(static_cast<std::uint8_t>(p[2]))) {
    short_sequence(static_cast<std::uint8_t>(p[2]));
    return p + 3;
  }
  const char* params = p + 2;
  const char* q = params;
  while (q != end && is_parameter(*q)) ++q;
  if (q == end) return nullptr;
  auto length = static_cast<std::size_t>(q - params);
  if (length > kMaxParameters) length = kMaxParameters;  // the buffer would drop the rest
  final_character(std::string_view(params, length), static_cast<std::uint8_t>(*q));
  return q + 1;
}

// A control character, or ESC, in the ground state.
void ground_control(std::uint8_t ch) {
  switch (ch) {
    case kEsc:
      emulator.escape_buffer.push_back(static_cast<char>(kEsc));
      break;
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

// The character after ESC.
void after_escape(std::uint8_t ch) {
  if (ch == '[') {
    emulator.escape_buffer.push_back('[');
  } else if (ch == kEsc) {
    console_put_char(kEsc);  // the earlier ESC shows; the new one waits
  } else {
    console_put_char(kEsc);
    console_put_char(ch);
    finish();
  }
}

}  // namespace

bool is_digit(std::uint8_t ch) {
  return ch >= '0' && ch <= '9';
}

std::pair<ShortText, std::uint16_t> take_count(const ShortText& text) {
  std::size_t pos = 0;
  std::uint16_t n = read_count(text.view(), pos);
  return {text.substr(pos), n};
}

void local_ansi_put(std::uint8_t ch) {
  auto c = static_cast<char>(ch);
  local_ansi_write(std::string_view(&c, 1));
}

void local_ansi_write(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  ShortText& buf = emulator.escape_buffer;
  while (p != end) {
    switch (buf.size()) {
      case 0:
        if (!is_control(*p)) {
          const char* run = p;
          p = plain_run_end(p, end);
          console_put_glyphs(std::string_view(run, static_cast<std::size_t>(p - run)));
        } else if (const char* next = whole_sequence(p, end)) {
          p = next;
        } else {
          ground_control(static_cast<std::uint8_t>(*p++));
        }
        break;
      case 1:
        after_escape(static_cast<std::uint8_t>(*p++));
        break;
      case 2: {
        auto ch = static_cast<std::uint8_t>(*p++);
        if (is_digit(ch)) {
          buf.push_back(static_cast<char>(ch));
        } else {
          short_sequence(ch);
          finish();
        }
        break;
      }
      default: {
        const char* run = p;
        while (p != end && is_parameter(*p)) ++p;
        buf.append(std::string_view(run, static_cast<std::size_t>(p - run)));  // cut when full
        if (p != end) {
          final_character(buf.view().substr(2), static_cast<std::uint8_t>(*p++));
          finish();
        }
        break;
      }
    }
  }
}
