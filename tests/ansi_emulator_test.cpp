#include "door/ansi_emulator.h"

#include <gtest/gtest.h>

#include "door/caller_info.h"
#include "door/console.h"
#include "tests/support/door_fixture.h"
#include "viewer/program_state.h"

namespace {

class Emulator : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    door_window();
  }
};

struct CursorCase {
  const char* input;
  int from_col, from_row;
  int col, row;
};

// Cursor sequences in the 23-row door window: the position after each input.
TEST_F(Emulator, CursorSequences) {
  const CursorCase cases[] = {
      {"\x1B[12H", 5, 5, 1, 12},
      {"\x1B[12;40H", 5, 5, 40, 12},
      {"\x1B[12;40f", 5, 5, 5, 5},  // lower-case f is not a position
      {"\x1B[12;40F", 5, 5, 40, 12},
      {"\x1B[12;H", 5, 5, 5, 5},
      {"\x1B[12;40;7H", 5, 5, 40, 12},
      {"\x1B[0;0H", 5, 5, 5, 5},
      {"\x1B[0H", 5, 5, 5, 5},
      {"\x1B[H", 5, 5, 1, 1},
      {"\x1B[24;1H", 5, 5, 5, 5},  // row 24 is outside the window
      {"\x1B[23;80H", 5, 5, 80, 23},
      {"\x1B[A", 5, 5, 5, 4},
      {"\x1B[B", 5, 5, 5, 6},
      {"\x1B[C", 5, 5, 6, 5},
      {"\x1B[D", 5, 5, 4, 5},
      {"\x1B[A", 5, 1, 5, 1},
      {"\x1B[3A", 5, 5, 5, 2},
      {"\x1B[0A", 5, 5, 5, 5},
      {"\x1B[4B", 5, 5, 5, 9},
      {"\x1B[30B", 5, 20, 5, 20},
      {"\x1B[10C", 5, 5, 15, 5},
      {"\x1B[10D", 5, 5, 5, 5},
      {"\x1B[4D", 5, 5, 1, 5},
      {"\x1B[255D", 10, 3, 10, 3},  // no 8-bit wrap into the window
      {"\x1B[255A", 10, 3, 10, 3},
      {"\x1B[5;9;2A", 5, 10, 5, 5},  // only the first count
      {"\x1B[s\x1B[20;70H\x1B[u", 7, 9, 7, 9},
      {"\x1B[u", 7, 9, 1, 1},  // nothing saved yet
      {"\x1B[1s\x1B[20;70H\x1B[1u", 7, 9, 70, 20},
      {"\x1B[2J", 7, 9, 1, 1},
      {"\x1B[J", 7, 9, 7, 9},
      {"\x1B[1J", 7, 9, 7, 9},
      {"\x1B[99999H", 5, 5, 5, 5},  // 99999 wraps to 34463: outside
      {"\x1B[65537H", 5, 5, 1, 1},  // 65537 wraps to 1
  };
  for (const auto& c : cases) {
    reset_program_state();
    door_window();
    console_goto(c.from_col, c.from_row);
    local_ansi_write(c.input);
    EXPECT_EQ(col(), c.col) << testing::PrintToString(c.input);
    EXPECT_EQ(line(), c.row) << testing::PrintToString(c.input);
    EXPECT_EQ(emulator.state, EscapeState::ground) << testing::PrintToString(c.input);
  }
}

struct SgrCase {
  const char* input;
  std::uint8_t from, to;
};

TEST_F(Emulator, ColourSequences) {
  const SgrCase cases[] = {
      {"\x1B[m", 0x1E, 0x1E},
      {"\x1B[0m", 0x1E, 0x07},
      {"\x1B[1;m", 0x1E, 0x07},
      {"\x1B[1;;33m", 0x07, 0x06},
      {"\x1B[1;33;44m", 0x07, 0x1E},
      {"\x1B[1;33;44m\x1B[37m", 0x07, 0x1F},
      {"\x1B[1m", 0x07, 0x0F},
      {"\x1B[5m", 0x07, 0x87},
      {"\x1B[30m", 0x8F, 0x88},
      {"\x1B[31m", 0x07, 0x04},
      {"\x1B[32m", 0x07, 0x02},
      {"\x1B[33m", 0x07, 0x06},
      {"\x1B[34m", 0x07, 0x01},
      {"\x1B[35m", 0x07, 0x05},
      {"\x1B[36m", 0x07, 0x03},
      {"\x1B[37m", 0x00, 0x07},
      {"\x1B[40m", 0xFF, 0x8F},
      {"\x1B[41m", 0x07, 0x47},
      {"\x1B[42m", 0x07, 0x27},
      {"\x1B[43m", 0x07, 0x67},
      {"\x1B[44m", 0x07, 0x17},
      {"\x1B[45m", 0x07, 0x57},
      {"\x1B[46m", 0x07, 0x37},
      {"\x1B[47m", 0x07, 0x77},
      {"\x1B[2;3;38;48;99m", 0x1E, 0x1E},  // unknown rows change nothing
      {"\x1B[0;5;1;31;40m", 0x07, 0x8C},
      {"\x1B[65537m", 0x07, 0x0F},  // 16-bit wrap to 1
      {"\x1B[41;m", 0x07, 0x07},
  };
  for (const auto& c : cases) {
    reset_program_state();
    door_window();
    console_attr = c.from;
    local_ansi_write(c.input);
    EXPECT_EQ(console_attr, c.to) << testing::PrintToString(c.input);
  }
}

TEST_F(Emulator, ClearsAndErasesUseTheCurrentAttribute) {
  local_ansi_write("abc\x1B[44m\x1B[2J");
  EXPECT_EQ(col(), 1);
  EXPECT_EQ(line(), 1);
  for (int y : {1, 12, 23}) {
    EXPECT_EQ(ch(1, y), ' ');
    EXPECT_EQ(attr(80, y), 0x17);
  }
  EXPECT_EQ(attr(1, 24), 0x07);  // the rows below the window stay
  local_ansi_write("0123456789\x1B[5D\x1B[K");
  EXPECT_EQ(row(1), "01234");
  EXPECT_EQ(col(), 6);
  local_ansi_write("\x1B[2K\x1B[1;1H");  // K with a count does nothing
  EXPECT_EQ(row(1), "01234");
  local_ansi_write("\x0C");
  EXPECT_EQ(row(1), "");
}

struct TextCase {
  const char* input;
  std::size_t length;
  const char* shown;  // row 1 from column 1
  int col;
};

// Sequences that end early, with what is shown as text.
TEST_F(Emulator, BrokenSequencesAndControlCharacters) {
  const TextCase cases[] = {
      {"\x1B[?7h", 5, "", 1},  // a private sequence is consumed whole
      {"\x1B[;5H", 5, "", 1},  // the row is empty: 0, outside the window
      {"\x1B"
       "A",
       2,
       "\x1B"
       "A",
       3},
      {"\x1B\x1B[2J", 5, "", 1},  // the first ESC shows, then the clear wipes it
      {"\x1B\x1B"
       "x",
       3,
       "\x1B\x1B"
       "x",
       4},
      {"\x1B[5\x1B"
       "B",
       5, "B", 2},                     // ESC ends the sequence; no new one begins
      {"\x1B\x00", 2, "\x1B", 3},      // NUL after ESC is drawn
      {"\x1B\x09", 2, "\x1B\x09", 3},  // so is TAB
      {"a\x00"
       "b",
       3, "ab", 3},                      // NUL alone is ignored
      {"abc\x1B\x08", 5, "abc\x1B", 4},  // BS after ESC moves without blanking
      {"\x1B[12;40X"
       "z",
       9, "z", 2},
      {"\x1B[2s"
       "z",
       5, "z", 2},
      {"abc\x08", 4, "ab", 3},
      {"abc\x7F\x7F", 5, "a", 2},
      {"\x08", 1, "", 1},
      {"\x0B\x1A", 2, "\x0B\x1A", 3},  // other control codes are glyphs
  };
  for (const auto& c : cases) {
    reset_program_state();
    door_window();
    local_ansi_write(std::string_view(c.input, c.length));
    EXPECT_EQ(row(1), c.shown) << testing::PrintToString(std::string(c.input, c.length));
    EXPECT_EQ(col(), c.col) << testing::PrintToString(std::string(c.input, c.length));
    EXPECT_EQ(emulator.state, EscapeState::ground);
  }
}

// Sequences real art writes that the screen does not act on: each is consumed to its final
// byte, whatever parameter (0x30-0x3F) and intermediate (0x20-0x2F) bytes it holds, and
// the text after it is drawn where the cursor stood, in the colour that was in force.
TEST_F(Emulator, UnknownSequencesAreConsumedWhole) {
  const char* sequences[] = {
      "\x1B[?7h",           // autowrap on
      "\x1B[?25l",          // cursor hidden
      "\x1B[=7h",           // a terminal mode in its = form
      "\x1B[>4;1m",         // not a colour: a private marker first
      "\x1B[<1;2;3M",       // a private form of a final the screen knows
      "\x1B[1;255;0;128t",  // a 24-bit foreground colour
      "\x1B[0;10;20;30t",   // and background
      "\x1B[1:2m",          // a colon in the parameters
      "\x1B[0 q",           // an intermediate byte
      "\x1B[ !p",           // intermediates alone
      "\x1B[?33;1h",        // iCE with more parameters: not the iCE sequence
      "\x1B[12?H",          // a marker after a digit: no position
  };
  for (const char* seq : sequences) {
    reset_program_state();
    door_window();
    console_goto(3, 2);
    console_attr = 0x1E;
    local_ansi_write(seq);
    local_ansi_write("ok");
    EXPECT_EQ(row(2), "  ok") << testing::PrintToString(seq);
    EXPECT_EQ(attr(3, 2), 0x1E) << testing::PrintToString(seq);
    EXPECT_FALSE(pc::video().bright_backgrounds) << testing::PrintToString(seq);
    EXPECT_EQ(emulator.state, EscapeState::ground) << testing::PrintToString(seq);
  }
}

// iCE colours: the local screen's attribute bit 7 stands for a bright background from
// ESC [ ? 33 h to ESC [ ? 33 l; the attribute itself is the same either way.
TEST_F(Emulator, IceColoursTurnBlinkIntoBrightBackgrounds) {
  struct Case {
    const char* input;
    bool bright;
  } cases[] = {
      {"\x1B[?33h", true},  {"\x1B[?33h\x1B[?33l", false},
      {"\x1B[?33l", false}, {"\x1B[?033h", true},  // a leading zero is the same number
      {"\x1B[?3h", false},  {"\x1B[33h", false},   // no marker: not the iCE sequence
  };
  for (const auto& c : cases) {
    reset_program_state();
    door_window();
    std::string in = c.input;
    for (std::size_t cut = 0; cut <= in.size(); ++cut) {  // split anywhere, the same
      pc::video().bright_backgrounds = false;
      local_ansi_write(in.substr(0, cut));
      local_ansi_write(in.substr(cut));
      EXPECT_EQ(pc::video().bright_backgrounds, c.bright) << testing::PrintToString(in) << cut;
    }
  }
  local_ansi_write("\x1B[?33h\x1B[5;1;33;44mX");
  EXPECT_EQ(attr(1, 1), 0x9E);
  EXPECT_TRUE(pc::video().bright_backgrounds);
}

TEST_F(Emulator, TabsRunToTheNextStop) {
  const std::pair<int, int> stops[] = {{1, 9}, {8, 9}, {9, 17}, {72, 73}};
  for (auto [from, to] : stops) {
    console_goto(from, 3);
    local_ansi_put(9);
    EXPECT_EQ(col(), to) << from;
    EXPECT_EQ(line(), 3);
  }
  console_goto(75, 3);
  local_ansi_put(9);
  EXPECT_EQ(col(), 1);
  EXPECT_EQ(line(), 4);
}

// What a write leaves behind: the screen, the cursor, the attribute and the machine's state.
struct Outcome {
  std::vector<std::uint8_t> video;
  int col, row;
  std::uint8_t attr;
  EscapeState state;
  bool operator==(const Outcome&) const = default;
};

// A sequence cut by the end of one text and continued in the next acts as it does whole:
// every sample, cut at every place and fed a character at a time, against one write of it.
TEST_F(Emulator, SequencesSplitAnywhereActAsOne) {
  const std::string samples[] = {
      "ab\x1B[1;33;44mcd\x1B[3;10Hxy\x1B[5Dz",
      "\x1B[12;40H*\x1B[12;H*\x1B[12;40;7H*\x1B[0;0H*\x1B[H*",
      "\x1B[3A*\x1B[4B*\x1B[10C*\x1B[2D*\x1B[A\x1B[B\x1B[C\x1B[D*",
      "\x1B[s\x1B[20;70H*\x1B[u*\x1B[1s\x1B[1u*",
      "\x1B[1;;33m*\x1B[41;m*\x1B[0;5;1;31;40m*\x1B[65537m*\x1B[2;38;99m*",
      "abc\x1B[2J*\x1B[1J*\x1B[J*0123\x1B[3D\x1B[K\x1B[2K*",
      "\x1B[?7h\x1B[;5H\x1B"
      "A\x1B\x1B[2J\x1B\x1B"
      "x",
      "\x1B[5\x1B"
      "B\x1B\x08\x1B\x09\x1B\x0C\x1B[12;40X\x1B[2s*",
      "abc\x08\x7F\x09*\x0C\x0B\x1A\x1B",
      "\x1B[" + std::string(251, '0') + "1;5H*\x1B[" + std::string(252, '0') + ";5m*",
  };
  auto outcome = [&] {
    return Outcome{
        std::vector<std::uint8_t>(pc::video_memory(), pc::video_memory() + pc::kVideoBytes), col(),
        line(), console_attr, emulator.state};
  };
  auto start = [&] {
    reset_program_state();
    door_window();
    console_goto(30, 8);
    console_attr = 0x1E;
  };
  for (const std::string& sample : samples) {
    const auto name = testing::PrintToString(sample);
    start();
    local_ansi_write(sample);
    const Outcome whole = outcome();
    for (std::size_t cut = 1; cut < sample.size(); ++cut) {
      start();
      local_ansi_write(std::string_view(sample).substr(0, cut));
      local_ansi_write("");
      local_ansi_write(std::string_view(sample).substr(cut));
      EXPECT_TRUE(outcome() == whole) << name << " cut at " << cut;
    }
    start();
    for (char c : sample) local_ansi_put(static_cast<std::uint8_t>(c));
    EXPECT_TRUE(outcome() == whole) << name << " a character at a time";
  }
}

TEST_F(Emulator, TextWrapsAndScrollsInsideTheWindow) {
  local_ansi_write(std::string(80, 'x'));
  EXPECT_EQ(col(), 1);
  EXPECT_EQ(line(), 2);
  console_goto(1, 23);
  local_ansi_write("\x1B[31mlast row");
  local_ansi_write(std::string(72, '.') + "wrap");
  EXPECT_EQ(row(22), "last row" + std::string(72, '.'));
  EXPECT_EQ(row(23), "wrap");
  EXPECT_EQ(attr(1, 23), 0x04);
  EXPECT_EQ(row(1), "");   // the row of x's scrolled off the top
  EXPECT_EQ(row(24), "");  // the rows below the window do not move
}

TEST_F(Emulator, LongParameterRunsStayInTheBuffer) {
  std::string seq = "\x1B[" + std::string(1000, '1') + ";5m";
  local_ansi_write(seq);
  EXPECT_EQ(emulator.state, EscapeState::ground);
  EXPECT_EQ(row(1), "");
  EXPECT_EQ(col(), 1);
}

struct LongCase {
  std::size_t zeros;  // after ESC "[", before the tail
  const char* tail;
  std::uint8_t attr;
  int col, row;
};

// The buffer keeps 253 parameter characters after ESC "["; a sequence acts on those alone,
// whether it comes in one text or a character at a time.
TEST_F(Emulator, ParametersPastTheBufferAreDroppedInEveryWrite) {
  const LongCase cases[] = {
      {251, ";5m", 0x87, 10, 10},  // 253 characters: the 5 is kept
      {252, ";5m", 0x07, 10, 10},  // 254: the 5 is dropped, the empty count resets
      {250, "1;5H", 0x1E, 5, 1},
      {251, "1;5H", 0x1E, 10, 10},  // the column is dropped: no move
  };
  for (const auto& c : cases) {
    std::string seq = "\x1B[" + std::string(c.zeros, '0') + c.tail;
    for (bool whole : {true, false}) {
      reset_program_state();
      door_window();
      console_goto(10, 10);
      console_attr = 0x1E;
      if (whole)
        local_ansi_write(seq);
      else
        for (char ch : seq) local_ansi_put(static_cast<std::uint8_t>(ch));
      EXPECT_EQ(console_attr, c.attr) << c.zeros << c.tail << whole;
      EXPECT_EQ(col(), c.col) << c.zeros << c.tail << whole;
      EXPECT_EQ(line(), c.row) << c.zeros << c.tail << whole;
      EXPECT_EQ(emulator.state, EscapeState::ground);
    }
  }
}

TEST(TakeCount, ReadsALeadingCountWrappingAt16Bits) {
  auto [rest, n] = take_count("123;4H");
  EXPECT_EQ(n, 123);
  EXPECT_EQ(rest, ";4H");
  auto [rest2, n2] = take_count("H");
  EXPECT_EQ(n2, 0);
  EXPECT_EQ(rest2, "H");
  EXPECT_EQ(take_count("65536m").second, 0);
  EXPECT_EQ(take_count("70000").second, 4464);
  EXPECT_EQ(take_count("").first, "");
}

}  // namespace

// The parser's actions as a consumer hears them, written down: glyph runs merged (a cut in
// the text may split a run), each other action on its own.
template <int N>
struct Recorder {
  static inline std::string log;
  static inline bool in_run = false;  // the last action was a glyph run
  static void clear() {
    log.clear();
    in_run = false;
  }
  static void note(const std::string& action, bool run = false) {
    if (run && in_run) {
      log += action;
      return;
    }
    if (!log.empty()) log += '|';
    log += run ? "g:" + action : action;
    in_run = run;
  }
  static void glyphs(std::string_view run) { note(std::string(run), true); }
  static void control(std::uint8_t ch) { note("c:" + std::to_string(ch)); }
  static void escape(std::uint8_t ch) { note("e:" + std::to_string(ch)); }
  static void sequence(const AnsiSequence& s) {
    const CsiParameters& p = s.parameters;
    note("s:" + std::string(s.text) + static_cast<char>(s.final) + " " + std::to_string(p.first) +
         "," + std::to_string(p.second) + (s.plain() ? "" : " x") +
         (s.has_parameters() ? "" : " short") + " m" + std::to_string(s.coloured(0x07)));
  }
  static constexpr AnsiConsumer kConsumer = {glyphs, control, escape, sequence};
};

// Every action goes to every consumer of the table, in the same order, wherever a text is
// cut: runs of glyphs, control codes, ESC and a character, and every sequence with its
// parameters as they came, those the local screen ignores too.
TEST_F(Emulator, TheParserReportsEveryActionToEachConsumer) {
  struct Case {
    const char* input;
    const char* actions;
  } cases[] = {
      {"ab\r\ncd", "g:ab|c:13|c:10|g:cd"},
      {"\x1B[1;31mX", "s:1;31m 1,31 m12|g:X"},
      {"\x1B[5;44m\x1B[0m", "s:5;44m 5,44 m151|s:0m 0,0 m7"},
      {"\x1B[s\x1B[u\x1B[K", "s:s 0,0 short m7|s:u 0,0 short m7|s:K 0,0 short m7"},
      {"\x1B[12;40H", "s:12;40H 12,40 m7"},
      {"\x1B[?33h", "s:?33h 33,0 x m6"},
      {"\x1B[1;255;0;0t", "s:1;255;0;0t 1,255 m7"},
      {"\x1B[0 q!", "s:0 q 0,0 x m7|g:!"},
      {"\x1Bx\x1B\x1B[A", "e:120|e:27|s:A 0,0 short m7"},
      {"\t\x7F\x01\x0E", "c:9|c:127|c:1|c:14"},
  };
  using A = Recorder<0>;
  using B = Recorder<1>;
  const AnsiConsumer* const table[] = {&A::kConsumer, &B::kConsumer};
  for (const Case& c : cases) {
    const std::string in = c.input;
    for (std::size_t cut = 0; cut <= in.size(); ++cut) {
      reset_program_state();
      A::clear();
      B::clear();
      ansi_parse(std::string_view(in).substr(0, cut), table);
      ansi_parse(std::string_view(in).substr(cut), table);
      EXPECT_EQ(A::log, c.actions) << testing::PrintToString(in) << " cut at " << cut;
      EXPECT_EQ(B::log, A::log);
    }
  }
}
