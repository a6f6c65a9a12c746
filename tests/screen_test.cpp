// The entry screens, the screen operations the menus and the display draw with, and the
// browse loop of the whole program on the fake machine.
#include "viewer/screen.h"

#include <gtest/gtest.h>

#include <string>

#include "door/caller_info.h"
#include "door/console.h"
#include "door/output.h"
#include "platform/pc.h"
#include "tests/support/viewer_fixture.h"
#include "viewer/driver.h"

namespace {

// Columns and rows count from 1 here, as they do for door_goto, so a row string's index is one
// less than the column it stands for.
class ScreenTest : public ViewerTest {
 protected:
  // The column where text starts on row r, 0 when the row is empty.
  int starts_at(int r) const {
    std::string s = row(r);
    std::size_t at = s.find_first_not_of(' ');
    return at == std::string::npos ? 0 : static_cast<int>(at) + 1;
  }
};

TEST_F(ScreenTest, BoxStyles) {
  // The six characters run top left, top right, horizontal, vertical, bottom left, bottom right;
  // DrawBoxEdgesAndColour shows style 2 used in that order.
  const char* expected[] = {"\xDA\xBF\xC4\xB3\xC0\xD9", "\xC9\xBB\xCD\xBA\xC8\xBC",
                            "\xD5\xB8\xCD\xB3\xD4\xBE", "\xD6\xB7\xC4\xBA\xD3\xBD",
                            "\xDB\xDB\xDB\xDB\xDB\xDB", "\xFE\xFE\xFE\xFE\xFE\xFE"};
  for (int n = 1; n <= 6; ++n)
    EXPECT_EQ(std::string(box_style(n).data(), 6), expected[n - 1]) << "style " << n;
}

TEST_F(ScreenTest, WriteCenteredWithAnsi) {
  struct Case {
    std::size_t length;
    // The column is 41 minus half the length, the half rounded down, and at least 1: 33 characters
    // give 41 - 16 = 25, and 100 would give -9, so 1.
    int column;
  } cases[] = {{44, 19}, {33, 25}, {50, 16}, {1, 41}, {81, 1}, {100, 1}};
  for (const auto& c : cases) {
    // Each case needs a cleared window: the 33 characters at column 25 would otherwise lie inside
    // the 44 left from column 19, and starts_at would still find 19.
    door_window();
    write_centered(5, ShortText(c.length, 'w'));
    EXPECT_EQ(starts_at(5), c.column) << c.length << " characters";
    // Text longer than the 80 columns is not cut; it starts at column 1 and wraps, which leaves
    // the cursor one row down.
    EXPECT_EQ(line(), c.length > 80 ? 6 : 5);
  }
  door_window();
  // Empty text still moves the cursor, to the column the same rule gives for length 0.
  write_centered(7, "");
  EXPECT_EQ(col(), 41);
  EXPECT_EQ(line(), 7);
  EXPECT_EQ(row(7), "");
}

TEST_F(ScreenTest, WriteCenteredWithoutAnsiLeadsWithBlanksOnItsOwnLine) {
  caller_info.ansi_enabled = false;
  struct Case {
    std::size_t length;
    // The blanks in front number 40 minus half the length, rounded as with ANSI: 10 characters get
    // 35 and start at column 36. Empty text leaves a row of blanks only, which starts_at reports
    // as 0.
    int column;
  } cases[] = {{79, 2}, {80, 1}, {81, 1}, {10, 36}, {0, 0}};
  for (const auto& c : cases) {
    door_window();
    write_centered(12, ShortText(c.length, 'w'));  // the row is not used
    EXPECT_EQ(starts_at(1), c.column) << c.length << " characters";
    EXPECT_EQ(col(), 1) << "a line end follows";
  }
}

TEST_F(ScreenTest, DrawBoxEdgesAndColour) {
  door_set_color(14, 2);
  door_goto(11, 4);
  door_write("inside");
  // The corners are columns 10 and 20, rows 3 and 6, so a row of the box is 11 characters from
  // index 9: two edges and nine between. The last two arguments are the foreground and background
  // of the frame.
  draw_box(box_style(2), 10, 3, 20, 6, 12, 1);
  // The frame has its own colour, but the caller's colour must be back in force afterwards.
  EXPECT_EQ(door_get_fg(), 14);
  EXPECT_EQ(door_get_bg(), 2);
  EXPECT_EQ(row(3).substr(9, 11), std::string("\xC9") + std::string(9, '\xCD') + "\xBB");
  EXPECT_EQ(row(4).substr(9, 11), "\xBAinside   \xBA");  // the inside is left alone
  EXPECT_EQ(row(6).substr(9, 11), std::string("\xC8") + std::string(9, '\xCD') + "\xBC");
  // An attribute holds the background in the high four bits and the foreground in the low four: 12
  // on 1 is 0x1C, and the text inside keeps 14 on 2, 0x2E.
  EXPECT_EQ(attr(10, 3), 0x1C);
  EXPECT_EQ(attr(11, 4), 0x2E);

  door_window();
  draw_box(box_style(1), 30, 10, 31, 11, 7, 0);  // two columns, two rows: corners only
  EXPECT_EQ(row(10).substr(29), "\xDA\xBF");
  EXPECT_EQ(row(11).substr(29), "\xC0\xD9");
  EXPECT_EQ(row(9), "");
  EXPECT_EQ(row(12), "");
}

TEST_F(ScreenTest, BlankAreaAndParkCursor) {
  door_set_color(7, 0);
  for (int r = 1; r <= 5; ++r) {
    door_goto(1, r);
    door_write("xxxxxxxxxx");
  }
  door_set_color(7, 4);
  // The arguments are left, top, right, bottom, all inclusive: columns 3 to 5 of rows 2 and 3. The
  // blanks take the current colour, 7 on 4, hence 0x47.
  blank_area(3, 2, 5, 3);
  EXPECT_EQ(row(2), "xx   xxxxx");
  EXPECT_EQ(row(3), "xx   xxxxx");
  EXPECT_EQ(attr(3, 2), 0x47);
  blank_area(1, 5, 10, 4);  // bottom above top: nothing
  blank_area(5, 1, 4, 1);   // right left of left: nothing
  EXPECT_EQ(row(5), "xxxxxxxxxx");
  EXPECT_EQ(row(1), "xxxxxxxxxx");
  park_cursor();
  EXPECT_EQ(col(), 1);
  EXPECT_EQ(line(), 23);
  // Without ANSI the cursor cannot be placed on the caller's screen, so park_cursor must leave it
  // where it is, on row 5.
  caller_info.ansi_enabled = false;
  console_goto(5, 5);
  park_cursor();
  EXPECT_EQ(line(), 5);
}

TEST_F(ScreenTest, TitleAndScrollLock) {
  show_title("Kelvaro v2.0");
  // The title is centred by the same rule as write_centered: 12 characters give 41 - 6 = 35.
  EXPECT_EQ(starts_at(1), 35);
  EXPECT_EQ(attr(35, 1), 0x0B);
  EXPECT_EQ(door_get_fg(), 7);
  EXPECT_FALSE(scroll_lock_on());
  machine->set_scroll_lock(true);
  EXPECT_TRUE(scroll_lock_on());
}

TEST_F(ScreenTest, AnsiPromptIsSkippedWhenAnsiIsOn) {
  // The waiting "n" would answer no if the prompt read it; it must still be pending afterwards.
  machine->push_text("n");
  bool on = false;
  run([&] { on = ansi_prompt(); });
  EXPECT_TRUE(on);
  EXPECT_EQ(machine->keys_pending(), 1u);
  EXPECT_EQ(row(7), "");
}

TEST_F(ScreenTest, AnsiPromptLinesAndAnswers) {
  // Keys that are no answer are passed over without echo, letters count in either case, Enter
  // means yes and Esc means no. The echo is always the capital letter.
  struct Case {
    std::string keys;
    bool on;
    const char* echo;
  } cases[] = {{"x5 \x01y", true, "Y"}, {"\r", true, "Y"},    {"Y", true, "Y"},
               {"qN", false, "N"},      {"\x1B", false, "N"}, {"n", false, "N"}};
  caller_info.first_name = "Jane";
  caller_info.bbs_name = "The Test Board";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    caller_info.ansi_enabled = false;
    door_window();
    machine->push_text(c.keys + "!");
    // Starts as the opposite of the expected answer, so a prompt that never returned a value would
    // fail the check.
    bool on = !c.on;
    run([&] { on = ansi_prompt(); });
    EXPECT_EQ(on, c.on);
    EXPECT_EQ(caller_info.ansi_enabled, c.on);
    EXPECT_EQ(machine->keys_pending(), 1u) << "the key after the answer is not read";
    machine->push_text("");
    while (machine->keys_pending()) machine->read_key();
    EXPECT_EQ(row(6), "");
    EXPECT_EQ(row(7), "                        This door requires ANSI graphics, Jane.");
    EXPECT_EQ(row(8), "                        In order to enter this door it will be");
    EXPECT_EQ(row(9), "                        necessary for ANSI to be activated.");
    EXPECT_EQ(row(10), "");
    EXPECT_EQ(row(11), "            Press:");
    EXPECT_EQ(row(12), "                Y   or <ENTER>  turn on ANSI and continue into the door.");
    EXPECT_EQ(row(13), "                N   or  <ESC>   leave ANSI inactive and return");
    EXPECT_EQ(row(14), "                                to The Test Board.");
    EXPECT_EQ(row(15), "");
    EXPECT_EQ(row(16), std::string("              Activate ANSI? (Y/n) ") + c.echo);
    EXPECT_EQ(line(), 17);
  }
}

// The whole program in local mode on a small board.
class BrowseTest : public ScreenTest {
 protected:
  // Builds two categories of one file each, so the text on a screen tells which category was
  // chosen. The lists name their files with backslashes and capitals, while the files are written
  // under lower-case paths.
  void SetUp() override {
    ScreenTest::SetUp();
    write("door.cfg", "GAP\r\n.\\\r\nBrowse Board\r\n\r\n0\r\n");
    write("CATEGORY.DAT", "LISTS\\ART.LST,Art,0\r\nLISTS\\MORE.LST,More,0\r\n");
    write("lists/art.lst", "ART\\ONE.ANS,First piece,0\r\n");
    write("lists/more.lst", "ART\\TWO.ANS,Second piece,0\r\n");
    write("art/one.ans", "piece one for @FIRST@\r\n");
    write("art/two.ans", "piece two\r\n");
    pc::set_params({"kelvaro", "door.cfg", "LOCAL"});
    // An idle with no keys left means the program is waiting for input. The screen is saved before
    // the next entry is typed, so screens[i] is what script[i] answers. Once the script is used
    // up, each further idle adds a screen but no key.
    machine->on_idle = [this] {
      if (machine->keys_pending() != 0) return;
      screens.push_back(screen_text());
      if (next_ < script.size()) machine->push_text(script[next_++]);
    };
  }
  std::string screen_text() const {
    std::string s;
    for (int r = 1; r <= 25; ++r) s += row(r) + "\n";
    return s;
  }
  // An index past the last saved screen counts as not shown, so a run that ends early fails the
  // check instead of reading out of bounds.
  bool shown(std::size_t i, const char* text) const {
    return i < screens.size() && screens[i].find(text) != std::string::npos;
  }

  std::vector<std::string> script;   // the keys typed at each wait, in order
  std::vector<std::string> screens;  // the screen at each wait
  std::size_t next_ = 0;
};

TEST_F(BrowseTest, CategoriesFilesDisplayAndBackOut) {
  // Logon, categories, files, picture, files, categories; then the second category's files, its
  // picture, its files, and the categories again, where the last Esc ends the program.
  script = {"Jane Doe\r", "\r", "\r", " ", "\x1B", "2\r", "\r", " ", "\x1B", "\x1B"};
  EXPECT_EQ(run(&viewer_program), 0);
  // Equal sizes mean that every entry was typed and that the program did not wait again after the
  // last one.
  ASSERT_EQ(screens.size(), script.size());
  EXPECT_TRUE(shown(1, "Main Category Menu"));
  EXPECT_TRUE(shown(1, "Kelvaro v2.0"));
  EXPECT_TRUE(shown(2, "ANSI File Selection Menu"));
  EXPECT_TRUE(shown(2, "First piece"));
  EXPECT_TRUE(shown(3, "piece one for Jane"));
  EXPECT_TRUE(shown(3, "Press <any key> to return to menu"));
  EXPECT_TRUE(shown(4, "First piece")) << "the same file menu comes back";
  EXPECT_TRUE(shown(5, "Main Category Menu")) << "Esc in the files: the categories";
  EXPECT_TRUE(shown(6, "Second piece"));
  EXPECT_TRUE(shown(7, "piece two"));
  EXPECT_TRUE(shown(9, "Main Category Menu"));
  EXPECT_EQ(caller_info.program_title, "Kelvaro v2.0");
}

TEST_F(BrowseTest, DecliningAnsiEndsTheDoorWithoutAMenu) {
  caller_info.ansi_enabled = false;  // the local logon leaves it as it is
  script = {"Jane Doe\r", "n"};
  EXPECT_EQ(run(&viewer_program), 0);
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_TRUE(shown(1, "Activate ANSI? (Y/n)"));
  // The program title is set even when the caller never gets past the prompt.
  EXPECT_FALSE(caller_info.program_title.empty());
  for (const auto& s : screens) EXPECT_EQ(s.find("Main Category Menu"), std::string::npos);
  EXPECT_EQ(screen_text().find("Activate ANSI"), std::string::npos) << "cleared on the way out";
}

TEST_F(BrowseTest, AcceptingAnsiGoesOnToTheCategories) {
  caller_info.ansi_enabled = false;
  // Enter at the logon's next wait accepts ANSI, and Esc then leaves from the category menu.
  script = {"Jane Doe\r", "\r", "\x1B"};
  EXPECT_EQ(run(&viewer_program), 0);
  ASSERT_EQ(screens.size(), 3u);
  EXPECT_TRUE(shown(2, "Main Category Menu"));
}

}  // namespace
