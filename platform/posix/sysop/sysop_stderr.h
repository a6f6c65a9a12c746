// Whether the door may write its sysop's messages to standard error. A BBS or a service
// often hands the caller's own channel over as standard error: inetd and socat give the
// caller's socket, ENiGMA the caller's pseudo-terminal, and Synchronet copies a door's
// standard error to the caller's screen. So once the door knows that its caller is on
// standard I/O, or that standard error is a socket, the caller's line or (for a door that
// draws no local screen) a pseudo-terminal, none of its messages goes there.
#pragma once

#include <string>
#include <vector>

#include "platform/posix/machine/options.h"

namespace pc {

// For the door as the options start it; headless: it draws no local screen.
bool stderr_off_limits(const Options& options, bool headless);

// For a usage error, when the options could not be read: the arguments name a line on
// standard I/O (--comN=stdio and the like), or standard error is a socket.
bool stderr_off_limits(const std::vector<std::string>& args);

}  // namespace pc
