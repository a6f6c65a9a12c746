// The caller-terminal layer on the fake machine: the input decoder (key sequences in each
// terminal's form, terminal answers, Enter as CR NUL and CR LF, lone Esc, UTF-8), the
// output of each profile, the start-up question against each kind of answer, and the end
// of a key wait at a hang-up.
#include "door/caller_terminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "door/caller_info.h"
#include "door/chat.h"
#include "door/input.h"
#include "door/output.h"
#include "door/serial.h"
#include "door/startup.h"
#include "door/sysop.h"
#include "platform/caller_settings.h"
#include "tests/support/door_fixture.h"
#include "tests/support/vt_scrolling.h"
#include "viewer/program_state.h"

namespace {

// The keys a run of bytes gives, fed at once and then left to settle: named keys as
// "<Up>" and so on, other bytes as they are.
std::string keys_of(std::string_view bytes, CallerProfile profile = CallerProfile::kAnsiBbs) {
  static const char* const names[] = {"",      "<Up>",   "<Down>", "<Right>", "<Left>", "<Home>",
                                      "<End>", "<PgUp>", "<PgDn>", "<Ins>",   "<Del>",  "<F1>",
                                      "<F2>",  "<F3>",   "<F4>",   "<F5>",    "<F6>",   "<F7>",
                                      "<F8>",  "<F9>",   "<F10>",  "<F11>",   "<F12>"};
  CallerInput in;
  in.profile = profile;
  std::string out;
  auto drain = [&] {
    while (in.has_key()) {
      CallerKey k = in.take_key();
      if (k.name != NamedKey::kNone)
        out += names[static_cast<int>(k.name)];
      else
        out.push_back(static_cast<char>(k.ch));
    }
  };
  for (unsigned char b : bytes) {
    in.feed(b, 1000);
    drain();
  }
  in.settle(1000 + kLoneEscMs);
  drain();
  return out;
}

TEST(CallerInput, KeySequencesArriveWholeInEachTerminalsForm) {
  struct Case {
    std::string bytes, keys;
  } cases[] = {
      // xterm, normal and application cursor keys, with and without modifiers
      {"\x1B[A\x1B[B\x1B[C\x1B[D", "<Up><Down><Right><Left>"},
      {"\x1BOA\x1BOB\x1BOC\x1BOD", "<Up><Down><Right><Left>"},
      {"\x1B[1;5A\x1B[1;2B", "<Up><Down>"},
      {"\x1B[H\x1B[F\x1BOH\x1BOF\x1B[1~\x1B[4~\x1B[7~\x1B[8~",
       "<Home><End><Home><End><Home><End><Home><End>"},
      {"\x1B[5~\x1B[6~\x1B[2~\x1B[3~", "<PgUp><PgDn><Ins><Del>"},
      {"\x1BOP\x1BOQ\x1BOR\x1BOS\x1B[15~\x1B[17~\x1B[18~\x1B[19~\x1B[20~\x1B[21~\x1B[23~\x1B[24~",
       "<F1><F2><F3><F4><F5><F6><F7><F8><F9><F10><F11><F12>"},
      {"\x1B[11~\x1B[12~\x1B[13~\x1B[14~\x1B[1;2P", "<F1><F2><F3><F4><F1>"},
      {"\x1B[[A\x1B[[E", "<F1><F5>"},  // the Linux console
      // ANSI-BBS terminals: Home ESC [ H, End ESC [ K, PgUp ESC [ V, PgDn ESC [ U, F5 ESC O t
      {"\x1B[H\x1B[K\x1B[V\x1B[U\x1B[@\x1BOt", "<Home><End><PgUp><PgDn><Ins><F5>"},
      // terminal answers and unknown sequences bring no key
      {"\x1B[5;5R\x1B[1;1R\x1B[?1;2c\x1B[>0;95;0c\x1B[200~x\x1B[201~", "x"},
      {"\x1B[I\x1B[O\x1B[Z\x1BOw", ""},
      // a report with a run of digits, too long for any key or answer
      {"\x1B[" + std::string(5000, '9') + ";1R" + "k", "k"},
      {"\x1B[" + std::string(30, '1') + "A", ""},
      // a malformed report is no key either
      {"\x1B[;5R\x1B[0;5R\x1B[5;5;5R\x1B[5R", ""},
      // keypad Enter in application mode
      {"\x1BOM", "\r"},
  };
  for (const Case& c : cases) EXPECT_EQ(keys_of(c.bytes), c.keys) << c.keys;
}

TEST(CallerInput, EnterLoneLfEscAndBrokenSequences) {
  struct Case {
    std::string bytes, keys;
  } cases[] = {
      {std::string("\r\0x", 3), "\rx"},
      {"\r\nx", "\rx"},
      {"\r\r", "\r\r"},
      {std::string("\r\0\0", 3), std::string("\r\0", 2)},  // only the NUL right after CR
      {"\n", "\n"},                                        // a lone LF is a key
      {"\n\r\n", "\n\r"},
      {"\x1B", "\x1B"},  // a lone Esc, once nothing follows it
      {"\x1B\x1B", "\x1B\x1B"},
      {"\x1Bx", "\x1Bx"},  // Esc and a letter that opens no sequence
      {"\x1B[", ""},       // a sequence that never ends is dropped
      {"\x1B[1;", ""},
      {"\x1B[1\rz", "\rz"},  // a byte no sequence holds ends it
      {"\x1B[\x1B[A", "<Up>"},
  };
  for (const Case& c : cases) EXPECT_EQ(keys_of(c.bytes), c.keys);
}

TEST(CallerInput, LoneEscWaitsForItsBoundAndASequenceSplitInTimeStaysWhole) {
  CallerInput in;
  in.feed(27, 0);
  in.settle(kLoneEscMs - 1);
  EXPECT_FALSE(in.has_key()) << "the rest of a sequence may still come";
  in.settle(kLoneEscMs);
  ASSERT_TRUE(in.has_key());
  EXPECT_EQ(in.take_key().ch, 27);

  in.feed(27, 1000);
  in.feed('[', 1000 + kLoneEscMs - 10);  // each byte within the bound of the one before
  in.feed('B', 1000 + 2 * kLoneEscMs - 20);
  ASSERT_TRUE(in.has_key());
  EXPECT_EQ(in.take_key().name, NamedKey::kDown);
  EXPECT_FALSE(in.has_key());

  // A LF long after the CR is a key of its own.
  in.feed('\r', 3000);
  in.feed('\n', 3000 + kLoneEscMs);
  EXPECT_EQ(in.take_key().ch, '\r');
  EXPECT_EQ(in.take_key().ch, '\n');

  // The rest arrives after the bound: Esc alone, then the letters as typed.
  in.feed(27, 5000);
  in.feed('x', 5000 + kLoneEscMs);
  ASSERT_TRUE(in.has_key());
  EXPECT_EQ(in.take_key().ch, 27);
  EXPECT_EQ(in.take_key().ch, 'x');
}

TEST(CallerInput, NamedKeysGiveTheKeypadDigits) {
  CallerInput in;
  for (char c : std::string("\x1B[A\x1B[B\x1B[5~\x1B[6~\x1BOP")) in.feed(c, 0);
  std::string digits;
  while (in.has_key()) digits.push_back(static_cast<char>(in.take_key().ch));
  EXPECT_EQ(digits, std::string("8293\0", 5));
}

TEST(CallerInput, Utf8ComesBackAsCodePage437) {
  EXPECT_EQ(keys_of("Ren\xC3\xA9 \xE2\x82\xAC\xC3\xB1", CallerProfile::kVtUtf8),
            "Ren\x82 ?\xA4");  // é, €, ñ
  EXPECT_EQ(keys_of("\xE2\x96\x88\xE2\x98\xBA", CallerProfile::kVtUtf8), "\xDB\x01");  // █ ☺
  EXPECT_EQ(keys_of("\xC3", CallerProfile::kVtUtf8), "");               // cut short: nothing yet
  EXPECT_EQ(keys_of("\xC3x\xA9\xFF", CallerProfile::kVtUtf8), "?x??");  // broken
  EXPECT_EQ(keys_of("\xE0\x80\xAF\xED\xA0\x80", CallerProfile::kVtUtf8),
            "??");  // overlong, surrogate
  EXPECT_EQ(keys_of("\xC3\x1B[A", CallerProfile::kVtUtf8), "?<Up>");
  // Without UTF-8 the bytes stay bytes; DEL is Backspace on a VT-class terminal.
  EXPECT_EQ(keys_of("\xC3\xA9\x7F", CallerProfile::kVt), "\xC3\xA9\b");
  EXPECT_EQ(keys_of("\xC3\xA9\x7F", CallerProfile::kAnsiBbs), "\xC3\xA9\x7F");
}

// ---------------------------------------------------------------------------------------
// The door with a caller on line.

using e2e::kConfine;
using e2e::kFree;

class CallerTerminalTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    door_window();
    caller_info.minutes_left = 60;
    kit.door_start_time = pc::time_of_day();
    line = &caller_on_line();
    machine->on_idle = [this] {
      if (machine->now_ms() > 3'600'000) pc::halt(99);
      if (script) script();
    };
  }
  void use(CallerProfile p) {
    caller_terminal.profile = p;
    caller_terminal.input.profile = p;
  }
  std::string sent() {
    std::string s = line->transmitted;
    line->transmitted.clear();
    return s;
  }
  pc::FakeLine* line = nullptr;
  std::function<void()> script;
};

TEST_F(CallerTerminalTest, AnsiBbsSendsTheDoorsBytesAsTheyAre) {
  const std::string bytes = "\x1B[2J\x0C\x1B[MT120CDE\x0E\x01\xB0\xDB\x7F\x1B[5;5H";
  door_write(bytes);
  EXPECT_EQ(sent(), bytes);
}

TEST_F(CallerTerminalTest, VtHomesAfterAClearAndKeepsMusicOffTheLine) {
  use(CallerProfile::kVt);
  door_write(
      "a\x1B[2Jb\x0C"
      "c\x1B[0;2Jd\x1B[1J\x1B[5;5H");
  // Sequences the local screen ignores (ESC [ 0;2 J, ESC [ 1 J) are not sent either.
  EXPECT_EQ(sent(), kConfine + "a\x1B[2J\x1B[Hb\x1B[2J\x1B[Hcd\x1B[5;5H");
  door_clear_screen();
  EXPECT_EQ(sent(), "\x1B[2J\x1B[H");
  // The tune's text becomes blanks where the local screen writes it; what follows its end
  // is sent. A sequence cut between two writes is still seen whole.
  door_write(
      "\x1B[MT120L8CDE\x0E"
      "ok\x1B[");
  door_write("MFT\x1B[1;33mC\r\n");
  EXPECT_EQ(sent(), std::string(10, ' ') + "ok" + "  \x1B[1;33m \r\n");
  // Code page 437 glyphs go out as bytes; the control codes' pictures as look-alikes.
  door_write("\xDB\xB0\x01\x10\x1Bx\x7F");
  EXPECT_EQ(sent(), "\xDB\xB0o><x\b \b") << "ESC and a letter are drawn; DEL erases";
  // Column 80 moves to the next line at once, as on the local screen; Backspace erases;
  // save and restore keep the colour; a move the local screen refuses is not sent.
  door_write("\x1B[1;1H" + std::string(80, 'x') + "\r\n");
  EXPECT_EQ(sent(), "\x1B[1;1H" + std::string(80, 'x') + "\r\n\r\n");
  door_write("ab\b\x1B[s\x1B[1;31m\x1B[u\x1B[99C\x1B[24;1H\x1B[3C");
  EXPECT_EQ(sent(),
            "ab\b \b\x1B"
            "7\x1B[1;31m\x1B"
            "8\x1B[0;1;31;40m\x1B[3C");
}

TEST_F(CallerTerminalTest, VtUtf8SendsGlyphsAsUtf8OutsideSequences) {
  use(CallerProfile::kVtUtf8);
  // DEL erases, as on the local screen, so the tab after it stops where the local one does.
  door_write("\xC9\xCD\xBB\x01\x0E\x7F\xFF\x1B[1;35mA\x07\b\t\r\n");
  EXPECT_EQ(sent(), kConfine +
                        "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\xE2\x98\xBA\xE2\x99\xAB\b \b\xC2\xA0"
                        "\x1B[1;35mA\x07\b \b   \r\n");
  door_write("\x0C\x1Bx");
  EXPECT_EQ(sent(), "\x1B[2J\x1B[H\xE2\x86\x90x");
  // A row of blocks longer than the screen breaks after column 80, each block whole.
  door_write("\r" + std::string(82, '\xDB'));
  std::string blocks;
  for (int i = 0; i < 80; ++i) blocks += "\xE2\x96\x88";
  EXPECT_EQ(sent(), "\r" + blocks + "\r\n\xE2\x96\x88\xE2\x96\x88");
}

// Sequences the local screen does not act on are dropped whole, wherever a write cuts them;
// the text after them goes out in place.
TEST_F(CallerTerminalTest, VtDropsWhatTheLocalScreenIgnores) {
  const char* ignored[] = {"\x1B[?7h",        "\x1B[?25l", "\x1B[=7h",    "\x1B[>4;1m",
                           "\x1B[1;255;0;0t", "\x1B[0 q",  "\x1B[1:2m",   "\x1B[?33;1h",
                           "\x1B[12?H",       "\x1B[ !p",  "\x1B[?1049h", "\x1B[<1;2;3M"};
  for (CallerProfile p : {CallerProfile::kVt, CallerProfile::kVtUtf8}) {
    use(p);
    door_write("x");
    sent();  // the first output confines the scrolling
    for (const char* seq : ignored) {
      std::string in = std::string("a") + seq + "b";
      for (std::size_t cut = 0; cut <= in.size(); ++cut) {
        door_write("\r");
        sent();
        door_write(in.substr(0, cut));
        door_write(in.substr(cut));
        EXPECT_EQ(sent(), "ab") << testing::PrintToString(seq) << " cut at " << cut;
      }
    }
  }
  use(CallerProfile::kAnsiBbs);
  door_write("\x1B[?7h\x1B[1;255;0;0t");
  EXPECT_EQ(sent(), "\x1B[?7h\x1B[1;255;0;0t") << "an ANSI-BBS caller gets them as they are";
}

// iCE colours: from ESC [ ? 33 h the blink bit goes to a VT caller as a bright background
// (SGR 100-107), in colours the file sets, the door's own and a restored position's; the
// end of the file ends them on both sides and for an ANSI-BBS caller too.
TEST_F(CallerTerminalTest, IceColoursGoOutAsBrightBackgrounds) {
  use(CallerProfile::kVt);
  door_write("x");
  sent();
  door_write("\x1B[0;5;1;33;41mA");
  EXPECT_EQ(sent(), "\x1B[0;5;1;33;41mA") << "no iCE: blink as it is";
  door_write("\x1B[?33h");
  EXPECT_EQ(sent(), "");
  door_write("\x1B[0;5;1;33;41mA\x1B[5;44mB\x1B[0;34;45mC\x1B[s\x1B[5m\x1B[uD");
  EXPECT_EQ(sent(),
            "\x1B[0;1;33;101mA\x1B[0;1;33;104mB\x1B[0;34;45mC\x1B"
            "7\x1B[0;34;105m\x1B"
            "8\x1B[0;34;105mD");
  door_set_color(14, 9);
  EXPECT_EQ(sent(), "\x1B[0;1;33;104m");
  EXPECT_TRUE(pc::video().bright_backgrounds);
  door_end_ice_colors();
  EXPECT_EQ(sent(), "") << "the ending sequence is the door's own; a VT caller is not sent it";
  EXPECT_FALSE(pc::video().bright_backgrounds);
  door_set_color(14, 9);
  EXPECT_EQ(sent(), "\x1B[0;5;1;33;44m");

  use(CallerProfile::kAnsiBbs);
  door_write("\x1B[?33h\x1B[5;41m");
  EXPECT_EQ(sent(), "\x1B[?33h\x1B[5;41m");
  door_end_ice_colors();
  EXPECT_EQ(sent(), "\x1B[?33l") << "the caller's terminal leaves them with the file";
  door_end_ice_colors();
  EXPECT_EQ(sent(), "") << "nothing when the file did not leave them on";
}

// A VT caller's scrolling is confined to rows 1-23 from the door's first output and put
// back before the shell (the next output confines it again) and at the door's end, which
// every limit, F9 and hang-up pass through; an ANSI-BBS caller gets neither sequence.
TEST_F(CallerTerminalTest, VtScrollingRegionAroundTheShellAndAtTheEnd) {
  use(CallerProfile::kVt);
  door_write("a");
  door_write("b");
  EXPECT_EQ(sent(), kConfine + "ab");
  run([] { door_shell(); });
  std::string shell = sent();
  ASSERT_NE(shell.find(kFree), std::string::npos);
  EXPECT_LT(shell.find("dropped to DOS"), shell.find(kFree));
  EXPECT_GT(shell.rfind(kConfine), shell.find(kFree)) << "confined again after the shell";
  // The ends the door controls: each passes through the door's shutdown.
  struct End {
    const char* what;
    int minutes_left;
    bool f9;
  } ends[] = {{"the idle limit", 60, false}, {"the time limit", 1, false}, {"F9", 60, true}};
  for (const End& e : ends) {
    SCOPED_TRACE(e.what);
    reset_program_state();
    caller_info.minutes_left = e.minutes_left;
    kit.door_start_time = pc::time_of_day();
    line = &caller_on_line();
    use(CallerProfile::kVt);
    door_write("art");
    sent();
    if (e.f9) machine->push_scan(pc::scan::kF9);
    pc::set_exit_proc(&door_shutdown);
    const std::uint64_t start = machine->now_ms();
    EXPECT_EQ(run([] { door_read_key(); }), 0);
    EXPECT_LT(machine->now_ms() - start, 3'600'000u) << "ended by the limit, not the test";
    std::string end = sent();
    ASSERT_GE(end.size(), kFree.size());
    EXPECT_EQ(end.substr(end.size() - kFree.size()), kFree) << testing::PrintToString(end);
    EXPECT_LT(end.find("v1.0"), end.find(kFree)) << "after the sign-off";
  }

  reset_program_state();
  line = &caller_on_line();
  use(CallerProfile::kAnsiBbs);
  door_write("a");
  run([] { door_shell(); });
  pc::set_exit_proc(&door_shutdown);
  run([] { pc::halt(0); });
  std::string all = sent();
  EXPECT_EQ(all.find("\x1B[r"), std::string::npos);
  EXPECT_EQ(all.find("\x1B[1;23r"), std::string::npos);
}

// The start-up question on the first clear with ANSI on, against each kind of answer.
TEST_F(CallerTerminalTest, TheQuestionLandsOnTheRightProfileOrFallsBack) {
  struct Case {
    const char* name;
    std::string answer;
    std::uint64_t at_ms;  // after the question goes out
    CallerProfile expected;
    bool whole_bound = false;  // no second report comes in time: the question waits kProbeMs
  } cases[] = {
      {"VT, UTF-8", "\x1B[5;5R\x1B[5;6R", 40, CallerProfile::kVtUtf8},
      {"VT, code page 437", "\x1B[5;5R\x1B[5;7R", 40, CallerProfile::kVt},
      {"ANSI-BBS", "\x1B[1;1R\x1B[1;3R", 40, CallerProfile::kAnsiBbs},
      {"ANSI-BBS, UTF-8", "\x1B[1;1R\x1B[1;2R", 40, CallerProfile::kVtUtf8},
      {"VT, first answer only", "\x1B[5;5R", 40, CallerProfile::kVt, true},
      {"never answers", "", 0, CallerProfile::kAnsiBbs, true},
      {"answers at the bound's last moment", "\x1B[5;5R\x1B[5;6R", kProbeMs - 1,
       CallerProfile::kVtUtf8},
      {"answers too late", "\x1B[5;5R\x1B[5;6R", kProbeMs + 1, CallerProfile::kAnsiBbs, true},
      {"garbage", "\x1B[0;0R\x1B[77;3R", 40, CallerProfile::kAnsiBbs},
      {"garbage digits", "\x1B[" + std::string(300, '5') + ";5R\x1B[9;9R", 40,
       CallerProfile::kAnsiBbs},
      {"not a report", "\x1B[?1;2c", 40, CallerProfile::kAnsiBbs, true},
      {"numbers past 32 bits", "\x1B[4294967301;5R\x1B[4294967301;6R", 40, CallerProfile::kAnsiBbs},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_program_state();
    caller_info.minutes_left = 60;
    kit.door_start_time = pc::time_of_day();
    line = &caller_on_line();
    pc::caller_settings().terminal = pc::CallerTerminal::kAuto;
    caller_terminal_setup();
    line->transmitted.clear();
    // The caller types "x" just before the answer; it must reach the door as the one key.
    const std::uint64_t t0 = machine->now_ms();
    if (!c.answer.empty()) line->send_at(t0 + c.at_ms, "x" + c.answer);
    std::uint64_t asked_ms = 0;
    std::vector<std::uint8_t> keys;
    int code = run([&] {
      door_ask_caller_terminal();
      asked_ms = machine->now_ms() - t0;
      door_clear_screen();
      machine->advance_ms(1000);  // any late answer is in by now
      script = [&] {
        if (machine->now_ms() > t0 + 5000) pc::halt(7);
      };
      keys.push_back(door_read_key());
      // Every byte after it is read: none of them is a key.
      while (line->pending() != 0 || com_char_ready()) keys.push_back(caller_key_ready());
      keys.push_back(caller_key_ready());
    });
    script = nullptr;
    EXPECT_EQ(code, c.answer.empty() ? 7 : 0);
    EXPECT_EQ(caller_terminal.profile, c.expected);
    const std::string asked = "\x1B[5;5H\x1B[2J\x1B[6n\xC2\xA0\x1B[6n" +
                              (c.expected == CallerProfile::kAnsiBbs ? "" : kConfine) + "\x1B[2J";
    EXPECT_EQ(line->transmitted.substr(0, asked.size()), asked);
    EXPECT_LE(asked_ms, kProbeMs) << "the question waits no longer than its bound";
    if (c.whole_bound) {
      EXPECT_EQ(asked_ms, kProbeMs) << "the terminal has the whole bound";
    }
    if (!c.answer.empty()) {
      ASSERT_FALSE(keys.empty());
      EXPECT_EQ(keys.front(), 'x');
      EXPECT_EQ(std::count(keys.begin() + 1, keys.end(), 1), 0) << "an answer byte as a key";
    }
  }
}

// The log names what auto chose and from which answers; answers that come after the
// question's wait, within kLateAnswerMs, switch the profile at the next clear.
TEST_F(CallerTerminalTest, TheLogSaysWhatAutoChoseAndLateAnswersSwitchAtTheNextClear) {
  struct Case {
    const char* name;
    std::string answer;
    std::uint64_t at_ms;        // after the question goes out; 0: none
    std::uint64_t clear_at_ms;  // the next clear
    const char* start_note;
    CallerProfile after;
    const char* switch_note;  // "" when the profile stays
    const char* clear_bytes;  // the next clear as the caller gets it
  } cases[] = {
      {"in time", "\x1B[5;5R\x1B[5;6R", 40, 2000,
       "start: caller terminal vt-utf8, chosen by --caller=auto from the answers 5;5 and 5;6 "
       "within 600 ms",
       CallerProfile::kVtUtf8, "", "\x1B[2J\x1B[H"},
      {"never", "", 0, 2000,
       "start: caller terminal ansi-bbs, chosen by --caller=auto from no answer within 600 ms",
       CallerProfile::kAnsiBbs, "", "\x1B[2J"},
      {"late, within ten seconds", "\x1B[5;5R\x1B[5;6R", kProbeMs + 300, 3000,
       "start: caller terminal ansi-bbs, chosen by --caller=auto from no answer within 600 ms",
       CallerProfile::kVtUtf8,
       "caller terminal switched from ansi-bbs to vt-utf8 at a clear: the answers 5;5 and 5;6 "
       "came ",
       // The VT profile's first output: the scrolling region of rows 1-23, then the clear.
       "\x1B"
       "7\x1B[1;23r\x1B"
       "8\x1B[2J\x1B[H"},
      {"the second answer late", "\x1B[5;5R", 40, 3000,
       "start: caller terminal vt, chosen by --caller=auto from the answer 5;5 within 600 ms",
       CallerProfile::kVt, "", "\x1B[2J\x1B[H"},
      {"late, after ten seconds", "\x1B[5;5R\x1B[5;6R", kLateAnswerMs + 500, kLateAnswerMs + 1000,
       "start: caller terminal ansi-bbs, chosen by --caller=auto from no answer within 600 ms",
       CallerProfile::kAnsiBbs, "", "\x1B[2J"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_program_state();
    machine->notes.clear();
    caller_info.minutes_left = 60;
    kit.door_start_time = pc::time_of_day();
    line = &caller_on_line();
    pc::caller_settings().terminal = pc::CallerTerminal::kAuto;
    caller_terminal_setup();
    const std::uint64_t t0 = machine->now_ms();
    if (!c.answer.empty()) line->send_at(t0 + c.at_ms, c.answer);
    int code = run([&] {
      door_ask_caller_terminal();
      door_clear_screen();
      machine->advance_ms(c.clear_at_ms - (machine->now_ms() - t0));
      line->transmitted.clear();
      door_clear_screen();
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(caller_terminal.profile, c.after);
    EXPECT_EQ(line->transmitted, c.clear_bytes);
    ASSERT_GE(machine->notes.size(), 1u);
    EXPECT_EQ(machine->notes[0], c.start_note);
    if (*c.switch_note) {
      ASSERT_EQ(machine->notes.size(), 2u);
      EXPECT_EQ(machine->notes[1].rfind(c.switch_note, 0), 0u) << machine->notes[1];
    } else {
      EXPECT_EQ(machine->notes.size(), 1u) << machine->notes.back();
    }
  }
}

TEST_F(CallerTerminalTest, NoQuestionWithoutAutoOrWithoutAnsi) {
  pc::caller_settings().terminal = pc::CallerTerminal::kVt;
  caller_terminal_setup();
  door_ask_caller_terminal();
  door_clear_screen();
  EXPECT_EQ(sent(), kConfine + "\x1B[2J\x1B[H");
  pc::caller_settings().terminal = pc::CallerTerminal::kAuto;
  caller_terminal_setup();
  caller_info.ansi_enabled = false;
  door_ask_caller_terminal();
  door_clear_screen();
  EXPECT_EQ(sent(), "\x0C") << "no question to a caller without ANSI";
  caller_info.ansi_enabled = true;  // turned on at the ANSI prompt: the next ask asks
  run([] {
    door_clear_screen();  // a clear alone asks nothing
    door_ask_caller_terminal();
  });
  EXPECT_EQ(sent().substr(0, 10), "\x1B[2J\x1B[5;5H");
}

// --end-on-hangup: a hang-up while the door waits ends it within a second, without the
// sign-off; without the option the wait goes on as designed.
TEST_F(CallerTerminalTest, EndOnHangupEndsAKeyWaitWithinASecond) {
  for (bool option : {true, false}) {
    SCOPED_TRACE(option ? "with the option" : "without");
    reset_program_state();
    caller_info.minutes_left = 60;
    kit.door_start_time = pc::time_of_day();
    line = &caller_on_line();
    pc::caller_settings().end_on_hangup = option;
    pc::set_exit_proc(&door_shutdown);
    line->transmitted.clear();
    const std::uint64_t drop_at = machine->now_ms() + 5000;
    std::uint64_t ended = 0;
    script = [&] {
      if (machine->now_ms() >= drop_at) line->set_carrier(false);
    };
    int code = run([&] {
      door_read_key();
      ADD_FAILURE() << "a key came";
    });
    ended = machine->now_ms();
    script = nullptr;
    EXPECT_EQ(code, 0);
    if (option) {
      EXPECT_LE(ended - drop_at, 1000u);
    } else {
      EXPECT_GT(ended - drop_at, 170'000u) << "the idle limit ends it";
    }
    EXPECT_EQ(line->transmitted.find("v1.0"), std::string::npos) << "no sign-off";
  }
}

TEST_F(CallerTerminalTest, EndOnHangupEndsAnXoffHold) {
  pc::caller_settings().end_on_hangup = true;
  pc::set_exit_proc(&door_shutdown);
  line->send("\x13");  // XOFF: output holds
  const std::uint64_t drop_at = machine->now_ms() + 3000;
  script = [&] {
    if (machine->now_ms() >= drop_at) line->set_carrier(false);
  };
  int code = run([&] {
    for (int i = 0; i < 100; ++i) door_writeln("a line the caller never reads");
    ADD_FAILURE() << "the output went on";
  });
  EXPECT_EQ(code, 0);
  EXPECT_LE(machine->now_ms() - drop_at, 1000u);
}

TEST_F(CallerTerminalTest, ChatTakesSequencesWholeAndNoTextFromThem) {
  use(CallerProfile::kVtUtf8);
  line->send("hi\x1B[A\x1B[6~\xC3\xA9\r\n!");
  std::vector<std::string> rows;
  script = [&] {
    if (machine->now_ms() > 1000 && in_chat() && rows.empty()) {
      for (int r = 1; r <= 23; ++r) rows.push_back(row(r));
      machine->push_key(27);
    }
  };
  run([] { chat_mode(); });
  // The caller's text on the local screen: "hié", an Enter (two line breaks), "!".
  auto at = std::find(rows.begin(), rows.end(), "hi\x82");
  ASSERT_NE(at, rows.end()) << ::testing::PrintToString(rows);
  ASSERT_LT(at + 3, rows.end());
  EXPECT_EQ(at[1], "");
  EXPECT_EQ(at[2], "!") << "one Enter for CR LF";
  EXPECT_EQ(at[3], "");
}

}  // namespace
