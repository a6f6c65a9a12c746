// The real door with callers on today's terminals. The test is the caller: a libvterm
// screen that is an ANSI-BBS terminal, a VT one taking code page 437 or a VT one taking
// UTF-8, answering the door's questions when asked to; the door's local screen runs in a
// private tmux server. Every screen of the sample board must land on the caller's screen
// where the local screen has it; the start-up question must tell each terminal; keys in
// each terminal's form and Enter in each line form must work on every kind of line; and
// with --end-on-hangup a caller who hangs up must free the node at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "door/caller_terminal.h"
#include "tests/support/board.h"
#include "tests/support/caller_end.h"
#include "tests/support/caller_screen.h"
#include "tests/support/line_call.h"
#include "tests/support/local_terminal.h"
#include "tests/support/not_installed.h"

#ifdef KELVARO_HAVE_VTERM

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using e2e::Board;
using e2e::Call;
using e2e::Caller;
using e2e::difference;
using e2e::LineKind;
using e2e::LocalTerminal;
using e2e::Screen;
using e2e::screens_agree;
using e2e::Terminal;

// ---------------------------------------------------------------------------------------
// Every screen of the sample board, on a VT caller.

struct Walk {
  Call& call;
  std::uint8_t (*local_char)(std::uint8_t) = nullptr;

  void agree(const std::string& what) {
    EXPECT_EQ(screens_agree(*call.caller, *call.local, local_char), "") << what;
  }
  void wait(const std::string& text) {
    ASSERT_TRUE(call.caller->wait_for(text)) << text << "\n" << call.local->capture(false);
  }
  // The file menu of the category at index, then every file in it, each looked at and
  // left again.
  void category(int index, const std::string& first_entry, int entries) {
    for (int i = 0; i < index; ++i) call.caller->send("\x1B[B");  // Down
    call.caller->enter();
    wait(first_entry);
    agree("file menu " + first_entry);
    for (int e = 0; e < entries; ++e) {
      SCOPED_TRACE("entry " + std::to_string(e) + " of " + first_entry);
      for (int i = 0; i < e; ++i) call.caller->send("2");
      call.caller->pump(100ms);
      call.caller->enter();
      ASSERT_TRUE(call.caller->wait_gone(first_entry));
      auto end = Clock::now() + 15s;
      while (!call.caller->screen.shows("Press <any key> to") && Clock::now() < end)
        call.caller->pump(50ms);
      if (call.caller->screen.shows("Press <any key> to continue")) {
        agree("first page");
        call.caller->send(" ");
        ASSERT_TRUE(call.caller->wait_gone("Press <any key> to continue"));
      }
      ASSERT_TRUE(call.caller->wait_for("Press <any key> to return to"));
      agree("display");
      call.caller->send(" ");
      wait(first_entry);
    }
    call.caller->send("\x1B");  // back to the categories
    wait("Main Category Menu");
    call.caller->pump(400ms);
  }
};

class EveryScreen : public ::testing::TestWithParam<const char*> {};

TEST_P(EveryScreen, LandsWhereTheLocalScreenHasIt) {
  const std::string profile = GetParam();
  Call call(LineKind::kTcp, "--caller=" + profile,
            profile == "vt" ? Terminal::kVt : Terminal::kVtUtf8, false);
  // A VT terminal taking code page 437 cannot draw the control codes' pictures: it is sent
  // look-alikes for them.
  Walk walk{call, profile == "vt" ? &vt_stand_in : nullptr};
  walk.wait("Main Category Menu");
  walk.agree("category menu");
  walk.category(0, "Welcome to Kelvaro", 10);
  walk.category(1, "Macros Filled In For You", 4);
  walk.category(2, "A Short Fanfare", 2);
  // Everything: its three pages by PgDn, PgUp, and Down and Up over a page's edge.
  for (int i = 0; i < 3; ++i) call.caller->send("\x1B[B");
  call.caller->enter();
  walk.wait("Six Frame Styles");
  walk.agree("everything, page 1");
  call.caller->send("\x1B[6~");
  walk.wait("Encore: Welcome");
  walk.agree("page 2");
  call.caller->send("\x1B[U");  // PgDn as an ANSI-BBS terminal sends it
  walk.wait("Encore: Six Frame Styles");
  walk.agree("page 3");
  call.caller->send("\x1B[5~\x1B[A");  // PgUp, then Up onto the first page's last entry
  walk.wait("Six Frame Styles");
  walk.agree("back on page 1");
  call.caller->send("\x1B");
  walk.wait("Main Category Menu");
  call.caller->pump(300ms);
  call.caller->send("\x1B");
  EXPECT_EQ(call.local->exit_code(20s), 0) << call.local->capture(false);
  if (profile == "vt-utf8") {
    EXPECT_NE(call.caller->received.find("\xE2\x95\x94"), std::string::npos) << "UTF-8 frames";
  } else {
    EXPECT_EQ(call.caller->received.find("\xE2\x95\x94"), std::string::npos);
  }
  EXPECT_EQ(call.caller->received.find("\x1B[M"), std::string::npos) << "music on the line";
}

INSTANTIATE_TEST_SUITE_P(Profiles, EveryScreen, ::testing::Values("vt", "vt-utf8"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param) == "vt" ? "Vt" : "VtUtf8";
                         });

// ---------------------------------------------------------------------------------------
// The start-up question.

TEST(TheQuestion, TellsEachTerminal) {
  struct Case {
    const char* name;
    Terminal terminal;
    bool answers;
    bool homes_after_clear;  // the door's clear came as ESC [ 2 J ESC [ H
    bool utf8;
  } cases[] = {
      {"VT, UTF-8", Terminal::kVtUtf8, true, true, true},
      {"VT, code page 437", Terminal::kVt, true, true, false},
      {"ANSI-BBS", Terminal::kAnsiBbs, true, false, false},
      {"never answers", Terminal::kAnsiBbs, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Call call(LineKind::kTcp, "", c.terminal, c.answers);
    ASSERT_TRUE(call.caller->wait_for("Main Category Menu")) << call.local->capture(false);
    EXPECT_EQ(screens_agree(*call.caller, *call.local), "");
    const std::string& got = call.caller->received;
    const std::string question = "\x1B[5;5H\x1B[2J\x1B[6n\xC2\xA0\x1B[6n";
    std::size_t asked = got.find(question);
    ASSERT_NE(asked, std::string::npos) << "the question";
    std::string after = got.substr(asked + question.size());
    EXPECT_EQ(after.find("\x1B[2J\x1B[H") != std::string::npos, c.homes_after_clear);
    EXPECT_EQ(after.find("\xE2\x95") != std::string::npos, c.utf8) << "frames in UTF-8";
    call.caller->send("\x1B");
    EXPECT_EQ(call.local->exit_code(20s), 0) << call.local->capture(false);
  }
}

// A terminal that never answers has the question's whole bound on the real clock, as the
// caller sees it: from the question's arrival to the door's next byte, a few times over.
TEST(TheQuestion, ASilentTerminalHasTheWholeBound) {
  const std::string question = "\x1B[5;5H\x1B[2J\x1B[6n\xC2\xA0\x1B[6n";
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    Call call(LineKind::kTcp, "", Terminal::kAnsiBbs, false);
    Caller& c = *call.caller;
    auto end = Clock::now() + 15s;
    while (c.received.find(question) == std::string::npos && Clock::now() < end) c.pump(1ms);
    const auto asked = Clock::now();
    const std::size_t at = c.received.find(question);
    ASSERT_NE(at, std::string::npos) << call.local->capture(false);
    while (c.received.size() == at + question.size() && Clock::now() < end) c.pump(1ms);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
    // The question leaves a moment after the door starts counting: a few ms of slack below.
    EXPECT_GE(waited.count(), kProbeMs - 5);
    EXPECT_LE(waited.count(), kProbeMs + 150);
    ASSERT_TRUE(c.wait_for("Main Category Menu")) << call.local->capture(false);
    c.send("\x1B");
    EXPECT_EQ(call.local->exit_code(20s), 0) << call.local->capture(false);
  }
}

// An ANSI-BBS terminal that answers gets, apart from the question, byte for byte what the
// door sends with --caller=ansi-bbs: here a menu, a file menu, a file and the sign-off.
TEST(TheQuestion, AnAnsiBbsCallerGetsTheDoorsBytes) {
  std::string got[2];
  for (int run = 0; run < 2; ++run) {
    Call call(LineKind::kTcp, run == 0 ? "--caller=ansi-bbs" : "", Terminal::kAnsiBbs, run == 1);
    Caller& c = *call.caller;
    ASSERT_TRUE(c.wait_for("Main Category Menu")) << call.local->capture(false);
    c.send("\x1B[B");
    c.enter();
    ASSERT_TRUE(c.wait_for("Macros Filled In For You"));
    c.send("\x1B[B\x1B[B");
    c.enter();  // the rules: one page
    ASSERT_TRUE(c.wait_for("Press <any key> to return to menu"));
    c.send("x");
    ASSERT_TRUE(c.wait_for("Macros Filled In For You"));
    c.send("\x1B");
    ASSERT_TRUE(c.wait_for("Main Category Menu"));
    c.pump(400ms);
    c.send("\x1B");
    EXPECT_EQ(call.local->exit_code(20s), 0) << call.local->capture(false);
    auto end = Clock::now() + 10s;
    while (!c.eof && Clock::now() < end) c.pump(50ms);
    got[run] = c.received;
  }
  const std::string question = "\x1B[5;5H\x1B[2J\x1B[6n\xC2\xA0\x1B[6n";
  std::size_t at = got[1].find(question);
  ASSERT_NE(at, std::string::npos);
  got[1].erase(at, question.size());
  EXPECT_EQ(got[1], got[0]);
  EXPECT_NE(got[0].find("v1.0"), std::string::npos) << "through to the sign-off";
}

// A caller whose answers come long after the bound: the door takes it as ANSI-BBS, and the
// answers, when they come, are no keys (an Esc among them would leave the menu).
TEST(TheQuestion, LateAndGarbledAnswersAreNoKeys) {
  for (const char* answer : {"\x1B[5;5R\x1B[5;6R", "\x1B[0;0R\x1B[;R\x1B[99999999999;5R"}) {
    SCOPED_TRACE(answer);
    Call call(LineKind::kTcp, "", Terminal::kAnsiBbs, false);
    auto end = Clock::now() + 15s;
    while (call.caller->received.find("\x1B[6n") == std::string::npos && Clock::now() < end)
      call.caller->pump(20ms);
    std::this_thread::sleep_for(900ms);
    call.caller->send(answer);
    ASSERT_TRUE(call.caller->wait_for("Main Category Menu"));
    call.caller->pump(1000ms);
    EXPECT_EQ(call.caller->received.find("\x1B[2J\x1B[H"), std::string::npos) << "ANSI-BBS";
    EXPECT_EQ(screens_agree(*call.caller, *call.local), "");
    EXPECT_EQ(call.local->exit_code(0s), -1) << "an answer was read as Esc";
    call.caller->send("\x1B");
    EXPECT_EQ(call.local->exit_code(20s), 0) << call.local->capture(false);
  }
}

// ---------------------------------------------------------------------------------------
// Keys and Enter on every kind of line.

// The marker's row on the caller's screen (its arrow in columns 12-14), or 0.
int marker_row(const Screen& s) {
  for (int row = 10; row <= 20; ++row)
    if (s.row_text(row).substr(11, 3) == "\xC4\xC4>") return row;
  return 0;
}

bool marker_on(Caller& caller, int row) {
  auto end = Clock::now() + 10s;
  while (Clock::now() < end) {
    if (marker_row(caller.screen) == row) return true;
    caller.pump(50ms);
  }
  return false;
}

// The caller's keys: arrows in the xterm and application forms, Enter as CR LF and CR NUL,
// a lone LF, Home and End in both forms, PgUp in the ANSI-BBS form, a lone Esc.
void keys_walk(Caller& caller) {
  ASSERT_TRUE(caller.wait_for("Main Category Menu"));
  ASSERT_TRUE(marker_on(caller, 10));
  caller.send("\x1B[B");
  ASSERT_TRUE(marker_on(caller, 11)) << "Down";
  caller.send("\x1BOB");
  ASSERT_TRUE(marker_on(caller, 12)) << "Down, application form";
  caller.send("\x1BOA");
  ASSERT_TRUE(marker_on(caller, 11)) << "Up, application form";
  caller.send("\r\n");  // one Enter: the texts' menu, and no file opened by the LF
  ASSERT_TRUE(caller.wait_for("Macros Filled In For You"));
  caller.pump(700ms);
  ASSERT_TRUE(caller.screen.shows("Macros Filled In For You")) << "CR LF counted twice";
  caller.send(std::string("\r\0", 2));  // the macros, which stop at @MORE@
  ASSERT_TRUE(caller.wait_for("Press <any key> to continue"));
  caller.pump(700ms);
  ASSERT_TRUE(caller.screen.shows("Press <any key> to continue")) << "CR NUL counted twice";
  caller.send("\n");  // a lone LF is a key
  ASSERT_TRUE(caller.wait_for("PAGE TWO"));
  ASSERT_TRUE(caller.wait_for("Press <any key> to return to menu"));
  caller.send("\x1B[H");  // Home ends "Press <any key>" as any key does
  ASSERT_TRUE(caller.wait_for("Macros Filled In For You"));
  caller.send("\x1B[4~\x1B[V\x1B[F\x1B[K");  // End, PgUp, End, End: nothing in a one-page menu
  caller.pump(500ms);
  ASSERT_TRUE(marker_on(caller, 10));
  caller.send("\x1B");  // a lone Esc: back to the categories
  ASSERT_TRUE(caller.wait_for("Main Category Menu"));
  caller.pump(300ms);
  caller.send("\x1B");
}

class KeysOnEveryLine : public ::testing::TestWithParam<LineKind> {};

TEST_P(KeysOnEveryLine, SequencesWholeAndOneEnter) {
  Call call(GetParam(), "--caller=vt", Terminal::kVt, false);
  keys_walk(*call.caller);
  EXPECT_EQ(call.local->exit_code(20s), 0) << call.local->capture(false);
}

INSTANTIATE_TEST_SUITE_P(Lines, KeysOnEveryLine,
                         ::testing::Values(LineKind::kFd, LineKind::kTelnet, LineKind::kTcp,
                                           LineKind::kPty),
                         e2e::line_kind_name);

// The door on standard I/O, headless, the test at the other end of a socket pair.
struct StdioDoor {
  pid_t pid = -1;
  std::unique_ptr<Caller> caller;

  StdioDoor(const Board& board, const std::string& option, Terminal terminal, bool answers) {
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    pid = fork();
    if (pid == 0) {
      if (chdir(board.dir.c_str()) != 0) _exit(9);
      int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(sv[1], 0);
      dup2(sv[1], 1);
      dup2(err, 2);
      for (int fd = 3; fd < 256; ++fd) close(fd);
      execl(KELVARO_BINARY, "kelvaro", "--speaker=off", "--com1=stdio", option.c_str(), "t.cfg",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(sv[1]);
    caller = std::make_unique<Caller>(sv[0], false, terminal, answers);
  }
  ~StdioDoor() { e2e::kill_process(pid); }
  int wait(std::chrono::seconds limit) { return e2e::wait_process(pid, limit, caller.get()); }
};

TEST(KeysOnEveryLine, StandardIo) {
  Board board;
  StdioDoor door(board, "--caller=auto", Terminal::kVtUtf8, true);
  keys_walk(*door.caller);
  EXPECT_EQ(door.wait(20s), 0);
  EXPECT_NE(door.caller->received.find("\x1B[2J\x1B[H"), std::string::npos) << "taken as VT";
}

// A name and chat in UTF-8: the caller's name (code page 437 in the drop file) reaches the
// caller in UTF-8; what the caller types in UTF-8 the sysop reads in code page 437, and
// both sides' text goes back to the caller in UTF-8.
TEST(Utf8Caller, NameAndChatRoundTrip) {
  Call call(LineKind::kTcp, "--caller=vt-utf8", Terminal::kVtUtf8, false, [](Board& b) {
    std::ifstream in(b.dir / "DOOR.SYS", std::ios::binary);
    std::string drop((std::istreambuf_iterator<char>(in)), {});
    drop.replace(drop.find("JOE CALLER"), 10, "JOS\x90 CALLER");  // JOSÉ
    b.write("DOOR.SYS", drop);
  });
  ASSERT_TRUE(call.caller->wait_for("Main Category Menu")) << call.local->capture(false);
  // The macros show the name: Bulletins and Texts, its first file.
  call.caller->send("2");
  call.caller->enter();
  ASSERT_TRUE(call.caller->wait_for("Macros Filled In For You"));
  call.caller->enter();
  ASSERT_TRUE(call.caller->wait_for("Hello JOS\x90 CALLER (first name JOS\x90)"));
  EXPECT_NE(call.caller->received.find("JOS\xC3\x89 CALLER"), std::string::npos);
  EXPECT_EQ(screens_agree(*call.caller, *call.local), "");
  call.caller->send(" ");
  ASSERT_TRUE(call.caller->wait_for("PAGE TWO"));
  call.caller->send(" ");
  ASSERT_TRUE(call.caller->wait_for("Macros Filled In For You"));
  call.caller->send("\x1B");
  ASSERT_TRUE(call.caller->wait_for("Main Category Menu"));
  call.local->keys("F10");
  ASSERT_TRUE(call.caller->wait_for("Chat mode entered"));
  call.caller->send("Ren\xC3\xA9 \xE2\x82\xAC \xE2\x96\x88\x1B[A\r\n");  // René € █, Up, Enter
  ASSERT_TRUE(call.caller->wait_for("Ren\x82 ? \xDB"));
  ASSERT_TRUE(call.local->wait_for("René ? █")) << call.local->capture(false);
  call.local->keys("-l 'Gr'");
  call.local->keys("-l 'üß'");  // the sysop's keys in the PC's characters, UTF-8 to the caller
  ASSERT_TRUE(call.caller->wait_for("Gr\x81\xE1"));
  call.local->keys("Escape");
  ASSERT_TRUE(call.caller->wait_for("Main Category Menu"));
  call.caller->pump(300ms);
  call.caller->send("\x1B");
  EXPECT_EQ(call.local->exit_code(20s), 0) << call.local->capture(false);
}

// ---------------------------------------------------------------------------------------
// --end-on-hangup: wherever the door waits, a hang-up ends it within a second or so (the
// design's door waits out its three idle minutes).

TEST(EndOnHangup, AtTheMenuAtMoreInChatAndInAnXoffHold) {
  struct Case {
    const char* name;
    void (*steps)(Call&);
  };
  const Case cases[] = {
      {"at the menu", [](Call&) {}},
      {"at @MORE@",
       [](Call& c) {
         c.caller->send("\x1B[B");
         c.caller->enter();
         ASSERT_TRUE(c.caller->wait_for("Macros Filled In For You"));
         c.caller->enter();
         ASSERT_TRUE(c.caller->wait_for("Press <any key> to continue"));
       }},
      {"in chat",
       [](Call& c) {
         c.local->keys("F10");
         ASSERT_TRUE(c.caller->wait_for("Chat mode entered"));
       }},
      {"in an XOFF hold",
       [](Call& c) {
         c.caller->send("\r\x13");  // open the gallery, then hold the door's output
         c.caller->pump(1000ms);
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Call call(LineKind::kTcp, "--end-on-hangup", Terminal::kAnsiBbs, false);
    ASSERT_TRUE(call.caller->wait_for("Main Category Menu")) << call.local->capture(false);
    call.caller->pump(300ms);
    k.steps(call);
    auto hung_up = Clock::now();
    call.caller->hang_up();
    EXPECT_EQ(call.local->exit_code(30s), 0) << call.local->capture(false);
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - hung_up);
    // A second for the door, and room for the tmux round trips on a loaded machine.
    EXPECT_LT(took.count(), 8000) << "ended after " << took.count() << " ms";
    std::printf("%s: the door ended %lld ms after the hang-up\n", k.name,
                static_cast<long long>(took.count()));
  }
}

}  // namespace

#else
TEST(CallerTerminalE2e, NeedsLibvterm) {
  GTEST_SKIP() << e2e::not_installed("libvterm", "libvterm-dev");
}
#endif
