// Any bit rate on a serial device, standard or not (14400, 28800, 31250...), through the
// Linux termios2 interface. Kept apart from <termios.h>: the kernel's termios structure and
// the C library's cannot be declared in one file.
#pragma once

namespace pc {

// Asks the device on fd for bits_per_second, input and output alike. False when the device
// will not be set at all.
bool set_tty_speed(int fd, unsigned bits_per_second);
// The device's output speed now, in bits per second; 0 when it cannot be read.
unsigned tty_speed(int fd);

}  // namespace pc
