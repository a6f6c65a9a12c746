#include "door/input.h"

#include <gtest/gtest.h>

#include "door/caller_info.h"
#include "door/console.h"
#include "door/status_bar.h"
#include "tests/support/door_fixture.h"

namespace {

class Input : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    door_window();
    kit.door_start_time = time_of_day();
  }
  // Runs one door_read_key as the program; the key, or -1 when the program ended.
  int read_one() {
    static int got;
    got = -1;
    int code = run([] { got = door_read_key(); });
    EXPECT_EQ(code, 0);
    return got;
  }
  bool screen_shows(const std::string& text) const {
    for (int r = 1; r <= 23; ++r)
      if (row(r).find(text) != std::string::npos) return true;
    return false;
  }
};

TEST_F(Input, ThreeIdlePeriodsEndTheDoor) {
  EXPECT_EQ(read_one(), -1);
  EXPECT_TRUE(screen_shows("Keyboard input time has expired!"));
  EXPECT_EQ(attr(1, 2), 0x0E);  // yellow
  // Each period ends at the first reading 61 whole seconds after its start.
  EXPECT_GE(machine->now_ms(), 3 * 61000u + 1000);
  EXPECT_LT(machine->now_ms(), 3 * 62000u + 1000);
  EXPECT_EQ(machine->delays, std::vector<std::uint32_t>{1000});
}

TEST_F(Input, MessagesReachTheCallerToo) {
  pc::FakeLine& l = caller_on_line();
  caller_info.minutes_left = 0;
  EXPECT_EQ(read_one(), -1);
  EXPECT_TRUE(screen_shows("Sorry, your time has expired!"));
  EXPECT_EQ(l.transmitted,
            "\x1B[0;1;33;40m\x1B[0;37;40m\r\n\x1B[0;1;33;40mSorry, your time has expired!"
            "\x1B[0;37;40m\r\n\x1B[0;1;33;40m");
  EXPECT_LT(machine->now_ms(), 1200u);  // the first cycle, then the pause
}

TEST_F(Input, TimeLimitEndsAWaitAndLosesToTheIdleLimitInTheSameCycle) {
  caller_info.minutes_left = 2;
  EXPECT_EQ(read_one(), -1);
  EXPECT_TRUE(screen_shows("Sorry, your time has expired!"));
  EXPECT_EQ(machine->now_ms() / 1000, 121u);  // two minutes, then the pause

  // Waiting from 57 s after the start, the third idle period ends at 240 s: the very
  // cycle in which four minutes are used up.
  machine = std::make_unique<DoorMachine>();
  door_window();
  kit.door_start_time = time_of_day();
  caller_info.minutes_left = 4;
  machine->advance_ms(57000);
  EXPECT_EQ(read_one(), -1);
  EXPECT_TRUE(screen_shows("Keyboard input time has expired!"));
  EXPECT_FALSE(screen_shows("Sorry"));
  EXPECT_EQ(machine->now_ms() / 1000, 241u);
}

TEST_F(Input, AWaitingKeyComesEvenWhenTimeIsUp) {
  caller_info.minutes_left = 0;
  machine->push_char('k');
  EXPECT_EQ(read_one(), 'k');
  EXPECT_EQ(machine->now_ms(), 0u);
}

TEST_F(Input, IdlePeriodsSpanMidnight) {
  machine->set_time_of_day(23, 59, 30);
  kit.door_start_time = time_of_day();
  machine->push_key_at(3 * 61000 - 100, 'm');  // just inside the limit
  EXPECT_EQ(read_one(), 'm');
  machine->set_time_of_day(23, 59, 30);
  kit.door_start_time = time_of_day();
  EXPECT_EQ(read_one(), -1);
  EXPECT_TRUE(screen_shows("Keyboard input time has expired!"));
}

TEST_F(Input, AHostClockChangeMovesNoLimit) {
  // The host's local time changes at 02:59:50 while the door waits for a key: the
  // autumn and spring daylight-saving changes, and steps of the system clock.
  for (std::int64_t shift : {-3600, 3600, -600, 7 * 3600, -86399}) {
    SCOPED_TRACE(shift);
    machine = std::make_unique<DoorMachine>(2, 59, 0);
    door_window();
    kit.door_start_time = time_of_day();
    caller_info.minutes_left = 10;
    machine->on_idle = [shift, this] {
      if (machine->now_ms() >= 50000) {
        machine->shift_host_clock(shift);
        machine->on_idle = nullptr;
      }
    };
    machine->push_key_at(170000, 'k');  // inside the idle limit
    EXPECT_EQ(read_one(), 'k');
    EXPECT_FALSE(screen_shows("Sorry, your time has expired!"));
    EXPECT_FALSE(screen_shows("Keyboard input time has expired!"));
    EXPECT_EQ(minutes_remaining(), 8);
    pc::DosTime host = machine->host_time_of_day(), door = time_of_day();
    EXPECT_EQ((seconds_of_day(host) - seconds_of_day(door) + 2 * 86400) % 86400,
              (shift + 86400) % 86400);
    // A caller who keeps typing is ended by the time limit ten minutes after the start,
    // by the door's clock.
    for (std::uint64_t at = 270000; at < 700000; at += 100000) machine->push_key_at(at, 'k');
    int keys = 0;
    while (keys < 10 && read_one() == 'k') ++keys;
    EXPECT_EQ(keys, 4);
    EXPECT_TRUE(screen_shows("Sorry, your time has expired!"));
    EXPECT_EQ(machine->now_ms() / 1000, 601u);  // ten minutes, then the pause
  }
}

TEST_F(Input, ASysopKeyStartsTheIdlePeriodsAfresh) {
  machine->push_key_at(170000, pc::bios_key(pc::scan::kF7, 0));
  machine->push_key_at(170000 + 3 * 61000 - 1000, 'z');
  EXPECT_EQ(read_one(), 'z');
  EXPECT_EQ(caller_info.minutes_left, 65);  // F7 gave five minutes
}

TEST_F(Input, LocalKeysComeBeforeTheCallersBytes) {
  pc::FakeLine& l = caller_on_line();
  l.send(std::string("\0b", 2));
  machine->push_char('a');
  EXPECT_EQ(read_one(), 'a');
  EXPECT_EQ(read_one(), 0);  // a NUL from the caller is passed on
  EXPECT_EQ(read_one(), 'b');
}

TEST_F(Input, LocalModeNeverReadsTheLine) {
  pc::FakeLine& l = caller_on_line();
  caller_info.baud_rate = 0;
  l.send("x");
  l.set_carrier(false);
  machine->push_key_at(5000, 'y');
  EXPECT_EQ(read_one(), 'y');
}

TEST_F(Input, CarrierIsTestedAtTheStartOfAPass) {
  pc::FakeLine& l = caller_on_line();
  l.set_carrier(false);
  l.send("x");
  EXPECT_EQ(read_one(), -1);
  EXPECT_FALSE(screen_shows("expired"));
  EXPECT_TRUE(machine->delays.empty());

  // A carrier lost while the loop runs is noticed at the next pass only.
  machine = std::make_unique<DoorMachine>();
  door_window();
  kit.door_start_time = time_of_day();
  pc::FakeLine& l2 = caller_on_line();
  machine->on_idle = [&] {
    if (machine->now_ms() == 1000) l2.set_carrier(false);
  };
  machine->push_key_at(2000, pc::bios_key(pc::scan::kF7, 0));
  EXPECT_EQ(read_one(), -1);
  EXPECT_EQ(machine->now_ms(), 2000u);
}

TEST_F(Input, StatusBarIsRefreshedWhileWaiting) {
  caller_info.user_name = "Pat";
  machine->push_key_at(125000, 'q');
  EXPECT_EQ(read_one(), 'q');
  EXPECT_EQ(row(24).substr(65), "Time On  :   2");
}

TEST_F(Input, SysopReadLocalKeyRunsTheCommandOfAKeyWithoutCharacter) {
  machine->push_scan(pc::scan::kF6);
  machine->push_char('r');
  EXPECT_EQ(sysop_read_local_key(), 0);
  EXPECT_EQ(caller_info.minutes_left, 55);
  EXPECT_EQ(sysop_read_local_key(), 'r');
}

}  // namespace
