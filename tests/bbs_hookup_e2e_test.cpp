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
#include <sys/stat.h>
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
#include "tests/support/files.h"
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
  std::string logged() const { return e2e::read_file(log()); }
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
  // In the child: the terminal is the door's controlling terminal and its standard input,
  // output and error, and nothing else stays open.
  void become_standard_io() const {
    become_controlling();
    for (int fd = 0; fd < 3; ++fd) dup2(slave, fd);
    keep_only();
  }
  // In the parent once the door is started: only the master side stays here.
  void leave_to_door() {
    close(slave);
    slave = -1;
  }
};

// A door started as a board runs one on a pseudo-terminal: the terminal is its
// controlling terminal and its standard input, output and error; the caller's end is the
// master side.
struct DoorOnPty {
  Pty pty;
  Process process;
  Caller caller;

  DoorOnPty(const Board& board, const std::vector<std::string>& argv)
      : process(board, argv, [this] { pty.become_standard_io(); }), caller(take_master()) {}

 private:
  int take_master() {
    pty.leave_to_door();
    return pty.master;
  }
};

// In the child: the descriptors a board hands its door. Standard input, output and
// error are /dev/null unless named (kKeep leaves one as the test's own); `socket`, when
// named, becomes descriptor `handle`; every other descriptor is closed.
struct ChildFds {
  static constexpr int kNull = -1, kKeep = -2;
  int in = kNull, out = kNull, err = kNull;
  int socket = -1, handle = -1;

  void hand_over() const {
    int null = open("/dev/null", O_RDWR);
    const int std_fds[] = {in, out, err};
    for (int fd = 0; fd < 3; ++fd)
      if (std_fds[fd] != kKeep) dup2(std_fds[fd] == kNull ? null : std_fds[fd], fd);
    if (socket < 0) return keep_only();
    dup2(socket, handle);
    keep_only({handle});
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

// Nothing of the door's own lines among the caller's bytes.
void expect_no_sysop_text(const Caller& caller) {
  for (const char* text : {kLocalOnly, "kelvaro[", "kelvaro:", "ERROR", "usage", "--com", "--log"})
    EXPECT_EQ(caller.received.find(text), std::string::npos) << text << " in " << caller.received;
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
  DoorOnPty d(board, door("stdio", {"--log=" + board.log().string()}));
  Caller& caller = d.caller;
  Process& p = d.process;
  browse_and_leave(caller);
  EXPECT_EQ(p.wait(20s, &caller), 0);
  expect_no_sysop_text(caller);
  expect_session_logged(board.logged(), "stdio");
}

TEST(Enigma, StdioWithoutALogNeverShowsTheCallerAReport) {
  // A start-up failure and a normal start: the door's standard error is the caller's
  // terminal, so nothing of the local messages may appear there.
  for (bool drop_file : {false, true}) {
    SCOPED_TRACE(drop_file ? "a call" : "no drop file");
    HookBoard board;
    if (!drop_file) fs::remove(board.node_dir() / "DOOR.SYS");
    DoorOnPty d(board, door("stdio"));
    Caller& caller = d.caller;
    Process& p = d.process;
    if (drop_file) {
      ASSERT_TRUE(caller.wait_for("Main Category Menu")) << caller.received;
      // The board kills the door when its caller disconnects: SIGHUP ends it in order.
      kill(p.pid, SIGHUP);
    }
    EXPECT_EQ(p.wait(20s, &caller), 0);
    caller.pump(100ms);
    expect_no_sysop_text(caller);
    EXPECT_EQ(caller.received.find("ERROR"), std::string::npos) << caller.received;
    EXPECT_EQ(caller.received.find("DOOR.SYS"), std::string::npos) << caller.received;
  }
}

TEST(Enigma, ADisconnectingCallerEndsTheDoorBySighupAndTheLogSaysSo) {
  HookBoard board;
  DoorOnPty d(board, door("stdio", {"--log=" + board.log().string()}));
  Caller& caller = d.caller;
  Process& p = d.process;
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
  std::string line = "tcp:127.0.0.1:" + std::to_string(bbs.port);
  // d.caller: what the board would read from the terminal, and drop.
  DoorOnPty d(board, door(line, {"--log=" + board.log().string()}));
  Process& p = d.process;
  int fd = bbs.accept_one();
  ASSERT_GE(fd, 0) << "the door never connected";
  Caller caller(fd);
  browse_and_leave(caller);
  EXPECT_EQ(p.wait(20s, &caller), 0);
  expect_no_sysop_text(caller);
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
    ChildFds{.in = pty.slave, .out = pty.slave, .err = err[1]}.hand_over();
  });
  pty.leave_to_door();
  close(err[1]);
  Caller caller(pty.master);
  browse_and_leave(caller);
  EXPECT_EQ(p.wait(20s, &caller), 0);
  std::string board_log = read_pipe(err[0]);
  close(err[0]);
  expect_no_sysop_text(caller);
  EXPECT_EQ(board_log, "");
  expect_session_logged(board.logged(), "stdio");
}

TEST(Synchronet, SocketHandleAsADescriptor) {
  HookBoard board;
  int sv[2], err[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  ASSERT_EQ(pipe(err), 0);
  Process p(board, door("fd:5", {"--log=" + board.log().string()}), [&] {
    // %H: the handle the board names on the command line
    ChildFds{.err = err[1], .socket = sv[1], .handle = 5}.hand_over();
  });
  close(sv[1]);
  close(err[1]);
  Caller caller(sv[0]);
  browse_and_leave(caller);
  EXPECT_EQ(p.wait(20s, &caller), 0);
  expect_no_sysop_text(caller);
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
            [&] { ChildFds{.err = ChildFds::kKeep, .socket = sv[1], .handle = 5}.hand_over(); });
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
  Process p(board, door("fd:5", {"--log=" + board.log().string()}),
            [&] { ChildFds{.socket = sv[1], .handle = 5}.hand_over(); });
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
  Process p(board, door("", {"--log=" + board.log().string()}, "nodes/node1", "door32.cfg"),
            [&] { ChildFds{.err = ChildFds::kKeep, .socket = sv[1], .handle = 7}.hand_over(); });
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
  DoorOnPty d(board, door("stdio", {"--log=" + board.log().string()}, "nodes/node1/door32.sys",
                          "door32.cfg"));
  Caller& caller = d.caller;
  Process& p = d.process;
  browse_and_leave(caller);
  EXPECT_EQ(p.wait(20s, &caller), 0);
  expect_no_sysop_text(caller);
  expect_session_logged(board.logged(), "stdio", "38400");
}

// ---------------------------------------------------------------------------------------
// A service of the host's own: systemd socket activation (Accept=yes), inetd, socat.

TEST(Service, SystemdSocketWithAcceptHandsTheConnectionAsDescriptor3) {
  if (!have("systemd-socket-activate"))
    GTEST_SKIP() << e2e::not_installed("systemd-socket-activate", "systemd");
  HookBoard board;
  int port = free_port();
  std::vector<std::string> argv{"systemd-socket-activate", "-l",
                                "127.0.0.1:" + std::to_string(port), "-a"};
  for (const std::string& a : door("telnet:3", {"--log=" + board.log().string()}))
    argv.push_back(a);
  Process service(board, argv, [] {
    ChildFds{}.hand_over();  // standard error too: it tells of every connection it hands over
  });
  int fd = connect_to(port);
  ASSERT_GE(fd, 0) << "systemd-socket-activate does not listen";
  Caller caller(fd, true);
  browse_and_leave(caller);
  std::string log = board.wait_for_end();
  expect_session_logged(log, "telnet:3");
  caller.pump(200ms);
  EXPECT_NE(caller.received.find("v1.0"), std::string::npos) << "no sign-off";
  expect_no_sysop_text(caller);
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
    expect_no_sysop_text(caller);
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
                  [&] { ChildFds{.err = err}.hand_over(); });
    close(err);
    int fd = connect_to(port);
    ASSERT_GE(fd, 0) << "socat does not listen";
    Caller caller(fd);
    browse_and_leave(caller);
    EXPECT_EQ(socat.wait(20s, &caller), 0) << e2e::read_file(board.dir / "socat.err");
    expect_no_sysop_text(caller);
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
  Process p(board, door(name, {"--log=" + board.log().string()}),
            [] { ChildFds{.err = ChildFds::kKeep}.hand_over(); });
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
    if (status == 77)
      GTEST_SKIP() << "no mount namespace here (run the tests as root where unshare may make one)";
    EXPECT_EQ(status, 0);
    std::string got = syslog_socket.wait_for(kLocalOnly);
    EXPECT_NE(got.find("kelvaro["), std::string::npos) << got;
    EXPECT_NE(got.find(kLocalOnly), std::string::npos) << got;
    expect_no_sysop_text(caller);
    if (!c.extra.empty()) {
      got = syslog_socket.wait_for("end: the caller left the door");
      EXPECT_NE(got.find("start: caller JOE CALLER, node 1, COM1 on stdio"), std::string::npos)
          << got;
      EXPECT_NE(got.find("end: the caller left the door, exit status 0"), std::string::npos) << got;
    }
  }
}

// ---------------------------------------------------------------------------------------
// The recipes as the README writes them: the command lines, unit lines and wrapper scripts
// are read from the README, the machine's places swapped for the test's (the board's
// directory, the log directory, the installed binary), and run the way the board or the
// service runs them. The caller records every byte: none of the door's own lines may be
// among them.

std::string readme() {
  return e2e::read_file(fs::path(KELVARO_SOURCE_DIR) / "README.md");
}

// The README's section under the heading, up to the next heading.
std::string readme_section(const std::string& heading) {
  std::string text = readme();
  std::size_t at = text.find("\n" + heading + "\n");
  if (at == std::string::npos) return "";
  // A heading begins "## " or "### "; lines of a script's comments begin "#" too.
  std::size_t end = std::min(text.find("\n## ", at + 1), text.find("\n### ", at + 1));
  return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The rest of the first line of text that holds marker, from marker on.
std::string line_from(const std::string& text, const std::string& marker) {
  std::size_t at = text.find(marker);
  if (at == std::string::npos) return "";
  return text.substr(at, text.find('\n', at) - at);
}

// The n-th fenced block of the language in text.
std::string fenced(const std::string& text, const std::string& language, int n = 0) {
  std::size_t at = 0;
  for (int i = 0; i <= n; ++i) {
    at = text.find("```" + language + "\n", at);
    if (at == std::string::npos) return "";
    at += language.size() + 4;
  }
  return text.substr(at, text.find("```", at) - at);
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// A board set up as "Setting up the board" says, in a directory of the test's: the sample
// board with door.cfg and door32.cfg locking the port (every start writes a local-only
// line) and the log directory.
struct RecipeBoard : HookBoard {
  RecipeBoard() {
    write("door.cfg", "GAP\r\n.\r\nThe Test Board\r\nfree\r\n19200\r\n");
    fs::create_directories(logs());
  }
  fs::path logs() const { return dir / "log"; }
  std::string logged(const std::string& name) const { return e2e::read_file(logs() / name); }
  // A recipe's text with this board in place of the machine's places.
  std::string here(std::string text) const {
    text = replaced(text, "/usr/bin/kelvaro", KELVARO_BINARY);
    text = replaced(text, "/var/log/kelvaro", logs().string());
    return replaced(text, "/srv/kelvaro", dir.string());
  }
  // In the child: the wrapper scripts' places, as a sysop sets them for another layout.
  void script_places() const {
    setenv("KELVARO", KELVARO_BINARY, 1);
    setenv("KELVARO_BOARD", dir.c_str(), 1);
    setenv("KELVARO_LOGS", logs().c_str(), 1);
  }
};

TEST(Readme, TheWrapperScriptsAreTheOnesItShowsAndTheCommandLinesFitTheBoards) {
  struct Case {
    const char* heading;
    const char* script;
  } cases[] = {{"### Synchronet", "synchronet.sh"},
               {"### Mystic", "mystic.sh"},
               {"### inetd or socat", "inetd.sh"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    std::string shown = fenced(readme_section(c.heading), "sh");
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown, e2e::read_file(fs::path(KELVARO_SOURCE_DIR) / "examples/hookup" / c.script));
  }
  // Synchronet cuts a command line at 100 characters.
  std::string synchronet = readme_section("### Synchronet");
  int lines = 0;
  for (std::size_t at = 0; (at = synchronet.find("Command Line ....", at)) != std::string::npos;
       ++at, ++lines) {
    std::string line = line_from(synchronet.substr(at), "/bin/sh");
    EXPECT_LE(line.size(), 100u) << line;
  }
  EXPECT_EQ(lines, 2);
}

TEST(EnigmaRecipe, TheMenusCommandAndArgumentsOnItsPseudoTerminal) {
  RecipeBoard board;
  std::string menu = board.here(fenced(readme_section("### ENiGMA½"), "hjson"));
  std::string cmd = line_from(menu, "cmd: ").substr(5);
  std::string cwd = line_from(menu, "cwd: ").substr(5);
  ASSERT_EQ(cwd, board.dir.string());
  // The arguments: the quoted strings of args: [ ... ], with ENiGMA's placeholders filled
  // in as it fills them ({dropFilePath}, {node}).
  std::size_t open_at = menu.find("args: [");
  ASSERT_NE(open_at, std::string::npos);
  std::string list = menu.substr(open_at, menu.find(']', open_at) - open_at);
  std::vector<std::string> argv{cmd};
  for (std::size_t at = list.find('"'); at != std::string::npos;) {
    std::size_t end = list.find('"', at + 1);
    std::string arg = list.substr(at + 1, end - at - 1);
    arg = replaced(arg, "{dropFilePath}", (board.node_dir() / "DOOR.SYS").string());
    argv.push_back(replaced(arg, "{node}", "1"));
    at = list.find('"', end + 1);
  }
  ASSERT_GE(argv.size(), 3u);
  DoorOnPty d(board, argv);
  Caller& caller = d.caller;
  Process& p = d.process;
  browse_and_leave(caller);
  EXPECT_EQ(p.wait(20s, &caller), 0);
  expect_no_sysop_text(caller);
  expect_session_logged(board.logged("node1.log"), "stdio");
}

// DOOR32.SYS as Synchronet writes it: LF line ends; comm type 0 and handle -1 for the
// standard I/O method, 2 and the socket for the socket method; node 3.
std::string synchronet_door32(int type, int handle) {
  return std::to_string(type) + "\n" + std::to_string(handle) +
         "\n38400\nSynchronet BBS for Linux  Version 3.22c\n7\nJOE CALLER\nJOE\n50\n45\n1\n3\n";
}

// DOOR.SYS as Synchronet writes it: LF line ends, COM1 for a remote caller, node 3 (the
// fields the door reads, up to line 20).
std::string synchronet_door_sys() {
  return "COM1:\n38400\n8\n3\n38400\nY\nY\nY\nY\nJOE CALLER\nSOMEWHERE\n555\n555\n\n50\n112\n"
         "12/19/94\n2700\n45\nGR\n24\nN\n";
}

TEST(SynchronetRecipe, BothIoMethodsThroughTheWrapperScript) {
  std::string section = readme_section("### Synchronet");
  struct Case {
    const char* method;
    bool socket;
    const char* drop;  // the drop file type's file
  } cases[] = {{"Socket", true, "door32.sys"},
               {"Standard", false, "door32.sys"},
               {"Standard with DOOR.SYS", false, "DOOR.SYS"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    RecipeBoard board;
    const int handle = 5;
    const std::string drop = (board.node_dir() / c.drop).string();
    if (std::string(c.drop) == "DOOR.SYS")
      board.write("nodes/node1/DOOR.SYS", synchronet_door_sys());
    else
      board.write("nodes/node1/door32.sys",
                  synchronet_door32(c.socket ? 2 : 0, c.socket ? handle : -1));
    // The command line of this method, cut where Synchronet cuts it, its specifiers
    // filled in, split at blanks.
    const std::string script = "/bin/sh /srv/kelvaro/hookup/synchronet.sh %f";
    std::string line = line_from(section, c.socket ? script + " %H" : script + "\n");
    ASSERT_FALSE(line.empty());
    line = board.here(line.substr(0, 100));
    line = replaced(line, "%f", drop);
    line = replaced(line, "%H", std::to_string(handle));
    int err[2];
    ASSERT_EQ(pipe(err), 0);  // the board copies the door's standard error to the caller
    int sv[2] = {-1, -1};
    Pty pty;
    if (c.socket) {
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    }
    Process p(board, words(line), [&] {
      board.script_places();
      if (c.socket) {
        ChildFds{.err = err[1], .socket = sv[1], .handle = handle}.hand_over();
      } else {
        pty.become_controlling();
        ChildFds{.in = pty.slave, .out = pty.slave, .err = err[1]}.hand_over();
      }
    });
    close(err[1]);
    pty.leave_to_door();
    if (c.socket) close(sv[1]);
    // The socket's caller is a UTF-8 VT terminal that answers the door's question; the
    // other one answers nothing.
    Caller caller(c.socket ? sv[0] : pty.master, false,
                  c.socket ? e2e::Terminal::kVtUtf8 : e2e::Terminal::kAnsiBbs, c.socket);
    if (c.socket) close(pty.master);
    browse_and_leave(caller);
    EXPECT_EQ(p.wait(20s, &caller), 0);
    EXPECT_EQ(read_pipe(err[0]), "") << "the door's standard error reaches the caller";
    close(err[0]);
    expect_no_sysop_text(caller);
    // The node's own log, its number from DOOR32.SYS.
    std::string log = board.logged("node3.log");
    EXPECT_NE(log.find("]: start: caller JOE CALLER, node 3, COM1 on " +
                       std::string(c.socket ? "fd:5" : "stdio") + " at 38400 bps"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("]: end: the caller left the door, exit status 0"), std::string::npos)
        << log;
    EXPECT_NE(log.find(c.socket ? "]: start: caller terminal vt-utf8, chosen by --caller=auto from "
                                  "the answers 5;5 and 5;6 within 600 ms"
                                : "]: start: caller terminal ansi-bbs, chosen by --caller=auto "
                                  "from no answer within 600 ms"),
              std::string::npos)
        << log;
  }
}

TEST(MysticRecipe, TheWrapperScriptTakesTheNodesDirectory) {
  RecipeBoard board;
  board.door32(7);
  std::string data =
      line_from(readme_section("### Mystic"), "/bin/sh /srv/kelvaro/hookup/mystic.sh %P");
  ASSERT_FALSE(data.empty());
  data = data.substr(0, data.find('`'));
  data = replaced(board.here(data), "%P", board.node_dir().string() + "/");
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  Process p(board, words(data), [&] {
    board.script_places();
    ChildFds{.socket = sv[1], .handle = 7}.hand_over();
  });
  close(sv[1]);
  Caller caller(sv[0], true);
  browse_and_leave(caller);
  EXPECT_EQ(p.wait(20s, &caller), 0);
  expect_no_sysop_text(caller);
  expect_session_logged(board.logged("node1.log"), "telnet:7", "38400");
}

// The guest of guest/DOOR.SYS, as the service recipes start the door.
void expect_guest_logged(const std::string& log, const std::string& line) {
  EXPECT_NE(log.find("]: \xE2\x96\xA0 " + std::string(kLocalOnly)), std::string::npos) << log;
  EXPECT_NE(log.find("]: start: caller GUEST, node 1, COM1 on " + line + " at 38400 bps"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("]: end: the caller left the door, exit status 0"), std::string::npos) << log;
}

// A connection to a service: the guest browses and leaves; what the log says.
std::string call_the_service(const RecipeBoard& board, int port, bool telnet) {
  int fd = connect_to(port);
  EXPECT_GE(fd, 0) << "the service does not listen";
  if (fd < 0) return "";
  Caller caller(fd, telnet);
  browse_and_leave(caller);
  std::string log;
  for (auto end = Clock::now() + 20s; Clock::now() < end; std::this_thread::sleep_for(50ms)) {
    log = board.logged("door.log");
    if (log.find("]: end: ") != std::string::npos) break;
  }
  caller.pump(200ms);
  expect_no_sysop_text(caller);
  EXPECT_NE(caller.received.find("v1.0"), std::string::npos) << "no sign-off";
  return log;
}

TEST(ServiceRecipes, SystemdSocketUnit) {
  if (!have("systemd-socket-activate")) GTEST_SKIP() << "systemd-socket-activate is not installed";
  RecipeBoard board;
  std::string exec = line_from(readme_section("### A systemd socket unit"), "ExecStart=");
  ASSERT_FALSE(exec.empty());
  int port = free_port();
  std::vector<std::string> argv{"systemd-socket-activate", "-l",
                                "127.0.0.1:" + std::to_string(port), "-a"};
  for (const std::string& w : words(board.here(exec.substr(10)))) argv.push_back(w);
  Process service(board, argv, [] {  // WorkingDirectory=: the board
    ChildFds{}.hand_over();          // StandardInput=null; output and error are not looked at
  });
  expect_guest_logged(call_the_service(board, port, true), "telnet:3");
}

TEST(ServiceRecipes, InetdStartsTheWrapperScriptOnTheConnection) {
  RecipeBoard board;
  std::vector<std::string> entry =
      words(board.here(line_from(readme_section("### inetd or socat"), "2323 stream tcp nowait")));
  ASSERT_GE(entry.size(), 7u);
  // service, type, protocol, wait, user, the program, then its arguments from argv[0].
  std::vector<std::string> argv(entry.begin() + 6, entry.end());
  const std::string program = entry[5];
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir("/") != 0) _exit(9);  // inetd starts services in /
    board.script_places();
    for (int fd = 0; fd < 3; ++fd) dup2(sv[1], fd);
    keep_only();
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execv(program.c_str(), args.data());
    _exit(127);
  }
  close(sv[1]);
  Caller caller(sv[0], true);
  browse_and_leave(caller);
  EXPECT_EQ(e2e::wait_process(pid, 20s, &caller), 0);
  expect_no_sysop_text(caller);
  expect_guest_logged(board.logged("door.log"), "telnet:0");
}

TEST(ServiceRecipes, SocatExecWithTheColonOfTelnetEscaped) {
  if (!have("socat")) GTEST_SKIP() << "socat is not installed";
  RecipeBoard board;
  std::string command = line_from(readme_section("### inetd or socat"), "cd /srv/kelvaro && ");
  ASSERT_NE(command.find("telnet\\:0"), std::string::npos) << command;
  int port = free_port();
  // The test is root already, and listens on its own port.
  // socat in the shell's place, so that the test's end of it ends socat too.
  command = replaced(board.here(command), "sudo -u kelvaro socat ", "exec socat ");
  command = replaced(command, "TCP-LISTEN:2323,", "TCP-LISTEN:" + std::to_string(port) + ",");
  Process socat(board, {"/bin/sh", "-c", command},
                [] { ChildFds{.err = ChildFds::kKeep}.hand_over(); });
  expect_guest_logged(call_the_service(board, port, true), "telnet:0");
}

// ---------------------------------------------------------------------------------------
// Usage errors where standard error is the caller's: not a byte to the caller, the reason
// to the sysop (syslog, or the file that stands in for it where there is no /dev/log).

TEST(UsageErrors, UnderInetdTheyGoToSyslogOrItsFileNeverToTheCaller) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace";
  struct Case {
    const char* what;
    bool syslog;
    std::vector<std::string> options;
    const char* said;
  } cases[] = {
      {"a log directory that does not exist, syslog there",
       true,
       {"--com1=telnet:0", "--log=/no/such/dir/door.log"},
       "cannot open the log '/no/such/dir/door.log'"},
      {"a wrong option, syslog there",
       true,
       {"--com1=stdio", "--bogus"},
       "unknown option '--bogus'"},
      {"a wrong option, no /dev/log", false, {"--bogus"}, "unknown option '--bogus'"},
      {"a {node} log in a directory that does not exist, no /dev/log",
       false,
       {"--com1=stdio", "--log=/no/such/dir/node{node}.log"},
       "the directory /no/such/dir/ does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecipeBoard board;
    SyslogCatcher syslog_socket(board);
    ASSERT_GE(syslog_socket.fd, 0);
    if (!c.syslog) fs::remove(board.dir / "dev" / "log");
    fs::create_directories(board.dir / "tmp");
    std::vector<std::string> argv{KELVARO_BINARY};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.push_back("door.cfg");
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    Process p(board, argv, [&] {
      // The binary is opened before /tmp is covered: the build may well lie under /tmp.
      int exe = open(argv[0].c_str(), O_RDONLY | O_CLOEXEC);
      if (exe < 0) _exit(126);
      if (!syslog_socket.take_over_dev()) _exit(77);
      if (mount((board.dir / "tmp").c_str(), "/tmp", nullptr, MS_BIND, nullptr) != 0) _exit(77);
      for (int fd = 0; fd < 3; ++fd) dup2(sv[1], fd);
      keep_only({exe});
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      fexecve(exe, args.data(), environ);
      _exit(127);
    });
    close(sv[1]);
    Caller caller(sv[0]);
    int status = p.wait(20s, &caller);
    if (status == 77) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(status, 2);
    caller.pump(100ms);
    EXPECT_EQ(caller.received, "") << "the caller got the usage error";
    if (c.syslog) {
      std::string got = syslog_socket.wait_for(c.said);
      EXPECT_NE(got.find(c.said), std::string::npos) << got;
    } else {
      std::string file =
          e2e::read_file(board.dir / "tmp" / ("kelvaro-" + std::to_string(geteuid()) + ".log"));
      EXPECT_NE(
          file.find("syslog cannot be reached (no /dev/log): the messages go to /tmp/kelvaro-"),
          std::string::npos)
          << file;
      EXPECT_NE(file.find(std::string("]: usage error: ") + ""), std::string::npos) << file;
      EXPECT_NE(file.find(c.said), std::string::npos) << file;
    }
  }
}

// ---------------------------------------------------------------------------------------
// A UTF-8 caller on a slow link: its answers to the start-up question come after the
// question's wait, and switch the profile at the next clear.

TEST(SlowLink, LateAnswersSwitchTheCallersTerminalAtTheNextClear) {
  HookBoard board;
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  Process p(board, door("fd:5", {"--log=" + board.log().string(), "--caller=auto"}),
            [&] { ChildFds{.socket = sv[1], .handle = 5}.hand_over(); });
  close(sv[1]);
  Caller caller(sv[0], false, e2e::Terminal::kVtUtf8);
  ASSERT_TRUE(caller.wait_for("Main Category Menu")) << caller.received;
  ASSERT_NE(caller.received.find("\x1B[6n"), std::string::npos) << "no question";
  std::this_thread::sleep_for(300ms);
  caller.send("\x1B[5;5R\x1B[5;6R");  // the answers, well after the 600 ms
  caller.pump(300ms);
  std::size_t before = caller.received.size();
  caller.enter();  // the next screen begins with a clear
  ASSERT_TRUE(caller.wait_for("Welcome to Kelvaro")) << caller.received;
  caller.pump(300ms);
  // From the clear on, VT bytes in UTF-8: the clear homes, and the box drawing of the menu
  // comes as UTF-8 (U+2550 and the like).
  std::string after = caller.received.substr(before);
  EXPECT_NE(after.find("\x1B[2J\x1B[H"), std::string::npos);
  EXPECT_NE(after.find("\xE2\x95"), std::string::npos) << "no UTF-8 after the switch";
  caller.send("\x1B");
  ASSERT_TRUE(caller.wait_for("Main Category Menu"));
  caller.send("\x1B");
  EXPECT_EQ(p.wait(20s, &caller), 0);
  std::string log = board.logged();
  EXPECT_NE(log.find("]: start: caller terminal ansi-bbs, chosen by --caller=auto from no answer"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("]: caller terminal switched from ansi-bbs to vt-utf8 at a clear: the "
                     "answers 5;5 and 5;6 came "),
            std::string::npos)
      << log;
}

// ---------------------------------------------------------------------------------------
// {node}: one command line for every node.

TEST(NodeToken, FromTheOptionOrFromTheDropFile) {
  RecipeBoard board;
  fs::create_directories(board.dir / "nodes" / "node2");
  fs::copy(board.node_dir() / "DOOR.SYS", board.dir / "nodes" / "node2" / "DOOR.SYS");
  const std::string log = (board.logs() / "node{node}.log").string();
  const std::string sock = (board.dir / "node{node}.sock").string();
  fs::create_directories(board.logs() / "1");
  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::string log;  // --log
    const char* log_name;
    const char* sock_name;
  } cases[] = {
      // DOOR.SYS of JOE CALLER names node 1.
      {"from the drop file", {"--drop=nodes/node1/DOOR.SYS"}, log, "node1.log", "node1.sock"},
      {"from --node, in --drop too",
       {"--node=2", "--drop=nodes/node{node}/DOOR.SYS"},
       log,
       "node2.log",
       "node2.sock"},
      {"a directory for each node",
       {"--drop=nodes/node1/DOOR.SYS"},
       (board.logs() / "{node}" / "door.log").string(),
       "1/door.log",
       "node1.sock"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> argv{KELVARO_BINARY, "--speaker=off", "--com1=fd:5", "--log=" + c.log,
                                  "--monitor=" + sock};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.push_back("door.cfg");
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    Process p(board, argv, [&] { ChildFds{.socket = sv[1], .handle = 5}.hand_over(); });
    close(sv[1]);
    Caller caller(sv[0]);
    ASSERT_TRUE(caller.wait_for("Main Category Menu")) << caller.received;
    struct stat st;
    EXPECT_EQ(lstat((board.dir / c.sock_name).c_str(), &st), 0) << "no monitor at " << c.sock_name;
    caller.send("\x1B");
    EXPECT_EQ(p.wait(20s, &caller), 0);
    std::string text = board.logged(c.log_name);
    EXPECT_NE(text.find("]: start: caller JOE CALLER, node 1, COM1 on fd:5"), std::string::npos)
        << text;
    EXPECT_NE(text.find("]: end: the caller left the door, exit status 0"), std::string::npos)
        << text;
    fs::remove(board.logs() / c.log_name);
  }
  // --drop cannot wait for the drop file's node.
  Process refused(board, {KELVARO_BINARY, "--drop=nodes/node{node}/DOOR.SYS", "door.cfg"},
                  [] { ChildFds{}.hand_over(); });
  EXPECT_EQ(refused.wait(20s), 2);
  // A usage error of a door whose caller is on standard I/O goes to its {node} log, as
  // node 0: the drop file was never read.
  Process wrong(board,
                {KELVARO_BINARY, "--com1=stdio", "--console=terminal", "--log=" + log, "door.cfg"},
                [] { ChildFds{}.hand_over(); });
  EXPECT_EQ(wrong.wait(20s), 2);
  std::string text = board.logged("node0.log");
  EXPECT_NE(text.find("]: usage error: the local screen cannot share the terminal"),
            std::string::npos)
      << text;
}

}  // namespace

#else
TEST(BbsHookup, NeedsLibvterm) {
  GTEST_SKIP() << e2e::not_installed("libvterm", "libvterm-dev");
}
#endif
