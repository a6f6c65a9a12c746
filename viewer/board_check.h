// Checking a board before a caller meets its faults: the configuration, a drop file that
// is there, CATEGORY.DAT, every list and every display file, each read as the door reads
// it (its name matching, the text-file line rules, the list parsing and the display
// loader's bounds), one problem to a line with its file and line number. With a security
// level, also the menus a caller at that level sees.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct BoardProblem {
  std::string file;  // the host path the door's name matching found (or the name as given)
  int line = 0;      // the line as an editor counts it; 0 for the file as a whole
  std::string text;  // UTF-8
};

struct BoardReport {
  std::vector<BoardProblem> problems;
  // What the sysop should know that is no fault of the board (a drop file that is not
  // there yet, one that reads as a local call): shown after the problems, exit status 0.
  std::vector<BoardProblem> notes;
  std::string menus;  // with a level: the menus as lists, UTF-8
};

// Checks the board in the current directory whose configuration file is config, as the
// door started with the lines of lines_named (COM1 to COM4) named would read it.
BoardReport check_board(const std::string& config, std::optional<std::int16_t> level,
                        const std::array<bool, 4>& lines_named = {});

// "file:line: text", or "file: text" for a file as a whole.
std::string format_problem(const BoardProblem& problem);

// The --check command: the report on standard output (problems, then notes, "note: "
// before their text); 0 when the board is clean, 1 when a problem was found.
int board_check_main(const std::string& config, std::optional<std::int16_t> level,
                     const std::array<bool, 4>& lines_named = {});
