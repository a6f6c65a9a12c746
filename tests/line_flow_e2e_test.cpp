// The caller's line under load, through the real door: a caller who reads slowly still
// gets everything the door sent while it waits (the tail of a file and the prompt after
// it), on a pipe pair and on a socket pair; the sysop's local screen shows a file being
// drawn while it streams; a paste far larger than the receive ring arrives whole and in
// order in chat. The caller here is raw bytes (no terminal emulator): what counts is what
// arrives and in what order.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "tests/support/board.h"
#include "tests/support/caller_end.h"
#include "tests/support/local_terminal.h"
#include "tests/support/not_installed.h"

#ifdef KELVARO_HAVE_VTERM

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kPrompt = "Press <any key> to return to menu";
constexpr const char* kLastLine = "THE LAST LINE OF THE LONG FILE";

// A plain text file of about bytes, each line numbered ("LINE 000123"), ending with
// kLastLine. It takes the place of the first file of the first category.
std::string long_file(std::size_t bytes) {
  std::string text;
  char line[96];
  for (int n = 0; text.size() < bytes; ++n) {
    std::snprintf(line, sizeof line, "LINE %06d the quick brown fox jumps over the lazy dog\r\n",
                  n);
    text += line;
  }
  return text + kLastLine + "\r\n";
}

// The caller's end: reads what the door sends (from in), sends keys (to out).
struct RawCaller {
  int in = -1, out = -1;
  std::string received;
  bool eof = false;

  RawCaller(int in_fd, int out_fd) : in(in_fd), out(out_fd) {
    fcntl(in, F_SETFL, fcntl(in, F_GETFL) | O_NONBLOCK);
    fcntl(out, F_SETFL, fcntl(out, F_GETFL) | O_NONBLOCK);
  }
  ~RawCaller() { hang_up(); }
  void hang_up() {
    if (in >= 0) close(in);
    if (out >= 0 && out != in) close(out);
    in = out = -1;
  }
  // Reads what arrives within wait.
  std::size_t pump(std::chrono::milliseconds wait) { return take(wait, SIZE_MAX); }
  // Reads at most max bytes after a pause of period: a caller reading at a fixed rate.
  std::size_t read_slowly(std::chrono::milliseconds period, std::size_t max) {
    std::this_thread::sleep_for(period);
    return take(0ms, max);
  }
  std::size_t take(std::chrono::milliseconds wait, std::size_t max) {
    if (in < 0) return 0;
    pollfd p{in, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return 0;
    std::size_t got = 0;
    char buf[65536];
    while (got < max) {
      ssize_t n = read(in, buf, std::min(sizeof buf, max - got));
      if (n == 0) eof = true;
      if (n <= 0) break;
      received.append(buf, static_cast<std::size_t>(n));
      got += static_cast<std::size_t>(n);
    }
    return got;
  }
  std::size_t send_some(std::string_view bytes) {
    ssize_t n = write(out, bytes.data(), bytes.size());
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }
  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      bytes.remove_prefix(send_some(bytes));
      if (!bytes.empty()) pump(1ms);
    }
  }
  bool wait_for(std::string_view text, std::chrono::seconds limit = 20s) {
    for (auto end = Clock::now() + limit; Clock::now() < end;) {
      if (received.find(text) != std::string::npos) return true;
      pump(20ms);
    }
    return received.find(text) != std::string::npos;
  }
};

// The door run directly, headless, with the caller on standard input and output (a pipe
// each way) or on an inherited socket (fd:3 of a socket pair).
struct Door {
  pid_t pid = -1;
  std::unique_ptr<RawCaller> caller;

  Door(const e2e::Board& board, bool pipes) {
    int to_door[2], from_door[2];
    if (pipes) {
      EXPECT_EQ(pipe(to_door), 0);
      EXPECT_EQ(pipe(from_door), 0);
    } else {
      EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, to_door), 0);
      from_door[0] = to_door[0];
      from_door[1] = to_door[1];
    }
    pid = fork();
    if (pid == 0) {
      if (chdir(board.dir.c_str()) != 0) _exit(9);
      int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int null = open("/dev/null", O_RDWR);
      int door_in = dup(pipes ? to_door[0] : to_door[1]);
      int door_out = dup(pipes ? from_door[1] : to_door[1]);
      dup2(pipes ? door_in : null, 0);
      dup2(pipes ? door_out : null, 1);
      dup2(err, 2);
      if (!pipes) dup2(door_in, 3);
      for (int fd = pipes ? 3 : 4; fd < 256; ++fd) close(fd);
      const char* line = pipes ? "--com1=stdio" : "--com1=fd:3";
      execl(KELVARO_BINARY, "kelvaro", "--speaker=off", line, "t.cfg", static_cast<char*>(nullptr));
      _exit(127);
    }
    if (pipes) {
      close(to_door[0]);
      close(from_door[1]);
      caller = std::make_unique<RawCaller>(from_door[0], to_door[1]);
    } else {
      close(to_door[1]);
      caller = std::make_unique<RawCaller>(to_door[0], to_door[0]);
    }
  }
  ~Door() { e2e::kill_process(pid); }
  int wait(std::chrono::seconds limit) {
    for (auto end = Clock::now() + limit; Clock::now() < end;) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      caller->pump(20ms);
    }
    return -1;
  }
};

// ---------------------------------------------------------------------------------------
// A slow caller: the whole file and its closing prompt arrive while the door waits for a
// key, without the caller pressing one.

struct SlowCase {
  const char* name;
  bool pipes;
  std::chrono::milliseconds pause;  // before the caller starts reading the file
  std::size_t bytes_per_10ms;       // then at this rate
};

void PrintTo(const SlowCase& c, std::ostream* os) {
  *os << c.name;
}

class SlowCaller : public ::testing::TestWithParam<SlowCase> {};

TEST_P(SlowCaller, GetsTheWholeFileAndThePromptWhileTheDoorWaits) {
  const SlowCase& c = GetParam();
  e2e::Board board("slow");
  const std::string file = long_file(300 * 1024);
  board.write("art/welcome.ans", file);
  Door door(board, c.pipes);
  RawCaller& caller = *door.caller;
  ASSERT_TRUE(caller.wait_for("Main Category Menu")) << caller.received;
  caller.send("\r");  // the gallery
  ASSERT_TRUE(caller.wait_for("Welcome to Kelvaro"));
  std::size_t start = caller.received.size();
  caller.send("\r");  // its first file: the long one

  std::this_thread::sleep_for(c.pause);
  auto end = Clock::now() + 60s;
  while (Clock::now() < end && caller.received.find(kPrompt, start) == std::string::npos) {
    caller.read_slowly(10ms, c.bytes_per_10ms);
    if (caller.eof) break;
  }
  std::string shown = caller.received.substr(start);
  EXPECT_NE(shown.find(kLastLine), std::string::npos) << "the tail of the file never came";
  EXPECT_NE(shown.find(kPrompt), std::string::npos)
      << "the prompt never came (" << shown.size() << " of about " << file.size() << " bytes)";
  // Nothing of the file is lost either, however slowly the caller reads: a caller who
  // reads nothing for seconds holds output as an XOFF would, and every byte waits.
  int missing = 0;
  char whole_line[96];
  for (int n = 0; n < 5000; ++n) {
    std::snprintf(whole_line, sizeof whole_line,
                  "LINE %06d the quick brown fox jumps over the lazy dog", n);
    if (file.find(whole_line) != std::string::npos && shown.find(whole_line) == std::string::npos)
      ++missing;
  }
  EXPECT_EQ(missing, 0) << "lines of the file were lost or cut";

  caller.send("\x1B");  // back to the file menu, back to the categories, and out
  caller.pump(300ms);
  caller.send("\x1B");
  caller.pump(300ms);
  caller.send("\x1B");
  EXPECT_EQ(door.wait(30s), 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, SlowCaller,
                         ::testing::Values(SlowCase{"PipesAt100KBps", true, 0ms, 1000},
                                           SlowCase{"SocketAt100KBps", false, 0ms, 1000},
                                           SlowCase{"PipesAfterAPause", true, 3000ms, 1 << 20},
                                           SlowCase{"SocketAfterAPause", false, 3000ms, 1 << 20}),
                         [](const ::testing::TestParamInfo<SlowCase>& info) {
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------------------
// The sysop's screen and chat, with the door on its terminal in tmux and the caller on a
// TCP line.

struct WatchedCall {
  e2e::Board board;
  e2e::Listener listener;
  std::unique_ptr<e2e::LocalTerminal> local;
  std::unique_ptr<RawCaller> caller;

  // serial_device: the caller on a pseudo-terminal standing for a serial device, whose
  // small buffers make the door's output keep pace with the caller's reading.
  WatchedCall(const std::string& tag, bool serial_device, const std::string& art = "")
      : board(tag) {
    if (!art.empty()) board.write("art/welcome.ans", art);
    int master = -1;
    std::string line = "tcp:127.0.0.1:" + std::to_string(listener.port);
    if (serial_device) {
      int slave = -1;
      char name[128];
      EXPECT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
      close(slave);
      line = name;
    }
    local =
        std::make_unique<e2e::LocalTerminal>(board, board.door_command(line, "--console=terminal"));
    int fd = serial_device ? master : listener.accept_one();
    EXPECT_GE(fd, 0) << "the door never connected:\n" << local->capture();
    caller = std::make_unique<RawCaller>(fd, fd);
  }
};

TEST(SysopScreen, ShowsTheFileBeingDrawnWhileItStreams) {
  // A caller reading about 400 KB a second: the file takes a few seconds to go out, and
  // all that time the sysop's screen follows it.
  WatchedCall call("stream", true, long_file(1 << 20));
  RawCaller& caller = *call.caller;
  ASSERT_TRUE(caller.wait_for("Main Category Menu")) << call.local->capture();
  caller.send("\r");
  ASSERT_TRUE(caller.wait_for("Welcome to Kelvaro"));
  ASSERT_TRUE(call.local->wait_for("Welcome to Kelvaro"));
  std::size_t start = caller.received.size();
  caller.send("\r");

  std::set<std::string> lines_seen;  // the first numbered line of each capture
  int captures_of_the_file = 0;
  auto end = Clock::now() + 60s;
  auto next_capture = Clock::now();
  while (Clock::now() < end && caller.received.find(kPrompt, start) == std::string::npos) {
    caller.read_slowly(10ms, 4000);
    if (Clock::now() < next_capture) continue;
    next_capture = Clock::now() + 200ms;
    std::string screen = call.local->capture();
    if (caller.received.find(kPrompt, start) != std::string::npos) break;  // the stream ended
    std::size_t at = screen.find("LINE ");
    if (at == std::string::npos) continue;
    ++captures_of_the_file;
    lines_seen.insert(screen.substr(at, 11));
    EXPECT_EQ(screen.find("Welcome to Kelvaro"), std::string::npos) << screen;
  }
  ASSERT_NE(caller.received.find(kPrompt, start), std::string::npos) << "the stream never ended";
  EXPECT_GE(captures_of_the_file, 5) << "the sysop's screen did not show the file streaming";
  EXPECT_GE(lines_seen.size(), 4u) << "the sysop's screen stood still during the stream";
  EXPECT_TRUE(call.local->wait_for(kPrompt)) << call.local->capture();
}

TEST(ChatPaste, SixtyFourKilobytesArriveWholeAndInOrder) {
  WatchedCall call("paste", false);
  RawCaller& caller = *call.caller;
  ASSERT_TRUE(caller.wait_for("Main Category Menu")) << call.local->capture();
  call.local->keys("F10");
  ASSERT_TRUE(caller.wait_for("Chat mode entered..........")) << call.local->capture();
  caller.pump(300ms);
  std::size_t start = caller.received.size();

  // Letters and digits only: no blank (so the word wrap never moves a word), no control
  // character, no Escape. The door echoes each one, in the caller's colour.
  std::mt19937 rng(10);
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string paste(64 * 1024, ' ');
  for (char& ch : paste) ch = alphabet[rng() % alphabet.size()];
  caller.send(paste);  // as fast as the line takes it, reading the echo meanwhile

  auto echoed = [&] {
    std::string text;
    const std::string& r = caller.received;
    for (std::size_t i = start; i < r.size(); ++i) {
      if (r[i] == '\x1B') {  // a colour change: ESC [ ... m
        while (i < r.size() && r[i] != 'm') ++i;
        continue;
      }
      if (alphabet.find(r[i]) != std::string::npos) text.push_back(r[i]);
    }
    return text;
  };
  std::string text;
  for (auto end = Clock::now() + 60s; Clock::now() < end;) {
    caller.pump(50ms);
    text = echoed();
    if (text.size() >= paste.size()) break;
  }
  EXPECT_EQ(text.size(), paste.size()) << "bytes of the paste were lost";
  EXPECT_TRUE(text == paste) << "the paste came out of order";

  call.local->keys("Escape");
  ASSERT_TRUE(caller.wait_for("Chat mode ended.........."));
  caller.pump(1500ms);
  caller.send("\x1B");
  EXPECT_EQ(call.local->exit_code(20s), 0) << call.local->capture();
}

}  // namespace

#else
TEST(LineFlow, NeedsLibvterm) {
  GTEST_SKIP() << e2e::not_installed("libvterm", "libvterm-dev");
}
#endif
