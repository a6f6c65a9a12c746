// The board check. Every file is read through the door's DOS layer (so its name matching
// and drive mappings apply) and split into lines by the door's text-file layer, fed from
// memory, so each line is what the door would see; the raw bytes beside it show what the
// door would lose (a cut line, lines run together by LF-only line ends). Lists are split
// by the menu's own parser and display files are bounded by the display loader's own
// store. Nothing is written and no line is opened. This file runs the check and prints its
// report; viewer/board_check/ holds each concern of the check in a file of its name.
#include "viewer/board_check.h"

#include <cstdio>

#include "platform/dos_files.h"
#include "viewer/board_check/checker.h"
#include "viewer/board_check/report_text.h"
#include "viewer/board_check/start_up.h"

using board_check::Checker;
using board_check::door_start_up_report;
using board_check::host_path;
using board_check::quoted;
using board_check::shown_path;

BoardReport check_board(const std::string& config, std::optional<std::int16_t> level,
                        const std::array<bool, 4>& lines_named) {
  BoardReport report;
  pc::keep_directory_listings(true);
  Checker checker(report, lines_named[0]);
  checker.check_config(config);
  checker.check_drop_file();
  // What the door itself says of the same files, when nothing above explains it.
  if (report.problems.empty()) {
    if (std::optional<std::string> said = door_start_up_report(config, lines_named))
      report.problems.push_back(
          BoardProblem{host_path(config), 0, "the door ends its start-up with " + quoted(*said)});
  }
  checker.check_categories();
  if (level) report.menus = checker.menus(*level);
  pc::keep_directory_listings(false);
  return report;
}

std::string format_problem(const BoardProblem& problem) {
  std::string out = shown_path(problem.file) + ":";
  if (problem.line > 0) out += std::to_string(problem.line) + ":";
  return out + " " + problem.text;
}

int board_check_main(const std::string& config, std::optional<std::int16_t> level,
                     const std::array<bool, 4>& lines_named) {
  BoardReport report = check_board(config, level, lines_named);
  for (const BoardProblem& p : report.problems) std::printf("%s\n", format_problem(p).c_str());
  for (BoardProblem n : report.notes) {
    n.text = "note: " + n.text;
    std::printf("%s\n", format_problem(n).c_str());
  }
  if (!report.menus.empty()) {
    if (!report.problems.empty()) std::printf("\n");
    std::fputs(report.menus.c_str(), stdout);
  }
  std::fflush(stdout);
  return report.problems.empty() ? 0 : 1;
}
