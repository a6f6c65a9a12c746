// The caller's terminal: the layer between the door's byte streams and the caller's line.
//
// Output: the door writes for an ANSI-BBS terminal (a clear homes the cursor, a form feed
// clears, ESC [ M opens ANSI music, every byte is a code page 437 glyph). A VT-class
// terminal is sent the same screens in its terms (vt, vt-utf8); an ANSI-BBS terminal gets
// the bytes as they are. Input: key sequences and the terminal's answers arrive whole and
// never as Esc and letters; CR NUL and CR LF are one Enter; vt-utf8 reads UTF-8 back as
// code page 437. `auto` asks the terminal once, before the first screen with ANSI on.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/ansi_emulator.h"
#include "door/caller_profile.h"
#include "platform/key_decoder.h"
#include "platform/short_text.h"

// The door names keys with the key decoder's names.
using pc::NamedKey;

// One key from the caller. ch is the byte door_read_key hands on: for a named key the
// digit the PC's numeric keypad gives for it (Up 8, Down 2, PgUp 9, ...; the menus move
// with 8 and 2), 0 for a function key.
struct CallerKey {
  std::uint8_t ch = 0;
  NamedKey name = NamedKey::kNone;
};

// A lone Esc is the Esc key once nothing has followed it for this long; an unfinished
// sequence is dropped after the same wait.
inline constexpr std::uint32_t kLoneEscMs = 250;

// The input side: bytes from the line in, keys and cursor-position reports out.
struct CallerInput {
  CallerProfile profile = CallerProfile::kAnsiBbs;

  // Key sequences and terminal answers, a lone Esc after kLoneEscMs.
  pc::KeyDecoder decoder{pc::KeyRules{.escape_ms = kLoneEscMs}};
  // The last byte was CR (at cr_ms): a NUL or LF right after it, as a terminal sends them
  // together, is dropped.
  bool after_cr = false;
  std::uint32_t cr_ms = 0;
  std::uint32_t now_ms = 0;    // when the byte being read came
  std::uint8_t utf8_left = 0;  // continuation bytes still to come (vt-utf8)
  std::uint8_t utf8_len = 0;
  char32_t utf8_code = 0;

  // Keys decoded and not yet taken, oldest first.
  std::array<CallerKey, 16> keys{};
  std::uint8_t key_head = 0, key_count = 0;

  // Cursor-position reports seen (row, column), counted; the last two kept.
  std::uint32_t reports = 0;
  std::array<std::uint16_t, 2> report_row{}, report_col{};

  // A byte from the line, read at now_ms.
  void feed(std::uint8_t byte, std::uint32_t now_ms);
  // Time passes: a sequence left unfinished for kLoneEscMs ends (a lone Esc is the key).
  void settle(std::uint32_t now);
  bool reading_sequence() const { return decoder.reading_sequence(); }
  bool has_key() const { return key_count != 0; }
  CallerKey take_key();

 private:
  void push(CallerKey key);
  void push_char(std::uint8_t ch) { push(CallerKey{ch, NamedKey::kNone}); }
  void decode(char32_t ch);  // a character to the key decoder, at now_ms
  void take(const pc::TermInputs& inputs);
  void utf8_byte(std::uint8_t byte);
};

// What the VT writer has made of the text being written, not yet sent: its own bytes, then
// a stretch of the text itself that goes out as it is (a run of glyphs, a sequence sent on
// as it came), kept as a view of the text for as long as what follows goes on from where
// it ends, and copied after the bytes only when the writer adds bytes of its own. Most of
// a line of art for a vt caller is one stretch, sent from where it lies.
struct VtOutput {
  std::string bytes;  // its first `size` bytes are written; the rest is room
  std::size_t size = 0;
  const char* same_from = nullptr;  // the stretch of the text: from, to
  const char* same_to = nullptr;
};

struct CallerTerminalState {
  CallerProfile profile = CallerProfile::kAnsiBbs;
  bool probe_pending = false;  // auto: not yet asked

  // The VT writer's state; the caller's column, colour and iCE colours are the local
  // screen's, which took the same actions.
  bool in_music = false;  // inside ESC [ M ... 0Eh
  // The caller's scrolling is confined to rows 1-23 (vt profiles), as the local screen's.
  bool region_set = false;
  VtOutput out;

  CallerInput input;

  // The start-up question's answers: the reports counted before it, the time it was
  // asked, and how many answers its verdict saw. Answers that come later, within
  // kLateAnswerMs, switch the profile at the next clear.
  std::uint32_t probe_before = 0;
  std::uint32_t probe_ms = 0;
  std::uint32_t probe_seen = 0;
  bool late_answers_taken = false;  // the question was asked and its late window is open
};

// How long after the start-up question a late answer still switches the profile.
inline constexpr std::uint32_t kLateAnswerMs = 10000;

extern CallerTerminalState caller_terminal;  // defined and reset in door/kit_state.cpp

// Start-up: the profile and the hang-up rule from the platform's settings.
void caller_terminal_setup();
// The parser's consumer that puts the door's stream in the caller's terms (into
// caller_terminal.out), or null when the caller takes the door's bytes as they are
// (ansi-bbs). It reads the local screen's column and colour, so it goes before the local
// screen in the table.
const AnsiConsumer* caller_terminal_writer();
// The door's bytes to an ansi-bbs caller's line, as they are.
void caller_terminal_send(std::string_view text);
// Sends what the writer made of the text (the first output confines a VT caller's
// scrolling to the door's rows first).
void caller_terminal_flush();
// auto: asks the caller's terminal what it is, once, and waits up to kProbeMs for its
// answers (keys typed meanwhile stay for the door). Before the first screen with ANSI.
void caller_terminal_ask();
// A clear with ANSI is about to go out: answers to the question that came after its wait
// switch the profile here. Takes what the line holds; never waits.
void caller_terminal_before_clear();
// The door is about to end, or to hand the local terminal to the shell: a VT caller's
// scrolling region goes back to the whole screen (the next output confines it again).
void caller_terminal_release();
// Reads what the line holds into keys; true when a key is waiting.
bool caller_key_ready();
CallerKey caller_read_key();  // after caller_key_ready
// What a VT terminal taking code page 437 is sent for a control code or DEL that an
// ANSI-BBS terminal draws as a glyph (it cannot draw them): a printable look-alike.
std::uint8_t vt_stand_in(std::uint8_t control);
