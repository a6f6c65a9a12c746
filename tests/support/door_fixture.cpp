#include "tests/support/door_fixture.h"

#include "door/caller_info.h"
#include "door/console.h"
#include "door/serial.h"
#include "viewer/program_state.h"

void DoorTest::SetUp() {
  machine = std::make_unique<DoorMachine>();
  console_clear_window();  // the screen as the video mode set leaves it: blanks in 07h
}

void DoorTest::TearDown() {
  machine.reset();
  caller_line.reset();
  reset_program_state();  // nothing the test set (a hook, a handle, a mode) reaches the next
}

pc::FakeLine& DoorTest::caller_on_line(std::int32_t baud, int com) {
  caller_line = std::make_unique<pc::FakeLine>(machine.get());
  machine->set_serial_line(com, caller_line.get());
  caller_info.baud_rate = baud;
  caller_info.com_port = static_cast<std::int16_t>(com);
  com_open(static_cast<std::int16_t>(com));
  return *caller_line;
}

int DoorTest::run(std::function<void()> body) {
  return pc::run_program(body);
}

void DoorTest::door_window() {
  console_set_window(1, 1, 80, 23);
  console_clear_window();
}

int DoorTest::col() const {
  return console_column();
}
int DoorTest::line() const {
  return console_row();
}

std::string DoorTest::log() const {
  std::string all;
  for (const auto& l : machine->local_log) {
    if (!all.empty()) all += '\n';
    all += l;
  }
  return all;
}
