// What a VT caller's line gets, byte for byte, for the team's art and the sample board's
// (shown as the viewer shows a file) and for a text that takes every path of the VT writer
// (written in pieces of every size from 1 to 13 bytes, so that sequences are cut
// everywhere), in the vt and vt-utf8 profiles. The expected bytes are a fixture captured
// from the writer once; a change of the writer that changes the line shows here as the
// first byte that differs.
//
// To capture the fixture afresh (after a change that is meant to change the line):
//   KELVARO_CAPTURE_VT_OUTPUT=1 build/vt_writer_output_test
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "door/caller_terminal.h"
#include "door/output.h"
#include "platform/pc.h"
#include "tests/support/files.h"
#include "tests/support/team_art.h"
#include "tests/support/viewer_fixture.h"
#include "viewer/display.h"
#include "viewer/program_state.h"
#include "viewer/shared_file.h"

namespace {

namespace fs = std::filesystem;

const fs::path kFixture = fs::path(KELVARO_SOURCE_DIR) / "tests/fixtures/vt_writer_output.bin";

// The fixture: records of a name line, a length line and that many bytes, then a newline.
std::map<std::string, std::string> read_records(const std::string& file) {
  std::map<std::string, std::string> records;
  std::size_t at = 0;
  while (at < file.size()) {
    const std::size_t name_end = file.find('\n', at);
    const std::size_t length_end = file.find('\n', name_end + 1);
    if (name_end == std::string::npos || length_end == std::string::npos) break;
    const std::string name = file.substr(at, name_end - at);
    const std::size_t length = std::stoul(file.substr(name_end + 1, length_end - name_end - 1));
    records[name] = file.substr(length_end + 1, length);
    at = length_end + 1 + length + 1;
  }
  return records;
}

std::string write_records(const std::vector<std::pair<std::string, std::string>>& records) {
  std::string file;
  for (const auto& [name, bytes] : records)
    file += name + "\n" + std::to_string(bytes.size()) + "\n" + bytes + "\n";
  return file;
}

// Where two outputs part, with the bytes around it, for the failure message.
std::string first_difference(const std::string& want, const std::string& got) {
  std::size_t i = 0;
  while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
  const std::size_t from = i < 24 ? 0 : i - 24;
  return "first difference at byte " + std::to_string(i) + " of " + std::to_string(want.size()) +
         " (got " + std::to_string(got.size()) + "): expected ..." +
         testing::PrintToString(want.substr(from, 48)) + ", got ..." +
         testing::PrintToString(got.substr(from, 48));
}

// Every path of the VT writer: each code as a glyph or a control code at several columns,
// tabs, Backspace and DEL at the left edge and after it, ESC with the characters that open
// no sequence, every sequence the local screen acts on with and without parameters (moves
// past the edges, positions out of the window, a row with ";" and no column), one longer
// than the parameters kept, save and restore, music cut by every way it ends, the wrap
// after column 80 inside runs, and colours with iCE colours off and on.
std::string writer_paths() {
  std::string s = "\x1B[0m\x0C";
  for (int code = 0; code < 256; ++code) {
    if (code == 27 || code == 12) continue;
    s += static_cast<char>(code);
    if (code % 37 == 0) s += "\r\n";
  }
  s += "\r\n\tA\tBC\tDEF\t" + std::string(75, 'x') + "\t\ty\r\b\x7F" + "ab\b\x7F\bc\r\n";
  s += "\x1B\x1B\x1Bx\x1B\x07\x1B\r\x1B\b\x1B\n\x1B\x01\x1B\xDB" + std::string(78, '-') + "\x1Bz";
  s += "\x1B[H\x1B[F\x1B[5H\x1B[6;7H\x1B[7;F\x1B[;9H\x1B[0;0H\x1B[24;1H\x1B[1;81H\x1B[23;80H#";
  s += "\x1B[2;2H\x1B[A\x1B[0A\x1B[3A\x1B[B\x1B[2B\x1B[C\x1B[0C\x1B[78C\x1B[79C\x1B[D\x1B[99D";
  s += "\x1B[J\x1B[0J\x1B[2J\x1B[K\x1B[1K\x1B[s\x1B[1s\x1B[u\x1B[2u\x1B[10;10H\x1B[s\x1B[1;31m";
  s += "\x1B[3;3H\x1B[u*\x1B[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21;22;23;24;25;";
  s += std::string(300, '1') + ";31m%\x1B[m\x1B[0;1;5;37;44m\x1B[;;m\x1B[99m\x1B[1;5;30;47mq";
  s += "\x1B[MT120L8CDE\x0E after\x1B[MFT\x01\x7F\t\rback\x1B[MN\nline\x1B[MO\x0C"
       "cleared\x1B[M\x1B[1;33mC\x1B[MB\x1B[5;5H\x0E.\r\n";
  s += "\x1B[?33h\x1B[0;5;1;33;41mA\x1B[5;44mB\x1B[m\x1B[0mC\x1B[s\x1B[5m\x1B[uD\x1B[7;40H";
  s += std::string(50, '\xDB') + "\x1B[0;1;30;45m" + std::string(120, '\xB1') + "\x1B[?33l";
  s += "\x1B[5;1mE\x1B[u\x1B[=5h\x1B[?7h\x1B[12?H\x1B[1:2m\x1B[0 q\x1B[>1mF\x1B[0m\r\n";
  return s;
}

class VtWriterOutput : public ViewerTest {
 protected:
  // The line's bytes for a file shown whole, from a fresh door.
  std::string shown(const std::string& bytes, CallerProfile profile) {
    write("ART.ANS", bytes);
    DisplayText text;
    EXPECT_EQ(run([&] {
                pc::TextFile file;
                ASSERT_TRUE(shared_open(file, "ART.ANS", 0, 0x40));
                text = load_display_text(file);
                pc::text_close(file);
              }),
              0);
    pc::FakeLine& line = fresh_door(profile);
    EXPECT_EQ(run([&] { show_lines(text); }), 0);
    return line.transmitted;
  }
  // The line's bytes for a text written in pieces of 1, 2, ... 13 bytes, from a fresh door.
  std::string written(const std::string& text, CallerProfile profile) {
    pc::FakeLine& line = fresh_door(profile);
    EXPECT_EQ(run([&] {
                std::size_t at = 0;
                for (std::size_t piece = 1; at < text.size(); piece = piece % 13 + 1) {
                  // A text of its own: what came before it is not in front of it.
                  door_write(std::string(text.substr(at, piece)));
                  at += piece;
                }
                door_write(text);  // and whole
              }),
              0);
    return line.transmitted;
  }
  pc::FakeLine& fresh_door(CallerProfile profile) {
    reset_program_state();
    door_window();
    pc::FakeLine& line = caller_on_line();
    line.transmitted.clear();
    caller_terminal.profile = profile;
    caller_terminal.input.profile = profile;
    return line;
  }
};

TEST_F(VtWriterOutput, EveryPieceGoesOutAsCaptured) {
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& [profile, name] :
       {std::pair{CallerProfile::kVt, "vt"}, std::pair{CallerProfile::kVtUtf8, "vt-utf8"}}) {
    for (const team_art::Piece& piece : team_art::pieces())
      got.emplace_back(std::string(name) + " " + piece.file, shown(piece.bytes, profile));
    for (const char* folder : {"examples/art", "examples/music"}) {
      std::vector<fs::path> files;
      for (const auto& entry : fs::directory_iterator(fs::path(KELVARO_SOURCE_DIR) / folder))
        files.push_back(entry.path());
      std::sort(files.begin(), files.end());
      for (const fs::path& file : files)
        got.emplace_back(std::string(name) + " " + folder + "/" + file.filename().string(),
                         shown(e2e::read_file(file), profile));
    }
    got.emplace_back(std::string(name) + " writer paths", written(writer_paths(), profile));
  }
  if (std::getenv("KELVARO_CAPTURE_VT_OUTPUT") != nullptr) {
    e2e::write_file(kFixture, write_records(got));
    GTEST_SKIP() << "captured " << kFixture;
  }
  const std::map<std::string, std::string> want = read_records(e2e::read_file(kFixture));
  ASSERT_EQ(want.size(), got.size()) << "the fixture " << kFixture << " holds other pieces";
  for (const auto& [name, bytes] : got) {
    auto it = want.find(name);
    ASSERT_NE(it, want.end()) << name << " is not in the fixture";
    EXPECT_TRUE(it->second == bytes) << name << ": " << first_difference(it->second, bytes);
  }
}

}  // namespace
