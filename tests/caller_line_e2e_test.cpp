// The real door with a caller on each kind of line. The test is the caller: it takes
// everything the door sends into a terminal emulator (libvterm), types keys and compares
// the caller's screen with the door's local screen, rows 1 to 23, cell for cell
// (character, foreground, background). The local screen is the door's terminal display
// running in a private tmux server, read back with capture-pane.
//
// Hang-ups (during output, during a tune, in chat) and hostile callers (random bytes, an
// XOFF that is never lifted, a caller who stops reading) must end the door with exit code
// 0 and its terminal put back, without the door spinning the CPU while it waits.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "platform/cp437.h"

#ifdef KELVARO_HAVE_VTERM
#include <vterm.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// ---------------------------------------------------------------------------------------
// A screen of 80 x 25 cells as a terminal shows it.

struct Cell {
  std::uint8_t ch = ' ';  // code page 437
  int fg = 7, bg = 0;
};

class Screen {
 public:
  Screen() {
    vt_ = vterm_new(25, 80);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~Screen() { vterm_free(vt_); }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // The caller's terminal takes the door's bytes as code page 437.
  void feed_cp437(std::string_view bytes) {
    std::string utf8;
    for (unsigned char c : bytes) {
      if (c < 0x80)
        utf8.push_back(static_cast<char>(c));
      else
        pc::append_utf8(utf8, pc::cp437_to_unicode(c));
    }
    feed_utf8(utf8);
  }
  void feed_utf8(std::string_view text) { vterm_input_write(vt_, text.data(), text.size()); }

  Cell cell(int col, int row) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &c);
    Cell out;
    char32_t ch = c.chars[0];
    int code = ch == 0 ? ' ' : pc::cp437_from_unicode(ch);
    out.ch = static_cast<std::uint8_t>(code < 0 ? '?' : code);
    out.fg = colour(c.fg, 7);
    out.bg = colour(c.bg, 0);
    if (c.attrs.bold && out.fg < 8) out.fg += 8;
    if (c.attrs.reverse) std::swap(out.fg, out.bg);
    return out;
  }
  std::string row_text(int row) const {
    std::string s;
    for (int col = 1; col <= 80; ++col) s.push_back(static_cast<char>(cell(col, row).ch));
    return s;
  }
  bool shows(std::string_view text) const {
    for (int row = 1; row <= 25; ++row)
      if (row_text(row).find(text) != std::string::npos) return true;
    return false;
  }

 private:
  static int colour(VTermColor c, int fallback) {
    if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return fallback;
    if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
    return fallback;
  }
  VTerm* vt_;
  VTermScreen* screen_;
};

// Blanks look the same whatever their foreground: compare their background only.
bool blank(std::uint8_t ch) {
  return ch == ' ' || ch == 0 || ch == 0xFF;
}

// The first difference of rows 1 to 23, or "" when the screens agree.
std::string difference(const Screen& caller, const Screen& local) {
  for (int row = 1; row <= 23; ++row) {
    for (int col = 1; col <= 80; ++col) {
      Cell a = caller.cell(col, row), b = local.cell(col, row);
      bool same =
          blank(a.ch) && blank(b.ch) ? a.bg == b.bg : a.ch == b.ch && a.fg == b.fg && a.bg == b.bg;
      if (!same) {
        std::ostringstream s;
        s << "cell (" << col << "," << row << "): caller " << int(a.ch) << " fg " << a.fg << " bg "
          << a.bg << ", local " << int(b.ch) << " fg " << b.fg << " bg " << b.bg
          << "\n caller | local:\n";
        for (int r = 1; r <= 25; ++r)
          s << pc::cp437_to_utf8(caller.row_text(r)) << "|" << pc::cp437_to_utf8(local.row_text(r))
            << "\n";
        return s.str();
      }
    }
  }
  return "";
}

// ---------------------------------------------------------------------------------------
// The board: a copy of the sample board with a caller's DOOR.SYS on COM1.

std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

std::string quoted(const std::string& s) {
  return "'" + s + "'";
}

class Board {
 public:
  Board() {
    dir = fs::temp_directory_path() /
          ("kelvaro_line_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
    fs::remove_all(dir);
    fs::copy(fs::path(KELVARO_SOURCE_DIR) / "examples", dir, fs::copy_options::recursive);
    write("t.cfg", "GAP\r\n.\r\nThe Test Board\r\nfree\r\n0\r\n");
    const char* lines[] = {"COM1:",    "2400",       "8",         "1",   "0",   "Y", "Y",  "Y",
                           "Y",        "JOE CALLER", "SOMEWHERE", "555", "555", "",  "50", "112",
                           "12-19-94", "2700",       "45",        "GR",  "23",  "Y"};
    std::string drop;
    for (const char* l : lines) drop += std::string(l) + "\r\n";
    write("DOOR.SYS", drop);
  }
  ~Board() { fs::remove_all(dir); }
  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
  }
  std::string door_command(const std::string& line, const std::string& extra = "") const {
    return std::string(KELVARO_BINARY) + " --speaker=off --com1=" + line + " " + extra + " t.cfg";
  }
  fs::path dir;
  static inline int counter = 0;
};

// ---------------------------------------------------------------------------------------
// The caller's end of the line.

class Caller {
 public:
  explicit Caller(int fd, bool telnet = false) : fd_(fd), telnet_(telnet) {
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  }
  ~Caller() { hang_up(); }
  void hang_up() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  // Takes what the door sent within wait.
  void pump(std::chrono::milliseconds wait = 20ms) {
    if (fd_ < 0) return;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return;
    char buf[65536];
    ssize_t n;
    while ((n = read(fd_, buf, sizeof buf)) > 0) take(std::string_view(buf, n));
    if (n == 0) eof = true;
  }
  // As much of bytes as the line takes now.
  std::size_t send_some(std::string_view bytes) {
    ssize_t n = write(fd_, bytes.data(), bytes.size());
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }
  void send(std::string_view bytes) {
    ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Enter as the caller's terminal sends it.
  void enter() { send(telnet_ ? std::string("\r\0", 2) : std::string("\r")); }
  bool wait_for(std::string_view text, std::chrono::seconds limit = 15s) {
    auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      if (screen.shows(text)) return true;
      pump(50ms);
    }
    return screen.shows(text);
  }

  Screen screen;
  std::string received;  // the data bytes, telnet commands taken off
  bool eof = false;

 private:
  void take(std::string_view raw) {
    std::string data;
    for (unsigned char c : raw) {
      switch (state_) {
        case 0:
          if (telnet_ && c == 255)
            state_ = 1;
          else
            data.push_back(static_cast<char>(c));
          break;
        case 1:  // after IAC
          if (c == 255) {
            data.push_back(static_cast<char>(c));
            state_ = 0;
          } else if (c >= 251) {
            state_ = 2;
          } else if (c == 250) {
            state_ = 3;
          } else {
            state_ = 0;
          }
          break;
        case 2:
          state_ = 0;
          break;  // the option of WILL/WONT/DO/DONT
        case 3:
          state_ = c == 255 ? 4 : 3;
          break;  // subnegotiation
        case 4:
          state_ = c == 240 ? 0 : 3;
          break;
      }
    }
    received += data;
    // A BBS caller's terminal homes the cursor when it clears the screen, as ANSI.SYS does;
    // libvterm, a VT100, leaves it where it is.
    pending_ += data;
    std::size_t keep = 0;
    for (std::size_t k = std::min<std::size_t>(3, pending_.size()); k > 0; --k) {
      if (std::string_view(kClear).substr(0, k) ==
          std::string_view(pending_).substr(pending_.size() - k)) {
        keep = k;
        break;
      }
    }
    std::string ready = pending_.substr(0, pending_.size() - keep);
    pending_.erase(0, pending_.size() - keep);
    for (std::size_t at = 0; (at = ready.find(kClear, at)) != std::string::npos; at += 7)
      ready.replace(at, 4, "\x1B[2J\x1B[H");
    screen.feed_cp437(ready);
  }
  static constexpr const char* kClear = "\x1B[2J";
  int fd_;
  bool telnet_;
  int state_ = 0;
  std::string pending_;
};

// A loopback listener for the door to reach (tcp:) or for bash to open a socket on (fd:N).
class Listener {
 public:
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 1);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~Listener() { close(fd_); }
  int accept_one(std::chrono::seconds limit = 15s) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(limit.count() * 1000)) <= 0) return -1;
    return accept(fd_, nullptr, nullptr);
  }
  int port = 0;

 private:
  int fd_;
};

// ---------------------------------------------------------------------------------------
// The door's local screen: a tmux pane of 80 x 25 running the door on its terminal.

class LocalTerminal {
 public:
  LocalTerminal(const Board& board, const std::string& door_command) {
    server_ = "kelvaro_serial_" + std::to_string(getpid());
    std::ofstream(board.dir / "run.sh")
        << "cd " << quoted(board.dir.string()) << " || exit 9\n"
        << door_command << "\n"
        << "echo \"EXIT=$?\"\nstty -a | tr ' ;' '\\n\\n' | grep -c -x -e icanon -e echo\n"
        << "sleep 120\n";
    run("LANG=C.UTF-8 tmux -u -L " + server_ + " -f /dev/null new-session -d -s door -x 80 -y 25 " +
        quoted("bash " + (board.dir / "run.sh").string()));
  }
  ~LocalTerminal() { run("tmux -L " + server_ + " kill-server 2>/dev/null"); }

  std::string capture(bool escapes) const {
    return run("tmux -L " + server_ + " capture-pane -p " + (escapes ? "-e " : "") + "-t door");
  }
  void screen(Screen& out) const {
    std::string text = capture(true);
    std::istringstream lines(text);
    std::string line;
    int row = 1;
    while (std::getline(lines, line) && row <= 25)
      out.feed_utf8("\x1B[0m\x1B[" + std::to_string(row++) + ";1H" + line);
  }
  void keys(const std::string& keys) const {
    run("tmux -L " + server_ + " send-keys -t door " + keys);
  }
  // The exit code the door left, once it ended; -1 while it runs.
  int exit_code(std::chrono::seconds limit) const {
    auto end = Clock::now() + limit;
    do {
      std::string text = capture(false);
      std::size_t at = text.find("EXIT=");
      if (at != std::string::npos) {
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
  mutable bool restored = false;

 private:
  std::string server_;
};

// Waits until the caller's screen and the local screen agree (the local display repaints
// in frames, the caller's bytes arrive as they come), and reports the last difference.
std::string screens_agree(Caller& caller, const LocalTerminal& local) {
  std::string diff;
  auto end = Clock::now() + 10s;
  do {
    caller.pump(50ms);
    Screen shown;
    local.screen(shown);
    diff = difference(caller.screen, shown);
    if (diff.empty()) return diff;
  } while (Clock::now() < end);
  return diff;
}

// ---------------------------------------------------------------------------------------
// A call on each kind of line, with the same steps: the category menu, a move, a file
// menu, back, and the end.

enum class Kind { kFd, kTelnet, kTcp, kPty };

struct Call {
  Board board;
  Listener listener;
  std::unique_ptr<LocalTerminal> local;
  std::unique_ptr<Caller> caller;
  int pty_master = -1;

  explicit Call(Kind kind, const std::string& extra = "") {
    if (kind == Kind::kTelnet) {
      // Art with 0xFF bytes, which telnet must carry as IAC IAC.
      std::ifstream in(board.dir / "art" / "welcome.ans", std::ios::binary);
      std::string art((std::istreambuf_iterator<char>(in)), {});
      board.write("art/welcome.ans", "\xFF\xFF[FF]\xFF\r\n" + art);
    }
    std::string tcp = "/dev/tcp/127.0.0.1/" + std::to_string(listener.port);
    std::string command;
    switch (kind) {
      case Kind::kFd:
        command = "exec 3<>" + tcp + " && exec " +
                  board.door_command("fd:3", "--console=terminal " + extra);
        break;
      case Kind::kTelnet:
        command = "exec 3<>" + tcp + " && exec " +
                  board.door_command("telnet:3", "--console=terminal " + extra);
        break;
      case Kind::kTcp:
        command = board.door_command("tcp:127.0.0.1:" + std::to_string(listener.port),
                                     "--console=terminal " + extra);
        break;
      case Kind::kPty: {
        int slave = -1;
        char name[128];
        openpty(&pty_master, &slave, name, nullptr, nullptr);
        close(slave);
        command = board.door_command(name, "--console=terminal " + extra);
        break;
      }
    }
    // bash runs the door so that "exec 3<>/dev/tcp/..." hands it an inherited socket.
    local = std::make_unique<LocalTerminal>(board, "(" + command + ")");
    int fd = kind == Kind::kPty ? pty_master : listener.accept_one();
    EXPECT_GE(fd, 0) << "the door never connected:\n" << local->capture(false);
    caller = std::make_unique<Caller>(fd, kind == Kind::kTelnet);
  }
};

class CallerLine : public ::testing::TestWithParam<Kind> {};

TEST_P(CallerLine, CallerSeesWhatTheSysopSees) {
  Call call(GetParam());
  Caller& caller = *call.caller;
  if (GetParam() == Kind::kTelnet) {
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
  if (GetParam() == Kind::kTelnet) {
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

std::string kind_name(const ::testing::TestParamInfo<Kind>& info) {
  static const char* const names[] = {"RawSocket", "Telnet", "Tcp", "SerialDevice"};
  return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Lines, CallerLine,
                         ::testing::Values(Kind::kFd, Kind::kTelnet, Kind::kTcp, Kind::kPty),
                         kind_name);

TEST(CallerHangsUp, DuringOutputDuringATuneAndInChat) {
  struct Case {
    const char* name;
    std::string extra;
    void (*steps)(Call&);
  };
  const Case cases[] = {
      {"during output", "",
       [](Call& c) {
         c.caller->enter();  // the gallery
         ASSERT_TRUE(c.caller->wait_for("Welcome to Kelvaro"));
         c.caller->enter();  // a full-screen file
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
    Call call(Kind::kTcp, k.extra);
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
  ~DirectDoor() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  // The exit code once the door ended within limit, -1 when it still runs.
  int wait(std::chrono::seconds limit) {
    auto end = Clock::now() + limit;
    do {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      caller->pump(20ms);
    } while (Clock::now() < end);
    return -1;
  }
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
  // The caller opens a menu and leaves: the end of input comes while the door writes it,
  // and the door ends at its next carrier test, when it waits for a key again.
  door.caller->send("\r");
  door.caller->hang_up();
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
  door.caller->send("\r");
  door.caller->hang_up();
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
  GTEST_SKIP() << "libvterm is not installed";
}
#endif
