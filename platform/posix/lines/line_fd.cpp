#include "platform/posix/lines/line_fd.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/posix/machine/signals.h"
#include "platform/posix/monotonic_clock.h"

namespace pc {

namespace {

// The host is asked about input at most this often, so a door sending a long file does
// not make a system call for every register read.
constexpr std::int64_t kCheckIntervalNs = 100 * 1000;
constexpr int kCallsPerClockRead = 16;
// A look at the host (input, a hang-up, a device's modem lines, a separate output
// descriptor) that the UART asks for during a long output comes at most this often; the
// clock itself is read at every few of the UART's asks (each few hundred bytes sent, a
// few microseconds apart), not at each.
constexpr std::int64_t kLookIntervalNs = 100 * 1000;
constexpr int kAsksPerClockRead = 4;
constexpr std::size_t kReadAhead = 4096;  // bytes taken from the host in one read
// Reads of protocol bytes alone (no data for the door) in one receive: a caller who sends
// nothing but commands cannot keep the door inside it.
constexpr int kProtocolReads = 16;
// At the end the sign-off has this long to leave, and gives up once the caller's end has
// taken nothing for the stall time; after an ending signal it has less (the door ends
// within a second of the signal, whatever the line does).
constexpr int kDrainMs = 2000;
constexpr int kDrainAfterSignalMs = 300;
constexpr int kDrainStallMs = 250;

std::int64_t now_ns() {
  return static_cast<std::int64_t>(monotonic_ns());
}

bool is_socket(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

FdLine::FdLine(int in_fd, int out_fd, bool owns, std::size_t capacity)
    : in_fd_(in_fd), out_fd_(out_fd), owns_(owns), capacity_(capacity) {
  in_socket_ = is_socket(in_fd_);
  out_socket_ = is_socket(out_fd_);
  // Sockets are used with per-call nonblocking flags, so the descriptor the BBS shares
  // with the door keeps its own; other descriptors are set nonblocking and put back.
  for (int fd : {in_fd_, out_fd_}) {
    if (fd == out_fd_ && fd == in_fd_ && !saved_.empty()) break;
    bool socket = fd == in_fd_ ? in_socket_ : out_socket_;
    if (socket) {
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // fails on non-TCP
      continue;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0) continue;
    Saved s{fd, flags, false, {}};
    saved_.push_back(s);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  }
  open_window();
}

void FdLine::make_raw_terminals() {
  for (int fd : {in_fd_, out_fd_}) {
    if (!isatty(fd)) continue;
    for (Saved& s : saved_) {
      if (s.fd != fd) continue;
      if (!s.had_termios && tcgetattr(fd, &s.tio) == 0) {
        s.had_termios = true;
        termios raw = s.tio;
        cfmakeraw(&raw);
        raw.c_cc[VMIN] = 1;  // with O_NONBLOCK: no data reads EAGAIN, 0 only at a hang-up
        raw.c_cc[VTIME] = 0;
        tcsetattr(fd, TCSANOW, &raw);
      }
    }
  }
}

FdLine::~FdLine() {
  take_staged();
  drain(last_end_signal() != 0 ? kDrainAfterSignalMs : kDrainMs);
  for (const Saved& s : saved_) {
    if (s.had_termios) tcsetattr(s.fd, TCSADRAIN, &s.tio);
    fcntl(s.fd, F_SETFL, s.flags);
  }
  if (owns_) {
    close(in_fd_);
    if (out_fd_ != in_fd_) close(out_fd_);
  }
}

bool FdLine::peer_gone() const {
  pollfd p{in_fd_, POLLRDHUP, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL));
}

void FdLine::hang_up() {
  hung_up_ = true;
  readable_ = false;
  out_.clear();
  open_window();
  update_status();
}

void FdLine::update_status() {
  std::uint8_t bits;
  if (modem_bits_ >= 0) {
    // A hang-up seen drops the carrier at once.
    bits = static_cast<std::uint8_t>(hung_up_ ? modem_bits_ & ~0x80 : modem_bits_);
  } else {
    // No modem lines: clear to send always; DSR and DCD while the caller is there.
    bits = static_cast<std::uint8_t>(0x10 | (hung_up_ ? 0 : 0xA0));
  }
  set_modem_status(bits);
  set_input_waiting(in_pos_ < in_len_ || (!hung_up_ && readable_ && !input_refused()));
}

void FdLine::check_input() {
  if (hung_up_ || readable_) return;
  // A reader that calls receive in a loop asks the host only every little while; the
  // clock itself is read only every few calls. (The UART calls receive only while
  // input_waiting, and has the host looked at through look.)
  if (++calls_since_check_ < kCallsPerClockRead) return;
  calls_since_check_ = 0;
  std::int64_t now = now_ns();
  if (now - last_check_ns_ < kCheckIntervalNs) return;
  look_at_input(now);
}

void FdLine::look_at_input(std::int64_t now) {
  if (hung_up_ || readable_) return;
  last_check_ns_ = now;
  pollfd p{in_fd_, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return;
  if (p.revents & POLLIN) {
    readable_ = true;
  } else if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
    hang_up();  // nothing left to read and the other side is gone
  }
}

void FdLine::look(bool now) {
  // While CTS is down the door waits for it, an idle block at a time: each look asks.
  bool cts_down = modem_bits_ >= 0 && !(modem_bits_ & 0x10);
  if (!now && !cts_down && ++asks_since_clock_ < kAsksPerClockRead) return;
  asks_since_clock_ = 0;
  std::int64_t t = now_ns();
  if (!now && !cts_down && t - last_look_ns_ < kLookIntervalNs) return;
  last_look_ns_ = t;
  look_at_input(t);
  if (!hung_up_ && out_fd_ != in_fd_ && !out_socket_) {
    // A separate output descriptor (standard output): its reader leaving is a hang-up too.
    pollfd p{out_fd_, 0, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLNVAL))) hang_up();
  }
  modem_bits_ = device_modem_bits();
  update_status();
}

ssize_t FdLine::read_in(std::uint8_t* buffer, std::size_t max) {
  if (in_socket_) return recv(in_fd_, buffer, max, MSG_DONTWAIT);
  return read(in_fd_, buffer, max);
}

std::size_t FdLine::receive(std::uint8_t* buffer, std::size_t max) {
  // Bytes already taken from the host go first; the host is read a few kilobytes at a
  // time, so a caller sending without pause costs one read per read-ahead, not one per
  // load of the UART's FIFO.
  if (in_pos_ == in_len_) {
    in_pos_ = in_len_ = 0;
    check_input();
    if (in_.size() < kReadAhead) in_.resize(kReadAhead);
    for (int reads = 0; !hung_up_ && readable_ && !input_refused() && reads < kProtocolReads;
         ++reads) {
      ssize_t n = read_in(in_.data(), in_.size());
      if (n == 0) {
        hang_up();  // end of file: the caller is gone
        break;
      }
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          readable_ = false;
          last_check_ns_ = now_ns();
          break;
        }
        hang_up();  // EIO on a terminal whose other side closed, a reset connection
        break;
      }
      // More may wait when the read filled the buffer; otherwise ask the host again later.
      // A short read took all there was: a caller who hung up right after sending is seen
      // now, so the door's next carrier test finds the line down (the bytes read still
      // reach the door).
      if (static_cast<std::size_t>(n) < in_.size()) {
        readable_ = false;
        last_check_ns_ = now_ns();
        if (peer_gone()) hang_up();
      }
      in_len_ = decode(in_.data(), static_cast<std::size_t>(n));
      if (in_len_ > 0) break;  // a read of protocol bytes only: try for data again
    }
    if (replies_queued_) {  // answers of the line protocol go out at once
      replies_queued_ = false;
      write_some();
    }
  }
  std::size_t result = std::min(max, in_len_ - in_pos_);
  std::memcpy(buffer, in_.data() + in_pos_, result);
  in_pos_ += result;
  set_input_waiting(in_pos_ < in_len_ || (!hung_up_ && readable_ && !input_refused()));
  return result;
}

std::size_t FdLine::write_out(const std::uint8_t* data, std::size_t size, bool& more) {
  std::size_t done = 0;
  more = true;
  while (done < size) {
    ssize_t n = out_socket_ ? send(out_fd_, data + done, size - done, MSG_DONTWAIT | MSG_NOSIGNAL)
                            : write(out_fd_, data + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      more = false;
      break;
    }
    hang_up();  // EPIPE, ECONNRESET, EIO: the caller is gone
    return size;
  }
  return done;
}

bool FdLine::write_some() {
  bool more = true;
  std::size_t done = write_out(out_.data(), out_.size(), more);
  if (hung_up_) return true;
  out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(done));
  return more;
}

bool FdLine::wait_writable(int timeout_ms) {
  pollfd p{out_fd_, POLLOUT, 0};
  int r = poll(&p, 1, timeout_ms);
  if (r > 0 && (p.revents & (POLLERR | POLLNVAL))) hang_up();
  return r > 0;
}

void FdLine::take_staged() {
  if (!hung_up_ && staged() > 0) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(stage_.data());
    out_.insert(out_.end(), bytes, bytes + staged());
  }
  set_transmit_window(stage_.data(), stage_.data());
}

void FdLine::send_staged(std::size_t at_least) {
  const std::size_t size = staged();
  if (hung_up_ || !out_.empty() || size == 0 || size < std::min(at_least, kBurst)) {
    take_staged();
    return;
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(stage_.data());
  bool more = true;
  const std::size_t done = write_out(bytes, size, more);
  if (!hung_up_) out_.insert(out_.end(), bytes + done, bytes + size);
  write_mark_ = out_.size() + kBurst;
  set_transmit_window(stage_.data(), stage_.data());
}

void FdLine::open_window() {
  // After a hang-up the bytes go nowhere, and the transmitter always reads ready.
  std::size_t room = hung_up_                  ? stage_.size()
                     : capacity_ > out_.size() ? capacity_ - out_.size()
                                               : 0;
  set_transmit_window(stage_.data(), stage_.data() + std::min(room, stage_.size()));
}

void FdLine::write_if_burst() {
  if (hung_up_ || out_.size() < write_mark_) return;
  write_some();
  // What the host did not take is tried again a burst later, not at every byte.
  write_mark_ = out_.size() + kBurst;
}

bool FdLine::transmit_ready_slow() {
  send_staged(write_mark_);
  write_if_burst();
  // The host takes no more: the transmitter is busy. The door waits for it in an idle
  // block, which wakes when the descriptor can take more.
  if (!hung_up_ && out_.size() >= capacity_) write_some();
  bool ready = hung_up_ || out_.size() < capacity_;
  open_window();
  return ready;
}

void FdLine::transmit_slow(std::uint8_t byte) {
  send_staged(write_mark_);
  // Past the reserve a byte is lost: a caller who takes nothing costs no more memory.
  if (!hung_up_ && out_.size() < queue_bound()) {
    if (byte == tx_escape_)
      encode(byte);
    else
      out_.push_back(byte);
    write_if_burst();
  }
  open_window();
}

void FdLine::flush() {
  if (out_.empty()) {
    send_staged(0);
  } else {
    take_staged();
    if (!hung_up_) write_some();
    write_mark_ = out_.size() + kBurst;
  }
  open_window();
}

void FdLine::drain(int timeout_ms) {
  std::int64_t deadline = now_ns() + timeout_ms * 1000000LL;
  while (!out_.empty() && !hung_up_) {
    if (write_some()) continue;
    std::int64_t left_ms = (deadline - now_ns()) / 1000000;
    if (left_ms > kDrainStallMs) left_ms = kDrainStallMs;
    if (left_ms <= 0 || !wait_writable(static_cast<int>(left_ms))) break;
  }
}

int descriptor_number(std::string_view text) {
  if (text.empty() || text.size() > 9) return -1;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

bool parse_open_fd(const std::string& text, int& fd, std::string& error) {
  fd = descriptor_number(text);
  if (fd < 0) {
    error = "not a descriptor number: \"" + text + "\"";
    return false;
  }
  int fd_flags = fcntl(fd, F_GETFD);
  if (fd_flags < 0) {
    error = "descriptor " + text + " is not open";
    return false;
  }
  // The caller's connection stays the door's: a program the door starts does not get it.
  if (fd > STDERR_FILENO) fcntl(fd, F_SETFD, fd_flags | FD_CLOEXEC);
  return true;
}

std::unique_ptr<SerialLine> open_fd_line(const std::string& number, std::string& error) {
  int fd = -1;
  if (!parse_open_fd(number, fd, error)) return nullptr;
  auto line = std::make_unique<FdLine>(fd, fd, true);
  line->make_raw_terminals();
  return line;
}

}  // namespace pc
