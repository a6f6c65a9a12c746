// The local screen on the sysop's terminal through ncursesw: video memory drawn cell by
// cell as code page 437 glyphs in the PC's colours, the hardware cursor, the terminal's
// keys, and the terminal handed over to a shell and taken back. Nothing the door writes
// reaches the terminal as bytes: only glyphs drawn from video memory do.
#pragma once

#include <termios.h>

#include <array>
#include <cstdint>
#include <string>

#include "platform/pc.h"
#include "platform/posix/terminal/bios_keys.h"

namespace pc {

// What a terminal of cols x lines hides of the PC's 80 x 25 screen, as the size note
// says it ("the status bar (rows 24-25) and columns 71-80"); empty when it hides nothing.
std::string hidden_by_terminal(int cols, int lines);

class TerminalDisplay {
 public:
  TerminalDisplay() = default;
  ~TerminalDisplay();
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  // Takes over the terminal on standard input and output. False, with the reason, when
  // they are no terminal or the terminal library cannot drive it.
  bool open(std::string& error);
  // Puts the terminal back as it was (alternate screen left, cursor visible, modes reset).
  // Safe to call more than once.
  void close();
  bool is_open() const { return open_; }

  // Draws the cells of video memory that changed since the last frame and places the
  // cursor. Unless forced, frames come at most about 60 times a second.
  void present(bool force);
  void repaint();  // the whole screen at the next frame (a resize, the terminal back)
  void bell();

  // The descriptor to wait on for keys.
  int input_fd() const { return 0; }
  // Reads everything the terminal has sent into the decoder; never blocks.
  void read_input(BiosKeys& decoder, std::uint64_t now_ms);
  bool meta_bit() const { return !utf8_; }
  // The warning shown when the terminal was smaller than 80 x 25 at the start, else empty.
  // It is written on the terminal before the door's screen, and shown over the last row
  // of the terminal for the first kSizeNoteMs of the door's screen, or until a key.
  const std::string& size_warning() const { return size_warning_; }
  static constexpr std::uint64_t kSizeNoteMs = 10000;

  // The shell's turn: the terminal in the modes the sysop had, then back to the door's.
  void suspend();
  void resume();

 private:
  void draw_cell(int x, int y, std::uint8_t ch, std::uint8_t attr);
  void place_cursor();
  // The size warning over the terminal's last row while its time lasts (present draws
  // the row from video memory again once it is over).
  void draw_size_note(std::uint64_t now_ms);

  bool open_ = false;
  bool suspended_ = false;
  bool utf8_ = true;
  bool colour_ = false;
  bool sixteen_ = false;  // 16 colours of their own, else bright through bold
  // Pairs for the eight bright backgrounds too (iCE colours), after the first 128.
  bool bright_pairs_ = false;
  bool shown_bright_ = false;  // bright_backgrounds as the cells on the terminal show it
  int cursor_visible_ = -1;
  bool valid_ = false;  // shown_ holds what the terminal shows
  std::array<std::uint8_t, kVideoBytes> shown_{};
  std::uint64_t last_frame_ms_ = 0;
  void* screen_ = nullptr;  // SCREEN*
  termios saved_{};
  std::string size_warning_;
  std::uint64_t size_note_until_ms_ = 0;
  bool size_note_drawn_ = false;
};

}  // namespace pc
