// A temporary board for tests that run the real door: a copy of the sample board
// (examples/) with a GAP configuration t.cfg and a caller's DOOR.SYS on COM1, removed at
// the end. Shell helpers for the commands that start the door.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace e2e {

// Runs a shell command; what it wrote on standard output.
std::string run(const std::string& command);
// s in single quotes for the shell (s holds no single quote).
std::string quoted(const std::string& s);

class Board {
 public:
  // The copy lands in /tmp/kelvaro_<tag>_<pid>_<n>.
  explicit Board(std::string_view tag = "line");
  ~Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  // Writes text to the file name inside the board.
  void write(const std::string& name, const std::string& text) const;
  // The binary with options and then args (by default the test configuration).
  std::string command(const std::string& options, const std::string& args = "t.cfg") const;
  // The door for the DOOR.SYS caller on line, silent, with extra options.
  std::string door_command(const std::string& line, const std::string& extra = "") const;

  std::filesystem::path dir;

 private:
  static inline int counter_ = 0;
};

}  // namespace e2e
