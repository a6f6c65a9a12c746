/*
 * Joins a door on a local terminal to a caller. The constructor picks a shell command by line
 * kind, starts it, then takes the caller's end: the accepted connection or the pseudo-terminal
 * master. The listener member is built before the constructor's body runs, so its port is known
 * when the command is put together.
 */
#include "tests/support/line_call.h"

#ifdef KELVARO_HAVE_VTERM

#include <pty.h>
#include <unistd.h>

namespace e2e {

std::string line_kind_name(const ::testing::TestParamInfo<LineKind>& info) {
  static const char* const names[] = {"RawSocket", "Telnet", "Tcp", "SerialDevice"};
  return names[static_cast<int>(info.param)];
}

Call::Call(LineKind kind, const std::string& extra, Terminal terminal, bool answers,
           void (*prepare)(Board&)) {
  if (prepare) prepare(board);
  std::string tcp = "/dev/tcp/127.0.0.1/" + std::to_string(listener.port);
  std::string options = "--console=terminal " + extra;
  std::string command;
  int pty_master = -1;
  switch (kind) {
    case LineKind::kFd:
      // The first exec opens descriptor 3 and the second replaces the shell with the door command;
      // the parentheses added below keep both in a subshell, so run.sh goes on to print the exit
      // code.
      command = "exec 3<>" + tcp + " && exec " + board.door_command("fd:3", options);
      break;
    case LineKind::kTelnet:
      command = "exec 3<>" + tcp + " && exec " + board.door_command("telnet:3", options);
      break;
    case LineKind::kTcp:
      command = board.door_command("tcp:127.0.0.1:" + std::to_string(listener.port), options);
      break;
    case LineKind::kPty: {
      int slave = -1;
      char name[128];
      openpty(&pty_master, &slave, name, nullptr, nullptr);
      close(slave);
      command = board.door_command(name, options);
      break;
    }
  }
  // bash runs the door so that "exec 3<>/dev/tcp/..." hands it an inherited socket.
  local = std::make_unique<LocalTerminal>(board, "(" + command + ")");
  int fd = kind == LineKind::kPty ? pty_master : listener.accept_one();
  EXPECT_GE(fd, 0) << "the door never connected:\n" << local->capture(false);
  caller = std::make_unique<Caller>(fd, kind == LineKind::kTelnet, terminal, answers);
}

}  // namespace e2e

#endif  // KELVARO_HAVE_VTERM
