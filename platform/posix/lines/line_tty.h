// A serial device through termios (a path such as /dev/ttyS1 or /dev/ttyUSB0). The UART's
// divisor sets the speed, its line control the data bits, parity and stop bits, its DTR
// and RTS the modem lines; CTS and DCD come from the device's modem status. A device
// without modem lines (a pseudo-terminal) reads CTS set, and DCD while its other side is
// open. The device is opened without becoming the door's controlling terminal, with
// CLOCAL (the door watches the carrier itself) and without HUPCL, so closing it leaves
// DTR raised and the caller on line. Any speed is asked of the device (14400 and 28800 as
// well as the standard ones); a speed it refuses is reported, once.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/posix/lines/tty_speed.h"
#include "platform/serial_line.h"

namespace pc {

// Where a line tells the sysop of a setting its device would not take (one line of text).
using LineReport = std::function<void(const std::string&)>;

// How the line sets and reads its device's speed: set_tty_speed and tty_speed, unless a
// test stands in a device of its own.
struct TtySpeedControl {
  bool (*set)(int fd, unsigned bits_per_second) = set_tty_speed;
  unsigned (*get)(int fd) = tty_speed;
};

std::unique_ptr<SerialLine> open_tty_line(const std::string& path, std::string& error,
                                          LineReport report = {}, TtySpeedControl speed = {});

}  // namespace pc
