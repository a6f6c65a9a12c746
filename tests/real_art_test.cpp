// Real art, whole: display lines of any length are loaded and shown with every character,
// the per-line steps once per real line end, macros and music anywhere in a long line;
// and the local screen, cell for cell, is what an ANSI-BBS terminal draws for the bytes
// the caller is sent, for the team's art and for a sequence cut at every place.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "door/caller_info.h"
#include "door/caller_terminal.h"
#include "door/output.h"
#include "platform/text_file.h"
#include "tests/support/ansi_bbs_screen.h"
#include "tests/support/team_art.h"
#include "tests/support/viewer_fixture.h"
#include "viewer/display.h"
#include "viewer/music.h"
#include "viewer/program_state.h"
#include "viewer/shared_file.h"

namespace {

class RealArt : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    caller_info.user_name = "Jane Doe";
    line = &caller_on_line();
    line->transmitted.clear();
  }
  DisplayText load(const std::string& bytes) {
    write("ART.ANS", bytes);
    DisplayText text;
    int code = run([&] {
      pc::TextFile file;
      ASSERT_TRUE(shared_open(file, "ART.ANS", 0, 0x40));
      text = load_display_text(file);
      pc::text_close(file);
    });
    EXPECT_EQ(code, 0);
    return text;
  }
  // The stored lines of a file.
  std::vector<std::string> lines_of(const std::string& bytes) {
    DisplayText text = load(bytes);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size(); ++i) out.emplace_back(text.line(i));
    return out;
  }
  // The file shown on a clear window; the first difference between the local screen and
  // what an ANSI-BBS terminal draws for the caller's bytes, or "".
  std::string shown_against_reference(const std::string& bytes) {
    DisplayText text = load(bytes);
    reset_program_state();
    door_end_ice_colors();  // as after the file before
    door_window();
    line = &caller_on_line();
    line->transmitted.clear();
    run([&] { show_lines(text); });
    ansi_bbs::Screen reference;
    reference.feed(line->transmitted);
    return ansi_bbs::first_difference(
        reference,
        [&](int c, int r) {
          return ansi_bbs::from_attribute(ch(c, r), attr(c, r), pc::video().bright_backgrounds);
        },
        1, 23);
  }
  pc::FakeLine* line = nullptr;
};

TEST_F(RealArt, DisplayLinesAreLoadedWhole) {
  const std::string l300 = team_art::colour_run(300, 1), l1000 = team_art::colour_run(1000, 2),
                    l20000 = team_art::colour_run(20000, 3);
  const std::string past_blocks = std::string(200000, 'x');  // over three 64 KiB blocks
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"300, 1000, 20000", l300 + "\r\n" + l1000 + "\r\n" + l20000 + "\r\n", {l300, l1000, l20000}},
      {"no line end", l20000, {l20000}},
      {"CR alone, LF inside",
       l300 + "\r" + l1000 + "\n" + l300 + "\r\n\n",
       {l300, l1000 + "\n" + l300, "\n"}},
      {"Ctrl-Z ends it", l1000 + "\x1A" + l300 + "\r\n", {l1000}},
      {"across blocks", past_blocks + "\r\n" + past_blocks, {past_blocks, past_blocks}},
      {"empty", "", {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(lines_of(c.bytes), c.lines);
  }
}

// The bounds of today hold: the text of the stored lines (a line that crosses it keeps the
// part within) and the number of lines; a file cut there says so.
TEST_F(RealArt, LongLinesKeepTheWholeFileBounds) {
  const std::string big(kMaxDisplayBytes - 100, 'a');
  DisplayText text = load(big + "\r\n" + std::string(5000, 'b') + "\r\nnever read\r\n");
  ASSERT_EQ(text.size(), 2u);
  EXPECT_EQ(text.line(0).size(), big.size());
  EXPECT_EQ(text.line(1), std::string(100, 'b'));
  EXPECT_TRUE(text.cut);
  EXPECT_LE(text.text.size(), kMaxDisplayBytes);

  text = load(std::string(kMaxDisplayBytes + 1, 'c'));  // no line end: one line, cut
  ASSERT_EQ(text.size(), 1u);
  EXPECT_EQ(text.line(0).size(), kMaxDisplayBytes);
  EXPECT_TRUE(text.cut);

  std::string many;
  for (std::size_t i = 0; i <= kMaxDisplayLines; ++i) many += "x\r";
  text = load(many);
  EXPECT_EQ(text.size(), kMaxDisplayLines);
  EXPECT_TRUE(text.cut);
}

// The colour before the line end, the line end and the restored colour go out once for
// each line of the file, never at 255-byte pieces; macros are filled at any place of a long
// line; a tune inside a long line plays as in a short one.
TEST_F(RealArt, LineStepsMacrosAndMusicInLongLines) {
  const std::string art = team_art::colour_run(1000, 4);
  DisplayText text = load(art + "\r\n" + art + "\x1B[0;1;31m\r\n" + team_art::colour_run(20000, 5));
  run([&] { show_lines(text); });
  const std::string& sent = line->transmitted;
  std::size_t line_ends = 0;
  for (std::size_t at = 0; (at = sent.find("\x1B[0;37;40m\r\n", at)) != std::string::npos; ++at)
    ++line_ends;
  EXPECT_EQ(line_ends, 3u);
  EXPECT_NE(sent.find(art + "\x1B[0;1;31m\x1B[0;37;40m\r\n\x1B[0;1;31;40m"), std::string::npos)
      << "the colour of the line's end restored after it";

  line->transmitted.clear();
  const std::string pad(900, '\xDB');
  run([&] { expand_macros(pad + "Hi @USER@, " + pad + "@BOARDNAME@!"); });
  EXPECT_EQ(line->transmitted.substr(0, pad.size() * 2 + 14), pad + "Hi Jane Doe, " + pad + "!");

  // Music in the middle of a line of 600 bytes: the tune's notes alone are played (the art
  // after its end is no tune), and the line is written from the tune on over row 23.
  std::vector<std::uint16_t> played;
  static std::vector<std::uint16_t>* notes;
  notes = &played;
  music = MusicSettings{};
  music.music_background = true;
  music.music_hook = [](std::uint16_t f, std::uint16_t) {
    if (f != 0) notes->push_back(f);
  };
  machine->set_scroll_lock(true);
  line->transmitted.clear();
  const std::string before(300, 'a'), after = "\x1B[1;32m" + std::string(300, 'b') + "CDEFG";
  DisplayText tune = load(before + "\x1B[MT200L16CDE\x0E" + after + "\r\n");
  run([&] { show_lines(tune); });
  EXPECT_EQ(played.size(), 3u);
  EXPECT_EQ(line->transmitted.find(before), std::string::npos);
  EXPECT_NE(line->transmitted.find("\x1B[23;1H\x1B[MT200L16CDE\x0E" + after), std::string::npos);
}

// The local screen against an ANSI-BBS terminal's, cell for cell, for the team's art.
TEST_F(RealArt, LocalScreenDrawsTheArtAsAnAnsiBbsTerminal) {
  for (const team_art::Piece& piece : team_art::pieces()) {
    SCOPED_TRACE(piece.file);
    EXPECT_EQ(shown_against_reference(piece.bytes), "");
    EXPECT_EQ(pc::video().bright_backgrounds, piece.file == "ART\\ICEON.ANS");
  }
}

// One sequence of each kind cut at every place from the 240th byte of its line to past the
// 270th: the old cut at 255 lands inside each in turn; each must still act as a whole.
TEST_F(RealArt, SequencesAcrossTheOld255MarkActWhole) {
  const std::string kinds[] = {"\x1B[1;33;44m",   "\x1B[12;40H", "\x1B[?33h\x1B[5;41m",
                               "\x1B[1;255;0;0t", "\x1B[?7h",    "\x1B[0;5;1;36;45m"};
  for (const std::string& seq : kinds) {
    for (std::size_t start = 240; start <= 270; ++start) {
      SCOPED_TRACE(testing::PrintToString(seq) + " at " + std::to_string(start));
      std::string art = "\x1B[0m";
      while (art.size() + 4 <= start) art += "\x1B[0m";
      art += std::string(start - art.size(), '.');
      art += seq + "after the sequence";
      ASSERT_EQ(art.find(seq), start);
      EXPECT_EQ(shown_against_reference(art + "\r\n" + art), "");
      for (int r = 1; r <= 23; ++r)
        EXPECT_EQ(row(r).find('['), std::string::npos) << "a piece drawn as text on row " << r;
    }
  }
  for (std::size_t at = 0; at <= 10; ++at) {
    SCOPED_TRACE(at);
    EXPECT_EQ(shown_against_reference(team_art::cut_line(at) + "\r\n"), "");
    EXPECT_NE(row(1).find("CUT HERE " + std::to_string(at)), std::string::npos);
  }
}

}  // namespace
