// The descriptors the program was started with, noted before it opens anything of its
// own: a caller's line that a drop file names by its handle must be one of them (a socket
// or terminal the BBS handed over), never the door's own log, monitor socket or sound.
#pragma once

#include <string>

namespace pc {

// Notes every descriptor open now. Called first thing at the program's start.
void note_inherited_descriptors();
// Empty when fd is a socket or terminal the program was started with (and still the same
// file); otherwise why it cannot be a caller's line.
std::string inherited_line_problem(int fd);

}  // namespace pc
