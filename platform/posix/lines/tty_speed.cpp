// The device's speed through TCGETS2 and TCSETS2, with BOTHER for a rate of its own. Only
// the speed fields change: the other settings stay as the device has them.
#include "platform/posix/lines/tty_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace pc {

namespace {

struct SpeedCode {
  unsigned bits_per_second;
  unsigned code;
};
// The standard speeds keep their own codes, so that other programs (stty) read them as
// before; any other speed is given as a number.
constexpr SpeedCode kStandard[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},      {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},    {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},  {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}};

unsigned speed_code(unsigned bits_per_second) {
  for (const SpeedCode& s : kStandard)
    if (s.bits_per_second == bits_per_second) return s.code;
  return BOTHER;
}

}  // namespace

bool set_tty_speed(int fd, unsigned bits_per_second) {
  termios2 tio{};
  if (ioctl(fd, TCGETS2, &tio) != 0) return false;
  unsigned code = speed_code(bits_per_second);
  tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  tio.c_cflag |= code | (code << IBSHIFT);
  tio.c_ispeed = bits_per_second;
  tio.c_ospeed = bits_per_second;
  return ioctl(fd, TCSETS2, &tio) == 0;
}

unsigned tty_speed(int fd) {
  termios2 tio{};
  if (ioctl(fd, TCGETS2, &tio) != 0) return 0;
  return tio.c_ospeed;
}

}  // namespace pc
