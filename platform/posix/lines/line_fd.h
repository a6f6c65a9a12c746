// A caller's line on host descriptors: an inherited socket, terminal or pipe carrying raw
// bytes (fd:N), the base of the telnet, TCP, standard I/O and serial device lines.
//
// Output is gathered and handed to the host in few writes: when a burst grows large, at
// flush (before the door waits), and at the end. Writes never block: what the host does
// not take at once stays pending, and the machine's wait blocks until the descriptor can
// take more (output_fd) and flushes again, so it reaches a caller who reads slowly while
// the door waits. The carrier (DCD) stays up until the caller hangs up: end of file, a
// hang-up on the descriptor, or a write that finds the peer gone. After a hang-up output
// is discarded and the transmitter always reads ready, so the door reaches its next
// carrier test without delay.
//
// Everything queued for the caller is bounded: the door's output by the line's capacity
// (then the transmitter reads busy: the caller's end holds output), the bytes offered past
// it without a wait (the door's last words, a sysop's command during a hold) by a reserve
// beyond which they are lost, and the replies of a line protocol by the input: while the
// caller has not taken as much as the line holds, nothing more of what it sends is read,
// so a caller who sends requests and reads no answers is one who stops reading.
#pragma once

#include <termios.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/serial_line.h"

namespace pc {

class FdLine : public SerialLine {
 public:
  // in_fd and out_fd may be the same descriptor. owns: close them at the end. capacity:
  // the gathered bytes at which the transmitter reads busy until the host takes some.
  FdLine(int in_fd, int out_fd, bool owns, std::size_t capacity = 64 * 1024);
  ~FdLine() override;
  FdLine(const FdLine&) = delete;
  FdLine& operator=(const FdLine&) = delete;

  void look(bool now) override;
  std::size_t receive(std::uint8_t* buffer, std::size_t max) override;
  void flush() override;
  std::size_t output_pending() const override { return hung_up_ ? 0 : out_.size() + staged(); }
  // Once the hang-up is seen there is nothing more to wait for on the line; while output
  // is full, the caller's input waits in the host.
  int poll_fd() const override { return hung_up_ || input_refused() ? -1 : in_fd_; }
  int output_fd() const override { return output_pending() > 0 ? out_fd_ : -1; }
  int write_fd() const override { return out_fd_; }

  bool hung_up() const { return hung_up_; }
  // The bytes queued for the host at most: the capacity and the reserve past it.
  std::size_t queue_bound() const { return capacity_ + kReserve; }
  static constexpr std::size_t kReserve = 64 * 1024;
  // Gathered bytes that are written at once; what the host does not take is tried again
  // a burst later.
  static constexpr std::size_t kBurst = 16 * 1024;
  // The stage, the transmit window at most: a full one with nothing queued before it is
  // one write (every write wakes the caller's reader, which costs the door more than the
  // bytes do).
  static constexpr std::size_t kStage = 64 * 1024;
  bool holds_output() const override { return !hung_up_ && out_.size() >= capacity_; }
  // A terminal on the descriptors is put in raw mode, and put back at the end.
  void make_raw_terminals();

 protected:
  // Turns the bytes read into the door's input, in place; returns how many remain.
  virtual std::size_t decode(std::uint8_t* /*data*/, std::size_t n) { return n; }
  bool transmit_ready_slow() override;
  void transmit_slow(std::uint8_t byte) override;
  // Appends one byte of the door's output, encoded for the line; called only for the byte
  // that the line escapes (every other byte goes as it is, inline).
  virtual void encode(std::uint8_t byte) { out_.push_back(byte); }
  // A line that overrides encode names, once it is constructed, the byte it escapes.
  void set_escaped_byte(std::uint8_t byte) { tx_escape_ = byte; }
  // Bytes for the host ahead of nothing else: replies of a line protocol.
  void queue_output(const std::string& bytes) {
    take_staged();
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    replies_queued_ = true;
    open_window();
  }
  // The modem lines of a real serial device; -1 when the descriptor has none.
  virtual int device_modem_bits() { return -1; }
  void hang_up();

  int in_fd_, out_fd_;
  std::vector<std::uint8_t> out_;

 private:
  // The transmit window is the stage: bytes go there inline, and into out_ a stage at a
  // time, so the window never holds more than the line's capacity allows. A stage of a
  // burst or more with nothing queued before it goes to the host from where it is, and
  // only what the host does not take is copied onto out_.
  std::size_t staged() const { return static_cast<std::size_t>(window_next() - stage_.data()); }
  void take_staged();                      // the staged bytes onto out_, the window shut
  void send_staged(std::size_t at_least);  // to the host when at_least are staged, else onto out_
  void open_window();                      // as much of the stage as the capacity leaves
  void write_if_burst();                   // a burst gathered: hand it to the host
  void check_input();                      // at most every little while: readable or hung up
  void look_at_input(std::int64_t now);    // asks the host now
  void update_status();    // the modem status and input_waiting from what the line knows
  bool peer_gone() const;  // the other side has closed its end
  bool write_some();       // nonblocking; false when the host takes no more now
  // Nonblocking: data to the host; how many bytes it took (false in more when it takes
  // no more now).
  std::size_t write_out(const std::uint8_t* data, std::size_t size, bool& more);
  bool wait_writable(int timeout_ms);
  void drain(int timeout_ms);  // at the end: hand over what is left, bounded in time
  ssize_t read_in(std::uint8_t* buffer, std::size_t max);
  // The caller has not taken as much as the line holds: its input is not read meanwhile.
  bool input_refused() const { return !hung_up_ && out_.size() >= capacity_; }

  bool owns_;
  std::size_t capacity_;
  bool in_socket_ = false, out_socket_ = false;
  bool hung_up_ = false;
  bool replies_queued_ = false;
  bool readable_ = true;
  std::int64_t last_check_ns_ = 0;
  std::int64_t last_look_ns_ = 0;
  int asks_since_clock_ = 0;         // looks asked for (not now) since the clock was last read
  int modem_bits_ = -1;              // device_modem_bits as last asked
  std::size_t write_mark_ = kBurst;  // gathered bytes at which transmit tries the host again
  // Left uninitialized: only bytes the window has written are ever read, and a node that
  // waits at a menu then touches the first pages of the stage, not all 64 KiB.
  std::array<char8_t, kStage> stage_;
  std::vector<std::uint8_t> in_;  // read ahead from the host, decoded
  std::size_t in_pos_ = 0, in_len_ = 0;
  int calls_since_check_ = 0;
  struct Saved {
    int fd;
    int flags;
    bool had_termios;
    termios tio;
  };
  std::vector<Saved> saved_;
};

// Opens fd:N for a raw byte line.
std::unique_ptr<SerialLine> open_fd_line(const std::string& number, std::string& error);
// The N of an "fd:N" or "telnet:N" line: 1 to 9 decimal digits; -1 for any other text.
int descriptor_number(std::string_view text);
// Parses a descriptor number; false when it is not one or not open.
bool parse_open_fd(const std::string& text, int& fd, std::string& error);

}  // namespace pc
