// Where the sysop's messages go on the host: the log file, standard error unless it is the
// caller's own line, and the notes the real machine adds when the door learns its caller.
#include "platform/posix/sysop/sysop_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/posix/machine/posix_machine.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;

// Standard error replaced by fd for the test's scope.
class StderrAs {
 public:
  explicit StderrAs(int fd) : saved_(dup(STDERR_FILENO)) { dup2(fd, STDERR_FILENO); }
  ~StderrAs() {
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

TEST(SysopLog, StandardErrorIsTheCallersLineWhenItIsTheSameFile) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  int master = -1, slave = -1;
  char name[128];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  int null = open("/dev/null", O_RDWR);

  struct Case {
    const char* what;
    int stderr_fd;
    std::string line;
    bool callers;
  } cases[] = {
      {"the inherited socket itself", sv[0], "fd:" + std::to_string(sv[0]), true},
      {"the socket as telnet", sv[0], "telnet:" + std::to_string(sv[0]), true},
      {"the other end of the socket", sv[1], "fd:" + std::to_string(sv[0]), false},
      {"the pseudo-terminal by its path", slave, name, true},
      {"the pseudo-terminal opened again", master, name, false},
      {"a TCP line", sv[0], "tcp:127.0.0.1:9", false},
      {"/dev/null beside a device line", null, name, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pc::Options options;
    options.com_lines[1] = c.line;
    StderrAs err(c.stderr_fd);
    EXPECT_EQ(pc::stderr_is_callers_line(options), c.callers);
  }

  // A caller on standard I/O: standard error is the caller's when it is the same file as
  // standard input or output (the BBS's pseudo-terminal, an inetd socket), not when it is
  // a pipe of its own (a BBS that logs the door's standard error).
  int saved_in = dup(STDIN_FILENO);
  dup2(slave, STDIN_FILENO);
  pc::Options stdio;
  stdio.com_lines[0] = "stdio";
  {
    StderrAs err(slave);
    EXPECT_TRUE(pc::stderr_is_callers_line(stdio));
  }
  {
    StderrAs err(sv[1]);
    EXPECT_FALSE(pc::stderr_is_callers_line(stdio));
  }
  dup2(saved_in, STDIN_FILENO);
  close(saved_in);
  for (int fd : {sv[0], sv[1], master, slave, null}) close(fd);
}

class SessionNotes : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("kelvaro_log_" + std::to_string(getpid()));
    fs::create_directories(dir);
    path = dir / "door.log";
    options.speaker = "off";
  }
  void TearDown() override { fs::remove_all(dir); }

  // What the log holds after the machine heard of the session; standard input is
  // /dev/null (no terminal), as under a BBS that hands the caller over otherwise.
  std::string logged(const pc::SessionStart& session) {
    fs::remove(path);
    pc::SysopLog log;
    std::string error;
    EXPECT_TRUE(log.open(path.string(), error)) << error;
    int saved_in = dup(STDIN_FILENO);
    int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    {
      pc::PosixMachine machine(options, nullptr, log);
      machine.session_start(session);
    }
    dup2(saved_in, STDIN_FILENO);
    close(saved_in);
    close(null);
    return e2e::read_file(path);
  }

  fs::path dir, path;
  pc::Options options;
};

TEST_F(SessionNotes, EachSessionStartsWithALineAndPortsThatCannotWorkAreNamed) {
  pc::SessionStart remote;
  remote.caller = "JOE CALLER";
  remote.node = 3;
  remote.com_port = 1;
  remote.baud_rate = 2400;
  options.com_lines[0] = "telnet:3";
  options.com_given[0] = true;
  std::string log = logged(remote);
  EXPECT_NE(log.find("kelvaro[" + std::to_string(getpid()) +
                     "]: start: caller JOE CALLER, node 3, COM1 on telnet:3 at 2400 bps\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find('\n'), log.size() - 1) << "one line, no note: " << log;

  // COM2 without --com2= while standard input is no terminal: the machine's own port.
  remote.com_port = 2;
  log = logged(remote);
  EXPECT_NE(log.find("COM2 has no --com2=, so the door opens /dev/ttyS1"), std::string::npos)
      << log;
  EXPECT_NE(log.find("give --com2=stdio"), std::string::npos) << log;

  // A port outside COM1 to COM4 for a caller on line: today's silent end, explained.
  remote.com_port = 5;
  log = logged(remote);
  EXPECT_NE(log.find("the drop file names COM5 for a caller at 2400 bps: only COM1 to COM4"),
            std::string::npos)
      << log;
  remote.com_port = 0;
  EXPECT_NE(logged(remote).find("the drop file names COM0"), std::string::npos);

  // A local caller from the drop file, with a line given for nothing.
  pc::SessionStart local;
  local.caller = "MIRA";
  log = logged(local);
  EXPECT_NE(log.find("start: caller MIRA, a local call without a line"), std::string::npos) << log;
  EXPECT_NE(log.find("--com1=telnet:3 is given, but the drop file names no port (a local "
                     "caller): no line is opened"),
            std::string::npos)
      << log;

  // The local logon: who typed a name; the lines are not looked at.
  local.local_mode = true;
  log = logged(local);
  EXPECT_NE(log.find("start: local logon of MIRA\n"), std::string::npos) << log;
  EXPECT_EQ(log.find('\n'), log.size() - 1) << log;
}

TEST_F(SessionNotes, TheLogIsAppendedToAndReportsLoseTheirBells) {
  {
    std::ofstream(path) << "an earlier line\n";
    pc::SysopLog log;
    std::string error;
    ASSERT_TRUE(log.open(path.string(), error)) << error;
    log.log("\a\a\xE2\x96\xA0 ERROR: DROPS\\DOOR.SYS not found!");
  }
  std::string text = e2e::read_file(path);
  EXPECT_EQ(text.rfind("an earlier line\n", 0), 0u) << text;
  EXPECT_NE(text.find("]: \xE2\x96\xA0 ERROR: DROPS\\DOOR.SYS not found!\n"), std::string::npos)
      << text;
  EXPECT_EQ(text.find('\a'), std::string::npos);

  // The descriptor does not leak into programs the door starts (the sysop's shell).
  pc::SysopLog log;
  std::string error;
  ASSERT_TRUE(log.open(path.string(), error));
  bool cloexec_found = false;
  for (int fd = 3; fd < 256; ++fd) {
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = 0;
    if (fs::path(target) == path) cloexec_found = (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
  }
  EXPECT_TRUE(cloexec_found);

  pc::SysopLog bad;
  EXPECT_FALSE(bad.open((dir / "no-such-dir" / "x.log").string(), error));
  EXPECT_NE(error.find("cannot open the log"), std::string::npos) << error;
  EXPECT_FALSE(bad.open(dir.string(), error)) << "a directory is no log";
}

}  // namespace
