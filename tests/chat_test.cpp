// Chat mode, its word wrap and final redraw, and screen save/restore, on the fake machine.
#include "door/chat.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "door/caller_info.h"
#include "door/color_code.h"
#include "door/console.h"
#include "door/input.h"
#include "door/output.h"
#include "door/screen_copy.h"
#include "door/serial.h"
#include "door/status_bar.h"
#include "door/sysop.h"
#include "platform/fake/fake_line.h"
#include "tests/support/door_fixture.h"

namespace {

using Screen = std::array<std::uint8_t, pc::kVideoBytes>;

// Copies all of video memory, characters and attributes alike, so that comparing two snapshots
// also catches a cell whose colour alone changed.
Screen snapshot() {
  Screen s;
  std::memcpy(s.data(), pc::video_memory(), s.size());
  return s;
}

// Expected strings get their colour sequences from the same function that defines them, so the
// tests pin down where a colour is sent and not how it is spelled.
std::string code(std::uint8_t attr) {
  return ansi_color_code(attr).str();
}

// A test queues sysop keys and caller bytes, then lets run() drive the door on virtual time.
// Whatever must happen in the middle of a chat goes into script, which the idle hook calls each
// time the door waits.
class ChatTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    caller_info.user_name = "Ann Caller";
    caller_info.minutes_left = 60;
    // Time On counts from here on the virtual clock, which is what lets a later test expect 2
    // minutes at 125 seconds.
    kit.door_start_time = pc::time_of_day();
    door_window();
    status_update(true);
    // A chat that never ends would spin the virtual clock for ever: stop it loudly.
    machine->on_idle = [this] {
      // The limit of one virtual hour is checked before script runs, so a script cannot keep a
      // stuck chat alive. Exit code 99 then fails the tests that expect 0.
      if (machine->now_ms() > 3'600'000) pc::halt(99);
      if (script) script();
    };
  }

  void remote_caller() {
    caller = &caller_on_line();
    // What was sent while the caller came on the line is dropped, so that later checks see only
    // the test's own output.
    caller->transmitted.clear();
  }

  // Writes the text locally (and to the caller) starting at column 1 of row r.
  void put_row(int r, const std::string& text) {
    door_goto(1, r);
    door_write(text);
  }

  // Rows count from 1, which leaves 0 free to mean that the text is nowhere on the screen. The
  // topmost match wins.
  int find_row(const std::string& text) const {
    for (int r = 1; r <= 25; ++r)
      if (row(r).find(text) != std::string::npos) return r;
    return 0;
  }

  std::function<void()> script;  // runs at each idle block of the door
  pc::FakeLine* caller = nullptr;
};

// --- screen save and restore -------------------------------------------------------------

TEST_F(ChatTest, SaveAndRestoreCopyARectangleRowByRow) {
  // The two dots push the letters to columns 3 to 6, the columns of the rectangle saved below.
  put_row(2, "..abcd");
  put_row(3, "..efgh");
  // 4 columns by 2 rows at 2 bytes a cell make 16 bytes; the 2 extra bytes keep the 0xAA fill and
  // show an overrun.
  std::uint8_t buffer[4 * 2 * 2 + 2];
  std::memset(buffer, 0xAA, sizeof buffer);
  screen_save(3, 2, 6, 3, buffer);
  // Characters stand at the even offsets and attributes at the odd ones, row after row without a
  // gap: buffer[8] is already the first cell of row 3.
  const std::string chars = {char(buffer[0]), char(buffer[2]),  char(buffer[4]),  char(buffer[6]),
                             char(buffer[8]), char(buffer[10]), char(buffer[12]), char(buffer[14])};
  EXPECT_EQ(chars, "abcdefgh");
  EXPECT_EQ(buffer[1], attr(3, 2));
  EXPECT_EQ(buffer[16], 0xAA);  // nothing past the rectangle's cells

  // The filler is wider than the rectangle on both sides, so the restore must bring back four
  // columns and leave the X and Y cells around them alone.
  put_row(2, "XXXXXXXXXX");
  put_row(3, "YYYYYYYYYY");
  const auto generation = pc::video().generation;
  screen_restore(3, 2, 6, 3, buffer);
  EXPECT_EQ(row(2), "XXabcdXXXX");
  EXPECT_EQ(row(3), "YYefghYYYY");
  EXPECT_GT(pc::video().generation, generation);  // the display repaints
}

// The first four rectangles pass one screen edge each by a single cell, the next two have their
// edges swapped, and the last lies wholly outside.
TEST_F(ChatTest, RectanglesOutsideTheScreenCopyNothing) {
  put_row(1, "keep me");
  const Screen before = snapshot();
  struct Rect {
    int left, top, right, bottom;
  } rects[] = {{0, 1, 80, 25}, {1, 0, 80, 25}, {1, 1, 81, 25},  {1, 1, 80, 26},
               {5, 1, 4, 1},   {1, 5, 80, 4},  {-3, -3, -1, -1}};
  std::array<std::uint8_t, pc::kVideoBytes + 16> buffer;
  for (const Rect& r : rects) {
    buffer.fill(0x55);
    screen_save(r.left, r.top, r.right, r.bottom, buffer.data());
    EXPECT_EQ(buffer[0], 0x55) << r.left << "," << r.top << "-" << r.right << "," << r.bottom;
    // The buffer still holds 0x55 in every byte, so a restore that copied even one cell would
    // differ from the snapshot.
    screen_restore(r.left, r.top, r.right, r.bottom, buffer.data());
    EXPECT_EQ(snapshot(), before);
  }
}

// --- the word wrap -----------------------------------------------------------------------

TEST_F(ChatTest, WordWrapMovesTheLastWordOnBothSides) {
  remote_caller();
  // Backspace, blank, backspace wipes one character and leaves the cursor on its cell; nine of
  // these take back the nine b's.
  const std::string erase9 = [] {
    std::string s;
    for (int i = 0; i < 9; ++i) s += "\b \b";
    return s;
  }();
  // In the first case 69 a's, a blank and 9 b's fill 79 columns, so the key arrives with the
  // cursor in column 80. The b's are erased from row 5 and written again on row 6 with the Z
  // behind them. In the other cases there is no word to move, and the key is simply written where
  // the cursor stands.
  struct Case {
    const char* name;
    std::string text;  // written from column 1 of row 5 before the key
    std::string row5, row6;
    std::string sent;  // to the caller for the key; "{lf}" is the line break with its colours
  } cases[] = {
      {"blank in column 70", std::string(69, 'a') + " " + std::string(9, 'b'), std::string(69, 'a'),
       "bbbbbbbbbZ", erase9 + " {lf}bbbbbbbbbZ"},
      {"no blank", std::string(79, 'a'), std::string(79, 'a') + "Z", "", "Z"},
      {"blank only in column 1", " " + std::string(78, 'a'), " " + std::string(78, 'a') + "Z", "",
       "Z"},
      {"cursor before column 80", "word word", "word wordZ", "", "Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // White on black is attribute 0x0F, the colour that the line break has to return to after its
    // 0x07.
    door_set_color(15, 0);
    door_clear_screen();
    put_row(5, c.text);
    const std::string line_break = code(0x07) + "\r\n" + code(0x0F);
    caller->transmitted.clear();
    chat_word_wrap('Z');
    EXPECT_EQ(row(5), c.row5);
    EXPECT_EQ(row(6), c.row6);
    std::string sent = c.sent;
    if (auto at = sent.find("{lf}"); at != std::string::npos) sent.replace(at, 4, line_break);
    EXPECT_EQ(caller->transmitted, sent);
  }
}

TEST_F(ChatTest, WordWrapWithTheBlankInColumn79MovesNothing) {
  remote_caller();
  door_set_color(15, 0);
  // 78 a's and a blank also reach column 79, but no letters follow the blank, so no erase sequence
  // is expected.
  put_row(5, std::string(78, 'a') + " ");
  caller->transmitted.clear();
  chat_word_wrap('Z');
  // The blank of the line break lands in column 80, then the key on a fresh line.
  EXPECT_EQ(caller->transmitted, std::string(" ") + code(0x07) + "\r\n" + code(0x0F) + "Z");
  EXPECT_EQ(row(5), std::string(78, 'a'));
  EXPECT_EQ(ch(80, 5), ' ');
  EXPECT_EQ(col(), 2);
  // The row is taken from the cursor, because the blank in column 80 and the line break both
  // affect where the new line is.
  EXPECT_EQ(ch(1, line()), 'Z');
}

// --- chat --------------------------------------------------------------------------------

TEST_F(ChatTest, BothSidesSeeBothTypistsInTheirColours) {
  remote_caller();
  machine->push_scan(pc::scan::kF10);
  machine->push_text("Hi\r");
  caller->send_at(1000, "yo\x1b");  // the caller's Escape is text, not the end of chat
  caller->send_at(1500, "\r");
  bool still_chatting = false;
  std::string during[8];
  std::uint8_t sysop_attr = 0, caller_attr = 0;
  script = [&] {
    // Nothing is sampled before 3000 ms, when both typists are done, and still_chatting then keeps
    // a later idle call from sampling again.
    if (machine->now_ms() < 3000 || still_chatting) return;
    still_chatting = in_chat();
    const int top = find_row("Chat mode entered..........");
    // The rows must be copied before Escape is pushed, since the end of chat redraws the screen
    // without them.
    for (int i = 0; i < 8; ++i) during[i] = row(top + i);
    sysop_attr = attr(1, top + 2);
    caller_attr = attr(1, top + 4);
    machine->push_key(27);
  };
  int code_at_end = run([] { EXPECT_EQ(sysop_read_local_key(), 0); });
  EXPECT_EQ(code_at_end, 0);
  EXPECT_TRUE(still_chatting);
  EXPECT_FALSE(in_chat());

  EXPECT_EQ(during[0], "Chat mode entered..........");
  EXPECT_EQ(during[1], "");
  EXPECT_EQ(during[2], "Hi");
  EXPECT_EQ(during[3], "");  // Enter gives an empty line
  // Only two characters are compared because the caller's Escape follows them on the same row.
  EXPECT_EQ(during[4].substr(0, 2), "yo");
  EXPECT_EQ(during[5], "");
  EXPECT_EQ(sysop_attr, 0x0F);
  EXPECT_EQ(caller_attr, 0x0B);

  const std::string& sent = caller->transmitted;
  EXPECT_NE(sent.find(code(0x0D) + "Chat mode entered.........."), std::string::npos);
  // The colour is sent again before each typed character, even when the same person goes on
  // typing.
  EXPECT_NE(sent.find(code(0x0F) + "H" + code(0x0F) + "i"), std::string::npos);
  EXPECT_NE(sent.find(code(0x0B) + "y" + code(0x0B) + "o" + code(0x0B) + "\x1b"),
            std::string::npos);
  EXPECT_NE(sent.find(code(0x0D) + "Chat mode ended.........."), std::string::npos);
  EXPECT_EQ(machine->delays, std::vector<std::uint32_t>{1000});
}

TEST_F(ChatTest, CallerBytesOfSysopKeysRunNoCommand) {
  remote_caller();
  // What terminals send for F6, F9, Alt+D and F10, in chat and while the door waits.
  const std::string keys =
      "\x1b[17~\x1b[20~\x1b"
      "d\x1b[21~\x1bOw";
  caller->send_at(500, keys);
  script = [&] {
    if (machine->now_ms() > 2000 && in_chat()) machine->push_key(27);
  };
  machine->push_scan(pc::scan::kF10);
  bool went_on = false;
  run([&] {
    sysop_read_local_key();
    // The same bytes come a second time after chat has ended, so they now pass through
    // door_read_input instead of the chat loop.
    caller->send(keys);
    // Each sequence arrives whole as the caller's key; Esc d is Esc and a letter, and
    // ESC O w (no key of the caller's) brings nothing.
    const CallerKey expected[] = {{0, NamedKey::kF6},
                                  {0, NamedKey::kF9},
                                  {27, NamedKey::kNone},
                                  {'d', NamedKey::kNone},
                                  {0, NamedKey::kF10}};
    for (const CallerKey& e : expected) {
      CallerKey got = door_read_input();
      EXPECT_EQ(got.ch, e.ch);
      EXPECT_EQ(got.name, e.name);
    }
    EXPECT_FALSE(caller_key_ready());
    went_on = true;
  });
  // F9 from the sysop would have ended the program inside run(), and this flag would have stayed
  // false.
  EXPECT_TRUE(went_on);
  // A sysop's F6 would have taken 5 minutes and left 55.
  EXPECT_EQ(caller_info.minutes_left, 60);
  EXPECT_TRUE(machine->shells_run.empty());
  EXPECT_FALSE(kit.status_help_page);
}

TEST_F(ChatTest, SysopKeysWorkInsideChatButF10) {
  machine->push_scan(pc::scan::kF10);
  machine->push_scan(pc::scan::kF10);  // nothing: chat is running
  machine->push_scan(pc::scan::kF7);
  machine->push_scan(pc::scan::kF7);
  machine->push_scan(pc::scan::kF6);
  machine->push_scan(pc::scan::kHome);
  machine->push_scan(pc::scan::kAltD);
  machine->push_key(27);
  bool chatting_in_shell = false;
  machine->during_shell = [&] {
    chatting_in_shell = in_chat();
    EXPECT_EQ(row(1).substr(0, 36), "Type EXIT to return to the door.....");
  };
  // One call is enough for the whole queue: the first F10 enters chat, and chat itself reads the
  // other keys until Escape.
  int exit_code = run([] { sysop_read_local_key(); });
  EXPECT_EQ(exit_code, 0);  // 99 would be a chat that never ended
  EXPECT_FALSE(in_chat());
  // 60 minutes, plus 5 for each of the two F7 keys, less 5 for F6, gives 65.
  EXPECT_EQ(caller_info.minutes_left, 65);
  EXPECT_TRUE(kit.status_help_page);
  EXPECT_NE(row(24).find("[F6] Take 5 Minutes"), std::string::npos);
  EXPECT_EQ(machine->shells_run.size(), 1u);
  EXPECT_TRUE(chatting_in_shell);
  EXPECT_EQ(machine->keys_pending(), 0u);
}

TEST_F(ChatTest, F9InsideChatEndsTheProgram) {
  machine->push_scan(pc::scan::kF10);
  machine->push_scan(pc::scan::kF9);
  bool returned = false;
  int exit_code = run([&] {
    sysop_read_local_key();
    returned = true;
  });
  EXPECT_EQ(exit_code, 0);
  // An exit code of 0 also results when the body runs to its end, so only this flag shows that F9
  // stopped the program inside the call.
  EXPECT_FALSE(returned);
}

TEST_F(ChatTest, CarrierLossInChatEndsTheProgramWithoutRedraw) {
  remote_caller();
  script = [&] {
    if (machine->now_ms() > 2000) caller->set_carrier(false);
  };
  machine->push_scan(pc::scan::kF10);
  bool returned = false;
  int exit_code = run([&] {
    sysop_read_local_key();
    returned = true;
  });
  EXPECT_EQ(exit_code, 0);
  EXPECT_FALSE(returned);
  // The opening line still on the screen, with no closing line, shows that the usual end of chat
  // was skipped.
  EXPECT_NE(find_row("Chat mode entered.........."), 0);
  EXPECT_EQ(find_row("Chat mode ended.........."), 0);
  EXPECT_LT(machine->now_ms(), 3000u);
}

TEST_F(ChatTest, StatusBarRefreshesEveryMinuteInChat) {
  std::string bar_at_125s;
  script = [&] {
    // No key is pushed until 125 seconds have passed, so the bar can have changed through time
    // alone. The empty check keeps the first sample.
    if (machine->now_ms() >= 125'000 && bar_at_125s.empty()) {
      bar_at_125s = row(24);
      machine->push_key(27);
    }
  };
  machine->push_scan(pc::scan::kF10);
  EXPECT_EQ(run([] { sysop_read_local_key(); }), 0);
  EXPECT_NE(bar_at_125s.find("Time On  :   2"), std::string::npos) << bar_at_125s;
}

// --- the redraw when chat ends ----------------------------------------------------------

TEST_F(ChatTest, EscapeRedrawsTheScreenUpToTheCursor) {
  for (bool ansi : {true, false}) {
    SCOPED_TRACE(ansi ? "ANSI on" : "ANSI off");
    // Colours must be on while the screen is prepared, also in the second pass; the mode under
    // test is set just before chat starts.
    caller_info.ansi_enabled = true;
    remote_caller();
    door_set_color(0, 0);
    door_clear_screen();  // black on black: attribute 0 everywhere
    door_goto(1, 2);
    // Yellow on blue is 14 + 1 * 16 = 0x1E, the attribute looked for in the redraw.
    door_set_color(14, 1);
    door_write("AB");
    door_set_color(7, 0);
    door_write("c");
    door_goto(10, 2);
    door_write("ZZ");  // after the cursor: not drawn again
    door_goto(4, 2);
    pc::video_memory()[2 * 2] = 0;  // a cell of row 1 that holds 0 still takes its column
    caller_info.ansi_enabled = ansi;
    caller->transmitted.clear();

    machine->push_scan(pc::scan::kF10);
    machine->push_key(27);
    EXPECT_EQ(run([] { sysop_read_local_key(); }), 0);

    const std::string& sent = caller->transmitted;
    // The last clear marks the start of the redraw; the chat text sent before it is left out of
    // the comparison.
    const std::size_t clear = sent.rfind(ansi ? "\x1b[2J" : "\x0c");
    ASSERT_NE(clear, std::string::npos);
    const std::string redraw = sent.substr(clear);
    if (ansi)
      EXPECT_EQ(redraw, "\x1b[2J" + std::string(80, ' ') + code(0x1E) + "AB" + code(0x07) + "c" +
                            code(0x07) + " \b");
    else
      EXPECT_EQ(redraw, std::string("\x0c") + std::string(80, ' ') + "ABc \b");

    EXPECT_EQ(row(1), "");
    EXPECT_EQ(row(2), "ABc");
    // With ANSI off no colour codes are sent, so the redrawn cells lose their 0x1E and come out as
    // 0x07.
    EXPECT_EQ(attr(1, 2), ansi ? 0x1E : 0x07);
    EXPECT_EQ(col(), 4);
    EXPECT_EQ(line(), 2);
    EXPECT_EQ(console_attr, 0x07);
    EXPECT_NE(row(25).find("[HOME] For Help"), std::string::npos);
    // The line is closed and the driver reset so that the next pass can put a new caller on it.
    com_close();
    serial = SerialDriver{};
  }
}

TEST_F(ChatTest, AnEscapeGlyphOnTheScreenIsRedrawnAsABlank) {
  for (bool ansi : {true, false}) {
    SCOPED_TRACE(ansi ? "ANSI on" : "ANSI off");
    caller_info.ansi_enabled = true;
    remote_caller();
    door_set_color(7, 0);
    door_clear_screen();
    put_row(1, "top row");
    // Row 2 shows the glyphs of "<-[2J" (the Escape glyph, then "[2J") and an x.
    const char shown[] = "\x1b[2Jx";
    // The glyphs go straight into video memory, because written through the door these bytes would
    // act as a clear-screen sequence.
    for (int i = 0; i < 5; ++i) pc::video_memory()[pc::cell_offset(1 + i, 2)] = shown[i];
    // The cursor stands one column beyond the blank after x, so six cells of row 2 are redrawn: a
    // blank for the glyph, "[2Jx" and that blank.
    door_goto(7, 2);
    caller_info.ansi_enabled = ansi;
    caller->transmitted.clear();

    machine->push_scan(pc::scan::kF10);
    machine->push_key(27);
    EXPECT_EQ(run([] { sysop_read_local_key(); }), 0);

    const std::string& sent = caller->transmitted;
    // If the glyph were sent as a real Escape, this search would stop at row 2 instead of at the
    // clear, and the comparison would fail.
    const std::size_t clear = sent.rfind(ansi ? "\x1b[2J" : "\x0c");
    ASSERT_NE(clear, std::string::npos);
    const std::string redraw = sent.substr(clear);
    if (ansi)
      EXPECT_EQ(redraw, "\x1b[2J" + code(0x07) + "top row" + std::string(73, ' ') + " [2Jx " +
                            code(0x07) + " \b");
    else
      EXPECT_EQ(redraw, "\x0c" + std::string("top row") + std::string(73, ' ') + " [2Jx  \b");
    // The local screen was drawn from the same bytes: nothing cleared it half way.
    EXPECT_EQ(row(1), "top row");
    EXPECT_EQ(row(2), " [2Jx");
    com_close();
    serial = SerialDriver{};
  }
}

}  // namespace
