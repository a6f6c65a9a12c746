// The selection menus: splitting list lines, security filtering, paging eleven to a page
// in both directions, the marker, Enter, Esc, the last-minute rule and the empty list.
#include "viewer/menu.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "door/caller_info.h"
#include "platform/dos_files.h"
#include "tests/support/failed_files.h"
#include "tests/support/viewer_fixture.h"

namespace {

namespace fs = std::filesystem;

TEST(SplitEntry, Fields) {
  struct Case {
    const char* line;
    const char* name;
    std::string description;
    int security;
  } cases[] = {
      {"ART\\WELCOME.ANS,Welcome screen,5", "ART\\WELCOME.ANS", "Welcome screen", 5},
      {"NOCOMMA", "", "", 0},  // no comma: the whole line is the security
      {"42", "", "", 42},
      {"NAME.ANS,Description only", "NAME.ANS", "", 0},  // one comma
      {"NAME.ANS,7", "NAME.ANS", "", 7},
      {"N,D,10 ", "N", "D", 0},    // a trailing blank spoils the number
      {"N,D,  10", "N", "D", 10},  // leading blanks are skipped
      // and tabs like blanks: read as 0, a level-50 entry would show to every caller
      {"N,D,\t50", "N", "D", 50},
      {"N,D, \t 50", "N", "D", 50},
      {"N,D,$1F", "N", "D", 31},
      {"N,D,-$10", "N", "D", -16},
      {"N,D,-5", "N", "D", -5},
      {"N,D,+5", "N", "D", 5},
      {"N,D,", "N", "D", 0},
      {"N,D,-", "N", "D", 0},
      {"N,D,1,2", "N", "D", 0},  // a third comma lands in the security text
      {"N,D,12x", "N", "D", 0},
      {"N,D,99999", "N", "D", 32767},  // beyond 16 bits: saturated, never wrapped
      {"N,D,-99999", "N", "D", -32768},
      {",,", "", "", 0},
  };
  for (const auto& c : cases) {
    MenuEntry e = split_entry(c.line);
    EXPECT_EQ(e.name, c.name) << c.line;
    EXPECT_EQ(e.description, c.description) << c.line;
    EXPECT_EQ(e.security, c.security) << c.line;
  }
  MenuEntry long_one = split_entry("N," + std::string(60, 'd') + ",3");
  EXPECT_EQ(long_one.description, std::string(50, 'd'));
  EXPECT_EQ(long_one.security, 3);
}

class MenuTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    caller_info.bbs_name = "The Test Board";
  }
  // A list of n entries "Fnn.ANS,Entry nn,0".
  void write_list(int n) {
    std::string text;
    for (int i = 1; i <= n; ++i) {
      char line[40];
      snprintf(line, sizeof line, "F%02d.ANS,Entry %02d,0\r\n", i, i);
      text += line;
    }
    write("LIST.LST", text);
  }
  // Runs the menu with the keys; the result, or "<ended>" when the program ended instead.
  std::string choose(const std::string& keys, const char* list = "LIST.LST") {
    machine->push_text(keys);
    std::string result = "<ended>";
    run([&] { result = select_from_list(list, "ANSI File Selection Menu").str(); });
    return result;
  }
  bool marker_on(int r) const {
    return ch(12, r) == 0xC4 && ch(13, r) == 0xC4 && ch(14, r) == '>' && ch(67, r) == '<' &&
           ch(68, r) == 0xC4 && ch(69, r) == 0xC4;
  }
  int marker_row() const {
    int found = 0;
    for (int r = 10; r <= 20; ++r)
      if (marker_on(r)) found = found ? -1 : r;
    return found;
  }
  std::string listed(int r) const {  // the text inside the frame on row r, trimmed
    std::string s = row(r).substr(15, 50);
    std::size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
  }
};

TEST_F(MenuTest, FrameHeadingAndFirstPage) {
  write_list(3);
  EXPECT_EQ(choose("\r"), "F01.ANS");
  EXPECT_NE(row(8).find("ANSI File Selection Menu"), std::string::npos);
  EXPECT_EQ(attr(41 - 12, 8), 0x0A);
  EXPECT_EQ(ch(15, 9), 0xD5);
  EXPECT_EQ(ch(66, 9), 0xB8);
  EXPECT_EQ(ch(15, 21), 0xD4);
  EXPECT_EQ(ch(66, 21), 0xBE);
  EXPECT_EQ(ch(15, 15), 0xB3);
  EXPECT_EQ(attr(15, 9), 0x01);
  EXPECT_NE(row(22).find("<2>-Down  <8>-Up  <ENTER>-Select  <ESC>-Exit"), std::string::npos);
  EXPECT_EQ(listed(10), "Entry 01");
  EXPECT_EQ(listed(12), "Entry 03");
  EXPECT_EQ(listed(13), "");
  EXPECT_EQ(attr(41 - 4, 10), 0x0F);
  EXPECT_EQ(marker_row(), 10);
}

TEST_F(MenuTest, PagingBothWays) {
  struct Case {
    int entries;
    std::string keys;  // Enter is added
    const char* chosen;
    int marker;
    std::vector<std::string> rows;  // the listing from row 10
  } cases[] = {
      // One page: "2" on row 20 does nothing.
      {11, std::string(10, '2'), "F11.ANS", 20, {"Entry 01"}},
      {11, std::string(12, '2'), "F11.ANS", 20, {"Entry 01"}},
      // Two pages: entry 12 alone on page 2, and back to entry 11 on row 20.
      {12, std::string(11, '2'), "F12.ANS", 10, {"Entry 12", ""}},
      {12, std::string(12, '2'), "F12.ANS", 10, {"Entry 12", ""}},
      {12, std::string(11, '2') + "8", "F11.ANS", 20, {"Entry 01", "Entry 02"}},
      {12, std::string(11, '2') + "88", "F10.ANS", 19, {"Entry 01"}},
      // A full second page.
      {22, std::string(11, '2'), "F12.ANS", 10, {"Entry 12"}},
      {22,
       std::string(25, '2'),
       "F22.ANS",
       20,
       {"Entry 12", "Entry 13", "Entry 14", "Entry 15", "Entry 16", "Entry 17", "Entry 18",
        "Entry 19", "Entry 20", "Entry 21", "Entry 22"}},
      {22, std::string(21, '2') + std::string(11, '8'), "F11.ANS", 20, {"Entry 01"}},
      // Three pages, the last partly filled, then all the way back up.
      {25, std::string(22, '2'), "F23.ANS", 10, {"Entry 23", "Entry 24", "Entry 25", ""}},
      {25, std::string(22, '2') + std::string(30, '8'), "F01.ANS", 10, {"Entry 01"}},
      // "8" on the first entry and other keys change nothing.
      {3, "88x5 \xFF", "F01.ANS", 10, {"Entry 01", "Entry 02", "Entry 03", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.entries) + " entries, keys " + c.keys);
    door_window();
    write_list(c.entries);
    EXPECT_EQ(choose(c.keys + "\r"), c.chosen);
    EXPECT_EQ(marker_row(), c.marker);
    for (std::size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(listed(10 + i), c.rows[i]);
  }
}

TEST_F(MenuTest, PageChangeClearsFullWidthDescriptions) {
  std::string text;
  for (int i = 1; i <= 12; ++i) text += "F.ANS," + std::string(50, 'a' + i % 26) + ",0\r\n";
  write("LIST.LST", text);
  EXPECT_EQ(choose(std::string(11, '2') + "\r"), "F.ANS");
  EXPECT_EQ(row(11).substr(15, 50), std::string(50, ' ')) << "columns 16 to 65 cleared";
  EXPECT_EQ(listed(10), std::string(50, 'm'));
}

TEST_F(MenuTest, EscLeavesWithNothingAndAnArrowKeyIsEsc) {
  write_list(5);
  EXPECT_EQ(choose("22\x1B"), "");
  EXPECT_EQ(choose("\x1B[B"), "");  // the first byte of an arrow key
  EXPECT_EQ(machine->keys_pending(), 2u);
}

TEST_F(MenuTest, LastMinuteEndsTheMenuAfterOneKey) {
  write_list(5);
  caller_info.minutes_left = 1;
  EXPECT_EQ(choose("2\r"), "");
  EXPECT_EQ(marker_row(), 11) << "the key still moved the marker";
  machine->push_text("\r");  // drain the key left over
  EXPECT_EQ(choose(""), "F01.ANS");
}

TEST_F(MenuTest, SecurityIsComparedSigned) {
  write("LIST.LST",
        "LOW.ANS,Low,-5\r\nMINUS1.ANS,Minus one,-1\r\nZERO.ANS,Zero,0\r\nHIGH.ANS,High,10\r\n"
        "\r\nHEX.ANS,Hex,$FFFF\r\n");
  caller_info.security_level = -1;
  EXPECT_EQ(choose("22\r"), "MINUS1.ANS");  // only Low and Minus one are listed
  EXPECT_EQ(listed(10), "Low");
  EXPECT_EQ(listed(11), "Minus one");
  EXPECT_EQ(listed(12), "");
  caller_info.security_level = 10;
  std::vector<MenuEntry> all = load_menu("LIST.LST");
  EXPECT_EQ(all.size(), 4u) << "the empty line makes no entry; $FFFF is above 10";
}

TEST_F(MenuTest, AnEntryWithoutANameGivesAnEmptyResult) {
  write("LIST.LST", "JUST A LINE\r\n");
  EXPECT_EQ(choose("\r"), "");
  EXPECT_EQ(marker_row(), 10);
}

TEST_F(MenuTest, EmptyListScreen) {
  struct Case {
    const char* what;
    const char* bytes;  // nullptr: no file at all
  } cases[] = {{"missing", nullptr},
               {"empty", ""},
               {"blank lines", "\r\n\r\n"},
               {"above the caller", "A.ANS,Only for the sysop,100\r\n"},
               {"a directory", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    door_window();
    fs::remove_all("CATEGORY.DAT");
    if (c.bytes) write("CATEGORY.DAT", c.bytes);
    if (std::string(c.what) == "a directory") fs::create_directory("CATEGORY.DAT");
    machine->push_text("x");
    std::string result = "<ended>";
    run([&] { result = select_from_list("CATEGORY.DAT", "Main Category Menu").str(); });
    EXPECT_EQ(result, "");
    EXPECT_EQ(machine->keys_pending(), 0u);
    EXPECT_NE(row(8).find("Main Category Menu"), std::string::npos);
    EXPECT_EQ(row(10).substr(15, 50), "                 No files to view                 ");
    EXPECT_EQ(attr(16, 10), 0x4F);
    EXPECT_EQ(attr(65, 10), 0x4F);
    EXPECT_NE(row(18).find("Press <any key> to return to"), std::string::npos);
    EXPECT_NE(row(19).find("The Test Board"), std::string::npos);
    EXPECT_EQ(marker_row(), 0);
  }
}

TEST_F(MenuTest, AMissingListTellsTheSysopWhereItWasLookedFor) {
  std::string here = fs::current_path().string();
  machine->push_text("xx");
  run([] { select_from_list("CATEGORY.DAT", "Main Category Menu"); });
  run([] { select_from_list("LISTS\\ART.LST", "ANSI File Selection Menu"); });
  ASSERT_EQ(machine->notes.size(), 2u);
  EXPECT_EQ(machine->notes[0], "no CATEGORY.DAT in the working directory " + here);
  EXPECT_EQ(machine->notes[1], "no list file LISTS\\ART.LST: " + here + "/LISTS/ART.LST");
  // A list that is there but holds nothing for the caller is no fault of the board's.
  write("CATEGORY.DAT", "");
  machine->push_text("x");
  run([] { select_from_list("CATEGORY.DAT", "Main Category Menu"); });
  EXPECT_EQ(machine->notes.size(), 2u);
}

// A list being replaced, or on a file server that stops for a while: a missing name is
// looked for again for a second and a half, an unreachable one for the retries'
// minute; past that the caller sees an empty list and goes back where the menu was
// called from. The door never ends on it.
TEST_F(MenuTest, ListMissingOrUnreadableForAWhile) {
  struct Case {
    const char* what;
    pc::DosCall starts_at;  // the event begins at the first call of this kind
    bool outage;            // every call fails with ENOTCONN; else the list is removed
    std::uint64_t length_ms;
    const char* result;
  } cases[] = {
      {"missing for 0.3 s at the presence test", pc::DosCall::kFind, false, 300, "F01.ANS"},
      {"missing for 0.3 s after the presence test", pc::DosCall::kOpen, false, 300, "F01.ANS"},
      {"removed after the presence test", pc::DosCall::kOpen, false, 3600000, ""},
      {"server gone for 20 s while read", pc::DosCall::kRead, true, 20000, "F01.ANS"},
      {"server gone for 90 s while read", pc::DosCall::kRead, true, 90000, ""},
      {"server gone for 90 s at the presence test", pc::DosCall::kFind, true, 90000, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_list(3);
    std::function<void()> remove, put_back;
    if (!c.outage) {
      remove = [] { fs::remove("LIST.LST"); };
      put_back = [this] {
        if (!fs::exists("LIST.LST")) write_list(3);
      };
    }
    auto event = dos_event(c.starts_at, c.length_ms, c.outage, remove, put_back);
    machine->notes.clear();
    EXPECT_EQ(choose("\r"), c.result);
    pc::set_dos_fault_hook(nullptr);
    EXPECT_TRUE(event->started);
    if (*c.result == '\0') {
      EXPECT_NE(row(10).find("No files to view"), std::string::npos);
      ASSERT_EQ(machine->notes.size(), 1u);
      EXPECT_EQ(machine->notes[0].rfind("no LIST.LST in the working directory", 0), 0u)
          << machine->notes[0];
    }
  }
}

// Files that failed before, their errors never taken, do not end the menu: the list's
// open and reads answer for the list alone.
TEST_F(MenuTest, FilesThatFailedBeforeLeaveNoErrorForTheList) {
  ASSERT_TRUE(leave_failed_text_files(work_dir->path()));
  write_list(3);
  EXPECT_EQ(choose("\r"), "F01.ANS");
}

TEST_F(MenuTest, BadListFilesLoad) {
  std::string binary;
  for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char>((i * 37) & 0xFF));
  std::string many;
  for (int i = 0; i < 100000; ++i) many += "F.ANS,Entry,0\r\n";
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t entries;
  } cases[] = {
      {"NUL bytes", std::string("A\0B.ANS,Nul\0desc,0\r\nC.ANS,C,0\r\n", 29), 2},
      {"binary", binary, 0},  // counted below: whatever it holds, it loads
      {"100,000 lines", many, 32767},
      {"a line of 100,000 characters", std::string(100000, 'x') + "\r\nB.ANS,B,0\r\n", 2},
      // Written on Linux: each LF ends an entry, as CR LF does.
      {"LF line ends", "A.ANS,A,0\nB.ANS,B,0\n\nC.ANS,C,0", 3},
      {"mixed line ends", "A.ANS,A,0\r\nB.ANS,B,0\nC.ANS,C,0\r\n", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write("LIST.LST", c.bytes);
    std::vector<MenuEntry> entries;
    int code = run([&] { entries = load_menu("LIST.LST"); });
    EXPECT_EQ(code, 0);
    if (c.entries) {
      EXPECT_EQ(entries.size(), c.entries);
    }
    for (const auto& e : entries) EXPECT_LE(e.description.size(), 50u);
  }
}

}  // namespace
