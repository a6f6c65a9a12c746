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
  // True when the next byte goes into the transmit window inline (it is then ready too).
  bool transmit_uncut() const { return tx_next_ != tx_cut_; }
  // The transmit window as the inline path fills it (here, and for a run of bytes
  // pc::PortRun): how far it is filled, where the inline path stops, the byte that never
  // goes through it (-1: none). A run fills it up to its cut at most, and end_inline says
  // how far.
  struct InlineWindow {
    char8_t* next;
    char8_t* cut;
    int escape;
    // The byte into the window, unless it is at its cut or the byte is the escape (inline
    // wherever it is used: it is the send path's step for every byte).
    [[gnu::always_inline]] bool put(std::uint8_t byte) {
      if (next == cut || byte == escape) return false;
      *next++ = static_cast<char8_t>(byte);
      return true;
    }
  };
  InlineWindow inline_window() const { return {tx_next_, tx_cut_, tx_escape_}; }
  void end_inline(char8_t* next) { tx_next_ = next; }
  // One byte for the caller; it may be gathered with others until flush. True once every
  // kBytesPerProgress bytes sent: the UART's output progress is due (see pc.h).
  bool transmit(std::uint8_t byte) {
    InlineWindow window = inline_window();
    if (!window.put(byte)) return transmit_at_cut(byte);
    end_inline(window.next);
    return false;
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

  // Bytes sent between two points of output progress: about a tenth of a millisecond of
  // the door's time, so a caller's XOFF is seen and the local screen gets its frames
  // during a long output that never waits.
  static constexpr int kBytesPerProgress = 128;

 protected:
  // The transmit window: room the line has opened for bytes as they are, filled inline
  // (the driver sends a byte at a time). The line opens it with set_transmit_window and
  // reads how far it is filled with window_next; when it is shut or full, or for the one
  // byte the line's protocol must escape, the calls below decide.
  //
  // The window's bytes are char8_t, which aliases nothing but char8_t: a byte stored in it
  // cannot change the line's or the UART's state, so the inline path keeps that state in
  // registers from one byte to the next instead of reading it again after every store
  // (a store through unsigned char may change any object). The line reads them back as
  // bytes (unsigned char reads any object).
  void set_transmit_window(char8_t* begin, char8_t* end);
  char8_t* window_next() const { return tx_next_; }
  int tx_escape_ = -1;  // a byte value that never goes through the window; -1: none
  virtual bool transmit_ready_slow() = 0;
  virtual void transmit_slow(std::uint8_t byte) = 0;

  // Only the status bits are kept (the delta bits stay 0).
  void set_modem_status(std::uint8_t bits) { modem_status_ = bits & 0xF0; }
  void set_input_waiting(bool waiting) { input_waiting_ = waiting; }

 private:
  // The count of bytes to the next output progress lives in the window: the window is cut
  // where it is due, so the one test of the inline path serves both.
  bool transmit_at_cut(std::uint8_t byte);
  void count_window();  // the bytes put through the window since the last count
  void cut_window();    // the cut at the window's end or the next progress, the nearer

  char8_t* tx_next_ = nullptr;
  char8_t* tx_end_ = nullptr;
  char8_t* tx_cut_ = nullptr;      // the inline path stops here
  char8_t* tx_counted_ = nullptr;  // bytes before it are counted in progress_left_
  int progress_left_ = kBytesPerProgress;
  std::uint8_t modem_status_ = 0xB0;  // CTS, DSR and DCD until the line learns otherwise
  bool input_waiting_ = true;
};

}  // namespace pc
