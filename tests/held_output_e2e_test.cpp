// A caller who holds the real door's output: one who stops reading in the middle of a
// long file, one who sends XOFF and never XON, one who floods telnet requests and reads
// no answers. Every ending signal still ends the door within a second (the sign-off tried
// without a wait, the monitor's socket removed, the end logged, exit 0), a second signal
// ends it at once, the sysop's F9 from a watcher or the local terminal ends it, and the
// door's memory stays flat under the flood. Signals that come before the door's handlers
// are in place wait for them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "tests/support/board.h"
#include "tests/support/caller_end.h"
#include "tests/support/files.h"
#include "tests/support/local_terminal.h"
#include "tests/support/not_installed.h"

#ifdef KELVARO_HAVE_VTERM

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Art far larger than the line and the sockets hold: output is still flowing when the
// caller stops reading, however fast the door sends.
std::string long_art() {
  std::string art;
  while (art.size() < (2u << 20)) art += "\x1B[1;33mKELVARO \x1B[0;36mstars\r\n";
  return art;
}

long rss_kib(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (f >> key) {
    if (key == "VmRSS:") {
      long kib = 0;
      f >> kib;
      return kib;
    }
  }
  return -1;
}

// The real door, headless, its caller on a socket pair with small buffers (descriptor 3,
// raw or telnet), with --monitor and --log in the board. block_term: the door starts with
// SIGTERM blocked, as a signal that came before its handlers.
struct Door {
  pid_t pid = -1;
  std::unique_ptr<e2e::Caller> caller;
  std::string sock, log;

  // clock_rate: the door runs under faketime with its clocks that many times as fast.
  explicit Door(const e2e::Board& board, const std::string& line = "fd:3",
                const std::string& extra = "", bool block_term = false, int clock_rate = 0) {
    static int counter = 0;
    std::string tag = std::to_string(counter++);
    sock = (board.dir / ("node" + tag + ".sock")).string();
    log = (board.dir / ("door" + tag + ".log")).string();
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    int size = 4096;
    setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    setsockopt(sv[0], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    std::string com = "--com1=" + line, monitor = "--monitor=" + sock, logged = "--log=" + log;
    // SIGTERM is blocked before the fork, so the child has it blocked from its first
    // instruction: a signal sent at once cannot come before the child blocks it itself.
    sigset_t term, before;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    if (block_term) pthread_sigmask(SIG_BLOCK, &term, &before);
    pid = fork();
    if (pid == 0) {
      if (chdir(board.dir.c_str()) != 0) _exit(9);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      dup2(sv[1], 3);
      for (int fd = 4; fd < 256; ++fd) close(fd);
      std::string rate = "+0 x" + std::to_string(clock_rate);
      if (clock_rate > 0) {
        // A sanitizer build must accept the preloaded library ahead of its runtime.
        const char* asan = getenv("ASAN_OPTIONS");
        std::string options = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
        setenv("ASAN_OPTIONS", options.c_str(), 1);
      }
      std::vector<const char*> argv;
      if (clock_rate > 0) argv = {"faketime", "-f", rate.c_str()};
      for (const char* a :
           {KELVARO_BINARY, "--speaker=off", com.c_str(), monitor.c_str(), logged.c_str()})
        argv.push_back(a);
      if (!extra.empty()) argv.push_back(extra.c_str());
      argv.push_back("t.cfg");
      argv.push_back(nullptr);
      execvp(argv[0], const_cast<char* const*>(argv.data()));
      _exit(127);
    }
    if (block_term) pthread_sigmask(SIG_SETMASK, &before, nullptr);
    close(sv[1]);
    caller = std::make_unique<e2e::Caller>(sv[0], line.rfind("telnet:", 0) == 0);
  }
  ~Door() { e2e::kill_process(pid); }

  // Opens the gallery's first file (the long one) and reads no more of it; with xoff the
  // caller also sends XOFF.
  void stop_reading_mid_file(bool xoff = false) {
    ASSERT_TRUE(caller->wait_for("Main Category Menu")) << e2e::read_file(log);
    caller->send("\r");
    ASSERT_TRUE(caller->wait_for("Welcome to Kelvaro"));
    caller->send(xoff ? "\r\x13" : "\r");
    std::this_thread::sleep_for(700ms);  // the door fills the line, then holds
    ASSERT_EQ(e2e::wait_process(pid, 0ms), -1) << "the door ended by itself";
  }
  // The exit code once the door ended within limit (the caller reads nothing meanwhile),
  // -1 while it runs.
  int wait(std::chrono::milliseconds limit) { return e2e::wait_process(pid, limit); }
};

int logged_seconds(const std::string& log);

// ---------------------------------------------------------------------------------------
// Every ending signal, while the caller holds output.

struct SignalCase {
  const char* name;
  int sig;
  bool xoff;
};

void PrintTo(const SignalCase& c, std::ostream* os) {
  *os << c.name;
}

class EndingSignalInAHold : public ::testing::TestWithParam<SignalCase> {};

TEST_P(EndingSignalInAHold, EndsTheDoorWithinASecondInOrder) {
  const SignalCase& c = GetParam();
  e2e::Board board("held_signal");
  board.write("art/welcome.ans", long_art());
  Door door(board);
  door.stop_reading_mid_file(c.xoff);
  ASSERT_TRUE(e2e::path_exists(door.sock));
  auto sent = Clock::now();
  ASSERT_EQ(kill(door.pid, c.sig), 0);
  EXPECT_EQ(door.wait(1000ms), 0) << "the door did not end within a second of " << c.name;
  EXPECT_LT(Clock::now() - sent, 1000ms);
  EXPECT_FALSE(e2e::path_exists(door.sock)) << "the monitor's socket was left behind";
  EXPECT_NE(e2e::read_file(door.log).find("end: ended by signal " + std::to_string(c.sig)),
            std::string::npos)
      << e2e::read_file(door.log);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, EndingSignalInAHold,
    ::testing::Values(SignalCase{"HUP", SIGHUP, false}, SignalCase{"INT", SIGINT, false},
                      SignalCase{"QUIT", SIGQUIT, false}, SignalCase{"TERM", SIGTERM, false},
                      SignalCase{"USR1", SIGUSR1, false}, SignalCase{"USR2", SIGUSR2, false},
                      SignalCase{"ALRM", SIGALRM, false}, SignalCase{"VTALRM", SIGVTALRM, false},
                      SignalCase{"PROF", SIGPROF, false}, SignalCase{"XCPU", SIGXCPU, false},
                      SignalCase{"XFSZ", SIGXFSZ, false}, SignalCase{"POLL", SIGPOLL, false},
                      SignalCase{"PWR", SIGPWR, false}, SignalCase{"TERMUnderXoff", SIGTERM, true},
                      SignalCase{"HUPUnderXoff", SIGHUP, true}),
    [](const ::testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

TEST(EndingSignalInAHold, ASecondSignalDuringTheEndEndsAtOnce) {
  e2e::Board board("held_second");
  board.write("art/welcome.ans", long_art());
  Door door(board);
  door.stop_reading_mid_file();
  ASSERT_EQ(kill(door.pid, SIGTERM), 0);
  std::this_thread::sleep_for(20ms);  // the first is being handled: the end gives the line a moment
  auto second = Clock::now();
  ASSERT_EQ(kill(door.pid, SIGINT), 0);
  EXPECT_EQ(door.wait(1000ms), 0);
  EXPECT_LT(Clock::now() - second, 150ms) << "the second signal did not end the door at once";
  EXPECT_FALSE(e2e::path_exists(door.sock)) << "the monitor's socket was left behind";
  // The end is logged in the log's own form: the date and time as the start line has them.
  std::string log = e2e::read_file(door.log);
  std::size_t end =
      log.find(" end: ended at once by signal 2 (a second ending signal), exit status 0\n");
  ASSERT_NE(end, std::string::npos) << log;
  std::size_t line = log.rfind('\n', end);
  line = line == std::string::npos ? 0 : line + 1;
  ASSERT_EQ(log.substr(line, 10), log.substr(0, 10)) << log;  // the date of the start line
  EXPECT_EQ(log.substr(line + 19, end - line - 19), log.substr(19, log.find(" start: ") - 19))
      << log;  // " kelvaro[PID]:"
  EXPECT_LT(logged_seconds(log), 5) << log;
}

TEST(EndingSignalInAHold, SignalsBeforeTheHandlersWaitForThem) {
  // The door starts with SIGTERM blocked and one arrives at any moment of its start-up,
  // or before it runs at all: each time it ends in order, with exit status 0, and logs it.
  e2e::Board board("held_startup");
  std::mt19937 rng(22);
  for (int i = 0; i < 20; ++i) {
    Door door(board, "fd:3", "", true);
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 40000));
    ASSERT_EQ(kill(door.pid, SIGTERM), 0);
    EXPECT_EQ(door.wait(5000ms), 0) << "run " << i;
    EXPECT_NE(e2e::read_file(door.log).find("end: ended by signal 15"), std::string::npos)
        << "run " << i << ": " << e2e::read_file(door.log);
  }
}

// ---------------------------------------------------------------------------------------
// The idle limit and the caller's time end a hold, through the real door on a clock thirty
// times as fast (faketime): the log's times are the door's. (Their exact second is tested
// on the fake machine's clock.)

// Seconds between the log's start and end lines ("YYYY-MM-DD HH:MM:SS ..."), -1 without.
int logged_seconds(const std::string& log) {
  auto at = [&](const char* what) {
    std::size_t p = log.find(what);
    if (p == std::string::npos || p < 28) return -1;
    std::size_t line = log.rfind('\n', p);
    line = line == std::string::npos ? 0 : line + 1;
    return std::stoi(log.substr(line + 11, 2)) * 3600 + std::stoi(log.substr(line + 14, 2)) * 60 +
           std::stoi(log.substr(line + 17, 2));
  };
  int start = at("start: "), end = at("end: ");
  return start < 0 || end < 0 ? -1 : (end - start + 86400) % 86400;
}

TEST(LimitsInAHold, TheIdleLimitAndTheCallersTimeEndTheRealDoor) {
  if (e2e::run("command -v faketime").empty())
    GTEST_SKIP() << e2e::not_installed("faketime", "faketime");
  struct Case {
    const char* name;
    bool xoff;
    int minutes;  // the caller's time in DOOR.SYS
    const char* reason;
    int limit_s;  // from the start
  };
  const Case cases[] = {
      {"stops reading: the idle limit", false, 45, "end: the idle limit", 3 * 61},
      {"XOFF with no XON: the caller's time", true, 2, "end: the caller's time is used up", 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::Board board("held_limits");
    board.write("art/welcome.ans", long_art());
    std::string drop = e2e::read_file((board.dir / "DOOR.SYS").string());
    // Line 19 of DOOR.SYS: the minutes left.
    std::size_t at = 0;
    for (int line = 1; line < 19; ++line) at = drop.find('\n', at) + 1;
    drop.replace(at, drop.find('\r', at) - at, std::to_string(c.minutes));
    board.write("DOOR.SYS", drop);
    Door door(board, "fd:3", "", false, 30);
    door.stop_reading_mid_file(c.xoff);
    EXPECT_EQ(door.wait(15000ms), 0);
    std::string log = e2e::read_file(door.log);
    EXPECT_NE(log.find(c.reason), std::string::npos) << log;
    int took = logged_seconds(log);
    EXPECT_GE(took, c.limit_s) << log;
    EXPECT_LE(took, c.limit_s + 100) << log;
  }
}

// ---------------------------------------------------------------------------------------
// The sysop's F9, from a watcher and from the local terminal, while the caller holds.

TEST(SysopKeysInAHold, F9FromAWatcherEndsTheDoor) {
  for (bool xoff : {false, true}) {
    SCOPED_TRACE(xoff ? "XOFF with no XON" : "stops reading");
    e2e::Board board("held_watch");
    board.write("art/welcome.ans", long_art());
    Door door(board);
    door.stop_reading_mid_file(xoff);
    e2e::LocalTerminal watcher(board, board.command("--watch " + door.sock, ""));
    ASSERT_TRUE(watcher.wait_for("Time Left")) << watcher.capture();
    watcher.keys("Home");  // the status bar's help page: the sysop's keys act in the hold
    ASSERT_TRUE(watcher.wait_for("[F9] Quit Door")) << watcher.capture();
    auto pressed = Clock::now();
    watcher.keys("F9");
    EXPECT_EQ(door.wait(1500ms), 0) << watcher.capture();
    EXPECT_LT(Clock::now() - pressed, 1500ms);
    EXPECT_FALSE(e2e::path_exists(door.sock));
    EXPECT_NE(e2e::read_file(door.log).find("the sysop ended the door (F9)"), std::string::npos)
        << e2e::read_file(door.log);
  }
}

TEST(SysopKeysInAHold, F9OnTheLocalTerminalEndsTheDoor) {
  e2e::Board board("held_local");
  board.write("art/welcome.ans", long_art());
  e2e::Listener listener;
  // A small receive buffer on the caller's side, so the door's output holds soon.
  e2e::LocalTerminal local(
      board,
      board.door_command("tcp:127.0.0.1:" + std::to_string(listener.port), "--console=terminal"));
  int fd = listener.accept_one();
  ASSERT_GE(fd, 0) << local.capture();
  int size = 4096;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  e2e::Caller caller(fd);
  ASSERT_TRUE(caller.wait_for("Main Category Menu")) << local.capture();
  caller.send("\r");
  ASSERT_TRUE(caller.wait_for("Welcome to Kelvaro"));
  caller.send("\r");
  ASSERT_TRUE(local.wait_for("KELVARO")) << local.capture();
  std::this_thread::sleep_for(700ms);
  ASSERT_EQ(local.exit_code(0s), -1) << "the door ended by itself";
  local.keys("F9");
  EXPECT_EQ(local.exit_code(3s), 0) << local.capture();
  EXPECT_TRUE(local.restored) << local.capture();
}

// ---------------------------------------------------------------------------------------
// A telnet option flood from a caller who reads nothing.

TEST(TelnetFlood, MemoryStaysFlatAgainstACallerWhoNeverReads) {
  struct Case {
    const char* name;
    std::string request;
    bool door_keeps_taking;  // a request repeated gets no answer: nothing queues
  };
  const Case cases[] = {
      {"one request repeated", "\xFF\xFD\x63\xFF\xFB\x63", true},
      {"a change of state each time", std::string("\xFF\xFD\x00\xFF\xFE\x00", 6), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::Board board("held_flood");
    Door door(board, "telnet:3", "--end-on-hangup");
    ASSERT_TRUE(door.caller->wait_for("Main Category Menu"));
    long before = rss_kib(door.pid);
    std::string chunk;
    while (chunk.size() < 60000) chunk += c.request;
    std::size_t taken = 0;
    for (auto end = Clock::now() + 2s; Clock::now() < end;) {
      std::size_t n = door.caller->send_some(chunk);
      taken += n;
      if (n == 0) std::this_thread::sleep_for(1ms);
    }
    long after = rss_kib(door.pid);
    ASSERT_EQ(door.wait(0ms), -1) << "the door ended under the flood";
    EXPECT_LT(after - before, 8 * 1024)
        << "RSS " << before << " -> " << after << " KiB after " << taken << " bytes";
    if (c.door_keeps_taking) {
      EXPECT_GT(taken, 16u << 20) << "the door stopped taking requests it needs not answer";
    } else {
      EXPECT_LT(taken, 4u << 20) << "the door read on while its answers piled up";
    }
    door.caller->hang_up();
    EXPECT_EQ(door.wait(5000ms), 0);
  }
}

}  // namespace

#else
TEST(HeldOutput, NeedsLibvterm) {
  GTEST_SKIP() << e2e::not_installed("libvterm", "libvterm-dev");
}
#endif
