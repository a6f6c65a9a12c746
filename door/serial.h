// The serial port driver: an 8250-family UART through its registers, interrupt-driven
// reception into a 1024-byte ring, polled transmission with CTS and XON/XOFF.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/pc.h"

struct SerialDriver {
  bool port_open = false;
  std::uint16_t uart_base = 0;
  std::uint16_t irq_vector = 0;
  void (*saved_vector)() = nullptr;
  std::array<std::uint8_t, 1024> receive_ring{};
  volatile std::uint16_t ring_head = 0;
  volatile std::uint16_t ring_tail = 0;
  bool cts_flow_control = true;
  bool xon_xoff_enabled = true;
  volatile bool xoff_received = true;
  // Output held by the caller (an XOFF standing, or a caller's end that takes nothing):
  // hold_watch, when set, runs at every cycle of com_send's wait (see com_watch_holds).
  void (*hold_watch)(bool first_cycle) = nullptr;
  // Above 0, com_send never waits on the caller (see UnheldOutput).
  int unheld_depth = 0;
};

extern SerialDriver serial;  // defined and reset in door/kit_state.cpp
constexpr int send_tick_budget = 18;

// What the door does while the caller holds its output: watch runs at every cycle of the
// wait (first_cycle at the first one of each hold, which begins when a byte finds output
// held and ends when that byte goes). It may end the program. Null: the hold is waited out.
void com_watch_holds(void (*watch)(bool first_cycle));
// While one lives, output never waits on the caller: a byte goes to the transmitter as it
// stands, whatever CTS, an XOFF or a held line say, and the line keeps it within its bound
// or loses it. For what must not be held up by a caller who does not read: the door's last
// words (the shutdown, the messages of the limits), the shell's message, and the sysop's
// commands run during a hold.
class UnheldOutput {
 public:
  UnheldOutput() { ++serial.unheld_depth; }
  ~UnheldOutput() { --serial.unheld_depth; }
  UnheldOutput(const UnheldOutput&) = delete;
  UnheldOutput& operator=(const UnheldOutput&) = delete;
};

void com_open(std::int16_t port);
void com_close();
void com_set_params(std::int32_t speed, std::int16_t data_bits, std::int16_t parity,
                    std::int16_t stop_bits);
void com_set_speed(std::int32_t speed);
void com_set_line(std::int16_t data_bits, std::int16_t parity, std::int16_t stop_bits);
void com_set_fifo(std::int16_t level);
bool com_carrier();
bool com_char_ready();
std::uint8_t com_read();
void com_send(std::uint8_t byte);
// The bytes in order, each sent as com_send sends it.
void com_write(std::string_view bytes);
void com_receive_interrupt();
