/*
 * Checks the door's output calls against two observers: the bytes a fake caller line collects, and
 * the local console's cells, cursor and attribute. The fixture sets the door window before each
 * test, so text starts at row 1. Most tests attach the line first, then compare its exact bytes,
 * emptying them between steps because they accumulate.
 */
#include "door/output.h"

#include <gtest/gtest.h>

#include "door/caller_info.h"
#include "door/color_code.h"
#include "door/console.h"
#include "tests/support/door_fixture.h"

namespace {

class Output : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    door_window();
  }
};

TEST(AnsiColorCode, BuildsTheSequenceForEachAttribute) {
  // The low byte holds background and foreground nibbles, with PC colour numbers that swap red and
  // blue against ANSI. 0xCE is background 12, foreground 14: bit 7 gives 5, bit 3 gives 1, yellow
  // gives 33 and red gives 41. 0x1A07 matches 0x07, so the high byte has no effect.
  const std::pair<std::uint16_t, const char*> cases[] = {
      {0x07, "\x1B[0;37;40m"},     {0x0E, "\x1B[0;1;33;40m"}, {0x0C, "\x1B[0;1;31;40m"},
      {0x1F, "\x1B[0;1;37;44m"},   {0x70, "\x1B[0;30;47m"},   {0x8C, "\x1B[0;5;1;31;40m"},
      {0xCE, "\x1B[0;5;1;33;41m"}, {0x23, "\x1B[0;36;42m"},   {0x50, "\x1B[0;30;45m"},
      {0x31, "\x1B[0;34;46m"},     {0x60, "\x1B[0;30;43m"},   {0x1A07, "\x1B[0;37;40m"},
  };
  for (auto [a, seq] : cases) EXPECT_EQ(ansi_color_code(a), seq) << a;
}

// Every attribute's sequence, fed to the emulator, leaves exactly that attribute.
TEST_F(Output, LocalColourRoundTripsEveryAttribute) {
  for (int a = 0; a < 256; ++a) {
    // The XOR with a nonzero value makes the starting attribute differ from a, so a setter that
    // did nothing would fail.
    console_attr = static_cast<std::uint8_t>(a ^ 0x5A);
    local_set_color(a & 0x0F, a >> 4);
    ASSERT_EQ(console_attr, a);
    door_set_color(door_get_fg(), door_get_bg());
    ASSERT_EQ(console_attr, a);
  }
}

TEST_F(Output, LocalModeNeverSendsAByte) {
  pc::FakeLine& l = caller_on_line();
  // A rate of 0 selects local mode even with a line attached.
  caller_info.baud_rate = 0;
  door_write("abc");
  door_writeln("def");
  door_set_color(14, 1);
  door_goto(5, 5);
  door_clear_screen();
  door_write_int(-5);
  EXPECT_EQ(l.transmitted, "");
  // The clear removed "abcdef" and homed the cursor, so the number stands alone on row 1.
  EXPECT_EQ(row(1), "-5");
}

TEST_F(Output, BothSidesGetTheSameBytes) {
  pc::FakeLine& l = caller_on_line();
  door_write("");
  EXPECT_EQ(l.transmitted, "");
  door_set_color(14, 1);
  EXPECT_EQ(console_attr, 0x1E);
  EXPECT_EQ(l.transmitted, "\x1B[0;1;33;44m");
  l.transmitted.clear();
  door_writeln("abc");
  EXPECT_EQ(l.transmitted, "abc\x1B[0;37;40m\r\n\x1B[0;1;33;44m");
  EXPECT_EQ(row(1), "abc");
  EXPECT_EQ(attr(1, 1), 0x1E);
  EXPECT_EQ(line(), 2);
  EXPECT_EQ(console_attr, 0x1E);
  l.transmitted.clear();
  // The arguments are column, then row; the sequence carries row first.
  door_goto(5, 12);
  EXPECT_EQ(l.transmitted, "\x1B[12;5H");
  EXPECT_EQ(col(), 5);
  EXPECT_EQ(line(), 12);
  l.transmitted.clear();
  door_goto(0, 0);  // sent, but no local move
  EXPECT_EQ(l.transmitted, "\x1B[0;0H");
  EXPECT_EQ(col(), 5);
  l.transmitted.clear();
  // The lowest 16-bit value, then 0 with no separator, give "-32768" and "0" run together.
  door_write_int(-32768);
  door_write_int(0);
  EXPECT_EQ(l.transmitted, "-327680");
}

TEST_F(Output, WritelnRestoresTheColourTheTextEndedIn) {
  pc::FakeLine& l = caller_on_line();
  door_set_color(7, 0);
  l.transmitted.clear();
  door_writeln("x\x1B[0;5;1;31;40m");
  EXPECT_EQ(console_attr, 0x8C);
  EXPECT_EQ(l.transmitted, "x\x1B[0;5;1;31;40m\x1B[0;37;40m\r\n\x1B[0;5;1;31;40m");
  // Background 8 sets the blink bit: 8 * 16 + 7 = 0x87.
  door_set_color(7, 8);
  EXPECT_EQ(console_attr, 0x87);
  EXPECT_EQ(door_get_bg(), 8);
  console_attr = 0x9E;
  EXPECT_EQ(door_get_bg(), 9);
  EXPECT_EQ(door_get_fg(), 14);
}

// Lines of art wider than the screen: every cell, the 80th column and the wrapped rest
// included, keeps the line's colour, on a middle row and on the window's bottom row, where
// the wrap scrolls the window before the rest is drawn.
TEST_F(Output, ColouredLinesPastColumn80KeepTheirColourOnBothRows) {
  for (int start_row : {5, 23}) {
    door_window();
    console_goto(1, start_row);
    door_set_color(14, 1);
    // The 79 letters and Z fill columns 1 to 80, so the seven letters of "wrapped" go to the next
    // row.
    door_writeln(std::string(79, 'a') + "Zwrapped");
    // From row 23 the wrap scrolls once and the line end once more, leaving Z on 21 and the rest
    // on 22.
    int first = start_row == 23 ? 21 : start_row;  // two rows up after the two scrolls
    EXPECT_EQ(ch(80, first), 'Z') << start_row;
    for (int x = 1; x <= 80; ++x) ASSERT_EQ(attr(x, first), 0x1E) << x << " row " << start_row;
    EXPECT_EQ(row(first + 1), "wrapped") << start_row;
    for (int x = 1; x <= 7; ++x) ASSERT_EQ(attr(x, first + 1), 0x1E) << x << " row " << start_row;
    EXPECT_EQ(console_attr, 0x1E) << "writeln gives the line's colour back";
  }
}

TEST_F(Output, WithoutAnsiColoursAndPositionsDoNothingAndClearIsAFormFeed) {
  pc::FakeLine& l = caller_on_line();
  caller_info.ansi_enabled = false;
  console_attr = 0x1E;
  door_write("some text");
  door_set_color(12, 0);
  door_goto(5, 12);
  EXPECT_EQ(console_attr, 0x1E);
  // Nine characters leave the cursor at column 10; an obeyed move would give 5.
  EXPECT_EQ(col(), 10);
  door_writeln("!");
  EXPECT_EQ(l.transmitted, "some text!\r\n");
  door_clear_screen();
  EXPECT_EQ(l.transmitted, "some text!\r\n\x0C");
  EXPECT_EQ(row(1), "");
  EXPECT_EQ(line(), 1);
}

TEST_F(Output, ClearScreenClearsTheDoorWindowAndRedrawsTheBar) {
  pc::FakeLine& l = caller_on_line();
  door_write("text");
  door_clear_screen();
  EXPECT_EQ(l.transmitted, "text\x1B[2J");
  EXPECT_EQ(row(1), "");
  // Row 24 lies below the window's bottom row, 23.
  EXPECT_EQ(row(24).substr(0, 8), "  (2400)");  // no name yet
  EXPECT_EQ(col(), 1);
  EXPECT_EQ(line(), 1);
}

}  // namespace
