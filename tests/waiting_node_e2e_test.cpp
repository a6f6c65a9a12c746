// A node waiting at its menu maps no more than it uses: the real door, headless with its
// caller on a socket pair, is looked at through /proc while it waits for a key. The sound
// library is loaded only for a speaker through it, the terminal library only for a local
// screen on a terminal.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "tests/support/board.h"
#include "tests/support/caller_end.h"
#include "tests/support/local_terminal.h"

#ifdef KELVARO_HAVE_VTERM

namespace {

using namespace std::chrono_literals;

std::string read_proc(pid_t pid, const char* name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct WaitingDoor {
  e2e::Board board{"waiting"};
  pid_t pid = -1;
  std::unique_ptr<e2e::Caller> caller;

  explicit WaitingDoor(const std::string& speaker) {
    int fd = -1;
    pid = e2e::start_door_on_socket(
        board.dir.string(), {KELVARO_BINARY, "--speaker=" + speaker, "--com1=fd:3", "t.cfg"},
        (board.dir / "stderr.txt").string(), fd);
    caller = std::make_unique<e2e::Caller>(fd);
  }
  ~WaitingDoor() { e2e::kill_process(pid); }
};

TEST(WaitingNode, TheSoundLibraryIsLoadedOnlyForASpeakerThroughIt) {
  for (const char* speaker : {"off", "wav:tune.wav"}) {
    WaitingDoor door(speaker);
    ASSERT_TRUE(door.caller->wait_for("Main Category Menu")) << speaker;
    const std::string maps = read_proc(door.pid, "maps");
    ASSERT_NE(maps.find("kelvaro"), std::string::npos) << speaker;
    EXPECT_EQ(maps.find("libasound"), std::string::npos) << speaker << ":\n" << maps;
  }
}

// The resident and whole sizes (KiB) of the C library's code in smaps, 0 when not found.
std::pair<long, long> libc_code_kib(const std::string& smaps) {
  std::istringstream in(smaps);
  std::string line;
  bool in_code = false;
  long size = 0;
  while (std::getline(in, line)) {
    if (line.find(" r-xp ") != std::string::npos && line.find('-') < line.find(' ')) {
      in_code = line.find("/libc.so") != std::string::npos;
    } else if (in_code && line.rfind("Size:", 0) == 0) {
      size = std::stol(line.substr(5));
    } else if (in_code && line.rfind("Rss:", 0) == 0) {
      return {std::stol(line.substr(4)), size};
    }
  }
  return {0, 0};
}

TEST(WaitingNode, ThePagesOfItsStartAreGivenBackWhileItWaitsForAKey) {
  WaitingDoor door("off");
  ASSERT_TRUE(door.caller->wait_for("Main Category Menu"));
  // The start ran much of the C library; the wait runs a few of its functions. The menu's
  // last bytes come just before the wait, so the look is repeated for a moment.
  std::pair<long, long> code;
  for (int i = 0; i < 50; ++i) {
    code = libc_code_kib(read_proc(door.pid, "smaps"));
    if (code.first > 0 && code.first < code.second / 2) break;
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_GT(code.second, 0) << read_proc(door.pid, "maps");
  EXPECT_LT(code.first, code.second / 2) << "KiB of the C library's code mapped while waiting";
  // And the door goes on as before, from pages mapped again: the next menu, a file.
  door.caller->enter();
  ASSERT_TRUE(door.caller->wait_for("Welcome to Kelvaro"));
  door.caller->enter();
  ASSERT_TRUE(door.caller->wait_for("Press <any key> to return to menu"));
  EXPECT_FALSE(door.caller->screen.shows("FILE ERROR!"));
}

TEST(WaitingNode, TheTerminalLibraryIsLoadedOnlyForALocalScreen) {
  {
    WaitingDoor door("off");
    ASSERT_TRUE(door.caller->wait_for("Main Category Menu"));
    const std::string maps = read_proc(door.pid, "maps");
    ASSERT_NE(maps.find("kelvaro"), std::string::npos);
    EXPECT_EQ(maps.find("libncurses"), std::string::npos) << maps;
    EXPECT_EQ(maps.find("libtinfo"), std::string::npos) << maps;
  }
  // The same door with its local screen in a terminal: the library is there, and the
  // screen is drawn through it.
  e2e::Board board("waitinglocal");
  e2e::Listener listener;
  e2e::LocalTerminal local(board,
                           "(echo $BASHPID > door.pid; exec " +
                               board.door_command("tcp:127.0.0.1:" + std::to_string(listener.port),
                                                  "--console=terminal") +
                               ")");
  int fd = listener.accept_one();
  ASSERT_GE(fd, 0) << local.capture(false);
  e2e::Caller caller(fd);
  ASSERT_TRUE(caller.wait_for("Main Category Menu"));
  ASSERT_TRUE(local.wait_for("Main Category Menu")) << local.capture(false);
  pid_t pid = -1;
  std::ifstream(board.dir / "door.pid") >> pid;
  ASSERT_GT(pid, 0);
  EXPECT_NE(read_proc(pid, "maps").find("libncursesw"), std::string::npos);
  local.keys("F9");
  EXPECT_EQ(local.exit_code(std::chrono::seconds(20)), 0) << local.capture(false);
}

}  // namespace

#endif
