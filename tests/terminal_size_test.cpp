// What the size note of a terminal smaller than 80 x 25 says is hidden.
#include <gtest/gtest.h>

#include "platform/posix/terminal/terminal_display.h"

namespace {

// Sizes are measured against 80 columns and 25 rows, the last two being the status bar. At 70 x
// 20, rows 21-23, the bar and columns 71-80 are lost; a larger terminal gives an empty note.
TEST(TerminalSize, TheNoteNamesEveryHiddenRowAndColumn) {
  struct Case {
    int cols, lines;
    const char* hidden;
  } cases[] = {
      {80, 25, ""},
      {132, 50, ""},
      {80, 24, "the status bar's second row (row 25)"},
      {80, 23, "the status bar (rows 24-25)"},
      {80, 22, "row 23 of the door's screen and the status bar (rows 24-25)"},
      {70, 20, "rows 21-23 of the door's screen and the status bar (rows 24-25) and columns 71-80"},
      {79, 25, "column 80"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pc::hidden_by_terminal(c.cols, c.lines), c.hidden) << c.cols << "x" << c.lines;
}

}  // namespace
