// The sysop's shell (Alt+D) started by the real door with a caller on each kind of line:
// the shell gets the sysop's terminal as standard input, output and error and no other
// descriptor of the door, neither the caller's line (an inherited socket, a connection
// the door made, a serial device), nor the WAV file the speaker writes, nor a descriptor
// the door itself was handed and never uses. The shell is a script that leaves a job
// behind and a program running in its place; the test lists that program's descriptors in
// /proc, and sees the caller's connection end with the door while the job runs on.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "tests/support/board.h"
#include "tests/support/caller_end.h"
#include "tests/support/local_terminal.h"
#include "tests/support/not_installed.h"

#ifdef KELVARO_HAVE_VTERM

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

enum class Kind { kFd, kTelnet, kTcp, kPty };

// Descriptor number -> what it names, for a process.
std::map<int, std::string> descriptors(pid_t pid) {
  std::map<int, std::string> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code link_ec;
    out[std::stoi(entry.path().filename().string())] =
        fs::read_symlink(entry.path(), link_ec).string();
  }
  return out;
}

std::string listing(const std::map<int, std::string>& fds) {
  std::string s;
  for (const auto& [fd, target] : fds) s += std::to_string(fd) + " -> " + target + "\n";
  return s;
}

pid_t parent_of(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("PPid:", 0) == 0) return std::stoi(line.substr(5));
  return -1;
}

class ShellDescriptors : public ::testing::TestWithParam<Kind> {};

TEST_P(ShellDescriptors, OnlyStandardInputOutputAndError) {
  e2e::Board board("shellfd");
  e2e::Listener listener;
  // The shell leaves a job running behind it, as a sysop might.
  board.write("shell.sh",
              "#!/bin/sh\nsleep 120 &\necho $! > job.pid\necho $$ > shell.pid\nexec sleep 120\n");
  fs::permissions(board.dir / "shell.sh", fs::perms::owner_all);
  std::string tcp = "/dev/tcp/127.0.0.1/" + std::to_string(listener.port);
  std::string extra = "--console=terminal --speaker=wav:" + (board.dir / "tune.wav").string();
  int pty_master = -1;
  std::string line;
  // Descriptor 7 is one the door inherits and never uses.
  std::string prefix = "exec 7</dev/null && ";
  switch (GetParam()) {
    case Kind::kFd:
      prefix += "exec 3<>" + tcp + " && ";
      line = "fd:3";
      break;
    case Kind::kTelnet:
      prefix += "exec 3<>" + tcp + " && ";
      line = "telnet:3";
      break;
    case Kind::kTcp:
      line = "tcp:127.0.0.1:" + std::to_string(listener.port);
      break;
    case Kind::kPty: {
      int slave = -1;
      char name[128];
      ASSERT_EQ(openpty(&pty_master, &slave, name, nullptr, nullptr), 0);
      close(slave);
      line = name;
      break;
    }
  }
  std::string command = "(" + prefix + "COMSPEC=" + e2e::quoted((board.dir / "shell.sh").string()) +
                        " exec " + board.door_command(line, extra) + ")";
  e2e::LocalTerminal local(board, command);
  int fd = GetParam() == Kind::kPty ? pty_master : listener.accept_one();
  ASSERT_GE(fd, 0) << "the door never connected:\n" << local.capture(false);
  e2e::Caller caller(fd, GetParam() == Kind::kTelnet);
  ASSERT_TRUE(caller.wait_for("Main Category Menu")) << local.capture(false);

  local.keys("M-d");
  pid_t shell = -1;
  for (auto end = Clock::now() + 15s; shell <= 0 && Clock::now() < end;) {
    std::ifstream in(board.dir / "shell.pid");
    if (!(in >> shell)) std::this_thread::sleep_for(100ms);
  }
  ASSERT_GT(shell, 0) << "the shell did not start:\n" << local.capture(false);
  // The script has become the program it left running.
  for (auto end = Clock::now() + 10s; Clock::now() < end; std::this_thread::sleep_for(50ms)) {
    std::ifstream comm("/proc/" + std::to_string(shell) + "/comm");
    std::string name;
    if (std::getline(comm, name) && name == "sleep") break;
  }

  pid_t door = parent_of(shell);
  auto door_fds = descriptors(door);
  auto shell_fds = descriptors(shell);
  // The door holds its line, the WAV file and descriptor 7 (the test shows something).
  EXPECT_TRUE(door_fds.count(7)) << listing(door_fds);
  bool wav = false;
  for (const auto& [n, target] : door_fds)
    if (target.find("tune.wav") != std::string::npos) wav = true;
  EXPECT_TRUE(wav) << listing(door_fds);
  EXPECT_GE(door_fds.size(), 6u) << listing(door_fds);
  // The shell's program has the terminal only.
  std::set<int> numbers;
  for (const auto& [n, target] : shell_fds) numbers.insert(n);
  EXPECT_EQ(numbers, (std::set<int>{0, 1, 2})) << listing(shell_fds);
  EXPECT_EQ(shell_fds[0], door_fds[0]);

  kill(shell, SIGTERM);
  ASSERT_TRUE(local.wait_for("Your sysop is back")) << local.capture(false);
  local.keys("F9");
  EXPECT_EQ(local.exit_code(30s), 0) << local.capture(false);
  // The job still runs, and the caller's connection ended with the door all the same.
  pid_t job = -1;
  std::ifstream(board.dir / "job.pid") >> job;
  ASSERT_GT(job, 0);
  EXPECT_EQ(kill(job, 0), 0) << "the shell's job is gone";
  if (GetParam() != Kind::kPty) {
    for (auto end = Clock::now() + 10s; !caller.eof && Clock::now() < end;) caller.pump(100ms);
    EXPECT_TRUE(caller.eof) << "the caller is still on the line after the door ended";
  }
  kill(job, SIGKILL);
}

std::string kind_name(const ::testing::TestParamInfo<Kind>& info) {
  static const char* const names[] = {"RawSocket", "Telnet", "Tcp", "SerialDevice"};
  return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Lines, ShellDescriptors,
                         ::testing::Values(Kind::kFd, Kind::kTelnet, Kind::kTcp, Kind::kPty),
                         kind_name);

}  // namespace

#else
TEST(ShellDescriptors, NeedsLibvterm) {
  GTEST_SKIP() << e2e::not_installed("libvterm", "libvterm-dev");
}
#endif
