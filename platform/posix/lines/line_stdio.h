// The caller on standard input and output (stdio): a pipe pair or the BBS's
// pseudo-terminal, which is put in raw mode for the run and restored at the end.
#pragma once

#include <memory>
#include <string>

#include "platform/serial_line.h"

namespace pc {

std::unique_ptr<SerialLine> open_stdio_line(std::string& error);

}  // namespace pc
