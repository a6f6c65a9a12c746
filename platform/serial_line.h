// The host line behind a virtual UART: a serial device, an inherited socket or pipe, a
// telnet socket, a TCP connection, standard I/O, or a scripted line in tests.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

class SerialLine {
 public:
  virtual ~SerialLine() = default;

  // Line settings as the UART registers give them.
  virtual void set_divisor(std::uint16_t /*divisor*/) {}   // speed = 115200 / divisor
  virtual void set_line_control(std::uint8_t /*lcr*/) {}   // data bits, parity, stop bits
  virtual void set_modem_control(std::uint8_t /*mcr*/) {}  // 0x01 DTR, 0x02 RTS

  // Modem status bits: 0x10 CTS, 0x80 DCD (carrier).
  virtual std::uint8_t modem_status() = 0;
  // Bytes received now, decoded (telnet commands consumed), at most max; never blocks.
  virtual std::size_t receive(std::uint8_t* buffer, std::size_t max) = 0;
  // False while the host cannot take another byte (the transmitter is busy).
  virtual bool transmit_ready() = 0;
  // One byte for the caller; it may be gathered with others until flush.
  virtual void transmit(std::uint8_t byte) = 0;
  // Hands gathered bytes to the host (before the door waits or sleeps).
  virtual void flush() = 0;
  // A descriptor that becomes readable when bytes or a hang-up arrive; -1 for none.
  virtual int poll_fd() const { return -1; }
};

}  // namespace pc
