// The host line behind a virtual UART: a serial device, an inherited socket or pipe, a
// telnet socket, a TCP connection, standard I/O, or a scripted line in tests.
//
// The UART reads the line's modem status and whether input may wait for every byte the
// door sends, so the line keeps both as plain state that it updates as it learns of a
// change (a read, a write, a look at the host); asking the host is the job of look().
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

  // Modem status bits as last seen: 0x10 CTS, 0x20 DSR, 0x80 DCD (carrier).
  std::uint8_t modem_status() const { return modem_status_; }
  // True while the host may hold bytes for the UART: only then is receive worth a call.
  bool input_waiting() const { return input_waiting_; }
  // Asks the host about input, a hang-up and the modem lines. now: at once (the host has
  // just reported the line readable, or a wait begins); otherwise only when a little while
  // has passed since the last look, so a door sending a long file asks rarely.
  virtual void look(bool /*now*/) {}

  // Bytes received now, decoded (telnet commands consumed), at most max; never blocks.
  virtual std::size_t receive(std::uint8_t* buffer, std::size_t max) = 0;
  // False while the host cannot take another byte (the transmitter is busy).
  bool transmit_ready() { return tx_next_ != tx_end_ || transmit_ready_slow(); }
  // One byte for the caller; it may be gathered with others until flush.
  void transmit(std::uint8_t byte) {
    if (tx_next_ != tx_end_ && byte != tx_escape_)
      *tx_next_++ = byte;
    else
      transmit_slow(byte);
  }
  // Hands gathered bytes to the host, as many as it takes now; never blocks. What is left
  // is output_pending, and goes on at the next flush.
  virtual void flush() = 0;
  // Bytes handed to the line that the host has not taken yet.
  virtual std::size_t output_pending() const { return 0; }
  // True while the transmitter is busy only because the caller's end takes the bytes more
  // slowly than the door sends them (the host's buffer for the line is full and the peer
  // is still there): the peer's own flow control, which output waits out as it waits out
  // an XOFF. A line without such a buffer never holds; its busy transmitter is hardware.
  virtual bool holds_output() const { return false; }

  // A descriptor that becomes readable when bytes or a hang-up arrive; -1 for none.
  virtual int poll_fd() const { return -1; }
  // A descriptor that becomes writable when the host can take more output; -1 for none.
  virtual int output_fd() const { return -1; }
  // The descriptor the caller's bytes are written to, whether or not output waits; -1
  // for none (a crash writes its last bytes there).
  virtual int write_fd() const { return -1; }

 protected:
  // The transmit window: room the line has opened for bytes as they are, filled inline
  // (the driver sends a byte at a time). When it is shut or full, or for the one byte the
  // line's protocol must escape, the calls below decide.
  std::uint8_t* tx_next_ = nullptr;
  std::uint8_t* tx_end_ = nullptr;
  int tx_escape_ = -1;  // a byte value that never goes through the window; -1: none
  virtual bool transmit_ready_slow() = 0;
  virtual void transmit_slow(std::uint8_t byte) = 0;

  void set_modem_status(std::uint8_t bits) { modem_status_ = bits; }
  void set_input_waiting(bool waiting) { input_waiting_ = waiting; }

 private:
  std::uint8_t modem_status_ = 0xB0;  // CTS, DSR and DCD until the line learns otherwise
  bool input_waiting_ = true;
};

}  // namespace pc
