#include "door/console.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "tests/support/door_fixture.h"

namespace {

using Console = DoorTest;

TEST_F(Console, ControlCodesMoveOrSoundAndTheRestAreGlyphs) {
  console_set_window(11, 5, 30, 8);
  console_goto(5, 2);
  console_put_char(7);
  EXPECT_EQ(machine->bells, 1);
  console_put_char(8);
  EXPECT_EQ(col(), 4);
  console_put_char(13);
  EXPECT_EQ(col(), 1);
  console_put_char(8);  // at the left edge
  EXPECT_EQ(col(), 1);
  console_put_char(10);
  EXPECT_EQ(line(), 3);
  EXPECT_EQ(col(), 1);
  for (std::uint8_t c : {0, 9, 12, 27, 0xFE}) console_put_char(c);
  const std::uint8_t drawn[] = {0, 9, 12, 27, 0xFE};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ch(11 + i, 7), drawn[i]);
  EXPECT_EQ(col(), 6);
  EXPECT_EQ(pc::video().cursor_col, 16);  // the hardware cursor is in screen coordinates
  EXPECT_EQ(pc::video().cursor_row, 7);
}

TEST_F(Console, GotoOutsideTheWindowIsIgnoredAsAWhole) {
  console_set_window(1, 1, 80, 23);
  console_goto(10, 10);
  std::uint32_t generation = pc::video().generation;
  for (auto [c, r] : {std::pair{0, 5}, {81, 5}, {5, 0}, {5, 24}, {-1, -1}, {300, 5}}) {
    console_goto(c, r);
    EXPECT_EQ(col(), 10);
    EXPECT_EQ(line(), 10);
  }
  EXPECT_EQ(pc::video().generation, generation);
  console_goto(80, 23);
  EXPECT_EQ(col(), 80);
  EXPECT_GT(pc::video().generation, generation);
}

TEST_F(Console, WrapAndLineFeedScrollOnlyTheWindowWithANewRowInTheAttribute) {
  for (int y = 1; y <= 25; ++y) {
    console_goto(1, y);
    console_write(std::string(1, static_cast<char>('A' + y - 1)));
  }
  console_set_window(1, 1, 80, 23);
  console_attr = 0x1F;
  console_goto(80, 23);
  console_put_char('z');  // the last cell: the cursor wraps and the window scrolls
  EXPECT_EQ(col(), 1);
  EXPECT_EQ(line(), 23);
  EXPECT_EQ(row(1), "B");
  EXPECT_EQ(row(22), std::string("W").append(78, ' ').append("z"));
  EXPECT_EQ(row(23), "");
  EXPECT_EQ(attr(40, 23), 0x1F);
  EXPECT_EQ(row(24), "X");  // rows outside the window keep their text
  EXPECT_EQ(row(25), "Y");
  console_put_char(10);
  EXPECT_EQ(row(1), "C");
}

struct GlyphCase {
  int left, top, right, bottom;  // the window
  int x, y;                      // the cursor, screen coordinates
  std::size_t length;
};

// Glyphs drawn as one text leave the screen and the cursor as the same characters put one
// by one: across the right edge, through scrolls at the bottom of a whole-width window and
// of a narrow one, from a cursor on or past the right edge. From a cursor inside the
// window, every cell outside it stays.
TEST_F(Console, GlyphsDrawnAtOnceMatchThemPutOneByOne) {
  const GlyphCase cases[] = {
      {1, 1, 80, 23, 1, 1, 5},
      {1, 1, 80, 23, 70, 5, 30},
      {1, 1, 80, 23, 75, 23, 200},
      {1, 1, 80, 23, 80, 23, 1},
      {1, 1, 80, 25, 1, 25, 2000},
      {11, 5, 30, 8, 25, 8, 90},
      {11, 5, 30, 8, 30, 6, 3},
      {11, 5, 30, 8, 35, 6, 3},
      {11, 5, 30, 8, 5, 5, 21},
      {2, 20, 79, 24, 78, 24, 157},
      // Short runs inside the row: drawn in one step from a longer text, the cells after
      // them kept, up to the last cells of video memory.
      {1, 1, 80, 23, 5, 3, 7},
      {1, 1, 80, 23, 60, 10, 16},
      // Longer runs inside the row: 16 cells at a time, the last 16 overlapping.
      {1, 1, 80, 23, 10, 4, 17},
      {1, 1, 80, 23, 3, 4, 47},
      {1, 1, 80, 25, 2, 25, 78},
      {1, 1, 80, 25, 66, 25, 14},
      {1, 1, 80, 25, 70, 25, 3},
      {11, 5, 30, 8, 12, 7, 1},
  };
  for (const auto& c : cases) {
    std::string glyphs;
    for (std::size_t i = 0; i < c.length; ++i)
      glyphs += static_cast<char>(i % 10 == 9 ? 27 : i % 2 ? 0xDB : 'a' + i % 26);
    // The glyphs as the start of a longer text, whose rest must not be drawn.
    const std::string text = glyphs + std::string(16, 'Z');
    enum Way { kOneByOne, kAtOnce, kInALongerText };
    auto draw = [&](Way way) {
      std::uint8_t* memory = pc::video_memory();
      for (int i = 0; i < pc::kVideoBytes; ++i) memory[i] = static_cast<std::uint8_t>(i * 7);
      console_set_window(c.left, c.top, c.right, c.bottom);
      console_attr = 0x1E;
      pc::video().cursor_col = static_cast<std::uint8_t>(c.x);
      pc::video().cursor_row = static_cast<std::uint8_t>(c.y);
      std::uint32_t generation = pc::video().generation;
      if (way == kAtOnce)
        console_put_glyphs(glyphs);
      else if (way == kInALongerText)
        console_put_glyphs(std::string_view(text).substr(0, glyphs.size()),
                           text.data() + text.size());
      else
        for (char g : glyphs) console_put_char(static_cast<std::uint8_t>(g));
      EXPECT_GT(pc::video().generation, generation);  // the display repaints
      // Video memory moves when rows scroll: its place is taken afresh.
      memory = pc::video_memory();
      std::vector<std::uint8_t> screen(memory, memory + pc::kVideoBytes);
      screen.push_back(pc::video().cursor_col);
      screen.push_back(pc::video().cursor_row);
      return screen;
    };
    std::vector<std::uint8_t> one_by_one = draw(kOneByOne);
    std::vector<std::uint8_t> at_once = draw(kAtOnce);
    EXPECT_EQ(at_once, one_by_one) << c.left << ' ' << c.x << ',' << c.y << ' ' << c.length;
    EXPECT_EQ(draw(kInALongerText), one_by_one)
        << "in a longer text: " << c.left << ' ' << c.x << ',' << c.y << ' ' << c.length;
    if (c.x < c.left || c.x > c.right) continue;
    for (int y = 1; y <= pc::kRows; ++y)
      for (int x = 1; x <= pc::kColumns; ++x) {
        if (x >= c.left && x <= c.right && y >= c.top && y <= c.bottom) continue;
        int i = pc::cell_offset(x, y);
        EXPECT_EQ(at_once[i], static_cast<std::uint8_t>(i * 7)) << x << ',' << y;
      }
  }
}

// Line feeds at the bottom of a whole-width window, many more than the screen has rows,
// move the window's rows alone, against a plain model of the screen: the rows above and
// below it keep their cells through every scroll, the new bottom row is blank in the
// attribute of its moment. A copy of video memory is the screen as it stands.
TEST_F(Console, WholeWidthWindowsScrollTheirRowsAlone) {
  const std::pair<int, int> windows[] = {{1, 23}, {1, 25}, {3, 20}, {2, 25}, {10, 14}, {7, 7}};
  for (auto [top, bottom] : windows) {
    std::vector<std::uint8_t> model(pc::kVideoBytes);
    for (int i = 0; i < pc::kVideoBytes; ++i) model[i] = static_cast<std::uint8_t>(i * 7 + i / 160);
    std::memcpy(pc::video_memory(), model.data(), model.size());
    console_set_window(1, top, 80, bottom);
    console_goto(1, bottom - top + 1);
    for (int step = 0; step < 70; ++step) {
      console_attr = static_cast<std::uint8_t>(0x10 + step);
      console_put_char(10);
      console_put_char(static_cast<std::uint8_t>('A' + step % 26));
      console_put_char(13);
      // The model: rows top + 1 to bottom up a row, a blank bottom row, the mark on it.
      std::memmove(&model[pc::cell_offset(1, top)], &model[pc::cell_offset(1, top + 1)],
                   static_cast<std::size_t>(bottom - top) * pc::kRowBytes);
      for (int x = 1; x <= pc::kColumns; ++x) {
        model[pc::cell_offset(x, bottom)] = ' ';
        model[pc::cell_offset(x, bottom) + 1] = console_attr;
      }
      model[pc::cell_offset(1, bottom)] = static_cast<std::uint8_t>('A' + step % 26);
      ASSERT_EQ(std::vector<std::uint8_t>(pc::video_memory(), pc::video_memory() + pc::kVideoBytes),
                model)
          << "window " << top << '-' << bottom << ", scroll " << step + 1;
    }
    const pc::Video copy = pc::video();
    EXPECT_EQ(std::vector<std::uint8_t>(copy.memory.data(), copy.memory.data() + pc::kVideoBytes),
              model);
    EXPECT_TRUE(copy.memory == pc::video().memory);
  }
}

TEST_F(Console, ClearsFillWithBlanksInTheAttribute) {
  console_write(std::string(240, '#'));
  console_set_window(1, 2, 40, 3);
  console_attr = 0x4E;
  console_goto(30, 2);
  console_clear_eol();
  EXPECT_EQ(col(), 30);
  EXPECT_EQ(row(3), std::string(29, '#') + std::string(11, ' ') + std::string(40, '#'));
  EXPECT_EQ(attr(40, 3), 0x4E);
  EXPECT_EQ(attr(41, 3), 0x07);
  console_clear_window();
  EXPECT_EQ(row(2), std::string(40, ' ') + std::string(40, '#'));
  EXPECT_EQ(row(1), std::string(80, '#'));
  EXPECT_EQ(col(), 1);
  EXPECT_EQ(line(), 1);
  console_set_window(0, 1, 80, 25);  // off the screen: ignored
  EXPECT_EQ(console.left, 1);
  EXPECT_EQ(console.top, 2);
}

TEST_F(Console, ReadKeyGivesAKeyWithoutCharacterInTwoHalves) {
  machine->push_scan(pc::scan::kF9);
  machine->push_char('a');
  EXPECT_TRUE(console_key_waiting());
  EXPECT_EQ(console_read_key(), 0);
  EXPECT_TRUE(console_key_waiting());
  EXPECT_EQ(console_read_key(), pc::scan::kF9);
  EXPECT_EQ(console_read_key(), 'a');
  EXPECT_FALSE(console_key_waiting());
}

TEST_F(Console, ReadLineEditsEchoesAndStopsAt255) {
  machine->push_text("Jxo\b\bohn");
  machine->push_scan(pc::scan::kF1);  // means nothing here
  machine->push_text("\x7F\x7Fhn Doe\r");
  console_write("Name: ");
  EXPECT_EQ(console_read_line(), "John Doe");
  EXPECT_EQ(row(1), "Name: John Doe");
  EXPECT_EQ(line(), 2);
  EXPECT_GE(machine->presents, 1);
  EXPECT_EQ(machine->local_log, std::vector<std::string>{"Name: John Doe"});

  machine->push_text(std::string(300, 'n') + "\b!\r");
  ShortText long_line = console_read_line();
  EXPECT_EQ(long_line.str(), std::string(254, 'n') + "!");
}

TEST_F(Console, ReadLineWaitsByIdling) {
  machine->push_key_at(5000, '\r');
  EXPECT_EQ(console_read_line(), "");
  EXPECT_EQ(machine->now_ms(), 5000u);
  EXPECT_GE(machine->idles, 50);
}

TEST_F(Console, LocalMessagesGoToTheLogLineByLineUnlessQuiet) {
  console_write("\a\a\xFE ");
  console_writeln("Report");
  console.quiet = true;
  console_writeln("status bar");
  console.quiet = false;
  console_writeln("");
  EXPECT_EQ(machine->local_log, (std::vector<std::string>{"\a\a\xFE Report", ""}));
  EXPECT_EQ(machine->bells, 2);
  EXPECT_EQ(row(1), "\xFE Report");
  EXPECT_EQ(row(2), "status bar");
}

TEST(ConsoleClock, SecondsOfDayAndIntervalsAcrossMidnight) {
  pc::DosTime t;
  t.hour = 23;
  t.minute = 59;
  t.second = 30;
  t.hundredths = 99;
  EXPECT_EQ(seconds_of_day(t), 86370);
  EXPECT_EQ(seconds_since(86370, 31), 61);
  EXPECT_EQ(seconds_since(100, 160), 60);
  EXPECT_EQ(seconds_since(5, 5), 0);
}

}  // namespace
