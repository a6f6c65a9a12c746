// PLACEHOLDER until the serial work lands: no UART answers.
#include "platform/devices.h"
namespace pc {
bool uart_port_in(std::uint16_t, std::uint8_t&) { return false; }
bool uart_port_out(std::uint16_t, std::uint8_t) { return false; }
void uart_deliver_interrupts() {}
void uart_flush_transmit() {}
void reset_uarts() {}
}  // namespace pc
