// Real art through the real door. The team's art (long lines, no line end, cut sequences,
// private and 24-bit sequences, iCE colours) is shown to a libvterm caller in the vt and
// vt-utf8 profiles and must land cell for cell where an ANSI-BBS terminal draws the bytes
// an ansi-bbs caller gets for it. A VT caller's scrolling is confined to rows 1-23 while
// the door runs (a 40-row file and a chat that scroll agree with the local screen in
// tmux) and put back at every end: the caller leaving, an ending signal, a crash.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ansi_bbs_screen.h"
#include "tests/support/board.h"
#include "tests/support/caller_end.h"
#include "tests/support/caller_screen.h"
#include "tests/support/local_terminal.h"
#include "tests/support/not_installed.h"
#include "tests/support/team_art.h"
#include "tests/support/vt_scrolling.h"

#ifdef KELVARO_HAVE_VTERM

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using e2e::Board;
using e2e::Caller;
using e2e::kConfine;
using e2e::kFree;
using e2e::Terminal;

// A board whose one category lists the team's art (or the given pieces).
void team_board(const Board& board, const std::vector<team_art::Piece>& pieces) {
  std::string list;
  for (const team_art::Piece& p : pieces) {
    std::string name = p.file;
    for (char& c : name) c = c == '\\' ? '/' : static_cast<char>(std::tolower(c));
    board.write(name, p.bytes);
    list += p.file + "," + p.description + ",0\r\n";
  }
  board.write("lists/team.lst", list);
  board.write("CATEGORY.DAT", "LISTS\\TEAM.LST,The Team's Art,0\r\n");
}

// The door headless with a caller on a socket pair.
struct Door {
  pid_t pid = -1;
  std::unique_ptr<Caller> caller;
  Door(const Board& board, const std::string& profile, Terminal terminal) {
    int fd = -1;
    pid = e2e::start_door_on_socket(
        board.dir.string(),
        {KELVARO_BINARY, "--speaker=off", "--com1=fd:3", "--caller=" + profile, "t.cfg"},
        (board.dir / "stderr").string(), fd);
    caller = std::make_unique<Caller>(fd, false, terminal);
  }
  ~Door() { e2e::kill_process(pid); }
};

// What the caller sees of each piece, once its closing prompt is up: the caller's screen
// and the bytes sent since the piece was chosen.
struct Shown {
  std::vector<std::string> bytes;
  std::vector<std::string> session;      // every byte since the door started
  std::vector<std::string> differences;  // against reference, when one is given
};

Shown walk(const Board& board, const std::string& profile, Terminal terminal,
           const std::vector<ansi_bbs::Screen>* reference) {
  Shown shown;
  Door door(board, profile, terminal);
  Caller& c = *door.caller;
  EXPECT_TRUE(c.wait_for("Main Category Menu"));
  c.enter();
  const std::string first = team_art::pieces().front().description;
  EXPECT_TRUE(c.wait_for(first));
  for (std::size_t i = 0; i < team_art::pieces().size(); ++i) {
    for (std::size_t k = 0; k < i; ++k) c.send("2");
    c.pump(100ms);
    const std::size_t from = c.received.size();
    c.enter();
    EXPECT_TRUE(c.wait_for("Press <any key> to return to menu")) << team_art::pieces()[i].file;
    c.pump(300ms);
    shown.bytes.push_back(c.received.substr(from));
    shown.session.push_back(c.received);
    if (reference) {
      const e2e::Screen& s = c.screen;
      shown.differences.push_back(
          ansi_bbs::first_difference((*reference)[i],
                                     [&](int col, int row) {
                                       e2e::Cell x = s.cell(col, row);
                                       ansi_bbs::Cell out;
                                       out.ch = x.ch;
                                       out.fg = static_cast<std::uint8_t>(e2e::pc_colour(x.fg));
                                       out.bg = static_cast<std::uint8_t>(e2e::pc_colour(x.bg));
                                       return out;
                                     },
                                     1, 23));
    }
    c.send(" ");
    EXPECT_TRUE(c.wait_for(first));
  }
  c.send("\x1B");
  EXPECT_TRUE(c.wait_for("Main Category Menu"));
  c.pump(300ms);
  c.send("\x1B");
  EXPECT_EQ(e2e::wait_process(door.pid, 20000ms, &c), 0);
  return shown;
}

TEST(RealArtThroughTheDoor, VtCallersSeeWhatAnAnsiBbsTerminalDraws) {
  Board board("art");
  team_board(board, team_art::pieces());
  Shown bbs = walk(board, "ansi-bbs", Terminal::kAnsiBbs, nullptr);
  ASSERT_EQ(bbs.bytes.size(), team_art::pieces().size());
  std::vector<ansi_bbs::Screen> reference(bbs.bytes.size());
  for (std::size_t i = 0; i < bbs.bytes.size(); ++i) {
    reference[i].feed(bbs.session[i]);
    // The ansi-bbs caller gets the file's bytes as they are, every one of them.
    std::string art = team_art::pieces()[i].bytes;
    std::size_t end = art.find("\r\n");
    EXPECT_NE(bbs.bytes[i].find(art.substr(0, end)), std::string::npos)
        << team_art::pieces()[i].file;
  }
  for (const auto& [profile, terminal] :
       {std::pair{"vt", Terminal::kVt}, std::pair{"vt-utf8", Terminal::kVtUtf8}}) {
    SCOPED_TRACE(profile);
    Shown vt = walk(board, profile, terminal, &reference);
    ASSERT_EQ(vt.differences.size(), team_art::pieces().size());
    for (std::size_t i = 0; i < vt.differences.size(); ++i) {
      EXPECT_EQ(vt.differences[i], "") << team_art::pieces()[i].file;
      // No sequence the local screen ignores reaches a VT caller.
      for (const char* dropped : {"\x1B[?", "\x1B[=", "\x1B[>", "\x1B[1;255;128;0t", "\x1B[0 q"})
        EXPECT_EQ(vt.bytes[i].find(dropped), std::string::npos)
            << team_art::pieces()[i].file << " " << testing::PrintToString(dropped);
    }
    // iCE colours go out as bright backgrounds, never as blink, and only in their file.
    EXPECT_NE(vt.bytes[4].find(";10"), std::string::npos);
    EXPECT_EQ(vt.bytes[4].find(";5;"), std::string::npos);
    EXPECT_EQ(vt.bytes[5].find(";10"), std::string::npos);
    EXPECT_NE(vt.bytes[5].find("5;"), std::string::npos);
  }
  // The ANSI-BBS caller's terminal leaves iCE colours with the file that turned them on.
  EXPECT_NE(bbs.session[5].find("\x1B[?33l", bbs.session[4].size()), std::string::npos);
  EXPECT_EQ(bbs.session[4].find("\x1B[?33l"), std::string::npos);
}

// The local screen in tmux, drawn by the door's terminal display, against a VT caller:
// every piece of the team's art, iCE colours' bright backgrounds included, agrees on rows
// 1-23 (the caller's side was held against the ANSI-BBS reference above).
TEST(RealArtThroughTheDoor, TheLocalTerminalShowsWhatTheCallerSees) {
  Board board("artlocal");
  team_board(board, team_art::pieces());
  e2e::Listener listener;
  e2e::LocalTerminal local(board,
                           "(" +
                               board.door_command("tcp:127.0.0.1:" + std::to_string(listener.port),
                                                  "--console=terminal --caller=vt") +
                               ")");
  int fd = listener.accept_one();
  ASSERT_GE(fd, 0) << local.capture(false);
  Caller caller(fd, false, Terminal::kVt);
  ASSERT_TRUE(caller.wait_for("Main Category Menu"));
  caller.enter();
  const std::string first = team_art::pieces().front().description;
  ASSERT_TRUE(caller.wait_for(first));
  for (std::size_t i = 0; i < team_art::pieces().size(); ++i) {
    SCOPED_TRACE(team_art::pieces()[i].file);
    for (std::size_t k = 0; k < i; ++k) caller.send("2");
    caller.pump(100ms);
    caller.enter();
    ASSERT_TRUE(caller.wait_for("Press <any key> to return to menu"));
    EXPECT_EQ(e2e::screens_agree(caller, local), "");
    caller.send(" ");
    ASSERT_TRUE(caller.wait_for(first));
  }
  local.keys("F9");
  EXPECT_EQ(local.exit_code(20s), 0);
}

// ---------------------------------------------------------------------------------------
// The caller's scrolling region.

std::string rows_of(int first, int count) {
  std::string art;
  for (int r = first; r < first + count; ++r)
    art += "\x1B[1;3" + std::to_string(r % 7 + 1) + "mRow " + std::to_string(r) +
           " of the tall file " + std::string(static_cast<std::size_t>(r % 50), '\xDB') +
           "\x1B[0m\r\n";
  return art;
}

// A file of 40 rows scrolls rows 1-23 on both screens; a chat that runs past row 23 does
// too; the local screen in tmux and the VT caller agree on rows 1-23 all along.
TEST(ScrollingRegion, TallFileAndLongChatAgreeWithTheLocalScreen) {
  Board board("tall");
  team_board(board, {{"ART\\TALL.ANS", "Forty rows", rows_of(1, 40)}});
  e2e::Listener listener;
  auto local = std::make_unique<e2e::LocalTerminal>(
      board, "(" +
                 board.door_command("tcp:127.0.0.1:" + std::to_string(listener.port),
                                    "--console=terminal --caller=vt") +
                 ")");
  int fd = listener.accept_one();
  ASSERT_GE(fd, 0) << local->capture(false);
  Caller caller(fd, false, Terminal::kVt);
  ASSERT_TRUE(caller.wait_for("Main Category Menu"));
  caller.enter();
  ASSERT_TRUE(caller.wait_for("Forty rows"));
  caller.enter();
  ASSERT_TRUE(caller.wait_for("Press <any key> to return to menu"));
  EXPECT_TRUE(caller.screen.shows("Row 40 of the tall file"));
  EXPECT_FALSE(caller.screen.shows("Row 17 of the tall file"));
  EXPECT_EQ(e2e::screens_agree(caller, *local), "") << "the tall file";
  EXPECT_EQ(caller.received.find(kConfine), caller.received.rfind(kConfine)) << "set once";

  // Chat from the file's closing prompt, both sides typing until it scrolls.
  local->keys("F10");
  ASSERT_TRUE(caller.wait_for("Chat mode entered"));
  for (int i = 1; i <= 14; ++i) {
    caller.send("caller line " + std::to_string(i));
    caller.enter();
    local->keys("-l 'sysop line " + std::to_string(i) + "'");
    local->keys("Enter");
  }
  ASSERT_TRUE(caller.wait_for("sysop line 14"));
  EXPECT_FALSE(caller.screen.shows("caller line 1 ")) << "the chat scrolled";
  EXPECT_EQ(e2e::screens_agree(caller, *local), "") << "the chat";
  local->keys("Escape");
  ASSERT_TRUE(caller.wait_gone("Chat mode entered"));
  EXPECT_EQ(e2e::screens_agree(caller, *local), "") << "after the chat";
  local->keys("F9");
  EXPECT_EQ(local->exit_code(20s), 0);
  auto end = Clock::now() + 10s;
  while (!caller.eof && Clock::now() < end) caller.pump(50ms);
  ASSERT_GE(caller.received.size(), kFree.size());
  EXPECT_NE(caller.received.rfind(kFree), std::string::npos);
  EXPECT_GT(caller.received.rfind(kFree), caller.received.rfind(kConfine)) << "F9 puts it back";
}

// Every end the door controls puts the caller's scrolling back; an ansi-bbs caller never
// gets either sequence.
TEST(ScrollingRegion, PutBackAtEveryEnd) {
  Board board("ends");
  struct Case {
    const char* what;
    int signal;  // 0: the caller leaves by the menus
    std::string profile;
  } cases[] = {
      {"the caller leaves", 0, "vt"}, {"SIGTERM", SIGTERM, "vt"},
      {"SIGHUP", SIGHUP, "vt-utf8"},  {"a crash", SIGSEGV, "vt"},
      {"a trap", SIGTRAP, "vt"},      {"ansi-bbs, the caller leaves", 0, "ansi-bbs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Door door(board, c.profile, c.profile == "ansi-bbs" ? Terminal::kAnsiBbs : Terminal::kVt);
    Caller& caller = *door.caller;
    ASSERT_TRUE(caller.wait_for("Main Category Menu"));
    caller.pump(200ms);
    if (c.signal == 0) {
      caller.send("\x1B");
    } else {
      kill(door.pid, c.signal);
    }
    int code = e2e::wait_process(door.pid, 20000ms, &caller);
    EXPECT_EQ(code, c.signal == SIGSEGV || c.signal == SIGTRAP ? 128 + c.signal : 0);
    caller.pump(200ms);
    const std::string& got = caller.received;
    if (c.profile == "ansi-bbs") {
      EXPECT_EQ(got.find(kConfine), std::string::npos);
      EXPECT_EQ(got.find(kFree), std::string::npos);
      continue;
    }
    ASSERT_NE(got.find(kConfine), std::string::npos);
    ASSERT_NE(got.rfind(kFree), std::string::npos);
    EXPECT_GT(got.rfind(kFree), got.rfind(kConfine));
  }
}

}  // namespace

#else
TEST(RealArtThroughTheDoor, NeedsLibvterm) {
  GTEST_SKIP() << e2e::not_installed("libvterm", "libvterm-dev");
}
#endif
