// A fixture for tests of the door kit and the viewer: a fresh fake machine with the PC
// and every kit instance reset and the whole screen blank in 07h, helpers to run code as the
// program and to read the screen.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/fake/fake_line.h"
#include "tests/support/door_machine.h"

class DoorTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs body as the program (its end returns here); the exit code.
  int run(std::function<void()> body);
  // The window of a started door (columns 1-80, rows 1-23), cursor at its top left.
  void door_window();

  std::string row(int r) const { return machine->row_text(r); }
  std::uint8_t ch(int column, int r) const { return machine->char_at(column, r); }
  std::uint8_t attr(int column, int r) const { return machine->attr_at(column, r); }
  // Cursor inside the console window.
  int col() const;
  int line() const;
  // Local messages joined by newlines.
  std::string log() const;

  // A caller on line: a scripted line on the port, baud_rate set and the port open.
  pc::FakeLine& caller_on_line(std::int32_t baud = 2400, int com = 1);

  std::unique_ptr<DoorMachine> machine;
  std::unique_ptr<pc::FakeLine> caller_line;
};
