// Display files with music through the real door: local mode on a copy of the sample
// board in a private tmux server, Scroll Lock on from the start, the speaker into a WAV
// file. The file is read back after the door has ended: each note at its frequency, in
// its order, for its length, and the sysop's Ctrl-C ending a tune after the note that was
// sounding.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/board.h"
#include "tests/support/local_terminal.h"
#include "tests/support/wav_reader.h"

namespace {

using namespace std::chrono_literals;

struct Note {
  double hz;
  double period_ms;  // from one note's start to the next one's
};

// Tempo 150, eighth notes: a period of 200 ms, 7/8 of it sounding.
constexpr double kArticulation = 7.0 / 8.0;
// The sink fades every tone out over 2 ms.
constexpr double kFadeMs = 2;
// How far a length or a period may stray on a busy machine.
constexpr double kSlackMs = 6;

// A local caller in the Music Room, the door writing its speaker to tune.wav.
struct MusicRoom {
  e2e::Board board{"music"};
  std::string wav = (board.dir / "tune.wav").string();
  e2e::LocalTerminal local{
      board, board.command("--console=terminal --scroll-lock=on --speaker=wav:" + e2e::quoted(wav),
                           "door.cfg LOCAL")};

  // Logs on and opens the entry'th file of the Music Room (1 the fanfare, 2 the anthem).
  void open(int entry) {
    ASSERT_TRUE(local.wait_for("Please enter your name")) << local.capture();
    local.keys("-l 'Tess Tester'");
    local.keys("Enter");
    ASSERT_TRUE(local.wait_for("Main Category Menu")) << local.capture();
    local.keys("2 2 Enter");
    ASSERT_TRUE(local.wait_for("A Short Fanfare")) << local.capture();
    for (int i = 1; i < entry; ++i) local.keys("2");
    local.keys("Enter");
  }
  // Waits out the rest of the file and leaves the door with keys; its exit code.
  int leave() {
    if (!local.wait_for("Press <any key> to return to menu", 30s)) return -1;
    local.keys("Space");
    if (!local.wait_for("ANSI File Selection Menu")) return -1;
    local.keys("Escape");
    if (!local.wait_for("Main Category Menu")) return -1;
    local.keys("Escape");
    return local.exit_code(20s);
  }
};

void expect_wav_format(const wav::Wav& w) {
  EXPECT_EQ(w.format, 1);
  EXPECT_EQ(w.channels, 1);
  EXPECT_EQ(w.bits, 16);
  EXPECT_EQ(w.rate, 22050u);
  EXPECT_EQ(w.data_bytes, w.samples.size() * 2);
}

// The k'th heard segment is the note: its frequency within 2 %, its sounding part within
// a few ms.
void expect_note(const wav::Segment& heard, const Note& note) {
  EXPECT_NEAR(heard.hz, note.hz, note.hz * 0.02);
  EXPECT_NEAR(heard.length_ms, note.period_ms * kArticulation + kFadeMs, kSlackMs);
}

// What the file holds, for a failure's message.
std::string describe(const std::vector<wav::Segment>& segs) {
  std::ostringstream s;
  s << "heard (start ms, length ms, Hz):";
  for (const wav::Segment& g : segs)
    s << " (" << std::lround(g.start_ms) << ", " << std::lround(g.length_ms) << ", "
      << std::lround(g.hz) << ")";
  return s.str();
}

TEST(MusicThroughTheDoor, TheFanfarePlaysItsNotesInOrderForTheirLengths) {
  MusicRoom room;
  room.open(1);
  ASSERT_EQ(room.leave(), 0) << room.local.capture();
  EXPECT_TRUE(room.local.restored);

  wav::Wav w = wav::read_wav(room.wav);
  expect_wav_format(w);
  // "MFT150O3L8CEG>C4<G>C2": eighths, a quarter, an eighth and a half.
  const Note fanfare[] = {{523, 200}, {659, 200}, {784, 200}, {1047, 400}, {784, 200}, {1047, 800}};
  std::vector<wav::Segment> segs = wav::segments(w);
  ASSERT_EQ(segs.size(), std::size(fanfare)) << describe(segs);
  SCOPED_TRACE(describe(segs));
  for (std::size_t k = 0; k < segs.size(); ++k) {
    SCOPED_TRACE("note " + std::to_string(k + 1));
    expect_note(segs[k], fanfare[k]);
    if (k + 1 < segs.size()) {
      EXPECT_NEAR(segs[k + 1].start_ms - segs[k].start_ms, fanfare[k].period_ms, kSlackMs);
    }
  }
}

TEST(MusicThroughTheDoor, CtrlCEndsTheTuneAfterTheNoteThatWasSounding) {
  MusicRoom room;
  room.open(2);
  // The anthem's first line of notes, "EGA>C<AG E4D4 EGAG E2" at tempo 120, is written on
  // row 23 as it starts to play; the sysop presses Ctrl-C half a second into it.
  ASSERT_TRUE(room.local.wait_for("EGA>C<AG")) << room.local.capture();
  std::this_thread::sleep_for(500ms);
  room.local.keys("C-c");
  ASSERT_EQ(room.leave(), 0) << room.local.capture();
  EXPECT_TRUE(room.local.restored);

  wav::Wav w = wav::read_wav(room.wav);
  expect_wav_format(w);
  const Note line[] = {{659, 250}, {784, 250}, {880, 250}, {1047, 250}, {880, 250},
                       {784, 250}, {659, 500}, {587, 500}, {659, 250},  {784, 250},
                       {880, 250}, {784, 250}, {659, 1000}};
  std::vector<wav::Segment> segs = wav::segments(w);
  SCOPED_TRACE(describe(segs));
  // The notes heard from the line: a run from its start, each one complete.
  std::size_t heard = 0;
  while (heard < segs.size() && heard < std::size(line) &&
         std::abs(segs[heard].hz - line[heard].hz) < line[heard].hz * 0.02)
    ++heard;
  ASSERT_GE(heard, 1u) << "the line never sounded";
  ASSERT_LT(heard, std::size(line)) << "the whole line played: Ctrl-C was not taken";
  for (std::size_t k = 0; k < heard; ++k) {
    SCOPED_TRACE("note " + std::to_string(k + 1));
    expect_note(segs[k], line[k]);
  }
  // The rest of the line is silent. The next music line, "P8 DFAF EDC4 <B4> C2", starts
  // with a pause of 240 ms before its D.
  ASSERT_GT(segs.size(), heard) << "the next line of the tune did not play";
  const wav::Segment& next = segs[heard];
  EXPECT_NEAR(next.hz, 587, 587 * 0.02);
  EXPECT_GE(next.start_ms - segs[heard - 1].start_ms, line[heard - 1].period_ms + 240 - kSlackMs);
}

}  // namespace
