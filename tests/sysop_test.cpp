// The sysop's command keys and the shell, on the fake machine.
#include "door/sysop.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "door/caller_info.h"
#include "door/chat.h"
#include "door/color_code.h"
#include "door/console.h"
#include "door/input.h"
#include "door/output.h"
#include "door/status_bar.h"
#include "platform/dos_files.h"
#include "tests/support/door_fixture.h"

namespace {

using Screen = std::array<std::uint8_t, pc::kVideoBytes>;

// Counts runs of the exit procedure; it lives outside the fixture so that the lambda without
// captures in SetUp can reach it.
int exit_steps = 0;

// A copy of the raw video memory, so comparing two snapshots compares colours as well as
// characters.
Screen snapshot() {
  Screen s;
  std::memcpy(s.data(), pc::video_memory(), s.size());
  return s;
}

// Sets an environment variable for one test and puts the old value back after it.
class EnvVar {
 public:
  // A null value removes the variable, which differs from setting it to an empty string. The old
  // value is copied first, because setenv and unsetenv may invalidate what getenv returned.
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~EnvVar() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass string literals.
  const char* name_;
  // Empty when the variable was not set before, so that the destructor unsets it instead of
  // leaving an empty string behind.
  std::optional<std::string> old_;
};

class SysopTest : public DoorTest {
 protected:
  // The caller's data is filled in before status_update draws the bar, because tests look for its
  // name and its 60 minutes there without another update.
  void SetUp() override {
    DoorTest::SetUp();
    exit_steps = 0;
    pc::set_exit_proc([] { ++exit_steps; });
    caller_info.user_name = "Ann Caller";
    caller_info.program_title = "Kelvaro";
    caller_info.security_level = 20;
    caller_info.minutes_left = 60;
    kit.door_start_time = pc::time_of_day();
    door_window();
    status_update(true);
  }

  // A door screen in several colours, the cursor left in the middle of it.
  void draw_door_screen() {
    // The last colour set, 12 on 4, is attribute 0x4C, and the cursor ends at column 12 of row 7.
    // The shell tests rely on both being something other than a default.
    door_set_color(14, 1);
    door_write("Choose a category");
    door_goto(3, 5);
    door_set_color(11, 0);
    door_write("1) Art of the month");
    door_goto(3, 6);
    door_set_color(12, 4);
    door_write("2) Logos");
    door_goto(12, 7);
  }

  // Queues one key without a character and lets the door read it at once. The result is 0 for a
  // command key as well as for an unknown one, so tests must check the effects too.
  std::uint8_t press(std::uint8_t scan) {
    machine->push_scan(scan);
    return sysop_read_local_key();
  }
};

TEST_F(SysopTest, OrdinaryKeysPassThroughAndRunNoCommand) {
  draw_door_screen();
  const Screen before = snapshot();
  for (int key : {int('a'), int('Z'), int('5'), 13, 27, 8, 3}) {
    machine->push_key(key);
    EXPECT_EQ(sysop_read_local_key(), key);
  }
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(caller_info.minutes_left, 60);
  EXPECT_FALSE(kit.status_help_page);
}

// A key without a meaning must be swallowed: it yields 0, leaves the screen, the minutes and the
// help page alone, and does not stay in the queue for the door to read later.
TEST_F(SysopTest, KeysOutsideTheTableYieldZeroAndDoNothing) {
  draw_door_screen();
  const Screen before = snapshot();
  const std::uint8_t keys[] = {pc::scan::alt_letter('A'),
                               pc::scan::alt_letter('S'),
                               pc::scan::alt_letter('X'),
                               pc::scan::alt_letter('Z'),
                               pc::scan::kUp,
                               pc::scan::kDown,
                               pc::scan::kLeft,
                               pc::scan::kRight,
                               pc::scan::kPgUp,
                               pc::scan::kPgDn,
                               pc::scan::kEnd,
                               pc::scan::kIns,
                               pc::scan::kDel,
                               0x3B,
                               0x3C,
                               0x3D,
                               0x3E,
                               0x3F /* F1-F5 */,
                               0x42 /* F8 */,
                               pc::scan::kF11,
                               pc::scan::kF12};
  int code = run([&] {
    for (std::uint8_t scan : keys) EXPECT_EQ(press(scan), 0) << "scan " << int(scan);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(caller_info.minutes_left, 60);
  EXPECT_FALSE(kit.status_help_page);
  EXPECT_FALSE(in_chat());
  EXPECT_TRUE(machine->shells_run.empty());
  EXPECT_EQ(machine->keys_pending(), 0u);
}

// The bar is read straight after the key, with no wait or update between, so the key itself must
// redraw it. The steps are 60 + 5 = 65, then 65 - 5 - 5 = 55.
TEST_F(SysopTest, F7AndF6GiveAndTakeFiveMinutesOnTheBarAtOnce) {
  EXPECT_NE(row(25).find("Time Left : 60"), std::string::npos) << row(25);
  EXPECT_EQ(press(pc::scan::kF7), 0);
  EXPECT_EQ(caller_info.minutes_left, 65);
  EXPECT_NE(row(25).find("Time Left : 65"), std::string::npos) << row(25);
  press(pc::scan::kF6);
  press(pc::scan::kF6);
  EXPECT_EQ(caller_info.minutes_left, 55);
  EXPECT_NE(row(25).find("Time Left : 55"), std::string::npos) << row(25);
}

// The minutes stop at the limits instead of wrapping: 32765 + 5 would be 32770 and stays at 32767,
// and -32766 - 5 would be -32771 and stays at -32768.
TEST_F(SysopTest, MinutesStayInsideSixteenBits) {
  caller_info.minutes_left = 32765;
  press(pc::scan::kF7);
  EXPECT_EQ(caller_info.minutes_left, 32767);
  caller_info.minutes_left = -32766;
  press(pc::scan::kF6);
  EXPECT_EQ(caller_info.minutes_left, -32768);
}

// 4 - 5 leaves -1 minutes. The key is read inside door_read_key, which must end the door rather
// than return, so the failure after it is reached only when the time check does not work.
TEST_F(SysopTest, F6BelowOneMinuteEndsTheDoorAtTheNextWait) {
  caller_info.minutes_left = 4;
  machine->push_scan(pc::scan::kF6);
  int code = run([] {
    door_read_key();
    ADD_FAILURE() << "the door went on without time";
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(exit_steps, 1);
  EXPECT_EQ(caller_info.minutes_left, -1);
  bool shown = false;
  // The row of the message is left open, but it must start in the first column of a row above the
  // status bar.
  for (int r = 1; r <= 23; ++r) shown |= row(r).find("Sorry, your time has expired!") == 0;
  EXPECT_TRUE(shown);
}

TEST_F(SysopTest, HomeSwitchesPagesOnClearedRows) {
  draw_door_screen();
  const int column = col(), r = line();
  const std::uint8_t attr = console_attr;
  auto scribble = [] {
    std::uint8_t* v = pc::video_memory();
    // A row takes 160 bytes and a cell two, the character first: row 24, column 25 lies at 23 *
    // 160 + 24 * 2 = 3728. The mark survives if a page is drawn over the other without clearing
    // the rows.
    v[(24 - 1) * 160 + (25 - 1) * 2] = '#';  // a column that no field of either page uses
    v[(25 - 1) * 160 + (60 - 1) * 2] = '#';
  };
  auto has_scribble = [&] {
    return row(24).find('#') != std::string::npos || row(25).find('#') != std::string::npos;
  };

  scribble();
  EXPECT_EQ(press(pc::scan::kHome), 0);
  EXPECT_TRUE(kit.status_help_page);
  EXPECT_NE(row(24).find("[F6] Take 5 Minutes"), std::string::npos) << row(24);
  EXPECT_NE(row(25).find("[F10] Chat Mode"), std::string::npos) << row(25);
  EXPECT_FALSE(has_scribble());

  scribble();
  press(pc::scan::kHome);
  EXPECT_FALSE(kit.status_help_page);
  EXPECT_NE(row(24).find("Ann Caller (LOCAL)"), std::string::npos) << row(24);
  EXPECT_NE(row(25).find("[HOME] For Help"), std::string::npos) << row(25);
  EXPECT_FALSE(has_scribble());

  // The door's window and cursor are as they were.
  EXPECT_EQ(col(), column);
  EXPECT_EQ(line(), r);
  EXPECT_EQ(console_attr, attr);
  EXPECT_EQ(row(1).substr(0, 17), "Choose a category");
}

// The exit code alone would not tell an end by F9 from a normal return, so the test also counts
// the exit step and fails if the read comes back.
TEST_F(SysopTest, F9EndsTheProgramThroughTheExitStep) {
  machine->push_scan(pc::scan::kF9);
  int code = run([] {
    sysop_read_local_key();
    ADD_FAILURE() << "F9 returned";
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(exit_steps, 1);
}

TEST_F(SysopTest, ASysopKeyRestartsTheKeyboardIdleLimit) {
  // The key falls between the second and third idle period: a limit counted from the start would
  // end the door at 3 * 61 = 183 s, well before the 353 s expected here.
  machine->push_key_at(170'000, pc::bios_key(pc::scan::kF7, 0));
  int code = run([] {
    door_read_key();
    ADD_FAILURE() << "no key was typed";
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(caller_info.minutes_left, 65);
  // Three idle periods of 61 seconds from the F7 at 170 s, not from the start.
  EXPECT_GE(machine->now_ms(), 353'000u);
  EXPECT_LT(machine->now_ms(), 354'500u);
  bool shown = false;
  for (int r = 1; r <= 23; ++r) shown |= row(r).find("Keyboard input time has expired!") == 0;
  EXPECT_TRUE(shown);
}

// --- the shell ---------------------------------------------------------------------------

// What the screen looks like after a shell that came back: the shell's own lines written
// where the cursor was, everything else as it stood. Leaves the screen as it found it.
struct AfterShell {
  Screen screen;
  int column, row;
};
// Builds the expected picture with the door's own output routines on the live screen, so that
// colours and line breaks come out as they would in the shell command. It must run before the key
// is pressed, from the same screen and cursor.
AfterShell expected_after_shell() {
  const Screen start = snapshot();
  const int column = console_column(), r = console_row();
  const std::uint8_t attr = console_attr;
  door_set_color(14, 0);
  door_writeln("");
  door_writeln("Your sysop has dropped to DOS.....");
  door_set_color(10, 0);
  console_writeln("Your sysop is back.....");
  // The low four bits are the foreground and the high ones the background: 0x4C becomes 12 on 4.
  door_set_color(attr & 0x0F, attr >> 4);
  // The picture and cursor are taken here, before the lines below put the old screen back.
  AfterShell after{snapshot(), console_column(), console_row()};
  std::memcpy(pc::video_memory(), start.data(), start.size());
  console_goto(column, r);
  console_attr = attr;
  return after;
}

TEST_F(SysopTest, ShellComesBackToTheSameScreenCursorAndDirectory) {
  EnvVar comspec("COMSPEC", "/bin/sh");
  draw_door_screen();
  const std::uint8_t colour = console_attr;
  const AfterShell expected = expected_after_shell();

  const std::string home = pc::current_directory();
  std::string during_row1, during_row2, during_bar;
  std::uint8_t during_attr = 0;
  // The shell's screen is gone once the command returns, so it is recorded while the fake shell
  // runs and checked afterwards.
  machine->during_shell = [&] {
    during_row1 = row(1);
    during_row2 = row(2);
    during_attr = attr(1, 1);
    during_bar = row(25);
    // A failed ASSERT leaves only this lambda, not the test.
    ASSERT_TRUE(pc::change_directory("/"));  // the sysop wanders off
  };
  EXPECT_EQ(press(pc::scan::kAltD), 0);

  ASSERT_EQ(machine->shells_run.size(), 1u);
  EXPECT_EQ(machine->shells_run[0], "/bin/sh");
  EXPECT_EQ(during_row1.substr(0, 36), "Type EXIT to return to the door.....");
  EXPECT_EQ(during_row2, "");  // rows read without their trailing blanks
  EXPECT_EQ(during_attr, 0x07);
  EXPECT_NE(during_bar.find("Time Left : 60"), std::string::npos);

  EXPECT_EQ(snapshot(), expected.screen);
  EXPECT_EQ(console_column(), expected.column);
  EXPECT_EQ(console_row(), expected.row);
  EXPECT_EQ(console_attr, colour);
  EXPECT_EQ(pc::current_directory(), home);
  EXPECT_EQ(machine->bells, 0);
}

TEST_F(SysopTest, ShellThatCannotStartShowsTheFailureLinesAndTheDoorGoesOn) {
  EnvVar comspec("COMSPEC", "/nonexistent/command.com");
  machine->shell_result = pc::dos_error::kFileNotFound;
  draw_door_screen();
  // Taken before the key, as the lines are expected relative to it: from row 7 they fill rows 8 to
  // 11.
  const int r = line();
  bool went_on = false;
  run([&] {
    EXPECT_EQ(press(pc::scan::kAltD), 0);
    went_on = true;
  });
  EXPECT_TRUE(went_on);
  EXPECT_EQ(machine->shells_run.at(0), "/nonexistent/command.com");
  // Below the line that the caller saw: the two failure lines, then the return.
  EXPECT_EQ(row(r + 1).substr(0, 34), "Your sysop has dropped to DOS.....");
  EXPECT_NE(row(r + 2).find("Unable to Drop to DOS!"), std::string::npos) << row(r + 2);
  EXPECT_EQ(row(r + 3).substr(0, 41), "Please contact the door program's author!");
  EXPECT_EQ(row(r + 4).substr(0, 23), "Your sysop is back.....");
  EXPECT_EQ(attr(1, r + 4), 0x0A);
  // The failure rings the bell twice, while a shell that came back rings none.
  EXPECT_EQ(machine->bells, 2);
}

// An empty COMSPEC counts as unset, as the third case shows. Both variables are set or removed in
// every round, so the environment of the test run cannot change the outcome.
TEST_F(SysopTest, ShellProgramTriesShellThenBinShAfterComspec) {
  struct Case {
    const char* comspec;
    const char* shell;
    const char* expected;
  } cases[] = {
      {"/usr/bin/bash", "/bin/zsh", "/usr/bin/bash"},
      {nullptr, "/bin/zsh", "/bin/zsh"},
      {"", "/bin/zsh", "/bin/zsh"},
      {nullptr, nullptr, "/bin/sh"},
  };
  for (const Case& c : cases) {
    EnvVar comspec("COMSPEC", c.comspec);
    EnvVar shell("SHELL", c.shell);
    // Each round starts with an empty list, so that entry 0 is this round's program.
    machine->shells_run.clear();
    press(pc::scan::kAltD);
    ASSERT_EQ(machine->shells_run.size(), 1u);
    EXPECT_EQ(machine->shells_run[0], c.expected);
  }
}

TEST_F(SysopTest, ShellWhoseDirectoryVanishedSaysSoAndTheDoorGoesOn) {
  EnvVar comspec("COMSPEC", "/bin/sh");
  const std::string home = pc::current_directory();
  char pattern[] = "/tmp/kelvaro-sysop-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string doomed = pattern;
  ASSERT_TRUE(pc::change_directory(doomed));
  // The fake shell steps out and deletes the directory the door was in, so the way back by name
  // must fail. The directory is empty, as remove requires.
  machine->during_shell = [&] {
    ASSERT_TRUE(pc::change_directory("/"));
    std::filesystem::remove(doomed);
  };
  const int r = line();
  bool went_on = false;
  run([&] {
    EXPECT_EQ(press(pc::scan::kAltD), 0);
    went_on = true;
  });
  // The door could not go back by itself, so the test does; otherwise the process would stay in
  // another directory for the tests that follow.
  pc::change_directory(home);
  EXPECT_TRUE(went_on);
  // 20 is the length of the text before the directory's name.
  EXPECT_EQ(row(r + 2).substr(0, 20 + doomed.size()), "Unable to return to " + doomed);
  EXPECT_EQ(row(r + 3).substr(0, 23), "Your sysop is back.....");
}

TEST_F(SysopTest, TheCallerSeesOnlyTheDropLineAndTheColourChangesAndKeepsTyping) {
  EnvVar comspec("COMSPEC", "/nonexistent/command.com");
  machine->shell_result = pc::dos_error::kFileNotFound;  // the local failure lines too
  pc::FakeLine& caller = caller_on_line();
  draw_door_screen();
  const std::uint8_t colour = console_attr;
  // Drops what drawing the screen sent, so that the comparison below covers the shell command
  // alone.
  caller.transmitted.clear();
  machine->during_shell = [&] { caller.send("hi"); };  // typed while the sysop is away
  std::string typed;
  run([&] {
    press(pc::scan::kAltD);
    // Both characters came in during the shell, so reading them here shows that the caller's input
    // was neither lost nor taken as a sysop key.
    typed += char(door_read_key());
    typed += char(door_read_key());
  });
  auto code = [](std::uint8_t a) { return ansi_color_code(a).str(); };
  // Each line end goes out in colour 0x07, with 0x0E set again after it. The local failure lines
  // and the return line send no text; of the latter only its colour 0x0A reaches the caller,
  // before the door's own colour comes back.
  EXPECT_EQ(caller.transmitted, code(0x0E) + code(0x07) + "\r\n" + code(0x0E) +
                                    "Your sysop has dropped to DOS....." + code(0x07) + "\r\n" +
                                    code(0x0E) + code(0x0A) + code(colour));
  EXPECT_EQ(typed, "hi");
}

}  // namespace
