// Chat with a remote caller on the real door: the test is the caller on a TCP line (its
// bytes into libvterm) and the sysop at the door's terminal in a private tmux server.
// The caller sees the sysop's words in white and its own in light cyan; the bytes that a
// terminal sends for F6, F9 or Alt+D are only text from the caller, never sysop commands.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <cstdlib>
#include <string>

#include "tests/support/board.h"
#include "tests/support/caller_end.h"
#include "tests/support/caller_screen.h"
#include "tests/support/local_terminal.h"
#include "tests/support/not_installed.h"

#ifdef KELVARO_HAVE_VTERM

namespace {

using namespace std::chrono_literals;

class ChatWithRemoteCaller : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(listener.bound);
    door = std::make_unique<e2e::LocalTerminal>(
        board, "env COMSPEC=/bin/true " +
                   board.door_command("tcp:127.0.0.1:" + std::to_string(listener.port),
                                      "--console=terminal"));
    int fd = listener.accept_one();
    ASSERT_GE(fd, 0) << "the door never connected";
    caller = std::make_unique<e2e::Caller>(fd);
  }
  void TearDown() override {
    caller.reset();
    door.reset();
  }

  std::string tmux(const std::string& args) const { return door->tmux(args); }
  std::string local() const { return door->capture(); }
  bool local_shows(const std::string& text) const { return door->wait_for(text); }
  // minutes_left as the sysop's bar shows it: Time On plus Time Left.
  int minutes_left() const {
    std::string bar = local();
    int on = field_after(bar, "Time On  : "), left = field_after(bar, "Time Left : ");
    return on == kNoField || left == kNoField ? -1000 : on + left;
  }
  // The number that follows label on the screen (blanks skipped), or kNoField.
  static constexpr int kNoField = -100000;
  static int field_after(const std::string& screen, const std::string& label) {
    std::size_t at = screen.find(label);
    if (at == std::string::npos) return kNoField;
    at = screen.find_first_not_of(' ', at + label.size());
    if (at == std::string::npos) return kNoField;
    char* end = nullptr;
    long value = std::strtol(screen.c_str() + at, &end, 10);
    return end == screen.c_str() + at ? kNoField : static_cast<int>(value);
  }
  // The caller's screen: where text stands, and a cell's foreground in the PC's numbering.
  std::pair<int, int> find(const std::string& text) const { return caller->screen.find(text); }
  int fg(int col, int row) const { return e2e::pc_colour(caller->screen.cell(col, row).fg); }

  e2e::Board board{"chat"};
  e2e::Listener listener;
  std::unique_ptr<e2e::LocalTerminal> door;
  std::unique_ptr<e2e::Caller> caller;
};

TEST_F(ChatWithRemoteCaller, BothSeeBothInTheirColoursAndCallerKeysAreText) {
  ASSERT_TRUE(caller->wait_for("Main Category Menu")) << local();
  ASSERT_TRUE(local_shows("[HOME] For Help"));
  const int minutes = minutes_left();
  ASSERT_EQ(minutes, 45);

  tmux("send-keys -t door F10");
  ASSERT_TRUE(caller->wait_for("Chat mode entered..........")) << local();
  tmux("send-keys -t door -l 'hello caller'");
  ASSERT_TRUE(caller->wait_for("hello caller"));
  auto [sc, sr] = find("hello caller");
  EXPECT_EQ(fg(sc, sr), 15);  // the sysop in white

  tmux("send-keys -t door Enter");
  // The caller types, then sends what its terminal sends for F6, F9, Alt+D and F10.
  caller->send("hi sysop");
  ASSERT_TRUE(caller->wait_for("hi sysop"));
  auto [cc, cr] = find("hi sysop");
  EXPECT_EQ(fg(cc, cr), 11);                       // the caller in light cyan
  EXPECT_EQ(cr, find("hello caller").second + 2);  // below an empty line
  ASSERT_TRUE(local_shows("hi sysop"));
  caller->send(
      "\x1b[17~\x1b[20~\x1b"
      "d\x1b[21~ still here");
  ASSERT_TRUE(caller->wait_for("still here"));
  ASSERT_TRUE(local_shows("still here")) << local();
  EXPECT_EQ(minutes_left(), minutes);                                           // no F6
  EXPECT_EQ(local().find("Your sysop has dropped to DOS"), std::string::npos);  // no Alt+D

  tmux("send-keys -t door Escape");
  ASSERT_TRUE(caller->wait_gone("Chat mode entered.........."));
  // The menu is drawn again on the caller's side, the chat gone from it.
  ASSERT_TRUE(caller->wait_for("Main Category Menu"));
  EXPECT_EQ(find("hi sysop").second, 0);
  EXPECT_EQ(local().find("hi sysop"), std::string::npos);

  tmux("send-keys -t door F9");  // the sysop's F9 still ends the door
  ASSERT_TRUE(local_shows("EXIT=0")) << local();
}

}  // namespace

#else
TEST(ChatWithRemoteCaller, NeedsLibvterm) {
  GTEST_SKIP() << e2e::not_installed("libvterm", "libvterm-dev");
}
#endif
