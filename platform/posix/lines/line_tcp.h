// A TCP connection that the door makes to a port the BBS listens on (tcp:HOST:PORT),
// carrying raw bytes.
#pragma once

#include <memory>
#include <string>

#include "platform/serial_line.h"

namespace pc {

// address: "HOST:PORT", the host a name, an IPv4 address or an IPv6 address in brackets.
std::unique_ptr<SerialLine> open_tcp_line(const std::string& address, std::string& error);

}  // namespace pc
