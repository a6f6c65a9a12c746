// Art the team made for the tests, in the forms real art packs use: rows of colour changes
// and half blocks in lines far longer than 255 bytes (300, 1000, 20000), a piece with no
// line end at all that relies on the wrap at column 80, one colour sequence cut at every
// position across the 255th byte of its line, the private and 24-bit sequences drawing
// programs write, and iCE colours. Every piece fits the door's window (rows 1-22) and
// keeps to what the local screen and an ANSI-BBS terminal draw alike.
#pragma once

#include <string>
#include <vector>

namespace team_art {

struct Piece {
  std::string file;         // a DOS name for the board's list (ART\...)
  std::string description;  // the list's text for it
  std::string bytes;        // the file
};

// The pieces, in the order of their list.
const std::vector<Piece>& pieces();

// Colour cells (a colour sequence and a half block or shade each) from the seed, exactly
// length bytes long.
std::string colour_run(std::size_t length, unsigned seed);

// A line whose colour sequence ESC [ 1 ; 3 3 ; 4 4 m lies so that its byte at position
// (0-9) is the line's 255th, or its end just before it (10), followed by text in that
// colour; the line fits one row.
std::string cut_line(std::size_t position);

}  // namespace team_art
