// The door's local screen in end-to-end tests: a pane of 80 x 25 in a private tmux server
// running the door on its terminal, inside the board's directory. When the door ends the
// pane shows "EXIT=<code>" and then whether the terminal's line settings came back.
#pragma once

#include <chrono>
#include <string>

#include "tests/support/board.h"
#include "tests/support/caller_screen.h"

namespace e2e {

class LocalTerminal {
 public:
  // door_command runs under bash in the board's directory.
  LocalTerminal(const Board& board, const std::string& door_command);
  ~LocalTerminal();
  LocalTerminal(const LocalTerminal&) = delete;
  LocalTerminal& operator=(const LocalTerminal&) = delete;

  // A tmux command on this terminal's server; what it printed.
  std::string tmux(const std::string& args) const;
  // The pane's text, with its colours as escape sequences when escapes is set.
  std::string capture(bool escapes = false) const;
  // Keys as tmux send-keys takes them ("F10", "Escape", "-l 'some text'").
  void keys(const std::string& keys) const;
  // Whether the pane shows text within limit.
  bool wait_for(const std::string& text,
                std::chrono::seconds limit = std::chrono::seconds(15)) const;
  // The exit code the door left, once it ended within limit; -1 while it runs.
  int exit_code(std::chrono::seconds limit) const;
  // Set by exit_code: icanon and echo were back on after the door.
  mutable bool restored = false;

#ifdef KELVARO_HAVE_VTERM
  // The pane as a screen, colours included.
  void screen(Screen& out) const;
#endif

 private:
  std::string server_;
  static inline int counter_ = 0;
};

#ifdef KELVARO_HAVE_VTERM
class Caller;
// Waits up to ten seconds until the caller's screen and the local pane agree (the local
// display repaints in frames, the caller's bytes arrive as they come): "" once they do,
// else the last difference. local_char as for difference.
std::string screens_agree(Caller& caller, const LocalTerminal& local,
                          std::uint8_t (*local_char)(std::uint8_t) = nullptr);
#endif

}  // namespace e2e
