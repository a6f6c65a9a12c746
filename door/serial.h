// The serial port driver: an 8250-family UART through its registers, interrupt-driven
// reception into a 1024-byte ring, polled transmission with CTS and XON/XOFF.
#pragma once

#include <array>
#include <cstdint>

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
};

extern SerialDriver serial;  // defined and reset in door/kit_state.cpp
constexpr int send_tick_budget = 18;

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
void com_receive_interrupt();
