// kelvaro --watch PATH: the sysop's view of a node from any terminal. It attaches to the
// monitor socket of a running door, draws the node's local screen (status bar included)
// with the local terminal's own drawing, and sends the sysop's keys: F6, F7, F9, F10 and
// Home as commands, F12 for Scroll Lock, and characters, which the door takes as chat text
// while it chats with the caller. Ctrl-C detaches; the door runs on.
#pragma once

#include <string>

namespace pc {

// Watches the node until the door ends (0), the sysop detaches (0) or the connection
// fails (1); 2 when there is no terminal to draw on. Reports go to standard error,
// prefixed with program.
int watch_node(const std::string& path, const std::string& program);

}  // namespace pc
