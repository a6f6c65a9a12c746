// The real door on a serial device (a pseudo-terminal stands for it) with a caller whose
// drop file gives a speed off the standard list: the device runs at that speed, not at
// the standard speed below it.
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/posix/lines/tty_speed.h"
#include "tests/support/board.h"
#include "tests/support/caller_end.h"
#include "tests/support/local_terminal.h"
#include "tests/support/not_installed.h"

#ifdef KELVARO_HAVE_VTERM

namespace {

using namespace std::chrono_literals;

TEST(SerialSpeed, TheDropFilesSpeedIsTheDevicesSpeed) {
  for (const char* speed : {"14400", "28800", "9600"}) {
    SCOPED_TRACE(speed);
    e2e::Board board("speed");
    const char* lines[] = {"COM1:",    "0",          "8",         "1",   "0",   "Y", "Y",  "Y",
                           "Y",        "JOE CALLER", "SOMEWHERE", "555", "555", "",  "50", "112",
                           "12-19-94", "2700",       "45",        "GR",  "23",  "Y"};
    std::string drop;
    for (const char* l : lines) drop += std::string(l == lines[1] ? speed : l) + "\r\n";
    board.write("DOOR.SYS", drop);
    int master = -1, slave = -1;
    char name[128];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    close(slave);
    e2e::LocalTerminal local(board, board.door_command(name, "--console=terminal"));
    e2e::Caller caller(master);
    ASSERT_TRUE(caller.wait_for("Main Category Menu")) << local.capture(false);
    EXPECT_EQ(pc::tty_speed(master), static_cast<unsigned>(std::stoul(speed)));
    for (int i = 0; i < 3; ++i) {
      caller.send("\x1B");
      caller.pump(300ms);
    }
    EXPECT_EQ(local.exit_code(20s), 0) << local.capture(false);
  }
}

}  // namespace

#else
TEST(SerialSpeed, NeedsLibvterm) {
  GTEST_SKIP() << e2e::not_installed("libvterm", "libvterm-dev");
}
#endif
