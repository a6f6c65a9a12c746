#include "tests/support/team_art.h"

namespace team_art {

namespace {

const char kGlyphs[] = {'\xDC', '\xDF', '\xDB', '\xB0', '\xB1', '\xB2', '\xDD', '\xDE'};

// One cell: a full colour sequence and a glyph.
std::string cell(unsigned n) {
  unsigned fg = n % 8, bg = (n / 8 + 3) % 8;
  std::string s = "\x1B[";
  s += (n / 3) % 2 ? "1;" : "0;";
  s += "3" + std::to_string(fg) + ";4" + std::to_string(bg) + "m";
  s += kGlyphs[(n / 5) % 8];
  return s;
}

// Cells until the text is length bytes; the last few bytes are plain glyphs.
std::string cells_to(std::size_t length, unsigned seed) {
  std::string s;
  for (unsigned n = seed; s.size() + 12 <= length; n = n * 7 + 3) s += cell(n % 977);
  while (s.size() < length) s += kGlyphs[s.size() % 8];
  return s;
}

std::string crlf(const std::string& s) {
  return s + "\x1B[0m\r\n";
}

Piece long_lines() {
  std::string art = crlf("Lines of 300, 1000 and 20000 bytes:");
  art += crlf(colour_run(300, 1));  // under four rows
  art += crlf(colour_run(1000, 2));
  // 20000 bytes in one line: two and a half passes over rows 8-17, each starting from
  // the top of the area, so the last pass is what stays.
  std::string big;
  for (unsigned pass = 0; big.size() < 20000 - 4 - 12; ++pass) {
    big += "\x1B[8;1H";
    for (unsigned n = 0; n < 800 && big.size() + 11 <= 20000 - 4; ++n) big += cell(n * 5 + pass);
  }
  while (big.size() < 20000 - 4) big += kGlyphs[big.size() % 8];
  art += big + "\x1B[0m";  // the line ends at byte 20000
  art += "\r\n\x1B[19;1HThe end of the long lines.\r\n";
  return {"ART\\LONG.ANS", "Long lines", art};
}

Piece no_line_end() {
  // 18 rows of 80 cells with no line end anywhere: only the wrap at column 80 breaks them.
  std::string art;
  for (int row = 0; row < 18; ++row)
    for (int col = 0; col < 80; ++col) art += cell(static_cast<unsigned>(row * 80 + col) * 13);
  return {"ART\\NOEND.ANS", "No line end at all", art};
}

Piece cuts() {
  std::string art = crlf("A colour sequence cut at every place:");
  for (std::size_t at = 0; at <= 10; ++at) art += cut_line(at) + "\r\n";
  return {"ART\\CUTS.ANS", "Cut sequences", art};
}

Piece sequences() {
  std::string art;
  art += "\x1B[?7h\x1B[?25l\x1B[=7h\x1B[1;36mAutowrap, a hidden cursor and a mode in = form\r\n";
  art += "\x1B[1;255;128;0tA 24-bit foreground,\x1B[0;0;0;64t a 24-bit background\r\n";
  art += "\x1B[>1;2mprivate colour\x1B[0 qintermediates\x1B[ !p\x1B[1:2mcolons\x1B[0m\r\n";
  art += "\x1B[?33;1hnone of them drawn as text\x1B[=255h\r\n";
  art += colour_run(400, 9) + "\x1B[0m\r\n";
  art += "\x1B[?1049h\x1B[?2004l\x1B[4:3mstill here\r\n";
  return {"ART\\SEQS.ANS", "Private and 24-bit sequences", art};
}

Piece ice(bool on) {
  std::string art = on ? "\x1B[?33h" : "";
  art += crlf(on ? "iCE colours on: bright backgrounds" : "No iCE colours: blink");
  for (int row = 0; row < 6; ++row) {
    std::string line;
    for (int col = 0; col < 40; ++col) {
      int bg = (row + col) % 8, fg = (col * 3) % 8;
      line += "\x1B[0;5;" + std::string(col % 2 ? "1;" : "") + "3" + std::to_string(fg) + ";4" +
              std::to_string(bg) + "m\xDC";
    }
    art += crlf(line);
  }
  art += "\x1B[0;47;5;30mblinking grey, black letters\x1B[0m\r\n";
  return {on ? "ART\\ICEON.ANS" : "ART\\ICEOFF.ANS", on ? "iCE on" : "iCE off", art};
}

}  // namespace

std::string colour_run(std::size_t length, unsigned seed) {
  return cells_to(length, seed);
}

std::string cut_line(std::size_t position) {
  const std::string seq = "\x1B[1;33;44m";
  // A label, then colour sequences that draw nothing and a few dots, until the sequence's
  // byte at position is the line's 255th (index 254).
  std::string line = "\x1B[0mcut " + std::to_string(position) + " ";
  const std::size_t start = 254 - position;
  while (line.size() + 7 + 3 <= start) line += "\x1B[0;37m";
  while (line.size() < start) line += '.';
  return line + seq + "CUT HERE " + std::to_string(position) + "\x1B[0m";
}

const std::vector<Piece>& pieces() {
  static const std::vector<Piece> all = {long_lines(), no_line_end(), cuts(),
                                         sequences(),  ice(true),     ice(false)};
  return all;
}

}  // namespace team_art
