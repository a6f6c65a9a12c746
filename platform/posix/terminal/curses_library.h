// The terminal library (ncursesw with its terminfo part), loaded when the local screen
// first opens on a terminal rather than with the program: a headless node, which most
// nodes of a busy board are, never maps it, and waits for its caller in less memory.
#pragma once

#ifndef _XOPEN_SOURCE_EXTENDED
#define _XOPEN_SOURCE_EXTENDED 1
#endif
#include <curses.h>

#include <string>

// The terminfo header's terminal (its header is not included here: it defines each
// capability's name as a macro, such as lines and columns).
struct term;

namespace pc {

// The library's entry points and the variables it keeps, each named as in the library.
// The variables are pointers to the library's own: they change as a screen is set up
// and resized, so they are read where they are used.
struct CursesLibrary {
  decltype(&::newterm) newterm = nullptr;
  decltype(&::delscreen) delscreen = nullptr;
  decltype(&::endwin) endwin = nullptr;
  decltype(&::raw) raw = nullptr;
  decltype(&::noecho) noecho = nullptr;
  decltype(&::nonl) nonl = nullptr;
  decltype(&::keypad) keypad = nullptr;
  decltype(&::nodelay) nodelay = nullptr;
  decltype(&::meta) meta = nullptr;
  decltype(&::intrflush) intrflush = nullptr;
  decltype(&::set_escdelay) set_escdelay = nullptr;
  decltype(&::has_colors) has_colors = nullptr;
  decltype(&::start_color) start_color = nullptr;
  decltype(&::init_pair) init_pair = nullptr;
  decltype(&::clearok) clearok = nullptr;
  decltype(&::curs_set) curs_set = nullptr;
  decltype(&::beep) beep = nullptr;
  decltype(&::setcchar) setcchar = nullptr;
  decltype(&::wmove) wmove = nullptr;
  decltype(&::wadd_wch) wadd_wch = nullptr;
  decltype(&::waddch) waddch = nullptr;
  decltype(&::waddnstr) waddnstr = nullptr;
  decltype(&::wchgat) wchgat = nullptr;
  decltype(&::werase) werase = nullptr;
  decltype(&::wget_wch) wget_wch = nullptr;
  decltype(&::wnoutrefresh) wnoutrefresh = nullptr;
  decltype(&::doupdate) doupdate = nullptr;
  decltype(&::def_prog_mode) def_prog_mode = nullptr;
  decltype(&::reset_prog_mode) reset_prog_mode = nullptr;
  int (*setupterm)(const char* name, int fd, int* status) = nullptr;
  int (*del_curterm)(struct term* terminal) = nullptr;
  decltype(&::tigetstr) tigetstr = nullptr;

  WINDOW** stdscr = nullptr;
  WINDOW** curscr = nullptr;
  struct term** cur_term = nullptr;
  int* COLS = nullptr;
  int* LINES = nullptr;
  int* COLORS = nullptr;
  int* COLOR_PAIRS = nullptr;
  chtype* acs_map = nullptr;  // the line-drawing glyphs by their VT100 letter
};

// The library, or null with why when it cannot be loaded or lacks an entry point. Loaded
// once; it stays loaded, as a linked library would.
const CursesLibrary* curses_library(std::string& why);

}  // namespace pc
