#include "platform/posix/lines/line_tty.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/posix/lines/line_fd.h"
#include "platform/posix/lines/tty_speed.h"
#include "platform/uart_8250.h"

namespace pc {

namespace {

// Output queued beyond the device's own buffer: kept small so that the caller's flow
// control (CTS, XOFF) holds output within a few bytes, as on the real port.
constexpr std::size_t kTtyCapacity = 256;

// A speed the device runs within this share of the one asked for is taken as set (the
// tolerance of an asynchronous line).
constexpr unsigned kSpeedTolerance = 50;  // 2 %

// The speed for a UART divisor: the divisor clock over the divisor, rounded.
unsigned tty_speed_for_divisor(unsigned divisor) {
  if (divisor == 0) divisor = 1;
  return (uart8250::kDivisorClock + divisor / 2) / divisor;
}

class TtyLine : public FdLine {
 public:
  TtyLine(int fd, LineReport report, TtySpeedControl speed)
      : FdLine(fd, fd, true, kTtyCapacity), report_(std::move(report)), speed_(speed) {}

  void set_divisor(std::uint16_t divisor) override {
    unsigned wanted = tty_speed_for_divisor(divisor);
    bool set = speed_.set(in_fd_, wanted);
    unsigned now = speed_.get(in_fd_);
    unsigned off = now > wanted ? now - wanted : wanted - now;
    if (set && off * kSpeedTolerance <= wanted) return;
    // Told once: the driver sets the speed again at each open of the port.
    if (wanted == refused_) return;
    refused_ = wanted;
    if (report_)
      report_("the device refuses " + std::to_string(wanted) + " bits per second" +
              (now ? "; it runs at " + std::to_string(now) : std::string()));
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
      if (!(lcr & 0x10)) tio.c_cflag |= PARODD;
    }
    tcsetattr(in_fd_, TCSANOW, &tio);
  }

  void set_modem_control(std::uint8_t mcr) override {
    int on = 0, off = 0;
    (mcr & 0x01 ? on : off) |= TIOCM_DTR;
    (mcr & 0x02 ? on : off) |= TIOCM_RTS;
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

 private:
  LineReport report_;
  TtySpeedControl speed_;
  unsigned refused_ = 0;  // the speed last reported as refused
};

}  // namespace

std::unique_ptr<SerialLine> open_tty_line(const std::string& path, std::string& error,
                                          LineReport report, TtySpeedControl speed) {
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
    error = "cannot set up " + path + ": " + std::strerror(errno);
    close(fd);
    return nullptr;
  }
  return std::make_unique<TtyLine>(fd, std::move(report), speed);
}

}  // namespace pc
