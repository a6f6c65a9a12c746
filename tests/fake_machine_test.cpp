#include "platform/fake/fake_machine.h"

#include <gtest/gtest.h>

#include <memory>

#include "door/caller_info.h"
#include "tests/support/door_machine.h"

using pc::FakeMachine;

TEST(FakeMachine, IdleStepsToTheNextTenthOrTheNextTimedKey) {
  FakeMachine m;
  m.advance_ms(30);
  m.idle();
  EXPECT_EQ(m.now_us(), 100000u);
  m.push_key_at(150, 'x');
  m.idle();
  EXPECT_EQ(m.now_us(), 150000u);
  EXPECT_TRUE(m.key_waiting());
  EXPECT_EQ(m.read_key(), 'x');
  m.idle();
  EXPECT_EQ(m.now_us(), 200000u);
  EXPECT_EQ(m.idles, 3);
}

TEST(FakeMachine, DelayMovesExactlyAndRunsTheHook) {
  FakeMachine m;
  int hooks = 0;
  m.on_idle = [&] { ++hooks; };
  m.delay_ms(7);
  m.delay_ms(1000);
  EXPECT_EQ(m.now_us(), 1007000u);
  EXPECT_EQ(m.delays, (std::vector<std::uint32_t>{7, 1000}));
  EXPECT_EQ(hooks, 2);
}

TEST(FakeMachine, ReadKeyWaitsForATimedKeyOrOneTheHookTypes) {
  FakeMachine m;
  m.push_key_at(180000, pc::bios_key(pc::scan::kF1, 0));
  EXPECT_EQ(m.read_key(), pc::bios_key(pc::scan::kF1, 0));
  EXPECT_EQ(m.now_ms(), 180000u);
  m.on_idle = [&] {
    if (m.now_ms() == 180500) m.push_char('q');
  };
  EXPECT_EQ(m.read_key(), 'q');
}

TEST(FakeMachineDeath, ReadKeyWithNoKeyEverComingAborts) {
  EXPECT_DEATH(
      {
        FakeMachine m;
        m.read_key();
      },
      "never came");
}

TEST(FakeMachine, ClocksFollowTheVirtualTimeAndWrapAtMidnight) {
  FakeMachine m(23, 59, 58);
  m.advance_ms(2500);
  pc::DosTime t = m.time_of_day();
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.minute, 0);
  EXPECT_EQ(t.second, 0);
  EXPECT_EQ(t.hundredths, 50);
  m.advance_ms(3600 * 1000 - 500);
  EXPECT_EQ(m.tick_count(), 65579u);  // 3602 s at 1193182 / 65536 a second
  m.set_time_of_day(6, 30, 0);
  EXPECT_EQ(m.time_of_day().hour, 6);
  EXPECT_EQ(m.time_of_day().minute, 30);
  // The host's clock steps back an hour (the autumn change): the door's time goes on.
  m.shift_host_clock(-3600);
  m.advance_ms(60 * 1000);
  EXPECT_EQ(m.host_time_of_day().hour, 5);
  EXPECT_EQ(m.host_time_of_day().minute, 31);
  EXPECT_EQ(m.time_of_day().hour, 6);
  EXPECT_EQ(m.time_of_day().minute, 31);
}

// A machine installs itself and puts the one it replaced back; the door machine also resets
// every layer's state.
TEST(FakeMachine, InstallsItselfResetsStateAndPutsThePreviousBack) {
  DoorMachine outer;
  caller_info.minutes_left = 5;
  pc::video().mode = 7;
  {
    DoorMachine inner;
    EXPECT_EQ(&pc::machine(), &inner);
    EXPECT_EQ(caller_info.minutes_left, 60);
    EXPECT_EQ(pc::video().mode, 3);
  }
  EXPECT_EQ(&pc::machine(), &outer);
}

TEST(FakeMachine, EndRequestEndsTheProgramAtTheNextIdle) {
  FakeMachine m;
  int code = pc::run_program([] {
    pc::request_end(0);
    for (;;) pc::idle();
  });
  EXPECT_EQ(code, 0);
  // A request made before the program runs (a signal while the terminal is being set up)
  // ends it too; the request is spent then, so the next program runs on.
  auto idle_then_halt = [] {
    for (int i = 0; i < 5; ++i) pc::idle();
    pc::halt(7);
  };
  pc::request_end(0);
  EXPECT_EQ(pc::run_program(idle_then_halt), 0);
  EXPECT_EQ(pc::run_program(idle_then_halt), 7);
}

TEST(FakeMachine, AnEndRequestEndsTheProgramAtEachWaitOfThePcServicesOnly) {
  // The machine's own waits return early and leave the request; the PC services' waits
  // carry it out. A key read with no key scripted ends too instead of waiting a day.
  FakeMachine m;
  const std::pair<const char*, void (*)()> waits[] = {
      {"key_waiting", [] { pc::key_waiting(); }},
      {"read_key", [] { pc::read_key(); }},
      {"delay_ms", [] { pc::delay_ms(10); }},
      {"idle", [] { pc::idle(); }},
      {"idle_until", [] { pc::idle_until(pc::clock_ms() + 50); }},
  };
  for (const auto& [name, wait] : waits) {
    bool machine_returned = false, went_on = false;
    int code = pc::run_program([&] {
      pc::request_end(3);
      m.delay_ms(10);
      m.idle();
      EXPECT_EQ(m.read_key(), 0) << name;
      EXPECT_TRUE(pc::end_requested()) << name;
      machine_returned = true;
      wait();
      went_on = true;
    });
    EXPECT_EQ(code, 3) << name;
    EXPECT_TRUE(machine_returned) << name;
    EXPECT_FALSE(went_on) << name;
    EXPECT_FALSE(pc::end_requested()) << name;
  }
}

TEST(FakeMachine, ReplacingAMachineKeepsTheNewOneInstalled) {
  auto m = std::make_unique<FakeMachine>();
  m = std::make_unique<FakeMachine>();  // the new one is made before the old one goes
  EXPECT_EQ(&pc::machine(), m.get());
}
