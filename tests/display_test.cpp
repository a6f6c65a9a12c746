// The file display: macros, the text and music states of the display loop, the load
// under lock, the closing prompt, the file-error screen, the local-only errors and files
// that are not what a display file should be.
#include "viewer/display.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "door/caller_info.h"
#include "platform/dos_files.h"
#include "tests/support/failed_files.h"
#include "tests/support/viewer_fixture.h"
#include "viewer/music.h"
#include "viewer/shared_file.h"

namespace {

namespace fs = std::filesystem;

class DisplayTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    caller_info.user_name = "Jane Doe";
    caller_info.first_name = "Jane";
    caller_info.city = "Tampere";
    caller_info.phone = "555-0199";
    caller_info.bbs_name = "The Test Board";
    caller_info.security_level = -3;
    caller_info.minutes_left = 42;
    played.clear();
    music.music_background = true;  // notes go through the hook: what is played is recorded
    music.music_hook = &record_note;
  }
  // Every key the door waits for is answered, after the screen has been kept. The door's
  // timed waits (the file retries) are no key waits.
  void answer_every_wait() {
    delays_seen = machine->delays.size();
    machine->on_idle = [this] {
      bool timed_wait = machine->delays.size() != delays_seen;
      delays_seen = machine->delays.size();
      if (timed_wait || machine->keys_pending() != 0) return;
      std::array<std::uint8_t, pc::kVideoBytes> screen;
      std::memcpy(screen.data(), pc::video_memory(), screen.size());
      waits.push_back(screen);
      machine->push_char(' ');
    };
  }
  std::string row_of(std::size_t wait, int r) const {
    std::string s;
    for (int c = 1; c <= 80; ++c)
      s.push_back(static_cast<char>(waits[wait][(r - 1) * 160 + (c - 1) * 2]));
    return s;
  }
  std::uint8_t attr_of(std::size_t wait, int c, int r) const {
    return waits[wait][(r - 1) * 160 + (c - 1) * 2 + 1];
  }
  int show(const char* name) {
    answer_every_wait();
    return run([name] { show_file(name); });
  }
  DisplayText lines_of(std::vector<std::string> lines) {
    DisplayText t;
    for (const auto& l : lines) t.append(l);
    return t;
  }

  static void record_note(std::uint16_t frequency, std::uint16_t) {
    if (frequency != 0) played.push_back(frequency);
  }
  static inline std::vector<std::uint16_t> played;

  std::vector<std::array<std::uint8_t, pc::kVideoBytes>> waits;
  std::size_t delays_seen = 0;  // the door's timed waits so far, as answer_every_wait saw them
};

TEST_F(DisplayTest, MacroTokens) {
  struct Case {
    std::string line, written;
    bool waits;
  } cases[] = {
      {"Hi @USER@!", "Hi Jane Doe!", false},
      {"@FIRST@ of @CITY@, @PHONE@", "Jane of Tampere, 555-0199", false},
      {"@BOARDNAME@ @BAUDRATE@ @SECURITY@ @TIMELEFT@", "The Test Board 0 -3 42", false},
      {"@BEEP@@CLS@", "\x07\x0C", false},
      {"@user@ stays out, @@ too, @NOSUCH@ also", " stays out,  too,  also", false},
      {"mail sysop@board", "mail sysop@board", false},  // a lone "@"
      {"@USER@ owes 5@", "@USER@ owes 5@", false},      // known token, then a lone "@"
      {"a@b@c@d", "a@b@c@d", false},
      {"@MORE@", "Press <any key> to continue", true},
      {"Page 1 @MORE@", "Page 1 Press <any key> to continue", true},
      {"@MORE@ then @USER@", "Press <any key> to continue then Jane Doe", false},
      {"@MORE@ then a lone @", "@MORE@ then a lone @", true},  // the last replacement counts
      {"no tokens at all", "no tokens at all", false},
  };
  for (const auto& c : cases) {
    bool more = false;
    EXPECT_EQ(macro_text(c.line, &more), c.written) << c.line;
    EXPECT_EQ(more, c.waits) << c.line;
  }
  caller_info.baud_rate = 14400;
  EXPECT_EQ(macro_text("@BAUDRATE@"), "14400");
}

TEST_F(DisplayTest, ReplacementsThatHoldTokensStop) {
  caller_info.user_name = "@USER@";
  EXPECT_EQ(macro_text("Hi @USER@!"), "Hi @USER@!");
  caller_info.user_name = "@USER@@USER@";  // grows by a token at each replacement, then stops
  EXPECT_EQ(macro_text("@USER@").size(), 6u + 6u * kMaxMacroReplacements);
  caller_info.bbs_name = std::string(200, 'B');  // a line is not cut at 255
  EXPECT_EQ(macro_text("@BOARDNAME@ and @BOARDNAME@"),
            std::string(200, 'B') + " and " + std::string(200, 'B'));
}

TEST_F(DisplayTest, MoreWaitsOnceAfterTheLine) {
  machine->push_text("ab");
  run([] { expand_macros("Page @MORE@"); });
  EXPECT_EQ(machine->keys_pending(), 1u);
  EXPECT_EQ(row(1).substr(0, 32), "Page Press <any key> to continue");
  machine->push_text("c");
  run([] { expand_macros("@MORE@ @USER@"); });
  EXPECT_EQ(machine->keys_pending(), 2u);
}

TEST_F(DisplayTest, MusicStatesSendEachPieceAsItsOwnSequence) {
  pc::FakeLine& line = caller_on_line();
  machine->set_scroll_lock(true);
  DisplayText lines = lines_of({
      "intro",
      "hidden\x1B[MBCD\x0E",  // complete on one line; the text in front is not shown
      "between",
      "\x1B[MBT200E",  // opens a sequence that runs on
      "FG",            // inside it
      "A\x0Etail",     // closes it
      "after",
      "DA\x0E without start",  // a lone music_end in the text state
  });
  run([&] { show_lines(lines); });
  const std::string& sent = line.transmitted;
  std::vector<std::string> expected = {
      "intro",
      "\x1B[23;1H\x1B[MBCD\x0E",
      "between",
      "\x1B[23;1H\x1B[MBT200E",
      "\x1B[23;1H\x1B[MFG\x0E",
      "\x1B[23;1H\x1B[MA\x0Etail",
      "after",
      "\x1B[23;1H\x1B[MDA\x0E without start",
  };
  std::size_t at = 0;
  for (const auto& piece : expected) {
    std::size_t found = sent.find(piece, at);
    ASSERT_NE(found, std::string::npos) << "missing in order: " << piece;
    at = found + piece.size();
  }
  EXPECT_EQ(sent.find("hidden"), std::string::npos);
  // Played: C D, then E, F G, A, then the text before the lone music_end: D A.
  const std::uint16_t C = 523, D = 587, E = 659, F = 698, G = 784, A = 880;
  EXPECT_EQ(played, (std::vector<std::uint16_t>{C, D, E, F, G, A, D, A}));
}

TEST_F(DisplayTest, MusicWithoutAnEndTurnsTheRestIntoMusic) {
  pc::FakeLine& line = caller_on_line();
  DisplayText lines = lines_of({"\x1B[MC", "just words", "@USER@"});
  run([&] { show_lines(lines); });
  EXPECT_NE(line.transmitted.find("\x1B[23;1H\x1B[Mjust words\x0E"), std::string::npos);
  EXPECT_NE(line.transmitted.find("\x1B[23;1H\x1B[M@USER@\x0E"), std::string::npos);
  EXPECT_TRUE(played.empty()) << "Scroll Lock is off";
}

TEST_F(DisplayTest, ScrollLockIsReadAtEveryLineAndMacrosComeFirst) {
  machine->set_scroll_lock(true);
  DisplayText lines = lines_of({"\x1B[MBC\x0E", "\x1B[MBD\x0E", "@USER@ \x1B[MBE\x0E"});
  music.music_hook = [](std::uint16_t f, std::uint16_t) {  // the sysop turns it off mid-tune
    record_note(f, 0);
    static_cast<pc::FakeMachine&>(pc::machine()).set_scroll_lock(false);
  };
  run([&] { show_lines(lines); });
  EXPECT_EQ(played, std::vector<std::uint16_t>{523}) << "Scroll Lock went off during line 1";
  std::string screen;
  for (int r = 1; r <= 23; ++r) screen += row(r) + "\n";
  EXPECT_NE(screen.find("Jane Doe "), std::string::npos) << "the macro line is a text line";
}

TEST_F(DisplayTest, TextAfterMusicStaysBlackOnBlack) {
  write("TUNE.ANS", "\x1B[MC\x0E\r\nafter the tune\r\n");
  EXPECT_EQ(show("TUNE.ANS"), 0);
  ASSERT_EQ(waits.size(), 1u);
  int r = 1;
  while (r < 23 && row_of(0, r).find("after the tune") == std::string::npos) ++r;
  std::size_t at = row_of(0, r).find("after the tune");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(attr_of(0, static_cast<int>(at) + 1, r), 0x00);
}

TEST_F(DisplayTest, ShowsTheFileThenTheClosingPromptThenClears) {
  write("ART\\..\\HELLO.ANS", "");  // not this one: the name below goes through the DOS rules
  fs::create_directory("art");
  write("art/hello.ans",
        "\x1B[0;1;33mHello @FIRST@\r\nsecond line\r\n\x1A"
        "after the end\r\n");
  EXPECT_EQ(show("ART\\HELLO.ANS"), 0);
  ASSERT_EQ(waits.size(), 1u) << "one key, at the closing prompt";
  EXPECT_EQ(row_of(0, 1).substr(0, 10), "Hello Jane");
  EXPECT_EQ(attr_of(0, 1, 1), 0x0E);
  EXPECT_EQ(row_of(0, 2).substr(0, 11), "second line");
  EXPECT_EQ(row_of(0, 3).find("after"), std::string::npos);
  EXPECT_EQ(row_of(0, 23).substr(20, 40), "    Press <any key> to return to menu   ");
  EXPECT_EQ(attr_of(0, 21, 23), 0x11);
  EXPECT_EQ(attr_of(0, 25, 23), 0x1F);
  EXPECT_EQ(attr_of(0, 60, 23), 0x11);
  EXPECT_EQ(row(1), "") << "the screen is cleared after the key";
  EXPECT_EQ(pc::file_open_mode, 0x40);
}

// Files that failed before, their errors never taken, do not end the display of the
// next file: it shows, and the door goes on.
TEST_F(DisplayTest, FilesThatFailedBeforeLeaveNoErrorForTheDisplay) {
  ASSERT_TRUE(leave_failed_text_files(work_dir->path()));
  write("HELLO.ANS", "Hello\r\n");
  EXPECT_EQ(show("HELLO.ANS"), 0);
  ASSERT_EQ(waits.size(), 1u) << "one key, at the closing prompt";
  EXPECT_EQ(row_of(0, 1).substr(0, 5), "Hello");
}

TEST_F(DisplayTest, EmptyFileShowsOneEmptyLine) {
  write("EMPTY.ANS", "");
  pc::FakeLine& line = caller_on_line();
  EXPECT_EQ(show("EMPTY.ANS"), 0);
  EXPECT_EQ(waits.size(), 1u);
  std::size_t cleared = line.transmitted.rfind("Loading screen....");
  ASSERT_NE(cleared, std::string::npos);
  std::string tail = line.transmitted.substr(cleared);
  std::size_t clear = tail.find("\x1B[2J");
  ASSERT_NE(clear, std::string::npos);
  std::size_t line_end = tail.find("\r\n", clear);
  ASSERT_NE(line_end, std::string::npos) << "one empty line after the clear";
  EXPECT_EQ(tail.find_first_not_of("\x1B[0123456789;m", clear + 4), line_end)
      << "nothing but colour codes before it";
}

TEST_F(DisplayTest, FileErrorScreen) {
  struct Case {
    const char* what;
    const char* name;
  } cases[] = {{"missing", "ART\\LOST.ANS"}, {"a directory", "ADIR"}, {"empty name", ""}};
  fs::create_directory("ADIR");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    waits.clear();
    EXPECT_EQ(show(c.name), 0);
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(row_of(0, 5).substr(35, 11), "FILE ERROR!");
    EXPECT_EQ(attr_of(0, 36, 5), 0x0C);
    EXPECT_NE(row_of(0, 7).find("Please inform the SysOp of The Test Board"), std::string::npos);
    EXPECT_NE(row_of(0, 8).find("that the file"), std::string::npos);
    if (*c.name) {
      EXPECT_NE(row_of(0, 9).find(c.name), std::string::npos);
    }
    EXPECT_NE(row_of(0, 10).find("is somehow misnamed or has been erased."), std::string::npos);
    EXPECT_NE(row_of(0, 18).find("Press <any key> to return to Selection Menu"), std::string::npos);
    EXPECT_EQ(row(9), "");
  }
  EXPECT_EQ(pc::file_open_mode, 2) << "nothing was opened the shared way";
}

TEST_F(DisplayTest, ReadOnlyFileShowsBeforeAndAfterTheFirstSharedOpen) {
  // Art unpacked from a zip keeps mode 444; the presence test asks for reading and
  // writing until the first shared open, and the door never writes: it is found.
  write("RO.ANS", "read only\r\n");
  chmod("RO.ANS", 0444);
  EXPECT_EQ(pc::file_open_mode, 2);
  EXPECT_EQ(show("RO.ANS"), 0);
  EXPECT_EQ(row_of(0, 1).substr(0, 9), "read only");
  waits.clear();
  EXPECT_EQ(pc::file_open_mode, 0x40);
  EXPECT_EQ(show("RO.ANS"), 0);
  EXPECT_EQ(row_of(0, 1).substr(0, 9), "read only");
}

TEST_F(DisplayTest, LockHeldByAnotherNodeEndsTheDoorWithALocalMessage) {
  write("BUSY.ANS", "busy\r\n");
  std::uint16_t other = 0xFFFF;
  ASSERT_EQ(pc::dos_open("BUSY.ANS", 2, other), 0);
  ASSERT_EQ(pc::dos_lock(other, 0, 1), 0);
  pc::FakeLine& line = caller_on_line();
  EXPECT_EQ(show("BUSY.ANS"), 0);
  pc::dos_close(other);
  EXPECT_NE(log().find("Read error: BUSY.ANS!"), std::string::npos);
  EXPECT_EQ(line.transmitted.find("Read error"), std::string::npos) << "local screen only";
  EXPECT_EQ(line.transmitted.find("busy"), std::string::npos);
  EXPECT_EQ(machine->delays.size(), 60u);
}

TEST_F(DisplayTest, FileReplacedByADirectoryAfterItsPresenceTestEndsTheDoorLocally) {
  write("GONE.ANS", "here for a moment\r\n");
  int opens = 0;
  pc::set_dos_open_hook([&](std::string_view) {
    if (++opens != 2) return;  // the presence test has had its open; the shared one is next
    fs::remove("GONE.ANS");
    fs::create_directory("GONE.ANS");
  });
  pc::FakeLine& line = caller_on_line();
  EXPECT_EQ(show("GONE.ANS"), 0);
  EXPECT_EQ(opens, 61);  // the presence test's, then the shared attempts of a denied open
  EXPECT_NE(log().find("Error opening file: GONE.ANS!"), std::string::npos);
  EXPECT_EQ(line.transmitted.find("Error opening"), std::string::npos) << "local screen only";
  EXPECT_EQ(line.transmitted.find("Loading screen"), std::string::npos);
  EXPECT_EQ(line.transmitted.find("Press <any key>"), std::string::npos) << "no prompt";
  EXPECT_EQ(machine->delays.size(), 60u);
}

// A file replaced by rename on a network file system is missing from its directory for a
// moment: the presence test and the open look again for a second and a half before
// the name counts as missing; one that stays missing gets the file-error screen.
TEST_F(DisplayTest, NameMissingForAMomentIsLookedForAgain) {
  struct Case {
    const char* what;
    int vanish_at;  // the open (1 the presence test's) before which the name goes
    int return_at;  // the open before which the new file is in its place; 0 never
    bool shown;
  } cases[] = {
      {"presence test during a rename", 1, 3, true},
      {"rename between the presence test and the open", 2, 5, true},
      {"removed for good after the presence test", 2, 0, false},
      {"missing for a second", 1, 100, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write("SWAP.ANS", "old art\r\n");
    int opens = 0;
    pc::set_dos_open_hook([&](std::string_view) {
      ++opens;
      if (opens == c.vanish_at) fs::remove("SWAP.ANS");
      if (opens == c.return_at) write("SWAP.ANS", "new art\r\n");
    });
    waits.clear();
    machine->delays.clear();
    machine->local_log.clear();
    bool returned = false;
    EXPECT_EQ(run([&] {
                answer_every_wait();
                show_file("SWAP.ANS");
                returned = true;
              }),
              0);
    pc::set_dos_open_hook(nullptr);
    EXPECT_TRUE(returned) << "the door goes on";
    EXPECT_EQ(log(), "") << "no local failure";
    ASSERT_FALSE(waits.empty());
    if (c.shown) {
      EXPECT_EQ(row_of(0, 1).substr(0, 7), "new art");
    } else {
      EXPECT_EQ(row_of(0, 5).substr(35, 11), "FILE ERROR!");
    }
    std::uint32_t waited = 0;
    for (auto d : machine->delays) waited += d;
    EXPECT_LE(waited, 2u * kMissingRetries * kMissingRetryWaitMs) << "a moment, not the minute";
    fs::remove("SWAP.ANS");
  }
}

// A client that still holds a replaced name's old entry answers its opens with ESTALE
// until it looks the name up again (up to a second on a FUSE mount by default): the door
// waits that out as it does a missing name, and shows the new file.
TEST_F(DisplayTest, StaleEntryOfAReplacedNameIsWaitedOut) {
  write("STALE.ANS", "the new file\r\n");
  std::uint64_t first = 0;
  bool begun = false;
  pc::set_dos_fault_hook([&](pc::DosCall call, std::uint16_t) {
    if (call != pc::DosCall::kOpen) return 0;
    if (!begun) first = machine->now_ms();
    begun = true;
    return machine->now_ms() - first < 900 ? ESTALE : 0;
  });
  EXPECT_EQ(show("STALE.ANS"), 0);
  ASSERT_FALSE(waits.empty());
  EXPECT_EQ(row_of(0, 1).substr(0, 12), "the new file");
  EXPECT_EQ(log(), "");
  for (auto d : machine->delays) EXPECT_EQ(d, kMissingRetryWaitMs) << "no share-retry wait";
}

// A descriptor opened before the file was replaced by rename: a server answers its lock
// or its read with ESTALE, a local disk still holds the old file under it. Either way the
// door opens the name afresh and shows the new file, without a retry on the old handle.
TEST_F(DisplayTest, FileReplacedUnderItsHandleIsOpenedAfresh) {
  struct Case {
    const char* what;
    pc::DosCall replaced_at;  // the first call of this kind on the door's handle
    int fault;                // what the host answers on the old handle from then on
  } cases[] = {
      {"lock answered ESTALE", pc::DosCall::kLock, ESTALE},
      {"read answered ESTALE", pc::DosCall::kRead, ESTALE},
      {"lock granted on the old file", pc::DosCall::kLock, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write("LIVE.ANS", "generation 1\r\n");
    std::uint16_t old_handle = 0;
    bool old_closed = false;  // a later open may get the old handle's number again
    bool moved_on = false;    // the door has made another call since it met the fault
    int retries_on_old = 0;   // a lock or read on the old handle after that
    pc::set_dos_fault_hook([&](pc::DosCall call, std::uint16_t handle) {
      bool on_old = old_handle != 0 && handle == old_handle && !old_closed;
      bool retry_kind = call == pc::DosCall::kLock || call == pc::DosCall::kRead;
      if (on_old && moved_on && retry_kind) ++retries_on_old;
      if (old_handle != 0 && !(on_old && call == c.replaced_at)) moved_on = true;
      if (old_handle != 0 && call == pc::DosCall::kOpen) old_closed = true;
      if (old_handle == 0 && call == c.replaced_at) {
        old_handle = handle;
        on_old = true;
        write("LIVE.NEW", "generation 2\r\n");
        fs::rename("LIVE.NEW", "LIVE.ANS");
      }
      if (!on_old) return 0;
      return call == pc::DosCall::kStat || call == c.replaced_at ? c.fault : 0;
    });
    waits.clear();
    machine->delays.clear();
    EXPECT_EQ(show("LIVE.ANS"), 0);
    pc::set_dos_fault_hook(nullptr);
    EXPECT_NE(old_handle, 0);
    EXPECT_EQ(retries_on_old, 0) << "never retried on the dead handle";
    ASSERT_FALSE(waits.empty());
    EXPECT_EQ(row_of(0, 1).substr(0, 12), "generation 2");
    EXPECT_TRUE(machine->delays.empty()) << "opened afresh at once";
    EXPECT_EQ(log(), "");
  }
}

// The file server stops for a while: every call on the mount fails with ENOTCONN. A
// shorter outage than the retries' minute is ridden out and the file shown whole; a
// longer one ends the showing with the file-error screen, and the door goes on.
TEST_F(DisplayTest, ServerOutageIsRiddenOutOrEndsTheShowing) {
  struct Case {
    const char* what;
    pc::DosCall starts_at;  // the outage begins at the first call of this kind
    std::uint64_t length_ms;
    bool shown;
  } cases[] = {
      {"short, from the presence test", pc::DosCall::kOpen, 20000, true},
      {"short, from the lock", pc::DosCall::kLock, 20000, true},
      {"short, from the first read", pc::DosCall::kRead, 20000, true},
      {"long, from the presence test", pc::DosCall::kOpen, 90000, false},
      {"long, from the first read", pc::DosCall::kRead, 90000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write("FAR.ANS", "whole art\r\nsecond line\r\n");
    auto outage = dos_event(c.starts_at, c.length_ms, true);
    waits.clear();
    machine->notes.clear();
    bool returned = false;
    EXPECT_EQ(run([&] {
                answer_every_wait();
                show_file("FAR.ANS");
                returned = true;
              }),
              0);
    pc::set_dos_fault_hook(nullptr);
    EXPECT_TRUE(outage->started);
    EXPECT_TRUE(returned) << "the door goes on";
    EXPECT_EQ(log(), "") << "no local failure";
    ASSERT_FALSE(waits.empty());
    if (c.shown) {
      EXPECT_EQ(row_of(0, 1).substr(0, 9), "whole art");
      EXPECT_EQ(row_of(0, 2).substr(0, 11), "second line");
    } else {
      EXPECT_EQ(row_of(0, 5).substr(35, 11), "FILE ERROR!");
      ASSERT_FALSE(machine->notes.empty());
      EXPECT_NE(machine->notes.back().find("(DOS error 162)"), std::string::npos)
          << machine->notes.back();
    }
  }
}

TEST_F(DisplayTest, BadDisplayFilesNeverCrash) {
  std::string binary;
  for (int i = 0; i < 65536; ++i) binary.push_back(static_cast<char>((i * 131 + i / 7) & 0xFF));
  std::string many;
  for (int i = 0; i < 100000; ++i) many += "line @USER@\r\n";
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"NUL bytes", std::string("a\0b\0\x1B[\0M\0\x0E@\0@\r\n", 14)},
      {"binary", binary},
      {"100,000 lines", many},
      {"lines of 100,000 characters", std::string(100000, '@') + "\r\n" + std::string(100000, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write("BAD.ANS", c.bytes);
    waits.clear();
    EXPECT_EQ(show("BAD.ANS"), 0);
    EXPECT_GE(waits.size(), 1u);
  }
}

TEST_F(DisplayTest, LoadStopsAtItsBoundAndSaysSo) {
  DisplayText t;
  for (std::size_t i = 0; i < kMaxDisplayLines; ++i) ASSERT_TRUE(t.append(""));
  EXPECT_FALSE(t.append("one too many"));
  EXPECT_TRUE(t.cut);
  DisplayText big;
  std::string line(255, 'x');
  while (big.append(line)) {
  }
  EXPECT_LE(big.text.size(), kMaxDisplayBytes);
  EXPECT_GT(big.text.size(), kMaxDisplayBytes - 255);

  DisplayText shown = lines_of({"the part that fits"});
  shown.cut = true;
  run([&] { show_lines(shown); });
  EXPECT_EQ(row(2).substr(0, kFileCutNotice.size()), kFileCutNotice);
}

}  // namespace
