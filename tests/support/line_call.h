// A call through the real door in end-to-end tests: the door on its local terminal (a
// private tmux server) with a caller on a line of one of the kinds a board hands over.
#pragma once

#ifdef KELVARO_HAVE_VTERM

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/board.h"
#include "tests/support/caller_end.h"
#include "tests/support/local_terminal.h"

namespace e2e {

// An inherited raw socket (fd:3), an inherited telnet socket (telnet:3), a connection the
// door makes (tcp:HOST:PORT), a serial device (a pseudo-terminal).
enum class LineKind { kFd, kTelnet, kTcp, kPty };

// The name of a test run on a line of that kind.
std::string line_kind_name(const ::testing::TestParamInfo<LineKind>& info);

struct Call {
  // extra: options for the door beside --console=terminal. terminal and answers: the
  // caller's terminal (see Caller). prepare may change the board before the door starts.
  explicit Call(LineKind kind, const std::string& extra = "",
                Terminal terminal = Terminal::kAnsiBbs, bool answers = false,
                void (*prepare)(Board&) = nullptr);

  Board board;
  Listener listener;
  std::unique_ptr<LocalTerminal> local;
  std::unique_ptr<Caller> caller;
};

}  // namespace e2e

#endif  // KELVARO_HAVE_VTERM
