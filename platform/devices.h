// The virtual devices behind the I/O ports, as the port decoder of pc.cpp sees them.
// Each returns true when the port is its own.
#pragma once

#include <cstdint>

namespace pc {

// The four 8250-family UARTs (platform/virtual_uart.cpp).
bool uart_port_in(std::uint16_t port, std::uint8_t& value);
bool uart_port_out(std::uint16_t port, std::uint8_t value);
// Moves bytes from the host lines into the UARTs and raises their interrupts.
void uart_deliver_interrupts();
// Hands gathered transmit bytes to the host lines (before the door waits).
void uart_flush_transmit();
void reset_uarts();

// Timer channel 2 and the speaker gate (platform/virtual_speaker.cpp).
bool speaker_port_in(std::uint16_t port, std::uint8_t& value);
bool speaker_port_out(std::uint16_t port, std::uint8_t value);
void reset_speaker();

}  // namespace pc
