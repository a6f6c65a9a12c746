/*
 * Checks the status bar in rows 24 and 25, and the minute clock behind its time fields, by reading
 * back what lands in the console cells. A StatusBar test sets fields of the shared caller_info and
 * kit, calls status_update with or without a clear, and compares the two rows. Time moves only
 * when a test advances the simulated machine, so the minutes shown are exact. The clock test
 * stands apart from the fixture and builds its own machine, started just before midnight.
 */
#include "door/status_bar.h"

#include <gtest/gtest.h>

#include "door/caller_info.h"
#include "door/console.h"
#include "tests/support/door_fixture.h"

namespace {

// The start time is the machine's current time, so time on begins at 0 and minutes_left shows as
// it stands until a test advances the clock.
class StatusBar : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    door_window();
    kit.door_start_time = time_of_day();
  }
  // Text from a screen column to the end of the row.
  std::string from(int column, int r) const { return row(r).substr(column - 1); }
};

TEST(DoorClock, MinutesOnCountAcrossMidnight) {
  DoorMachine m(23, 58, 0);
  kit.door_start_time = time_of_day();
  caller_info.minutes_left = 2;
  // Seconds since the start at 23:58:00: 119 is the last second before midnight, 180 is 00:01:00
  // and must read 3, and the last entry is one second before the time of day comes round to the
  // start again.
  const std::pair<std::uint64_t, int> readings[] = {
      {59, 0}, {60, 1}, {119, 1}, {180, 3}, {24 * 3600 - 1, 1439}};
  for (auto [seconds, minutes] : readings) {
    // The readings are totals, so each step advances by the difference only; they must stay in
    // rising order, as the subtraction is unsigned.
    m.advance_ms(seconds * 1000 - m.now_ms());
    EXPECT_EQ(minutes_on(), minutes) << seconds;
    EXPECT_EQ(minutes_remaining(), 2 - minutes) << seconds;
  }
}

TEST_F(StatusBar, CallerPageFieldsStandInTheirColumns) {
  caller_info.user_name = "Ann Lee";
  caller_info.baud_rate = 2400;
  caller_info.security_level = 110;
  caller_info.program_title = "ABCDEFGHIJKL";  // 12 characters
  caller_info.minutes_left = 60;
  // 5 minutes 59 seconds count as 5 whole minutes, which leaves 60 - 5 = 55.
  machine->advance_ms(5 * 60 * 1000 + 59000);
  status_update(true);
  EXPECT_EQ(row(24).substr(0, 15), " Ann Lee (2400)");
  EXPECT_EQ(from(34, 24).substr(0, 12), "ABCDEFGHIJKL");
  EXPECT_EQ(from(66, 24), "Time On  :   5");
  EXPECT_EQ(row(25).substr(0, 20), " Security Level: 110");
  EXPECT_EQ(from(33, 25).substr(0, 15), "[HOME] For Help");
  EXPECT_EQ(from(66, 25), "Time Left : 55");
  // The attribute has to cover all 80 columns, also those without text.
  for (int x = 1; x <= 80; ++x) ASSERT_EQ(attr(x, 25), 0x70) << x;

  caller_info.program_title = "ABCDEFGHIJKLM";  // 13 also starts in column 34
  // The clock still stands at 5 minutes on, so 2 - 5 gives -3: overdrawn time is shown as a
  // negative number.
  caller_info.minutes_left = 2;
  caller_info.baud_rate = 0;
  status_update(true);
  EXPECT_EQ(row(24).substr(0, 16), " Ann Lee (LOCAL)");
  EXPECT_EQ(from(34, 24).substr(0, 13), "ABCDEFGHIJKLM");
  EXPECT_EQ(from(66, 25), "Time Left : -3");
}

TEST_F(StatusBar, WideMinuteFieldsAreWrittenInFullWithoutScrollingTheBar) {
  caller_info.user_name = "X";
  // Each value drawn over the one before without a clear, as the minute update does.
  const std::pair<std::int16_t, const char*> values[] = {
      {9999, "Time Left :9999"},   {12345, "Time Left :12345"}, {32767, "Time Left :32767"},
      {10000, "Time Left :10000"}, {9999, "Time Left :9999"},   {999, "Time Left :999"},
      {-3, "Time Left : -3"},      {-1234, "Time Left :-1234"}, {55, "Time Left : 55"}};
  status_update(true);
  for (auto [minutes, shown] : values) {
    caller_info.minutes_left = minutes;
    status_update(false);
    // A text of 16 characters starts one column earlier, in 65, so that it still ends in column
    // 80.
    const int column = std::string_view(shown).size() > 15 ? 65 : 66;
    // Index column - 2 is the cell left of the field. It must be blank, so going from 10000 back
    // to 9999 has to wipe the first letter left in column 65.
    EXPECT_EQ(row(25).substr(column - 2), std::string(" ") + shown) << minutes;
    EXPECT_EQ(row(24).substr(0, 9), " X (LOCAL");
    // Had writing in column 80 of row 25 scrolled the screen, the name row would turn up here.
    EXPECT_EQ(row(23), "");
  }
}

TEST_F(StatusBar, LongTitleFollowsTheSpeed) {
  caller_info.user_name = "Bo";
  caller_info.program_title = std::string(80, 't');
  status_update(true);
  EXPECT_EQ(row(24).substr(0, 11), " Bo (LOCAL)");
  EXPECT_EQ(row(24).substr(11, 10), std::string(10, 't'));
}

TEST_F(StatusBar, WithoutClearOnlyTheFieldsAreOverwritten) {
  console_set_window(1, 24, 80, 25);
  // 160 characters fill both rows, so every cell the update skips still shows '#'.
  console_write(std::string(160, '#'));
  door_window();
  status_update(false);
  EXPECT_EQ(row(24).substr(0, 3), "# (");
  EXPECT_EQ(ch(80, 24), '#');
  status_update(true);
  EXPECT_EQ(ch(80, 24), ' ');
}

TEST_F(StatusBar, HelpPageAndBackClearTheRows) {
  // With the speed this name reaches column 27, past the 20 characters of the F6 text, so
  // leftovers would show in the nine blanks expected after it.
  caller_info.user_name = "Somebody Long Name";
  status_update(true);
  kit.status_help_page = true;
  status_update(true);
  EXPECT_EQ(row(24).substr(0, 29), " [F6] Take 5 Minutes" + std::string(9, ' '));
  EXPECT_EQ(from(30, 24), "[ALT]+[D] Drop To DOS" + std::string(14, ' ') + "[F9] Quit Door");
  EXPECT_EQ(row(25).substr(0, 29), " [F7] Give 5 Minutes" + std::string(9, ' '));
  EXPECT_EQ(from(30, 25), "[F10] Chat Mode");
  kit.status_help_page = false;
  status_update(true);
  EXPECT_EQ(from(30, 24).substr(0, 5), "     ");
}

TEST_F(StatusBar, RedrawLeavesTheDoorWindowCursorAttributeAndLogAlone) {
  console_set_window(10, 5, 40, 10);  // whatever window was current
  console_goto(7, 3);
  console_attr = 0x1E;
  status_update(true);
  EXPECT_EQ(console.top, 1);
  EXPECT_EQ(console.bottom, 23);
  EXPECT_EQ(col(), 7);
  EXPECT_EQ(line(), 3);
  EXPECT_EQ(console_attr, 0x1E);
  EXPECT_TRUE(machine->local_log.empty());
  kit.status_enabled = false;
  std::uint32_t generation = pc::video().generation;
  status_update(true);
  EXPECT_EQ(pc::video().generation, generation);
}

// The redraw puts back the shape cursor_hide saved, 0x0D0E, and neither keeps nor saves the 0x0007
// it finds.
TEST_F(StatusBar, CursorShapeIsCapturedOnceAndRestoredAfterEveryRedraw) {
  pc::video().cursor_shape = 0x0D0E;
  cursor_hide();
  EXPECT_EQ(pc::video().cursor_shape, 0x2000);
  EXPECT_EQ(kit.saved_cursor_shape, 0x0D0E);
  pc::video().cursor_shape = 0x0007;  // a shell program changed it
  status_update(false);
  EXPECT_EQ(pc::video().cursor_shape, 0x0D0E);
}

}  // namespace
