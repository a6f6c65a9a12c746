// The host lines behind the virtual UARTs, from --comN=LINE.
#pragma once

#include <memory>
#include <string>

#include "platform/posix/lines/line_tty.h"
#include "platform/serial_line.h"

namespace pc {

// Opens the line that line_text names (a device path, fd:N, telnet:N, tcp:HOST:PORT, stdio).
// Returns null, with a message in error, when it cannot be opened. report hears of a
// setting the line's device refuses later.
std::unique_ptr<SerialLine> open_host_line(const std::string& line_text, std::string& error,
                                           LineReport report = {});

}  // namespace pc
