// The local ANSI emulator: a per-character state machine over the console services.
// The length of the escape buffer is the state: 0 ground, 1 ESC seen, 2 ESC "[" seen,
// 3 or more parameters being collected. Plain text in the ground state goes straight into
// video memory, so long runs of art cost a store per cell.
#include "door/ansi_emulator.h"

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

// ESC "[" and one more character, no parameters.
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
      if (is_digit(ch)) {
        emulator.escape_buffer.push_back(static_cast<char>(ch));
        return;
      }
      break;  // anything else ends the sequence unseen
  }
  finish();
}

// The final character of a sequence with parameters.
void final_character(std::uint8_t final) {
  // The parameters are the buffer after ESC "[", followed by the final character.
  std::string_view p = emulator.escape_buffer.view().substr(2);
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
  finish();
}

// Characters the ground state draws as they are: all but the control codes and DEL.
bool is_plain(char ch) {
  auto c = static_cast<std::uint8_t>(ch);
  return c >= 32 && c != 127;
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
  ShortText& buf = emulator.escape_buffer;
  switch (buf.size()) {
    case 0:
      switch (ch) {
        case kEsc:
          buf.push_back(static_cast<char>(kEsc));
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
      break;
    case 1:
      if (ch == '[') {
        buf.push_back('[');
      } else if (ch == kEsc) {
        console_put_char(kEsc);  // the earlier ESC shows; the new one waits
      } else {
        console_put_char(kEsc);
        console_put_char(ch);
        finish();
      }
      break;
    case 2:
      short_sequence(ch);
      break;
    default:
      if (is_digit(ch) || ch == ';')
        buf.push_back(static_cast<char>(ch));  // dropped once the buffer is full
      else
        final_character(ch);
      break;
  }
}

void local_ansi_write(std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p != end) {
    ShortText& buf = emulator.escape_buffer;
    if (buf.empty()) {
      // A run of plain text is drawn at once.
      const char* run = p;
      while (p != end && is_plain(*p)) ++p;
      if (p != run) {
        console_put_glyphs(std::string_view(run, static_cast<std::size_t>(p - run)));
        continue;
      }
    } else if (buf.size() >= 3) {
      // Parameters: digits and semicolons go straight into the buffer.
      while (p != end && (is_digit(static_cast<std::uint8_t>(*p)) || *p == ';')) {
        buf.push_back(*p);
        ++p;
      }
      if (p == end) break;
    }
    local_ansi_put(static_cast<std::uint8_t>(*p));
    ++p;
  }
}
