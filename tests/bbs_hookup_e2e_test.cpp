// The recipes of the README's "Hooking Kelvaro into your BBS", run for real: the door is
// started the way each board or service starts a door (descriptors, terminals, sockets,
// working directory), a caller browses and leaves, and the sysop's messages are looked
// for where the recipe says they go. None of the door's local-only text may reach the
// caller: the board's configuration locks the port speed, so every start writes the
// local-only line "Serial port locked at: 19200".
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/board.h"
#include "tests/support/caller_end.h"
#include "tests/support/not_installed.h"

#ifdef KELVARO_HAVE_VTERM

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using e2e::Board;
using e2e::Caller;
using e2e::Listener;

constexpr const char* kLocalOnly = "Serial port locked at: 19200";

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A board as the recipes set one up: one configuration for every node, whose drop
// directory (line 2) does not exist, the node's drop file named with --drop. Its
// configuration locks the port, so that every start writes a local-only line.
struct HookBoard : Board {
  HookBoard() : Board("hook") {
    write("t.cfg", "GAP\r\nC:\\NO\\SUCH\\DIR\r\nThe Test Board\r\nfree\r\n19200\r\n");
    write("door32.cfg", "DOOR32\r\nC:\\NO\\SUCH\\DIR\r\nThe Test Board\r\nfree\r\n19200\r\n");
    fs::create_directories(node_dir());
    fs::rename(dir / "DOOR.SYS", node_dir() / "DOOR.SYS");
  }
  fs::path node_dir() const { return dir / "nodes" / "node1"; }
  // A DOOR32.SYS for JOE CALLER on node 1: a telnet caller (type 2) on the socket handle.
  void door32(int handle) const {
    write("nodes/node1/door32.sys", "2\r\n" + std::to_string(handle) +
                                        "\r\n38400\r\nThe Test Board\r\n7\r\nJOE CALLER\r\n"
                                        "JOE\r\n50\r\n45\r\n1\r\n1\r\n");
  }
  fs::path log() const { return dir / "door.log"; }
  std::string logged() const { return read_all(log()); }
  // Waits until the log tells of the session's end; the log's text.
  std::string wait_for_end(std::chrono::seconds limit = 20s) const {
    auto end = Clock::now() + limit;
    std::string text;
    do {
      text = logged();
      if (text.find("]: end: ") != std::string::npos) return text;
      std::this_thread::sleep_for(50ms);
    } while (Clock::now() < end);
    return text;
  }
};

// A process started as a board starts a door: child_setup arranges its descriptors in
// the child (after fork, before exec), in the board's directory.
struct Process {
  pid_t pid = -1;

  Process(const Board& board, const std::vector<std::string>& argv,
          const std::function<void()>& child_setup) {
    pid = fork();
    if (pid == 0) {
      if (chdir(board.dir.c_str()) != 0) _exit(9);
      child_setup();
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
  }
  ~Process() { e2e::kill_process(pid); }
  // The exit status once the process ended within limit, -1 while it runs; pump keeps a
  // caller reading meanwhile.
  int wait(std::chrono::seconds limit, Caller* caller = nullptr) {
    return e2e::wait_process(pid, limit, caller);
  }
};

// The door as the recipes start it: the line (none when empty), the node's drop file,
// --end-on-hangup, the extra options and the configuration.
std::vector<std::string> door(const std::string& line, const std::vector<std::string>& extra = {},
                              const std::string& drop = "nodes/node1/DOOR.SYS",
                              const std::string& config = "t.cfg") {
  std::vector<std::string> argv{KELVARO_BINARY, "--speaker=off", "--drop=" + drop,
                                "--end-on-hangup"};
  if (!line.empty()) argv.push_back("--com1=" + line);
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back(config);
  return argv;
}

// In the child: standard input, output and error and the descriptors named stay open,
// every other one is closed (the caller's end of a socket pair above all, or the door
// would never see its caller hang up).
void keep_only(std::initializer_list<int> keep = {}) {
  for (int fd = 3; fd < 1024; ++fd)
    if (std::find(keep.begin(), keep.end(), fd) == keep.end()) close(fd);
}

// A pseudo-terminal as a BBS makes one for its door, 80x25, in the terminal's usual modes.
struct Pty {
  int master = -1, slave = -1;
  Pty() {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    openpty(&master, &slave, nullptr, nullptr, &size);
  }
  ~Pty() {
    if (slave >= 0) close(slave);
  }
  // In the child: a session of its own with the terminal as its controlling terminal.
  void become_controlling() const {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
  }
};

// The caller browses: the category menu, a category, back, and the door's end.
void browse_and_leave(Caller& caller) {
  ASSERT_TRUE(caller.wait_for("Main Category Menu")) << caller.received;
  caller.enter();
  ASSERT_TRUE(caller.wait_for("Welcome to Kelvaro")) << caller.received;
  caller.send("\x1B");
  ASSERT_TRUE(caller.wait_for("Main Category Menu"));
  caller.send("\x1B");
}

void expect_session_logged(const std::string& log, const std::string& line,
                           const std::string& speed = "2400") {
  EXPECT_NE(log.find("]: \xE2\x96\xA0 " + std::string(kLocalOnly)), std::string::npos) << log;
  EXPECT_NE(
      log.find("]: start: caller JOE CALLER, node 1, COM1 on " + line + " at " + speed + " bps"),
      std::string::npos)
      << log;
  EXPECT_NE(log.find("]: end: the caller left the door, exit status 0"), std::string::npos) << log;
}

int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// A connection to a service that is starting up: retried until it listens.
int connect_to(int port, std::chrono::seconds limit = 15s) {
  auto end = Clock::now() + limit;
  do {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    close(fd);
    std::this_thread::sleep_for(50ms);
  } while (Clock::now() < end);
  return -1;
}

bool have(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// ---------------------------------------------------------------------------------------
// ENiGMA-1/2: every door runs on a pseudo-terminal (standard input, output and error),
// in the directory of its command unless the menu names one.

TEST(Enigma, StdioOnItsPseudoTerminal) {
  HookBoard board;
  Pty pty;
  Process p(board, door("stdio", {"--log=" + board.log().string()}), [&] {
    pty.become_controlling();
    for (int fd = 0; fd < 3; ++fd) dup2(pty.slave, fd);
    keep_only();
  });
  close(pty.slave);
  pty.slave = -1;
  Caller caller(pty.master);
  browse_and_leave(caller);
  EXPECT_EQ(p.wait(20s, &caller), 0);
  EXPECT_EQ(caller.received.find(kLocalOnly), std::string::npos) << caller.received;
  expect_session_logged(board.logged(), "stdio");
}

TEST(Enigma, StdioWithoutALogNeverShowsTheCallerAReport) {
  // A start-up failure and a normal start: the door's standard error is the caller's
  // terminal, so nothing of the local messages may appear there.
  for (bool drop_file : {false, true}) {
    SCOPED_TRACE(drop_file ? "a call" : "no drop file");
    HookBoard board;
    if (!drop_file) fs::remove(board.node_dir() / "DOOR.SYS");
    Pty pty;
    Process p(board, door("stdio"), [&] {
      pty.become_controlling();
      for (int fd = 0; fd < 3; ++fd) dup2(pty.slave, fd);
      keep_only();
    });
    close(pty.slave);
    pty.slave = -1;
    Caller caller(pty.master);
    if (drop_file) {
      ASSERT_TRUE(caller.wait_for("Main Category Menu")) << caller.received;
      // The board kills the door when its caller disconnects: SIGHUP ends it in order.
      kill(p.pid, SIGHUP);
    }
    EXPECT_EQ(p.wait(20s, &caller), 0);
    caller.pump(100ms);
    EXPECT_EQ(caller.received.find(kLocalOnly), std::string::npos) << caller.received;
    EXPECT_EQ(caller.received.find("ERROR"), std::string::npos) << caller.received;
    EXPECT_EQ(caller.received.find("DOOR.SYS"), std::string::npos) << caller.received;
  }
}

TEST(Enigma, ADisconnectingCallerEndsTheDoorBySighupAndTheLogSaysSo) {
  HookBoard board;
  Pty pty;
  Process p(board, door("stdio", {"--log=" + board.log().string()}), [&] {
    pty.become_controlling();
    for (int fd = 0; fd < 3; ++fd) dup2(pty.slave, fd);
    keep_only();
  });
  close(pty.slave);
  pty.slave = -1;
  Caller caller(pty.master);
  ASSERT_TRUE(caller.wait_for("Main Category Menu")) << caller.received;
  kill(p.pid, SIGHUP);  // what the board does when the caller disconnects
  EXPECT_EQ(p.wait(20s, &caller), 0);
  std::string log = board.logged();
  EXPECT_NE(log.find("]: end: ended by signal " + std::to_string(SIGHUP) + " ("), std::string::npos)
      << log;
  EXPECT_NE(log.find("), exit status 0\n"), std::string::npos) << log;
}

TEST(Enigma, SocketToTheBoardsPortWhileThePseudoTerminalIsIgnored) {
  HookBoard board;
  Listener bbs;  // the port the board listens on ({srvPort}) for the door to connect to
  ASSERT_TRUE(bbs.bound);
  Pty pty;
  std::string line = "tcp:127.0.0.1:" + std::to_string(bbs.port);
  Process p(board, door(line, {"--log=" + board.log().string()}), [&] {
    pty.become_controlling();
    for (int fd = 0; fd < 3; ++fd) dup2(pty.slave, fd);
    keep_only();
  });
  close(pty.slave);
  pty.slave = -1;
  Caller pty_side(pty.master);  // what the board would read from the terminal, and drop
  int fd = bbs.accept_one();
  ASSERT_GE(fd, 0) << "the door never connected";
  Caller caller(fd);
  browse_and_leave(caller);
  EXPECT_EQ(p.wait(20s, &caller), 0);
  EXPECT_EQ(caller.received.find(kLocalOnly), std::string::npos) << caller.received;
  expect_session_logged(board.logged(), line);
}

// ---------------------------------------------------------------------------------------
// Synchronet: a native door with its I/O intercepted runs on a pseudo-terminal for
// standard input and output, its standard error a pipe that the board copies to its log;
// a socket door gets /dev/null for standard I/O and the caller's socket as a descriptor.

std::string read_pipe(int fd) {
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  return text;
}

TEST(Synchronet, StdioOnAPseudoTerminalWritesNothingToStandardError) {
  // The board copies a door's standard error to the caller's screen: with the caller on
  // standard I/O the door's messages go to its log, never there.
  HookBoard board;
  Pty pty;
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  Process p(board, door("stdio", {"--log=" + board.log().string()}), [&] {
    pty.become_controlling();
    dup2(pty.slave, 0);
    dup2(pty.slave, 1);
    dup2(err[1], 2);
    keep_only();
  });
  close(pty.slave);
  pty.slave = -1;
  close(err[1]);
  Caller caller(pty.master);
  browse_and_leave(caller);
  EXPECT_EQ(p.wait(20s, &caller), 0);
  std::string board_log = read_pipe(err[0]);
  close(err[0]);
  EXPECT_EQ(caller.received.find(kLocalOnly), std::string::npos) << caller.received;
  EXPECT_EQ(board_log, "");
  expect_session_logged(board.logged(), "stdio");
}

TEST(Synchronet, SocketHandleAsADescriptor) {
  HookBoard board;
  int sv[2], err[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  ASSERT_EQ(pipe(err), 0);
  Process p(board, door("fd:5", {"--log=" + board.log().string()}), [&] {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(err[1], 2);
    dup2(sv[1], 5);  // %H: the handle the board names on the command line
    keep_only({5});
  });
  close(sv[1]);
  close(err[1]);
  Caller caller(sv[0]);
  browse_and_leave(caller);
  EXPECT_EQ(p.wait(20s, &caller), 0);
  EXPECT_EQ(caller.received.find(kLocalOnly), std::string::npos);
  expect_session_logged(board.logged(), "fd:5");
  EXPECT_EQ(read_pipe(err[0]), "") << "with --log, the messages go to the log alone";
  close(err[0]);
}

TEST(Synchronet, SocketHandleInDoor32SysNamedRawByTheOption) {
  // DOOR32.SYS names the passthrough socket; the board speaks telnet itself, so the
  // recipe names the same descriptor raw with --com1=fd:%H.
  HookBoard board;
  board.door32(5);
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  Process p(board,
            door("fd:5", {"--log=" + board.log().string()}, "nodes/node1/door32.sys", "door32.cfg"),
            [&] {
              int null = open("/dev/null", O_RDWR);
              dup2(null, 0);
              dup2(null, 1);
              dup2(sv[1], 5);
              keep_only({5});
            });
  close(sv[1]);
  Caller caller(sv[0]);
  browse_and_leave(caller);
  EXPECT_EQ(p.wait(20s, &caller), 0);
  EXPECT_EQ(caller.received.find('\xFF'), std::string::npos) << "telnet spoken on a raw line";
  expect_session_logged(board.logged(), "fd:5", "38400");
}

TEST(Synchronet, AHangUpAtTheMenuFreesTheNodeAtOnceAndTheLogSaysWhy) {
  HookBoard board;
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  Process p(board, door("fd:5", {"--log=" + board.log().string()}), [&] {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    dup2(sv[1], 5);
    keep_only({5});
  });
  close(sv[1]);
  Caller caller(sv[0]);
  ASSERT_TRUE(caller.wait_for("Main Category Menu")) << caller.received;
  caller.hang_up();
  EXPECT_EQ(p.wait(20s), 0) << "the node stays taken after the hang-up";
  std::string log = board.logged();
  EXPECT_NE(log.find("]: end: the caller hung up, exit status 0"), std::string::npos) << log;
}

// ---------------------------------------------------------------------------------------
// Mystic: a native door gets DOOR32.SYS in the node's directory (%P) and the caller's
// telnet socket as an inherited handle; no --com1= is needed.

TEST(Mystic, Door32SysSocketHandleSpokenToAsTelnet) {
  HookBoard board;
  board.door32(7);
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  Process p(board, door("", {"--log=" + board.log().string()}, "nodes/node1", "door32.cfg"), [&] {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(sv[1], 7);
    keep_only({7});
  });
  close(sv[1]);
  Caller caller(sv[0], true);
  browse_and_leave(caller);
  EXPECT_EQ(p.wait(20s, &caller), 0);
  std::string log = board.logged();
  expect_session_logged(log, "telnet:7", "38400");
  EXPECT_EQ(log.find("has no --com1="), std::string::npos) << "the handle is the line: " << log;
}

TEST(Enigma, Door32SysWithoutAHandleTakesTheLineOfTheOption) {
  // ENiGMA's DOOR32.SYS gives the handle -1: the recipe's --com1=stdio is the line.
  HookBoard board;
  board.door32(-1);
  Pty pty;
  Process p(
      board,
      door("stdio", {"--log=" + board.log().string()}, "nodes/node1/door32.sys", "door32.cfg"),
      [&] {
        pty.become_controlling();
        for (int fd = 0; fd < 3; ++fd) dup2(pty.slave, fd);
        keep_only();
      });
  close(pty.slave);
  pty.slave = -1;
  Caller caller(pty.master);
  browse_and_leave(caller);
  EXPECT_EQ(p.wait(20s, &caller), 0);
  EXPECT_EQ(caller.received.find(kLocalOnly), std::string::npos) << caller.received;
  expect_session_logged(board.logged(), "stdio", "38400");
}

// ---------------------------------------------------------------------------------------
// A service of the host's own: systemd socket activation (Accept=yes), inetd, socat.

TEST(Service, SystemdSocketWithAcceptHandsTheConnectionAsDescriptor3) {
  if (!have("systemd-socket-activate")) GTEST_SKIP() << e2e::not_installed("systemd-socket-activate", "systemd");
  HookBoard board;
  int port = free_port();
  std::vector<std::string> argv{"systemd-socket-activate", "-l",
                                "127.0.0.1:" + std::to_string(port), "-a"};
  for (const std::string& a : door("telnet:3", {"--log=" + board.log().string()}))
    argv.push_back(a);
  Process service(board, argv, [&] {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);  // it tells of every connection it hands over
    keep_only();
  });
  int fd = connect_to(port);
  ASSERT_GE(fd, 0) << "systemd-socket-activate does not listen";
  Caller caller(fd, true);
  browse_and_leave(caller);
  std::string log = board.wait_for_end();
  expect_session_logged(log, "telnet:3");
  caller.pump(200ms);
  EXPECT_NE(caller.received.find("v1.0"), std::string::npos) << "no sign-off";
  EXPECT_EQ(caller.received.find(kLocalOnly), std::string::npos);
}

TEST(Service, InetdPutsTheSocketOnStandardInputOutputAndError) {
  // inetd (and xinetd, and systemd's inetd style) hands the connection over as
  // descriptors 0, 1 and 2: without --log nothing local may go to standard error. A
  // caller with a telnet client is spoken to as telnet on descriptor 0.
  for (const char* line : {"stdio", "telnet:0"}) {
    SCOPED_TRACE(line);
    HookBoard board;
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    Process p(board, door(line), [&] {
      for (int fd = 0; fd < 3; ++fd) dup2(sv[1], fd);
      keep_only();
    });
    close(sv[1]);
    Caller caller(sv[0], std::string(line) == "telnet:0");
    browse_and_leave(caller);
    EXPECT_EQ(p.wait(20s, &caller), 0);
    EXPECT_EQ(caller.received.find(kLocalOnly), std::string::npos) << caller.received;
  }
}

TEST(Service, SocatExecOnStandardIoAndOnAPseudoTerminal) {
  if (!have("socat")) GTEST_SKIP() << e2e::not_installed("socat", "socat");
  struct Case {
    const char* what;
    const char* exec_options;
  } cases[] = {{"pipes", ""}, {"a pseudo-terminal", ",pty,raw,echo=0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HookBoard board;
    int port = free_port();
    std::string command;
    for (const std::string& a : door("stdio", {"--log=" + board.log().string()}))
      command += (command.empty() ? "" : " ") + a;
    int err = open((board.dir / "socat.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Process socat(board,
                  {"socat", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr",
                   "EXEC:" + command + c.exec_options},
                  [&] {
                    int null = open("/dev/null", O_RDWR);
                    dup2(null, 0);
                    dup2(null, 1);
                    dup2(err, 2);
                    keep_only();
                  });
    close(err);
    int fd = connect_to(port);
    ASSERT_GE(fd, 0) << "socat does not listen";
    Caller caller(fd);
    browse_and_leave(caller);
    EXPECT_EQ(socat.wait(20s, &caller), 0) << read_all(board.dir / "socat.err");
    EXPECT_EQ(caller.received.find(kLocalOnly), std::string::npos) << caller.received;
    expect_session_logged(board.logged(), "stdio");
  }
}

// ---------------------------------------------------------------------------------------
// A serial line with a modem: the device path behind the drop file's port; a
// pseudo-terminal stands in for the device (no modem lines: carrier while it is open).

TEST(SerialLine, ADeviceBehindTheDropFilesPort) {
  HookBoard board;
  Pty device;
  char name[128];
  ASSERT_EQ(ttyname_r(device.slave, name, sizeof name), 0);
  close(device.slave);
  device.slave = -1;
  Process p(board, door(name, {"--log=" + board.log().string()}), [&] {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    keep_only();
  });
  Caller caller(device.master);
  browse_and_leave(caller);
  EXPECT_EQ(p.wait(20s, &caller), 0);
  expect_session_logged(board.logged(), name);
}

// ---------------------------------------------------------------------------------------
// Syslog: the door is run in a mount namespace of its own whose /dev/log is a socket of
// the test's, so what the door sends to syslog can be read (root only).

struct SyslogCatcher {
  fs::path dev;
  int fd = -1;
  explicit SyslogCatcher(const Board& board) : dev(board.dir / "dev") {
    fs::create_directories(dev);
    std::ofstream(dev / "null").flush();
    fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", (dev / "log").c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      fd = -1;
    }
  }
  ~SyslogCatcher() {
    if (fd >= 0) close(fd);
  }
  // In the child: /dev is the catcher's directory, with the real /dev/null in it.
  bool take_over_dev() const {
    if (unshare(CLONE_NEWNS) != 0) return false;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    if (mount("/dev/null", (dev / "null").c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
    return mount(dev.c_str(), "/dev", nullptr, MS_BIND | MS_REC, nullptr) == 0;
  }
  // Every message so far, once they hold text or limit has passed.
  std::string wait_for(const std::string& text, std::chrono::seconds limit = 15s) {
    auto end = Clock::now() + limit;
    do {
      char buf[2048];
      ssize_t n;
      while ((n = recv(fd, buf, sizeof buf, 0)) > 0) {
        got.append(buf, static_cast<std::size_t>(n));
        got += '\n';
      }
      if (got.find(text) != std::string::npos) break;
      std::this_thread::sleep_for(20ms);
    } while (Clock::now() < end);
    return got;
  }
  std::string got;
};

TEST(Syslog, TheCallersStandardErrorSendsTheMessagesToSyslogAndSoDoesTheOption) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace (run the tests as root)";
  struct Case {
    const char* what;
    std::vector<std::string> extra;
  } cases[] = {{"standard error is the caller's socket", {}}, {"--log=syslog", {"--log=syslog"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HookBoard board;
    SyslogCatcher syslog_socket(board);
    ASSERT_GE(syslog_socket.fd, 0);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    Process p(board, door("stdio", c.extra), [&] {
      if (!syslog_socket.take_over_dev()) _exit(77);
      for (int fd = 0; fd < 3; ++fd) dup2(sv[1], fd);
      keep_only();
    });
    close(sv[1]);
    Caller caller(sv[0]);
    browse_and_leave(caller);
    int status = p.wait(20s, &caller);
    if (status == 77) GTEST_SKIP() << "no mount namespace here (run the tests as root where unshare may make one)";
    EXPECT_EQ(status, 0);
    std::string got = syslog_socket.wait_for(kLocalOnly);
    EXPECT_NE(got.find("kelvaro["), std::string::npos) << got;
    EXPECT_NE(got.find(kLocalOnly), std::string::npos) << got;
    EXPECT_EQ(caller.received.find(kLocalOnly), std::string::npos);
    if (!c.extra.empty()) {
      got = syslog_socket.wait_for("end: the caller left the door");
      EXPECT_NE(got.find("start: caller JOE CALLER, node 1, COM1 on stdio"), std::string::npos)
          << got;
      EXPECT_NE(got.find("end: the caller left the door, exit status 0"), std::string::npos) << got;
    }
  }
}

}  // namespace

#else
TEST(BbsHookup, NeedsLibvterm) {
  GTEST_SKIP() << e2e::not_installed("libvterm", "libvterm-dev");
}
#endif
