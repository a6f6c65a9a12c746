// The caller's end of a line in end-to-end tests: a socket, a pseudo-terminal master or a
// socket pair whose bytes go into the caller's screen (telnet commands taken off when the
// line is telnet), keys sent back; and a loopback listener for the door to reach.
#pragma once

#ifdef KELVARO_HAVE_VTERM

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/caller_screen.h"

namespace e2e {

// The caller's terminal: an ANSI-BBS one (homes the cursor on a clear, code page 437), a
// VT one taking code page 437 (each byte a glyph), or a VT one taking UTF-8.
enum class Terminal { kAnsiBbs, kVt, kVtUtf8 };

class Caller {
 public:
  // Takes fd over (non-blocking from now on) and closes it at the end. With answers the
  // terminal answers what it is asked (cursor-position reports) on the line.
  explicit Caller(int fd, bool telnet = false, Terminal terminal = Terminal::kAnsiBbs,
                  bool answers = false);
  ~Caller();
  Caller(const Caller&) = delete;
  Caller& operator=(const Caller&) = delete;

  void hang_up();
  // Takes what the door sent within wait.
  void pump(std::chrono::milliseconds wait = std::chrono::milliseconds(20));
  // As much of bytes as the line takes now.
  std::size_t send_some(std::string_view bytes);
  void send(std::string_view bytes);
  // Enter as the caller's terminal sends it.
  void enter();
  // Whether the screen shows text (or, for wait_gone, no longer shows it) within limit.
  bool wait_for(std::string_view text, std::chrono::seconds limit = std::chrono::seconds(15));
  bool wait_gone(std::string_view text, std::chrono::seconds limit = std::chrono::seconds(15));

  Screen screen;
  std::string received;  // the data bytes, telnet commands taken off
  bool eof = false;

 private:
  void take(std::string_view raw);
  void answer();
  int fd_;
  bool telnet_;
  Terminal terminal_;
  bool answers_;
  int state_ = 0;
  std::string pending_;
};

// A process the test started (the door, or a program that runs it): its exit code once it
// ended within limit (128 + the signal for one a signal ended), -1 while it still runs;
// pid is -1 once it has ended. With a caller, the caller takes what the door sends
// meanwhile; without one the wait sleeps.
int wait_process(pid_t& pid, std::chrono::milliseconds limit, Caller* caller = nullptr);
// Ends a process that still runs (SIGKILL) and collects it.
void kill_process(pid_t& pid);

// Starts argv (argv[0] looked up on PATH) in dir as a headless door whose caller is a
// socket pair: the door's end is descriptor 3, standard input and output are /dev/null,
// standard error goes to the file stderr_path, and no other descriptor is inherited.
// Returns the pid; caller_fd is the test's end of the pair.
pid_t start_door_on_socket(const std::string& dir, const std::vector<std::string>& argv,
                           const std::string& stderr_path, int& caller_fd);

// A loopback TCP listener on a free port.
class Listener {
 public:
  Listener();
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // The connection that came within limit, or -1.
  int accept_one(std::chrono::seconds limit = std::chrono::seconds(15));
  bool bound = false;
  int port = 0;

 private:
  int fd_;
};

}  // namespace e2e

#endif
