// Watching and steering a headless node: the real door on a socket-pair caller with
// --monitor, the real watcher (kelvaro --watch) in a private tmux server, and a watcher of
// the test's own that reads the door's frames, which are the door's video memory. After
// each step the watcher's screen equals that video memory, rows 1 to 25, cell for cell.
// Also: the sysop's keys from the watcher, broken watchers, the socket's checks and its
// removal at every end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "platform/cp437.h"
#include "platform/posix/sysop/monitor_protocol.h"
#include "tests/support/board.h"
#include "tests/support/caller_end.h"
#include "tests/support/caller_screen.h"
#include "tests/support/files.h"
#include "tests/support/local_terminal.h"
#include "tests/support/monitor_client.h"
#include "tests/support/not_installed.h"

#ifdef KELVARO_HAVE_VTERM

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace monitor = pc::monitor;

// The door run directly and headless, its caller on a socket pair (fd:3), its local
// messages in stderr.txt of the board.
struct HeadlessDoor {
  pid_t pid = -1;
  std::unique_ptr<e2e::Caller> caller;
  std::string err_path;

  HeadlessDoor(const e2e::Board& board, const std::string& monitor) {
    err_path = (board.dir / ("stderr" + std::to_string(counter++) + ".txt")).string();
    int fd = -1;
    pid = e2e::start_door_on_socket(
        board.dir.string(),
        {KELVARO_BINARY, "--speaker=off", "--com1=fd:3", "--monitor=" + monitor, "t.cfg"}, err_path,
        fd);
    caller = std::make_unique<e2e::Caller>(fd);
  }
  ~HeadlessDoor() { e2e::kill_process(pid); }
  // The exit code once the door ended within limit, -1 while it runs.
  int wait(std::chrono::seconds limit) { return e2e::wait_process(pid, limit, caller.get()); }
  std::string log() const { return e2e::read_file(err_path); }
  static inline int counter = 0;
};

// A watcher of the test's own on the monitor socket: keeps the newest frame.
struct FrameReader : e2e::MonitorClient {
  pc::Video video;
  int frames = 0;
  bool ended = false;

  using MonitorClient::MonitorClient;
  void pump() {
    read_messages([&](const monitor::Message& m) {
      if (m.type == monitor::type::kFrame) {
        monitor::decode_frame(m.payload, video);
        ++frames;
      }
      if (m.type == monitor::type::kEnd) ended = true;
    });
  }
  std::string row(int r) const {
    std::string s;
    for (int c = 0; c < pc::kColumns; ++c)
      s.push_back(static_cast<char>(video.memory[(r - 1) * 160 + c * 2]));
    return s;
  }
  bool shows(const std::string& text) const {
    for (int r = 1; r <= pc::kRows; ++r)
      if (row(r).find(text) != std::string::npos) return true;
    return false;
  }
  bool wait_for(const std::string& text, std::chrono::seconds limit = 15s) {
    for (auto end = Clock::now() + limit; Clock::now() < end; std::this_thread::sleep_for(20ms)) {
      pump();
      if (shows(text)) return true;
    }
    return false;
  }
};

bool blank(std::uint8_t ch) {
  return ch == ' ' || ch == 0 || ch == 0xFF;
}

// The first cell where the watcher's pane differs from video memory, or "".
std::string mismatch(const e2e::Screen& pane, const pc::Video& v) {
  for (int row = 1; row <= pc::kRows; ++row) {
    for (int col = 1; col <= pc::kColumns; ++col) {
      std::uint8_t ch = v.memory[(row - 1) * 160 + (col - 1) * 2];
      std::uint8_t attr = v.memory[(row - 1) * 160 + (col - 1) * 2 + 1];
      e2e::Cell c = pane.cell(col, row);
      int fg = e2e::pc_colour(c.fg), bg = e2e::pc_colour(c.bg);
      bool same = blank(ch) && blank(c.ch)
                      ? bg == ((attr >> 4) & 7)
                      : ch == c.ch && fg == (attr & 0x0F) && bg == ((attr >> 4) & 7);
      if (!same) {
        std::ostringstream s;
        s << "cell (" << col << "," << row << "): video memory " << int(ch) << " attr " << int(attr)
          << ", watcher " << int(c.ch) << " fg " << fg << " bg " << bg << "\n";
        for (int r = 1; r <= pc::kRows; ++r) {
          std::string mem;
          for (int x = 0; x < pc::kColumns; ++x)
            mem.push_back(static_cast<char>(v.memory[(r - 1) * 160 + x * 2]));
          s << pc::cp437_to_utf8(mem) << "|" << pc::cp437_to_utf8(pane.row_text(r)) << "\n";
        }
        return s.str();
      }
    }
  }
  return "";
}

class WatchedNode : public ::testing::Test {
 protected:
  void SetUp() override {
    door = std::make_unique<HeadlessDoor>(board, sock);
    ASSERT_TRUE(door->caller->wait_for("Main Category Menu")) << door->log();
  }
  // A watcher in tmux: kelvaro --watch in an 80 x 25 pane.
  std::unique_ptr<e2e::LocalTerminal> watcher() {
    return std::make_unique<e2e::LocalTerminal>(board, board.command("--watch " + sock, ""));
  }
  // The watcher's pane equals the door's video memory, once both settled.
  void expect_same(const e2e::LocalTerminal& w, FrameReader& node) {
    std::string diff;
    for (auto end = Clock::now() + 15s; Clock::now() < end; std::this_thread::sleep_for(100ms)) {
      door->caller->pump(0ms);
      node.pump();
      e2e::Screen pane;
      pane_screen(w, pane);
      diff = mismatch(pane, node.video);
      if (diff.empty()) return;
    }
    ADD_FAILURE() << diff;
  }
  // The pane with its colours, trailing blanks kept (a blank in column 80 of the status
  // bar has its background).
  static void pane_screen(const e2e::LocalTerminal& w, e2e::Screen& out) {
    std::istringstream lines(w.tmux("capture-pane -p -e -N -t door"));
    std::string line;
    out.feed_utf8("\x1B[0m");
    for (int row = 1; std::getline(lines, line) && row <= 25; ++row)
      out.feed_utf8("\x1B[" + std::to_string(row) + ";1H" + line);
  }
  // Time Left on the status bar of video memory.
  static int time_left(const FrameReader& node) {
    std::string bar = node.row(25);
    std::size_t at = bar.find("Time Left : ");
    return at == std::string::npos ? -1 : std::atoi(bar.c_str() + at + 12);
  }

  e2e::Board board{"monitor"};
  std::string sock = (board.dir / "node1.sock").string();
  std::unique_ptr<HeadlessDoor> door;
};

TEST_F(WatchedNode, TheWatcherShowsTheScreenAndTheSysopsKeysSteerTheDoor) {
  struct stat st;
  ASSERT_EQ(lstat(sock.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto w = watcher();
  ASSERT_TRUE(w->wait_for("Main Category Menu")) << w->capture();
  FrameReader node(sock);  // a second watcher, attached later
  ASSERT_GE(node.fd, 0);
  ASSERT_TRUE(node.wait_for("Main Category Menu"));
  expect_same(*w, node);

  // Home: the status bar's help page, on the watcher as on the node; Home again.
  w->keys("Home");
  ASSERT_TRUE(node.wait_for("[F9]")) << node.row(24) << node.row(25);
  expect_same(*w, node);
  w->keys("Home");
  ASSERT_TRUE(node.wait_for("Time Left"));

  // F7 from the watcher gives five minutes.
  ASSERT_EQ(time_left(node), 45);
  w->keys("F7");
  for (auto end = Clock::now() + 15s; Clock::now() < end && time_left(node) != 50;)
    node.wait_for("Time Left", 1s);
  EXPECT_EQ(time_left(node), 50);
  expect_same(*w, node);

  // The caller moves on; the watcher follows.
  door->caller->send("2");
  door->caller->enter();
  ASSERT_TRUE(door->caller->wait_gone("Main Category Menu"));
  expect_same(*w, node);

  // F10 from the watcher: chat, and what the sysop types there reaches the caller.
  w->keys("F10");
  ASSERT_TRUE(door->caller->wait_for("Chat mode entered.........."));
  w->keys("-l 'hello caller'");
  ASSERT_TRUE(door->caller->wait_for("hello caller"));
  door->caller->send("hi sysop");
  ASSERT_TRUE(w->wait_for("hi sysop"));
  expect_same(*w, node);
  w->keys("Escape");
  ASSERT_TRUE(door->caller->wait_gone("Chat mode entered.........."));
  ASSERT_TRUE(node.wait_for("Board News"));
  door->caller->pump(1500ms);  // the redraw is complete

  // Out of chat, the watcher's characters reach nobody: the caller gets not a byte.
  std::size_t before = door->caller->received.size();
  w->keys("-l '2x'");
  w->keys("Enter");
  door->caller->pump(1500ms);
  EXPECT_EQ(door->caller->received.size(), before);
  expect_same(*w, node);

  // F9 ends the door; the watcher says so and the socket is gone.
  w->keys("F9");
  EXPECT_EQ(door->wait(20s), 0) << door->log();
  EXPECT_EQ(w->exit_code(15s), 0) << w->capture();
  EXPECT_NE(w->capture().find("has ended"), std::string::npos) << w->capture();
  node.pump();
  EXPECT_TRUE(node.ended);
  EXPECT_FALSE(e2e::path_exists(sock));
}

TEST_F(WatchedNode, ASysopsPasteIntoChatReachesTheCallerWholeAndInOrder) {
  // 4 KiB pasted into the watcher's terminal: numbered words, so that a lost, doubled or
  // swapped key shows (chat's word wrap may write a word twice, at a line's end and again
  // on the next line).
  std::string paste;
  for (int i = 1; paste.size() < 4096; ++i) {
    char word[16];
    std::snprintf(word, sizeof word, "w%04d ", i);
    paste += word;
  }
  const int words = static_cast<int>(paste.size() / 6);
  std::ofstream(board.dir / "paste.txt") << paste;

  auto w = watcher();
  ASSERT_TRUE(w->wait_for("Main Category Menu")) << w->capture();
  w->keys("F10");
  ASSERT_TRUE(door->caller->wait_for("Chat mode entered.........."));
  w->tmux("load-buffer " + (board.dir / "paste.txt").string());
  w->tmux("paste-buffer -t door");
  char last[16];
  std::snprintf(last, sizeof last, "w%04d", words);
  ASSERT_TRUE(door->caller->wait_for(last, 30s)) << door->caller->received.size();
  door->caller->pump(300ms);
  std::vector<int> seen;
  // The caller's bytes without their colour sequences (chat colours each key).
  std::string got;
  const std::string& raw = door->caller->received;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\x1B') {
      got.push_back(raw[i]);
      continue;
    }
    while (++i < raw.size() && !(raw[i] >= '@' && raw[i] <= '~' && raw[i] != '['))
      ;
  }
  for (std::size_t at = got.find('w'); at != std::string::npos; at = got.find('w', at + 1)) {
    if (at + 5 > got.size()) break;
    std::string digits = got.substr(at + 1, 4);
    if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
    bool whole =
        at + 5 == got.size() || got[at + 5] == ' ' || got[at + 5] == '\r' || got[at + 5] == '\n';
    int n = std::atoi(digits.c_str());
    if (whole && (seen.empty() || seen.back() != n)) seen.push_back(n);
  }
  std::vector<int> want;
  for (int i = 1; i <= words; ++i) want.push_back(i);
  EXPECT_EQ(seen, want);
  w->keys("Escape");
  ASSERT_TRUE(door->caller->wait_gone("Chat mode entered.........."));
}

TEST_F(WatchedNode, WatchersThatDieOrStopReadingLeaveTheCallerUnharmed) {
  auto w = watcher();
  ASSERT_TRUE(w->wait_for("Main Category Menu")) << w->capture();
  {
    // One watcher reads half a frame and is gone.
    FrameReader half(sock);
    ASSERT_GE(half.fd, 0);
    char part[2000];
    ASSERT_GT(recv(half.fd, part, sizeof part, MSG_WAITALL), 0);
  }
  // One never reads at all, with room for little.
  FrameReader stalled(sock);
  int small = 4096;
  setsockopt(stalled.fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  // The real watcher killed in the middle of the frames of an art file.
  door->caller->enter();
  ASSERT_TRUE(door->caller->wait_for("ANSI File Selection Menu"));
  door->caller->enter();
  ASSERT_TRUE(door->caller->wait_gone("ANSI File Selection Menu"));
  // The pane runs the board's script; the watcher is its child.
  std::string pane = w->tmux("display -p -t door '#{pane_pid}'");
  pid_t watcher_pid =
      std::atoi(e2e::run("pgrep -P " + std::to_string(std::atoi(pane.c_str()))).c_str());
  ASSERT_GT(watcher_pid, 0);
  kill(watcher_pid, SIGKILL);
  w.reset();
  // The caller sees the file to its end and comes back to the menus.
  door->caller->pump(2s);
  door->caller->enter();
  ASSERT_TRUE(door->caller->wait_for("ANSI File Selection Menu")) << door->log();
  door->caller->send("\x1b");
  ASSERT_TRUE(door->caller->wait_for("Main Category Menu")) << door->log();
  // A new watcher sees the screen as it is.
  auto again = watcher();
  FrameReader node(sock);
  ASSERT_TRUE(node.wait_for("Main Category Menu"));
  expect_same(*again, node);
  // Ctrl-C detaches the watcher; the door serves its caller on.
  again->keys("C-c");
  EXPECT_EQ(again->exit_code(15s), 0) << again->capture();
  EXPECT_TRUE(again->restored) << again->capture();
  std::size_t before = door->caller->received.size();
  door->caller->send("2");  // the menu's marker moves down
  for (auto end = Clock::now() + 15s;
       Clock::now() < end && door->caller->received.size() == before;)
    door->caller->pump(100ms);
  EXPECT_GT(door->caller->received.size(), before);
  door->caller->send("\x1b");  // the caller leaves
  EXPECT_EQ(door->wait(20s), 0);
  EXPECT_FALSE(e2e::path_exists(sock));
}

TEST(MonitorSocketEnds, EverySignalThatEndsTheDoorRemovesTheSocket) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    e2e::Board board("monitor_signal");
    std::string sock = (board.dir / "n.sock").string();
    HeadlessDoor door(board, sock);
    ASSERT_TRUE(door.caller->wait_for("Main Category Menu")) << door.log();
    FrameReader node(sock);
    ASSERT_TRUE(node.wait_for("Main Category Menu"));
    kill(door.pid, sig);
    EXPECT_EQ(door.wait(20s), 0);
    EXPECT_FALSE(e2e::path_exists(sock));
    node.pump();
    EXPECT_TRUE(node.ended);
  }
}

TEST(MonitorSocketChecks, TheDoorTakesOnlyAPathThatIsFreeOrItsOwnStaleSocket) {
  e2e::Board board("monitor_checks");
  // A file that is not a socket: left alone, and the door serves its caller all the same.
  std::string notes = (board.dir / "notes.sock").string();
  board.write("notes.sock", "keep me");
  {
    HeadlessDoor door(board, notes);
    EXPECT_TRUE(door.caller->wait_for("Main Category Menu"));
    EXPECT_NE(door.log().find("not a socket"), std::string::npos) << door.log();
    EXPECT_EQ(e2e::read_file(notes), "keep me");
  }
  // A live socket of another door: another node is there; the first keeps its watchers.
  std::string sock = (board.dir / "node.sock").string();
  HeadlessDoor first(board, sock);
  ASSERT_TRUE(first.caller->wait_for("Main Category Menu"));
  {
    HeadlessDoor second(board, sock);
    EXPECT_TRUE(second.caller->wait_for("Main Category Menu"));
    EXPECT_NE(second.log().find("another node is there"), std::string::npos) << second.log();
  }
  FrameReader node(sock);
  EXPECT_TRUE(node.wait_for("Main Category Menu"));
  // A stale socket (the first door killed) is replaced by the next door.
  kill(first.pid, SIGKILL);
  waitpid(first.pid, nullptr, 0);
  first.pid = -1;
  ASSERT_TRUE(e2e::path_exists(sock));
  HeadlessDoor third(board, sock);
  ASSERT_TRUE(third.caller->wait_for("Main Category Menu"));
  FrameReader fresh(sock);
  EXPECT_TRUE(fresh.wait_for("Main Category Menu")) << third.log();
  EXPECT_EQ(third.log().find("monitor"), std::string::npos) << third.log();
}

TEST(MonitorSocketChecks, AWatcherOfAnotherUserIsClosedAtOnce) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to watch as another user (run the tests as root)";
  if (e2e::run("command -v setpriv").empty())
    GTEST_SKIP() << e2e::not_installed("setpriv", "util-linux");
  e2e::Board board("monitor_peer");
  std::string sock = (board.dir / "node.sock").string();
  HeadlessDoor door(board, sock);
  ASSERT_TRUE(door.caller->wait_for("Main Category Menu"));
  // The sysop opened the socket to everyone by hand: the door still checks the peer.
  ASSERT_EQ(chmod(board.dir.c_str(), 0755), 0);
  ASSERT_EQ(chmod(sock.c_str(), 0666), 0);
  std::string out =
      e2e::run("setpriv --reuid=nobody --regid=nogroup --clear-groups " +
               std::string(KELVARO_BINARY) + " --watch " + sock + " </dev/null 2>&1; echo EXIT=$?");
  EXPECT_NE(out.find("closed the connection"), std::string::npos) << out;
  EXPECT_NE(out.find("EXIT=1"), std::string::npos) << out;
  for (int i = 0; i < 50 && door.log().find("uid 65534") == std::string::npos; ++i)
    door.caller->pump(100ms);
  EXPECT_NE(door.log().find("refused a watcher of uid 65534"), std::string::npos) << door.log();
  // The door's own user still watches.
  FrameReader node(sock);
  EXPECT_TRUE(node.wait_for("Main Category Menu"));
}

TEST(MonitorSocketChecks, AWatcherRefusesASocketOfAnotherUser) {
  // The socket's directory is one another user (nobody) may write: that user's own door
  // put its socket there, or that user's socket was given to root by name (chown) while
  // the process behind it stays nobody's. The watcher (root, as in CI) refuses both and
  // says why, before it shows or sends anything (it never gets as far as asking for a
  // terminal, which it has not here: that would end it with status 2).
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to run a door as another user (run the tests as root)";
  if (e2e::run("command -v setpriv").empty())
    GTEST_SKIP() << e2e::not_installed("setpriv", "util-linux");
  struct Case {
    const char* name;
    bool chown_to_root;
    const char* why;
  };
  const Case cases[] = {
      {"another user's socket", false, "the socket belongs to uid 65534"},
      {"a socket renamed root's, another user's process", true,
       "the process on the socket runs as uid 65534"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::Board board("monitor_owner");
    std::string shared = (board.dir / "shared").string();
    ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    std::string sock = shared + "/node.sock";
    std::string err = (board.dir / "other.txt").string();
    int fd = -1;
    pid_t pid = e2e::start_door_on_socket(
        board.dir.string(),
        {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", KELVARO_BINARY,
         "--speaker=off", "--com1=fd:3", "--monitor=" + sock, "t.cfg"},
        err, fd);
    e2e::Caller caller(fd);
    ASSERT_TRUE(caller.wait_for("Main Category Menu")) << e2e::read_file(err);
    ASSERT_TRUE(e2e::path_exists(sock)) << e2e::read_file(err);
    if (c.chown_to_root) {
      ASSERT_EQ(lchown(sock.c_str(), 0, 0), 0);
    }
    std::string out = e2e::run(std::string(KELVARO_BINARY) + " --watch " + sock +
                               " </dev/null 2>&1; echo EXIT=$?");
    EXPECT_NE(out.find("refusing to watch " + sock + ": " + c.why), std::string::npos) << out;
    EXPECT_NE(out.find("EXIT=1"), std::string::npos) << out;
    e2e::kill_process(pid);
  }
}

}  // namespace

#else
TEST(WatchedNode, NeedsLibvterm) {
  GTEST_SKIP() << e2e::not_installed("libvterm", "libvterm-dev");
}
#endif
