// The virtual devices behind the I/O ports, as the port decoder of pc.cpp sees them.
// Each returns true when the port is its own.
#pragma once

#include <cstdint>

namespace pc {

// The four 8250-family UARTs (platform/virtual_uart.cpp; their registers are decoded
// inline through platform/virtual_uart.h).
// Looks at the host lines (each as its interval allows), moves bytes from them into the
// UARTs and raises their interrupts.
void uart_deliver_interrupts();
// Hands gathered transmit bytes to the host lines (before the door waits), and what the
// host did not take at the last flush.
void uart_flush_transmit();
// True when COM com's UART would take bytes from its line now: its interrupt is armed
// and its handler's buffer has room. A machine waits for the line's input only then.
bool uart_wants_input(int com);
// Bytes the UARTs have taken from their lines so far: a machine tells a wait that moved
// input from one that did not.
std::uint64_t uart_bytes_received();
// The machine's lines changed (a test installed another): the UARTs ask again.
void uart_forget_lines();
void reset_uarts();

// Timer channel 2 and the speaker gate (platform/virtual_speaker.cpp).
bool speaker_port_in(std::uint16_t port, std::uint8_t& value);
bool speaker_port_out(std::uint16_t port, std::uint8_t value);
void reset_speaker();

}  // namespace pc
