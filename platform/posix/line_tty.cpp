/*
 * Drives a serial device through termios on top of FdLine, which holds the descriptor and the
 * output queue. open_tty_line puts the device in raw mode and hands it to a TtyLine, which then
 * turns the UART's divisor, line control and modem control values into device settings. The speed
 * and format setters read the current settings first and change only their own part.
 */
#include "platform/posix/line_tty.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/line_fd.h"

namespace pc {

namespace {

struct SpeedCode {
  unsigned bits_per_second;
  speed_t code;
};
// Fastest first: both lookups stop at the first entry not above the wanted rate, so the order must
// be kept.
constexpr SpeedCode kSpeeds[] = {
    {115200, B115200}, {57600, B57600}, {38400, B38400}, {19200, B19200}, {9600, B9600},
    {4800, B4800},     {2400, B2400},   {1800, B1800},   {1200, B1200},   {600, B600},
    {300, B300},       {200, B200},     {150, B150},     {134, B134},     {110, B110},
    {75, B75},         {50, B50}};

// Output queued beyond the device's own buffer: kept small so that the caller's flow
// control (CTS, XOFF) holds output within a few bytes, as on the real port.
constexpr std::size_t kTtyCapacity = 256;

class TtyLine : public FdLine {
 public:
  explicit TtyLine(int fd) : FdLine(fd, fd, true, kTtyCapacity) {}

  void set_divisor(std::uint16_t divisor) override {
    termios tio{};
    if (tcgetattr(in_fd_, &tio) != 0) return;
    speed_t code = B50;
    // Divisor 0 counts as 1, which avoids a division by zero. Divisor 7 gives 16457, so 9600 is
    // chosen; a rate below 50 matches no entry and stays at B50.
    unsigned bps = 115200 / (divisor ? divisor : 1);
    for (const SpeedCode& s : kSpeeds) {
      if (s.bits_per_second <= bps) {
        code = s.code;
        break;
      }
    }
    cfsetispeed(&tio, code);
    cfsetospeed(&tio, code);
    tcsetattr(in_fd_, TCSANOW, &tio);
  }

  void set_line_control(std::uint8_t lcr) override {
    termios tio{};
    if (tcgetattr(in_fd_, &tio) != 0) return;
    static constexpr tcflag_t sizes[4] = {CS5, CS6, CS7, CS8};
    tio.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD);
    tio.c_cflag |= sizes[lcr & 0x03];
    if (lcr & 0x04) tio.c_cflag |= CSTOPB;
    if (lcr & 0x08) {
      tio.c_cflag |= PARENB;
      // Bit 0x10 selects even parity: 0x1B sets 8 bits with even parity, 0x0B 8 bits with odd.
      if (!(lcr & 0x10)) tio.c_cflag |= PARODD;
    }
    tcsetattr(in_fd_, TCSANOW, &tio);
  }

  void set_modem_control(std::uint8_t mcr) override {
    int on = 0, off = 0;
    (mcr & 0x01 ? on : off) |= TIOCM_DTR;
    (mcr & 0x02 ? on : off) |= TIOCM_RTS;
    // TIOCMBIS and TIOCMBIC touch only the bits they are given, so the other modem lines stay as
    // they are.
    if (on) ioctl(in_fd_, TIOCMBIS, &on);
    if (off) ioctl(in_fd_, TIOCMBIC, &off);
  }

 protected:
  int device_modem_bits() override {
    int status = 0;
    if (ioctl(in_fd_, TIOCMGET, &status) != 0) return -1;  // no modem lines
    int bits = 0;
    if (status & TIOCM_CTS) bits |= 0x10;
    if (status & TIOCM_DSR) bits |= 0x20;
    if (status & TIOCM_RNG) bits |= 0x40;
    if ((status & TIOCM_CAR) && !hung_up()) bits |= 0x80;
    return bits;
  }
};

}  // namespace

unsigned tty_speed_for_divisor(unsigned divisor) {
  unsigned bps = 115200 / (divisor ? divisor : 1);
  for (const SpeedCode& s : kSpeeds)
    if (s.bits_per_second <= bps) return s.bits_per_second;
  return 50;
}

std::unique_ptr<SerialLine> open_tty_line(const std::string& path, std::string& error) {
  // O_NONBLOCK also keeps open from waiting for a carrier, as CLOCAL is set only further down.
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) {
    error = path + " is not a serial device";
    close(fd);
    return nullptr;
  }
  cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cflag &= ~(HUPCL | CRTSCTS);
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);  // the driver does XON/XOFF itself
  tio.c_cc[VMIN] = 1;  // with O_NONBLOCK: no data reads EAGAIN, 0 only at a hang-up
  tio.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &tio) != 0) {
    // The message is made before close, which may change errno.
    error = "cannot set up " + path + ": " + std::strerror(errno);
    close(fd);
    return nullptr;
  }
  // The TtyLine owns the descriptor from here; the failure paths above close it themselves.
  return std::make_unique<TtyLine>(fd);
}

}  // namespace pc
