/*
 * Runs a door in a detached tmux session and observes it through captured pane text. The
 * constructor writes run.sh and starts it; the waiting methods poll the pane until the wanted text
 * or the EXIT= line appears, and screen replays a coloured capture into a Screen for comparison
 * with the caller's. The destructor kills the server.
 */
#include "tests/support/local_terminal.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/caller_end.h"

namespace e2e {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

LocalTerminal::LocalTerminal(const Board& board, const std::string& door_command) {
  server_ = "kelvaro_e2e_" + std::to_string(getpid()) + "_" + std::to_string(counter_++);
  // grep -x counts only the whole words icanon and echo, so -icanon does not match and a count of
  // 2 means both are on. The final sleep keeps the pane alive for captures after the door has
  // ended.
  std::ofstream(board.dir / "run.sh")
      << "cd " << quoted(board.dir.string()) << " || exit 9\n"
      << door_command << "\n"
      << "echo \"EXIT=$?\"\nstty -a | tr ' ;' '\\n\\n' | grep -c -x -e icanon -e echo\n"
      << "sleep 120\n";
  tmux("-f /dev/null new-session -d -s door -x 80 -y 25 " +
       quoted("bash " + (board.dir / "run.sh").string()));
}

LocalTerminal::~LocalTerminal() {
  tmux("kill-server 2>/dev/null");
}

std::string LocalTerminal::tmux(const std::string& args) const {
  return run("LANG=C.UTF-8 tmux -u -L " + server_ + " " + args);
}

std::string LocalTerminal::capture(bool escapes) const {
  return tmux(std::string("capture-pane -p ") + (escapes ? "-e " : "") + "-t door");
}

void LocalTerminal::keys(const std::string& keys) const {
  tmux("send-keys -t door " + keys);
}

bool LocalTerminal::wait_for(const std::string& text, std::chrono::seconds limit) const {
  for (auto end = Clock::now() + limit; Clock::now() < end; std::this_thread::sleep_for(100ms))
    if (capture().find(text) != std::string::npos) return true;
  return false;
}

int LocalTerminal::exit_code(std::chrono::seconds limit) const {
  auto end = Clock::now() + limit;
  do {
    std::string text = capture(false);
    std::size_t at = text.find("EXIT=");
    if (at != std::string::npos) {
      // EXIT= is printed before the stty count, so a pause and a second capture give that later
      // line time to appear.
      std::this_thread::sleep_for(100ms);
      text = capture(false);
      at = text.find("EXIT=");
      restored = text.find("\n2", at) != std::string::npos;  // icanon and echo back on
      return std::atoi(text.c_str() + at + 5);
    }
    std::this_thread::sleep_for(100ms);
  } while (Clock::now() < end);
  return -1;
}

#ifdef KELVARO_HAVE_VTERM
// Each line is placed by cursor address rather than by a newline, so a full 80-column row cannot
// shift the next one.
void LocalTerminal::screen(Screen& out) const {
  std::string text = capture(true);
  std::istringstream lines(text);
  std::string line;
  int row = 1;
  // capture-pane -e gives a colour only where it changes, across line ends too: a row
  // that goes on in the colour of the row above (wrapped art) starts without one, so
  // the colour is reset before the first row alone.
  out.feed_utf8("\x1B[0m");
  while (std::getline(lines, line) && row <= 25)
    out.feed_utf8("\x1B[" + std::to_string(row++) + ";1H" + line);
}

std::string screens_agree(Caller& caller, const LocalTerminal& local,
                          std::uint8_t (*local_char)(std::uint8_t)) {
  std::string diff;
  auto end = Clock::now() + 10s;
  do {
    caller.pump(50ms);
    // A fresh Screen each round, so nothing of an earlier capture remains where the new one has no
    // text.
    Screen shown;
    local.screen(shown);
    diff = difference(caller.screen, shown, local_char);
    if (diff.empty()) return diff;
  } while (Clock::now() < end);
  return diff;
}
#endif

}  // namespace e2e
