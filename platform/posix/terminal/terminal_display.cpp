// The ncursesw display of video memory, through the library loaded when the display
// first opens (every call and variable of the library goes through its table).
#include "platform/posix/terminal/terminal_display.h"

#include <langinfo.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/cp437.h"
#include "platform/posix/machine/signals.h"
#include "platform/posix/monotonic_clock.h"
#include "platform/posix/terminal/curses_library.h"

namespace pc {

namespace {

constexpr std::uint64_t kFrameMs = 16;  // about 60 frames a second

// The terminal library, once a display has opened.
const CursesLibrary* curses = nullptr;

// The line-drawing glyphs (ACS_VLINE and the others) from the loaded library's table.
#undef NCURSES_ACS
#define NCURSES_ACS(c) (curses->acs_map[static_cast<unsigned char>(c)])

// PC colour numbers (blue = 1, red = 4) in the terminal's order (red = 1, blue = 4).
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// A terminal capability's string, or nothing when the terminal has none.
std::string capability(const char* name) {
  char* s = curses->tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return std::string();
  return std::string(s);
}

// Whether the terminal that TERM names is known and can address the cursor; the door's
// screen cannot be drawn on one that cannot (a "dumb" terminal, a printing terminal).
bool addressable_terminal() {
  int status = 0;
  if (curses->setupterm(nullptr, STDOUT_FILENO, &status) != OK) return false;
  bool addressable = !capability("cup").empty();
  curses->del_curterm(*curses->cur_term);
  return addressable;
}

// Glyphs for a terminal that is not UTF-8: ASCII as it is, lines and blocks from the
// terminal's line-drawing set, anything else a dot.
chtype narrow_glyph(std::uint8_t ch) {
  if (ch >= 0x20 && ch < 0x7F) return ch;
  switch (ch) {
    case 0x00:
    case 0xFF:
      return ' ';
    case 0xB3:
    case 0xBA:
      return ACS_VLINE;
    case 0xC4:
    case 0xCD:
      return ACS_HLINE;
    case 0xDA:
    case 0xC9:
    case 0xD5:
    case 0xD6:
      return ACS_ULCORNER;
    case 0xBF:
    case 0xBB:
    case 0xB8:
    case 0xB7:
      return ACS_URCORNER;
    case 0xC0:
    case 0xC8:
    case 0xD4:
    case 0xD3:
      return ACS_LLCORNER;
    case 0xD9:
    case 0xBC:
    case 0xBE:
    case 0xBD:
      return ACS_LRCORNER;
    case 0xC3:
    case 0xCC:
    case 0xC6:
    case 0xC7:
      return ACS_LTEE;
    case 0xB4:
    case 0xB9:
    case 0xB5:
    case 0xB6:
      return ACS_RTEE;
    case 0xC2:
    case 0xCB:
    case 0xD1:
    case 0xD2:
      return ACS_TTEE;
    case 0xC1:
    case 0xCA:
    case 0xCF:
    case 0xD0:
      return ACS_BTEE;
    case 0xC5:
    case 0xCE:
    case 0xD7:
    case 0xD8:
      return ACS_PLUS;
    case 0xB0:
    case 0xB1:
    case 0xB2:
      return ACS_CKBOARD;
    case 0xDB:
    case 0xDC:
    case 0xDD:
    case 0xDE:
    case 0xDF:
      return ACS_BLOCK;
    case 0xF8:
      return ACS_DEGREE;
    case 0xF1:
      return ACS_PLMINUS;
    case 0xFE:
    case 0x07:
    case 0xF9:
    case 0xFA:
      return ACS_BULLET;
    case 0x18:
      return ACS_UARROW;
    case 0x19:
      return ACS_DARROW;
    case 0x1A:
    case 0x10:
      return ACS_RARROW;
    case 0x1B:
    case 0x11:
      return ACS_LARROW;
    case 0xAE:
      return '<';
    case 0xAF:
      return '>';
    default:
      return '.';
  }
}

bool key_of(int code, NamedKey& key) {
  if (code >= KEY_F(1) && code <= KEY_F(12)) {
    key = static_cast<NamedKey>(static_cast<int>(NamedKey::kF1) + code - KEY_F(1));
    return true;
  }
  switch (code) {
    case KEY_HOME:
      key = NamedKey::kHome;
      return true;
    case KEY_END:
    case KEY_LL:
      key = NamedKey::kEnd;
      return true;
    case KEY_PPAGE:
      key = NamedKey::kPgUp;
      return true;
    case KEY_NPAGE:
      key = NamedKey::kPgDn;
      return true;
    case KEY_UP:
      key = NamedKey::kUp;
      return true;
    case KEY_DOWN:
      key = NamedKey::kDown;
      return true;
    case KEY_LEFT:
      key = NamedKey::kLeft;
      return true;
    case KEY_RIGHT:
      key = NamedKey::kRight;
      return true;
    case KEY_IC:
      key = NamedKey::kInsert;
      return true;
    case KEY_DC:
      key = NamedKey::kDelete;
      return true;
    case KEY_BACKSPACE:
      key = NamedKey::kBackspace;
      return true;
    case KEY_ENTER:
      key = NamedKey::kEnter;
      return true;
    case KEY_BTAB:
      key = NamedKey::kBackTab;
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string hidden_by_terminal(int cols, int lines) {
  auto span = [](const char* what, int first, int last) {
    return first == last
               ? std::string(what) + " " + std::to_string(first)
               : std::string(what) + "s " + std::to_string(first) + "-" + std::to_string(last);
  };
  std::string rows;
  if (lines == kRows - 1) {
    rows = "the status bar's second row (row 25)";
  } else if (lines == kRows - 2) {
    rows = "the status bar (rows 24-25)";
  } else if (lines < kRows - 2) {
    rows =
        span("row", lines + 1, kRows - 2) + " of the door's screen and the status bar (rows 24-25)";
  }
  std::string columns = cols < kColumns ? span("column", cols + 1, kColumns) : std::string();
  if (rows.empty() || columns.empty()) return rows + columns;
  return rows + " and " + columns;
}

TerminalDisplay::~TerminalDisplay() {
  close();
}

bool TerminalDisplay::open(std::string& error) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    error = "standard input and output are not a terminal";
    return false;
  }
  std::string why;
  curses = curses_library(why);
  if (curses == nullptr) {
    error = "the terminal library cannot be loaded: " + why;
    return false;
  }
  std::setlocale(LC_ALL, "");
  utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

  tcgetattr(STDIN_FILENO, &saved_);
  const char* term = std::getenv("TERM");
  SCREEN* screen = addressable_terminal() ? curses->newterm(nullptr, stdout, stdin) : nullptr;
  if (screen == nullptr) {
    error = std::string("cannot drive the terminal '") + (term ? term : "") + "'";
    return false;
  }

  // A terminal smaller than the PC's screen shows its top-left part: the sysop is told
  // once, on the terminal itself, before the door's screen covers it.
  size_warning_.clear();
  size_note_until_ms_ = 0;
  const int cols = *curses->COLS, lines = *curses->LINES;
  if (std::string hidden = hidden_by_terminal(cols, lines); !hidden.empty()) {
    size_warning_ = "kelvaro: terminal " + std::to_string(cols) + "x" + std::to_string(lines) +
                    ", not 80x25: " + hidden + " hidden";
    size_note_until_ms_ = monotonic_ms() + kSizeNoteMs;
    std::string line = size_warning_ + "\r\n";
    ssize_t ignored = write(STDOUT_FILENO, line.data(), line.size());
    (void)ignored;
  }
  screen_ = screen;
  open_ = true;
  WINDOW* window = *curses->stdscr;
  curses->raw();
  curses->noecho();
  curses->nonl();
  curses->keypad(window, TRUE);
  curses->nodelay(window, TRUE);
  curses->meta(window, TRUE);
  curses->intrflush(window, FALSE);
  curses->set_escdelay(25);  // the decoder waits a little more for an Esc prefix of its own

  if (curses->has_colors() && curses->start_color() == OK) {
    colour_ = true;
    const int pairs = *curses->COLOR_PAIRS;
    sixteen_ = *curses->COLORS >= 16 && pairs > 128;
    for (int fg = 0; fg < (sixteen_ ? 16 : 8); ++fg) {
      for (int bg = 0; bg < 8; ++bg) {
        int pair = 1 + fg * 8 + bg;
        if (pair >= pairs) continue;
        short f = static_cast<short>(kCursesColour[fg & 7] + (fg & 8));
        curses->init_pair(static_cast<short>(pair), f, kCursesColour[bg]);
      }
    }
    bright_pairs_ = sixteen_ && pairs > 1 + 2 * 128;
    for (int fg = 0; bright_pairs_ && fg < 16; ++fg) {
      for (int bg = 0; bg < 8; ++bg) {
        short f = static_cast<short>(kCursesColour[fg & 7] + (fg & 8));
        curses->init_pair(static_cast<short>(129 + fg * 8 + bg), f,
                          static_cast<short>(kCursesColour[bg] + 8));
      }
    }
  }

  // What a crash writes before the program dies: colours off, cursor on, keypad mode
  // off, the alternate screen left; then the terminal modes of before.
  std::string restore =
      capability("sgr0") + capability("cnorm") + capability("rmkx") + capability("rmcup");
  set_crash_restore(STDOUT_FILENO, restore, &saved_);

  valid_ = false;
  curses->clearok(*curses->curscr, TRUE);
  return true;
}

void TerminalDisplay::close() {
  if (!open_) return;
  clear_crash_restore();
  if (!suspended_) {
    curses->curs_set(1);
    curses->endwin();
  }
  curses->delscreen(static_cast<SCREEN*>(screen_));
  screen_ = nullptr;
  open_ = false;
  suspended_ = false;
  std::fflush(stdout);
  tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_);
}

void TerminalDisplay::repaint() {
  valid_ = false;
  if (open_) curses->clearok(*curses->curscr, TRUE);
}

void TerminalDisplay::bell() {
  if (open_ && !suspended_) curses->beep();
}

void TerminalDisplay::draw_cell(int x, int y, std::uint8_t ch, std::uint8_t attr) {
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  // Bit 7 blinks, or with iCE colours is a bright background (its base colour on a
  // terminal without pairs for them).
  const bool bright_bg = (attr & 0x80) && video().bright_backgrounds;
  attr_t attrs = (attr & 0x80) && !bright_bg ? A_BLINK : A_NORMAL;
  short pair = 0;
  if (colour_) {
    if (!sixteen_) {
      if (fg & 8) attrs |= A_BOLD;
      fg &= 7;
    }
    int p = bright_bg && bright_pairs_ ? 129 + fg * 8 + bg : 1 + fg * 8 + bg;
    if (p >= *curses->COLOR_PAIRS) {
      // Only grey on grey lacks a pair of its own on an 8-colour terminal: the glyph is
      // invisible there anyway, so it is a blank on that background.
      ch = ' ';
      p = 1 + bg;
    }
    pair = static_cast<short>(p);
  } else {
    if (fg & 8) attrs |= A_BOLD;
    if (bg != 0) attrs |= A_REVERSE;
  }
  if (utf8_) {
    wchar_t text[2] = {static_cast<wchar_t>(cp437_to_unicode(ch)), 0};
    cchar_t cell;
    curses->setcchar(&cell, text, attrs, pair, nullptr);
    if (curses->wmove(*curses->stdscr, y, x) != ERR) curses->wadd_wch(*curses->stdscr, &cell);
  } else {
    if (curses->wmove(*curses->stdscr, y, x) != ERR)
      curses->waddch(*curses->stdscr, narrow_glyph(ch) | attrs | COLOR_PAIR(pair));
  }
}

void TerminalDisplay::place_cursor() {
  const Video& v = video();
  int x = v.cursor_col - 1, y = v.cursor_row - 1;
  bool inside =
      x >= 0 && y >= 0 && x < *curses->COLS && y < *curses->LINES && x < kColumns && y < kRows;
  int visible = inside && !(v.cursor_shape & 0x2000) ? 1 : 0;
  if (visible != cursor_visible_) {
    curses->curs_set(visible);
    cursor_visible_ = visible;
  }
  if (inside) curses->wmove(*curses->stdscr, y, x);
}

void TerminalDisplay::present(bool force) {
  if (!open_ || suspended_) return;
  std::uint64_t now = monotonic_ms();
  if (!force && valid_ && now - last_frame_ms_ < kFrameMs) return;
  last_frame_ms_ = now;

  if (size_note_until_ms_ != 0 && now >= size_note_until_ms_) {
    size_note_until_ms_ = 0;
    if (size_note_drawn_) valid_ = false;  // the row under the note: video memory again
  }
  const std::uint8_t* memory = video_memory();
  if (shown_bright_ != video().bright_backgrounds) {
    shown_bright_ = video().bright_backgrounds;
    valid_ = false;  // every cell with bit 7 changes its look
  }
  int rows = *curses->LINES < kRows ? *curses->LINES : kRows;
  int cols = *curses->COLS < kColumns ? *curses->COLS : kColumns;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) {
      int i = cell_offset(x + 1, y + 1);
      if (valid_ && shown_[i] == memory[i] && shown_[i + 1] == memory[i + 1]) continue;
      draw_cell(x, y, memory[i], memory[i + 1]);
    }
  }
  std::memcpy(shown_.data(), memory, kVideoBytes);
  valid_ = true;
  draw_size_note(now);
  place_cursor();
  curses->wnoutrefresh(*curses->stdscr);
  curses->doupdate();
}

void TerminalDisplay::draw_size_note(std::uint64_t now_ms) {
  if (size_note_until_ms_ == 0 || now_ms >= size_note_until_ms_) return;
  int width = *curses->COLS < kColumns ? *curses->COLS : kColumns;
  std::string text = size_warning_.substr(0, static_cast<std::size_t>(width));
  text.resize(static_cast<std::size_t>(width), ' ');
  attr_t attrs = A_REVERSE | A_BOLD;
  WINDOW* window = *curses->stdscr;
  const int last_row = *curses->LINES - 1;
  if (curses->wmove(window, last_row, 0) != ERR) curses->waddnstr(window, text.c_str(), width);
  if (curses->wmove(window, last_row, 0) != ERR) curses->wchgat(window, width, attrs, 0, nullptr);
  size_note_drawn_ = true;
}

void TerminalDisplay::read_input(BiosKeys& decoder, std::uint64_t now) {
  if (!open_ || suspended_) return;
  for (;;) {
    wint_t ch = 0;
    int r = curses->wget_wch(*curses->stdscr, &ch);
    if (r == ERR) break;
    if (size_note_until_ms_ != 0 && ch != KEY_RESIZE) size_note_until_ms_ = now;  // read: gone
    if (r == KEY_CODE_YES) {
      NamedKey key;
      if (ch == KEY_RESIZE) {
        // The terminal library has taken the new size; everything is drawn again.
        curses->werase(*curses->stdscr);
        repaint();
      } else if (key_of(static_cast<int>(ch), key)) {
        decoder.feed_key(key, now);
      }
      continue;
    }
    decoder.feed_char(static_cast<char32_t>(ch), now);
  }
}

void TerminalDisplay::suspend() {
  if (!open_ || suspended_) return;
  clear_crash_restore();
  curses->def_prog_mode();
  curses->curs_set(1);
  curses->endwin();
  std::fflush(stdout);
  suspended_ = true;
}

void TerminalDisplay::resume() {
  if (!open_ || !suspended_) return;
  suspended_ = false;
  curses->reset_prog_mode();
  cursor_visible_ = -1;
  std::string restore =
      capability("sgr0") + capability("cnorm") + capability("rmkx") + capability("rmcup");
  set_crash_restore(STDOUT_FILENO, restore, &saved_);
  repaint();
  present(true);
}

}  // namespace pc
