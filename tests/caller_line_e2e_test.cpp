// The real door with a caller on each kind of line. The test is the caller: it takes
// everything the door sends into a terminal emulator (libvterm), types keys and compares
// the caller's screen with the door's local screen, rows 1 to 23, cell for cell
// (character, foreground, background). The local screen is the door's terminal display
// running in a private tmux server, read back with capture-pane.
//
// Hang-ups (during output, during a tune, in chat) and hostile callers (random bytes, an
// XOFF that is never lifted, a caller who stops reading) must end the door with exit code
// 0 and its terminal put back, without the door spinning the CPU while it waits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/board.h"
#include "tests/support/caller_end.h"
#include "tests/support/caller_screen.h"
#include "tests/support/line_call.h"
#include "tests/support/local_terminal.h"
#include "tests/support/not_installed.h"

#ifdef KELVARO_HAVE_VTERM

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using e2e::Board;
using e2e::Call;
using e2e::Caller;
using e2e::difference;
using e2e::LineKind;
using e2e::LocalTerminal;
using e2e::Screen;
using e2e::screens_agree;

// ---------------------------------------------------------------------------------------
// A call on each kind of line, with the same steps: the category menu, a move, a file
// menu, back, and the end.

// Art with 0xFF bytes, which telnet must carry as IAC IAC.
void art_with_ff_bytes(Board& board) {
  std::ifstream in(board.dir / "art" / "welcome.ans", std::ios::binary);
  std::string art((std::istreambuf_iterator<char>(in)), {});
  board.write("art/welcome.ans", "\xFF\xFF[FF]\xFF\r\n" + art);
}

class CallerLine : public ::testing::TestWithParam<LineKind> {};

TEST_P(CallerLine, CallerSeesWhatTheSysopSees) {
  Call call(GetParam(), "", e2e::Terminal::kAnsiBbs, false,
            GetParam() == LineKind::kTelnet ? art_with_ff_bytes : nullptr);
  Caller& caller = *call.caller;
  if (GetParam() == LineKind::kTelnet) {
    // The caller's client negotiates as a telnet client does.
    caller.send(
        std::string("\xFF\xFD\x01\xFF\xFD\x03\xFF\xFB\x18\xFF\xFB\x1F"
                    "\xFF\xFA\x1F\x00\x50\x00\x19\xFF\xF0",
                    21));
  }
  ASSERT_TRUE(caller.wait_for("Main Category Menu")) << call.local->capture(false);
  EXPECT_EQ(screens_agree(caller, *call.local), "") << "category menu";

  caller.send("2");
  caller.pump(300ms);
  EXPECT_EQ(screens_agree(caller, *call.local), "") << "marker moved";

  caller.send("8");
  caller.enter();
  ASSERT_TRUE(caller.wait_for("Welcome to Kelvaro")) << call.local->capture(false);
  EXPECT_EQ(screens_agree(caller, *call.local), "") << "file menu";

  caller.enter();  // the first file of the gallery
  caller.pump(1000ms);
  EXPECT_EQ(screens_agree(caller, *call.local), "") << "display file";
  if (GetParam() == LineKind::kTelnet) {
    EXPECT_NE(caller.received.find("\xFF\xFF[FF]\xFF"), std::string::npos)
        << "0xFF bytes of the art";
  }

  caller.send("\x1B");
  caller.pump(300ms);
  caller.send("\x1B");
  caller.pump(300ms);
  caller.send("\x1B");
  EXPECT_EQ(call.local->exit_code(20s), 0) << call.local->capture(false);
  EXPECT_TRUE(call.local->restored) << call.local->capture(false);
}

INSTANTIATE_TEST_SUITE_P(Lines, CallerLine,
                         ::testing::Values(LineKind::kFd, LineKind::kTelnet, LineKind::kTcp,
                                           LineKind::kPty),
                         e2e::line_kind_name);

TEST(CallerHangsUp, DuringOutputDuringATuneAndInChat) {
  struct Case {
    const char* name;
    std::string extra;
    void (*steps)(Call&);
  };
  const Case cases[] = {
      {"during output", "",
       [](Call& c) {
         // A file far larger than the socket holds, so output is still flowing (held by
         // the caller's end) when the caller hangs up, however fast the door sends.
         std::string art;
         while (art.size() < (2u << 20)) art += "\x1B[1;33mKELVARO \x1B[0;36mstars\r\n";
         c.board.write("art/welcome.ans", art);
         c.caller->enter();  // the gallery
         ASSERT_TRUE(c.caller->wait_for("Welcome to Kelvaro"));
         c.caller->enter();  // its first file, the long one
       }},
      {"during a tune", "--scroll-lock=on",
       [](Call& c) {
         c.caller->send("22");
         c.caller->enter();  // the music room
         ASSERT_TRUE(c.caller->wait_for("Anthem"));
         c.caller->send("2");
         c.caller->enter();
         ASSERT_TRUE(c.caller->wait_for("ANTHEM"));
       }},
      {"in chat", "",
       [](Call& c) {
         c.local->keys("F10");
         c.caller->pump(1000ms);
         c.caller->send("hello sysop");
         c.caller->pump(300ms);
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Call call(LineKind::kTcp, k.extra);
    ASSERT_TRUE(call.caller->wait_for("Main Category Menu")) << call.local->capture(false);
    k.steps(call);
    call.caller->hang_up();
    EXPECT_EQ(call.local->exit_code(30s), 0) << call.local->capture(false);
    EXPECT_TRUE(call.local->restored) << call.local->capture(false);
  }
}

// ---------------------------------------------------------------------------------------
// The door run directly, headless, on a socket pair: standard I/O and hostile callers.

struct DirectDoor {
  pid_t pid = -1;
  std::unique_ptr<Caller> caller;

  // small_buffers: the sockets hold little, so a caller who stops reading holds the door up.
  DirectDoor(const Board& board, bool on_stdio, bool small_buffers = false) {
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    if (small_buffers) {
      int size = 4096;
      setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
      setsockopt(sv[0], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    std::string line = on_stdio ? "stdio" : "fd:3";
    pid = fork();
    if (pid == 0) {
      if (chdir(board.dir.c_str()) != 0) _exit(9);
      // The door gets its end of the line and nothing of the caller's.
      int line_fd = dup(sv[1]);
      int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int null = open("/dev/null", O_RDWR);
      dup2(on_stdio ? line_fd : null, 0);
      dup2(on_stdio ? line_fd : null, 1);
      dup2(err, 2);
      if (!on_stdio) dup2(line_fd, 3);
      for (int fd = on_stdio ? 3 : 4; fd < 256; ++fd) close(fd);
      std::string opt = "--com1=" + line;
      execl(KELVARO_BINARY, "kelvaro", "--speaker=off", opt.c_str(), "t.cfg",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(sv[1]);
    caller = std::make_unique<Caller>(sv[0]);
  }
  ~DirectDoor() { e2e::kill_process(pid); }
  // The caller types key and hangs up at once. The door is held still meanwhile, so both
  // are there when it next looks at its line, however busy the machine: it handles the key
  // and the key wait after it begins with the carrier test that ends the door. (A hang-up
  // that comes while the door already waits is noticed at the idle limit, as designed.)
  void key_then_hang_up(const std::string& key) {
    kill(pid, SIGSTOP);
    caller->send(key);
    caller->hang_up();
    kill(pid, SIGCONT);
  }
  // The exit code once the door ended within limit, -1 when it still runs.
  int wait(std::chrono::seconds limit) { return e2e::wait_process(pid, limit, caller.get()); }
  // CPU seconds the door used so far.
  double cpu_seconds() const {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(stat)), {});
    std::istringstream f(s.substr(s.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && f >> field; ++i) {
      if (i == 14) utime = std::stol(field);
      if (i == 15) stime = std::stol(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  // The share of one CPU the door takes over a second of waiting.
  double cpu_share_over_a_second() {
    double before = cpu_seconds();
    auto t0 = Clock::now();
    std::this_thread::sleep_for(1s);
    double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    return (cpu_seconds() - before) / wall;
  }
};

TEST(StdioLine, CallerOnStandardInputAndOutput) {
  Board board;
  DirectDoor door(board, true);
  ASSERT_TRUE(door.caller->wait_for("Main Category Menu"));
  EXPECT_TRUE(door.caller->screen.shows("Kelvaro v2.0"));
  door.caller->send("\x1B");
  EXPECT_EQ(door.wait(20s), 0);
  door.caller->pump(200ms);
  EXPECT_NE(door.caller->received.find("v1.0"), std::string::npos)
      << "the sign-off reached the caller before the end";
  EXPECT_TRUE(door.caller->eof);
}

TEST(StdioLine, EndOfInputIsAHangUp) {
  Board board;
  DirectDoor door(board, true);
  ASSERT_TRUE(door.caller->wait_for("Main Category Menu"));
  // The caller opens a menu and leaves: the end of input comes with the key, and the door
  // ends at its next carrier test, when it waits for a key again.
  door.key_then_hang_up("\r");
  EXPECT_EQ(door.wait(20s), 0);
}

TEST(HostileCaller, RandomBytesAtFullSpeed) {
  Board board;
  DirectDoor door(board, false);
  ASSERT_TRUE(door.caller->wait_for("Main Category Menu"));
  std::mt19937 rng(1);
  std::string noise(4096, '\0');
  std::size_t sent = 0;
  auto end = Clock::now() + 3s;
  while (Clock::now() < end) {
    for (char& c : noise) {
      c = static_cast<char>(rng());
      if (c == 0x1B) c = ' ';  // Esc would end the door by the menus: not a fault
    }
    sent += door.caller->send_some(noise);
    door.caller->pump(1ms);
  }
  EXPECT_GT(sent, 100000u) << "the door took hardly any of the caller's bytes";
  EXPECT_EQ(door.wait(0s), -1) << "the door ended under random input";
  // Once the door has caught up, a last key makes it write (a hang-up while it only waits
  // for a key is noticed at its next carrier test, when the next key wait begins).
  std::size_t seen = 0;
  for (int i = 0; i < 40 && seen != door.caller->received.size(); ++i) {
    seen = door.caller->received.size();
    door.caller->pump(250ms);
  }
  door.key_then_hang_up("\r");
  EXPECT_EQ(door.wait(20s), 0);
}

TEST(HostileCaller, XoffAndNothingMore) {
  Board board;
  DirectDoor door(board, false);
  ASSERT_TRUE(door.caller->wait_for("Main Category Menu"));
  door.caller->send("\r\x13");  // open the gallery's menu, then hold the door's output
  door.caller->pump(1000ms);
  std::size_t seen = door.caller->received.size();
  EXPECT_LT(door.cpu_share_over_a_second(), 0.2) << "the held door spins";
  door.caller->pump(500ms);
  EXPECT_EQ(door.caller->received.size(), seen) << "output went on under XOFF";
  door.caller->hang_up();
  EXPECT_EQ(door.wait(20s), 0);
}

TEST(HostileCaller, StopsReading) {
  Board board;
  DirectDoor door(board, false, true);
  ASSERT_TRUE(door.caller->wait_for("Main Category Menu"));
  // Menus and files, one after another, into a caller that no longer reads: far more
  // than the line and the sockets hold.
  for (int i = 0; i < 60; ++i) door.caller->send("\r\r\x1B");
  std::this_thread::sleep_for(1s);
  EXPECT_LT(door.cpu_share_over_a_second(), 0.2) << "the blocked door spins";
  EXPECT_EQ(door.wait(0s), -1);
  door.caller->hang_up();
  EXPECT_EQ(door.wait(30s), 0);
}

}  // namespace

#else
TEST(CallerLine, NeedsLibvterm) {
  GTEST_SKIP() << e2e::not_installed("libvterm", "libvterm-dev");
}
#endif
