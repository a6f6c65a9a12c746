// Output the caller holds (an end that takes nothing, an XOFF with no XON), on the fake
// machine's clock: the idle limit, the caller's time and the sysop's keys end or act
// during the hold as at a key wait, and the door's last words never wait on the caller.
#include "door/output_hold.h"

#include <gtest/gtest.h>

#include <string>

#include "door/caller_info.h"
#include "door/chat.h"
#include "door/console.h"
#include "door/input.h"
#include "door/output.h"
#include "door/serial.h"
#include "door/startup.h"
#include "tests/support/door_fixture.h"

namespace {

constexpr std::uint64_t kIdleEndMs = 3 * 61000 + 1000;  // three idle periods, the pause

class OutputHoldTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    door_window();
    kit.door_start_time = time_of_day();
    line = &caller_on_line();
    com_watch_holds(output_hold_cycle);
    pc::set_exit_proc(door_shutdown);
  }
  void TearDown() override {
    pc::set_exit_proc(nullptr);
    DoorTest::TearDown();
  }
  // The caller stops reading: by holding the line, or by an XOFF it never lifts.
  void stop_reading(bool by_xoff) {
    if (by_xoff) {
      line->send("\x13");
      machine->idle();
      ASSERT_TRUE(serial.xoff_received);
    } else {
      line->set_holding(true);
    }
  }
  // Writes a long text to both sides as the program; its exit code, -1 when it returned.
  int write_long_text() {
    return run([] {
      door_write(std::string(4000, 'x'));
      pc::halt(-1);
    });
  }
  bool screen_shows(const std::string& text) const {
    for (int r = 1; r <= 25; ++r)
      if (row(r).find(text) != std::string::npos) return true;
    return false;
  }
  pc::FakeLine* line = nullptr;
};

TEST_F(OutputHoldTest, TheLimitsEndAHold) {
  struct Case {
    const char* name;
    bool by_xoff;
    std::int16_t minutes_left;
    const char* message;
    std::uint64_t end_ms;  // the limit, then the second's pause
  };
  const Case cases[] = {
      {"stops reading, idle limit", false, 60, "Keyboard input time has expired!", kIdleEndMs},
      {"XOFF with no XON, idle limit", true, 60, "Keyboard input time has expired!", kIdleEndMs},
      {"stops reading, time limit", false, 2, "Sorry, your time has expired!", 121000},
      {"XOFF with no XON, time limit", true, 2, "Sorry, your time has expired!", 121000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    caller_info.minutes_left = c.minutes_left;
    stop_reading(c.by_xoff);
    EXPECT_EQ(write_long_text(), 0);
    EXPECT_TRUE(screen_shows(c.message));
    EXPECT_GE(machine->now_ms(), c.end_ms);
    EXPECT_LT(machine->now_ms(), c.end_ms + 1000);
    // The caller's end took nothing, yet the message and the sign-off were offered to the
    // line (which keeps them within its bound) without a wait.
    EXPECT_NE(line->transmitted.find(c.message), std::string::npos);
    EXPECT_NE(line->transmitted.find("Varnel"), std::string::npos);
    TearDown();
  }
}

TEST_F(OutputHoldTest, TheSysopsKeysActDuringAHold) {
  // F9 ends the door at once; F7 gives time and starts the idle count afresh; Home turns
  // the status bar's page.
  struct Case {
    const char* name;
    bool by_xoff;
    std::uint8_t scan;
    std::uint64_t end_ms;
  };
  const Case cases[] = {
      {"F9, stops reading", false, pc::scan::kF9, 30000},
      {"F9, XOFF", true, pc::scan::kF9, 30000},
      {"F7, stops reading", false, pc::scan::kF7, 170000 + kIdleEndMs},
      {"F7, XOFF", true, pc::scan::kF7, 170000 + kIdleEndMs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    stop_reading(c.by_xoff);
    machine->push_key_at(c.scan == pc::scan::kF9 ? 30000 : 170000, pc::bios_key(c.scan, 0));
    EXPECT_EQ(write_long_text(), 0);
    EXPECT_GE(machine->now_ms(), c.end_ms);
    EXPECT_LT(machine->now_ms(), c.end_ms + (c.scan == pc::scan::kF9 ? 200 : 1000));
    if (c.scan == pc::scan::kF7) {
      EXPECT_EQ(caller_info.minutes_left, 65);
    }
    TearDown();
  }

  SetUp();
  stop_reading(false);
  machine->push_key_at(5000, pc::bios_key(pc::scan::kHome, 0));
  machine->push_key_at(6000, pc::bios_key(pc::scan::kF9, 0));
  machine->on_idle = [&] {
    if (machine->now_ms() == 5500) {
      EXPECT_TRUE(kit.status_help_page);
    }
  };
  EXPECT_EQ(write_long_text(), 0);
  EXPECT_TRUE(kit.status_help_page);
}

TEST_F(OutputHoldTest, ChatOpensFromAHoldAndEndsWithEscape) {
  stop_reading(false);
  machine->push_key_at(10000, pc::bios_key(pc::scan::kF10, 0));
  machine->push_key_at(11000, 'h');
  machine->push_key_at(11100, 'i');
  bool chat_seen = false;
  machine->on_idle = [&] {
    if (machine->now_ms() == 12000) chat_seen = in_chat() && screen_shows("Chat mode entered");
  };
  machine->push_key_at(13000, 27);
  machine->push_key_at(20000, pc::bios_key(pc::scan::kF9, 0));
  EXPECT_EQ(write_long_text(), 0);
  EXPECT_TRUE(chat_seen) << "chat did not open while the caller held output";
  EXPECT_FALSE(in_chat());
  EXPECT_GE(machine->now_ms(), 20000u);
  EXPECT_LT(machine->now_ms(), 20200u);
  EXPECT_NE(line->transmitted.find("40mh\x1B[0;1;37;40mi"), std::string::npos)
      << "chat text was not offered: " << line->transmitted;
}

TEST_F(OutputHoldTest, CharactersTypedDuringAHoldWaitForTheNextKeyRead) {
  stop_reading(false);
  machine->push_key_at(2000, 'a');
  machine->push_key_at(3000, pc::bios_key(pc::scan::kF7, 0));
  machine->push_key_at(4000, 'b');
  machine->on_idle = [&] {
    if (machine->now_ms() >= 10000) line->set_holding(false);
  };
  static std::string keys;
  keys.clear();
  EXPECT_EQ(run([] {
              door_write(std::string(100, 'x'));
              keys.push_back(static_cast<char>(door_read_key()));
              keys.push_back(static_cast<char>(door_read_key()));
              pc::halt(-1);
            }),
            -1);
  EXPECT_EQ(keys, "ab");
  EXPECT_EQ(caller_info.minutes_left, 65);
}

TEST_F(OutputHoldTest, AHoldThatMakesProgressIsNoIdleCaller) {
  // The caller takes a byte every 150 seconds: never idle for three minutes, so only the
  // caller's time (ten minutes) ends the door.
  caller_info.minutes_left = 10;
  line->set_holding(true);
  std::uint64_t next = 150000;
  machine->on_idle = [&] {
    if (machine->now_ms() >= next) {
      line->let_through(1);
      next += 150000;
    }
  };
  EXPECT_EQ(write_long_text(), 0);
  EXPECT_TRUE(screen_shows("Sorry, your time has expired!"));
  EXPECT_EQ(machine->now_ms() / 1000, 601u);
}

TEST_F(OutputHoldTest, InChatAHoldHasNoLimitsButF9StillEnds) {
  line->set_holding(true);
  machine->push_key_at(900000, pc::bios_key(pc::scan::kF9, 0));  // fifteen minutes on
  EXPECT_EQ(run([] {
              pc::state().sysop_chat = true;
              door_write(std::string(100, 'x'));
            }),
            0);
  EXPECT_GE(machine->now_ms(), 900000u);
  EXPECT_LT(machine->now_ms(), 900200u);
}

TEST_F(OutputHoldTest, TheShellIsNotHeldUpByACallerWhoHoldsOutput) {
  // Alt+D at a key wait while the caller takes nothing: the shell's message to the caller
  // does not wait, and the shell runs at once.
  line->set_holding(true);
  machine->push_key(pc::bios_key(pc::scan::kAltD, 0));
  machine->push_key_at(5000, 'q');
  static int key;
  key = -1;
  EXPECT_EQ(run([] {
              key = door_read_key();
              pc::halt(-1);
            }),
            -1);
  EXPECT_EQ(key, 'q');
  EXPECT_EQ(machine->shells_run.size(), 1u);
  EXPECT_LT(machine->now_ms(), 5200u);
}

}  // namespace
