// A serial device through termios (a path such as /dev/ttyS1 or /dev/ttyUSB0). The UART's
// divisor sets the speed, its line control the data bits, parity and stop bits, its DTR
// and RTS the modem lines; CTS and DCD come from the device's modem status. A device
// without modem lines (a pseudo-terminal) reads CTS set, and DCD while its other side is
// open. The device is opened without becoming the door's controlling terminal, with
// CLOCAL (the door watches the carrier itself) and without HUPCL, so closing it leaves
// DTR raised and the caller on line.
#pragma once

#include <memory>
#include <string>

#include "platform/serial_line.h"

namespace pc {

std::unique_ptr<SerialLine> open_tty_line(const std::string& path, std::string& error);

// The termios speed for 115200 / divisor: the fastest standard speed not above it.
unsigned tty_speed_for_divisor(unsigned divisor);

}  // namespace pc
