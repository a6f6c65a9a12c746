// Chat with a remote caller on the real door: the test is the caller on a TCP line (its
// bytes into libvterm) and the sysop at the door's terminal in a private tmux server.
// The caller sees the sysop's words in white and its own in light cyan; the bytes that a
// terminal sends for F6, F9 or Alt+D are only text from the caller, never sysop commands.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "platform/cp437.h"

#ifdef KELVARO_HAVE_VTERM
#include <vterm.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string shell(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// The caller's terminal: what the door sends, as code page 437, into libvterm.
class CallerTerminal {
 public:
  CallerTerminal() {
    vt_ = vterm_new(25, 80);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~CallerTerminal() {
    vterm_free(vt_);
    if (fd >= 0) close(fd);
  }
  void pump(std::chrono::milliseconds wait = 50ms) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return;
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) {
      std::string utf8;
      for (unsigned char c : std::string_view(buf, n)) {
        if (c < 0x80)
          utf8.push_back(static_cast<char>(c));
        else
          pc::append_utf8(utf8, pc::cp437_to_unicode(c));
      }
      vterm_input_write(vt_, utf8.data(), utf8.size());
    }
  }
  void send(std::string_view bytes) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  std::string row(int r) const {
    std::string s;
    for (int c = 1; c <= 80; ++c) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen_, VTermPos{r - 1, c - 1}, &cell);
      s.push_back(cell.chars[0] ? static_cast<char>(pc::cp437_from_unicode(cell.chars[0])) : ' ');
    }
    return s;
  }
  // Foreground of a cell in the PC's numbering (bold lifts 0-7 to 8-15).
  int fg(int c, int r) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{r - 1, c - 1}, &cell);
    int ansi = VTERM_COLOR_IS_INDEXED(&cell.fg) && !VTERM_COLOR_IS_DEFAULT_FG(&cell.fg)
                   ? cell.fg.indexed.idx
                   : 7;
    // ANSI colour digits carry red in bit 0 and blue in bit 2, the PC the other way round.
    int f = (ansi & 2) | (ansi & 1) << 2 | (ansi & 4) >> 2 | (ansi & 8);
    return cell.attrs.bold && f < 8 ? f + 8 : f;
  }
  // Where the text stands: column and row from 1, or {0, 0}.
  std::pair<int, int> find(const std::string& text) const {
    for (int r = 1; r <= 25; ++r)
      if (auto at = row(r).find(text); at != std::string::npos) return {int(at) + 1, r};
    return {0, 0};
  }
  bool wait_for(const std::string& text, bool shown = true) {
    for (auto end = Clock::now() + 15s; Clock::now() < end; pump())
      if ((find(text).second != 0) == shown) return true;
    return false;
  }
  int fd = -1;

 private:
  VTerm* vt_;
  VTermScreen* screen_;
};

class ChatWithRemoteCaller : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("kelvaro_chat_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::copy(fs::path(KELVARO_SOURCE_DIR) / "examples", dir, fs::copy_options::recursive);
    std::ofstream(dir / "t.cfg", std::ios::binary) << "GAP\r\n.\r\nThe Test Board\r\nfree\r\n0\r\n";
    const char* lines[] = {"COM1:",    "2400",       "8",         "1",   "0",   "Y", "Y",  "Y",
                           "Y",        "JOE CALLER", "SOMEWHERE", "555", "555", "",  "50", "112",
                           "12-19-94", "2700",       "45",        "GR",  "23",  "Y"};
    std::ofstream drop(dir / "DOOR.SYS", std::ios::binary);
    for (const char* l : lines) drop << l << "\r\n";
    drop.close();

    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    listen(listener, 1);
    socklen_t len = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);

    server = "kelvaro_chat_" + std::to_string(getpid());
    std::ofstream(dir / "run.sh") << "cd '" << dir.string() << "' || exit 9\n"
                                  << "env COMSPEC=/bin/true " << KELVARO_BINARY
                                  << " --speaker=off --console=terminal --com1=tcp:127.0.0.1:"
                                  << ntohs(a.sin_port) << " t.cfg\n"
                                  << "echo \"EXIT=$?\"\nsleep 120\n";
    tmux("-f /dev/null new-session -d -s door -x 80 -y 25 'bash " + (dir / "run.sh").string() +
         "'");
    pollfd p{listener, POLLIN, 0};
    ASSERT_GT(poll(&p, 1, 15000), 0) << "the door never connected";
    caller.fd = accept(listener, nullptr, nullptr);
    fcntl(caller.fd, F_SETFL, fcntl(caller.fd, F_GETFL) | O_NONBLOCK);
  }
  void TearDown() override {
    tmux("kill-server 2>/dev/null");
    if (listener >= 0) close(listener);
    fs::remove_all(dir);
  }

  std::string tmux(const std::string& args) const {
    return shell("LANG=C.UTF-8 tmux -u -L " + server + " " + args);
  }
  std::string local() const { return tmux("capture-pane -p -t door"); }
  bool local_shows(const std::string& text) const {
    for (auto end = Clock::now() + 15s; Clock::now() < end; std::this_thread::sleep_for(100ms))
      if (local().find(text) != std::string::npos) return true;
    return false;
  }
  // minutes_left as the sysop's bar shows it: Time On plus Time Left.
  int minutes_left() const {
    std::smatch on, left;
    std::string bar = local();
    if (!std::regex_search(bar, on, std::regex("Time On  : *(-?[0-9]+)")) ||
        !std::regex_search(bar, left, std::regex("Time Left : *(-?[0-9]+)")))
      return -1000;
    return std::stoi(on[1]) + std::stoi(left[1]);
  }

  fs::path dir;
  int listener = -1;
  std::string server;
  CallerTerminal caller;
};

TEST_F(ChatWithRemoteCaller, BothSeeBothInTheirColoursAndCallerKeysAreText) {
  ASSERT_TRUE(caller.wait_for("Main Category Menu")) << local();
  ASSERT_TRUE(local_shows("[HOME] For Help"));
  const int minutes = minutes_left();
  ASSERT_EQ(minutes, 45);

  tmux("send-keys -t door F10");
  ASSERT_TRUE(caller.wait_for("Chat mode entered..........")) << local();
  tmux("send-keys -t door -l 'hello caller'");
  ASSERT_TRUE(caller.wait_for("hello caller"));
  auto [sc, sr] = caller.find("hello caller");
  EXPECT_EQ(caller.fg(sc, sr), 15);  // the sysop in white

  tmux("send-keys -t door Enter");
  // The caller types, then sends what its terminal sends for F6, F9, Alt+D and F10.
  caller.send("hi sysop");
  ASSERT_TRUE(caller.wait_for("hi sysop"));
  auto [cc, cr] = caller.find("hi sysop");
  EXPECT_EQ(caller.fg(cc, cr), 11);                       // the caller in light cyan
  EXPECT_EQ(cr, caller.find("hello caller").second + 2);  // below an empty line
  ASSERT_TRUE(local_shows("hi sysop"));
  caller.send(
      "\x1b[17~\x1b[20~\x1b"
      "d\x1b[21~ still here");
  ASSERT_TRUE(caller.wait_for("still here"));
  ASSERT_TRUE(local_shows("still here")) << local();
  EXPECT_EQ(minutes_left(), minutes);                                           // no F6
  EXPECT_EQ(local().find("Your sysop has dropped to DOS"), std::string::npos);  // no Alt+D

  tmux("send-keys -t door Escape");
  ASSERT_TRUE(caller.wait_for("Chat mode entered..........", false));
  // The menu is drawn again on the caller's side, the chat gone from it.
  ASSERT_TRUE(caller.wait_for("Main Category Menu"));
  EXPECT_EQ(caller.find("hi sysop").second, 0);
  EXPECT_EQ(local().find("hi sysop"), std::string::npos);

  tmux("send-keys -t door F9");  // the sysop's F9 still ends the door
  ASSERT_TRUE(local_shows("EXIT=0")) << local();
}

}  // namespace

#else
TEST(ChatWithRemoteCaller, NeedsLibvterm) {
  GTEST_SKIP() << "libvterm is not installed";
}
#endif
