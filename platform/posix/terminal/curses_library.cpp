/*
 * Fills the table of terminal library functions and variables through which the display makes its
 * calls, pairing each field with a symbol name for the shared loader to look up.
 */
#include "platform/posix/terminal/curses_library.h"

#include "platform/posix/loaded_library.h"

namespace pc {

namespace {

// The wide-character library of ABI 6; it brings its terminfo part (libtinfo) with it,
// and a symbol of either is found through its handle.
constexpr char kCursesLibraryName[] = "libncursesw.so.6";

}  // namespace

// The callback only lists the pairs. A symbol name carries no type, so a field paired with the
// wrong name still compiles; a new entry needs both its field in the struct and its line here.
const CursesLibrary* curses_library(std::string& why) {
  return load_library<CursesLibrary>(kCursesLibraryName, why, [](CursesLibrary& lib, auto bind) {
    bind(lib.newterm, "newterm");
    bind(lib.delscreen, "delscreen");
    bind(lib.endwin, "endwin");
    bind(lib.raw, "raw");
    bind(lib.noecho, "noecho");
    bind(lib.nonl, "nonl");
    bind(lib.keypad, "keypad");
    bind(lib.nodelay, "nodelay");
    bind(lib.meta, "meta");
    bind(lib.intrflush, "intrflush");
    bind(lib.set_escdelay, "set_escdelay");
    bind(lib.has_colors, "has_colors");
    bind(lib.start_color, "start_color");
    bind(lib.init_pair, "init_pair");
    bind(lib.clearok, "clearok");
    bind(lib.curs_set, "curs_set");
    bind(lib.beep, "beep");
    bind(lib.setcchar, "setcchar");
    bind(lib.wmove, "wmove");
    bind(lib.wadd_wch, "wadd_wch");
    bind(lib.waddch, "waddch");
    bind(lib.waddnstr, "waddnstr");
    bind(lib.wchgat, "wchgat");
    bind(lib.werase, "werase");
    bind(lib.wget_wch, "wget_wch");
    bind(lib.wnoutrefresh, "wnoutrefresh");
    bind(lib.doupdate, "doupdate");
    bind(lib.def_prog_mode, "def_prog_mode");
    bind(lib.reset_prog_mode, "reset_prog_mode");
    // The header writes out the types of this and del_curterm by hand, so curses.h does not check
    // them.
    bind(lib.setupterm, "setupterm");
    bind(lib.del_curterm, "del_curterm");
    bind(lib.tigetstr, "tigetstr");
    // From here on the symbols are variables: the field gets the variable's address, and callers
    // dereference it for the current value.
    bind(lib.stdscr, "stdscr");
    bind(lib.curscr, "curscr");
    bind(lib.cur_term, "cur_term");
    bind(lib.COLS, "COLS");
    bind(lib.LINES, "LINES");
    bind(lib.COLORS, "COLORS");
    bind(lib.COLOR_PAIRS, "COLOR_PAIRS");
    // An array in the library, so its address already points to the first glyph and callers index
    // it directly.
    bind(lib.acs_map, "acs_map");
  });
}

}  // namespace pc
