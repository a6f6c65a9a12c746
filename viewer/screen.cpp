/*
 * Draws the viewer's prompts, titles and frames through the door output calls, which hold the
 * cursor and colour between one step and the next. The shared switch is caller_info.ansi_enabled:
 * ansi_prompt sets it from the caller's answer, and write_centered and park_cursor test it on each
 * call. blank_area and draw_box move the cursor without testing it.
 */
#include "viewer/screen.h"

#include "door/caller_info.h"
#include "door/input.h"
#include "door/output.h"
#include "platform/pc.h"

const std::array<BoxStyle, 6> box_styles = {{
    {'\xDA', '\xBF', '\xC4', '\xB3', '\xC0', '\xD9'},  // single line
    {'\xC9', '\xBB', '\xCD', '\xBA', '\xC8', '\xBC'},  // double line
    {'\xD5', '\xB8', '\xCD', '\xB3', '\xD4', '\xBE'},  // double horizontal, single vertical
    {'\xD6', '\xB7', '\xC4', '\xBA', '\xD3', '\xBD'},  // single horizontal, double vertical
    {'\xDB', '\xDB', '\xDB', '\xDB', '\xDB', '\xDB'},  // full block
    {'\xFE', '\xFE', '\xFE', '\xFE', '\xFE', '\xFE'},  // small square
}};

const BoxStyle& box_style(int n) {
  // A style outside 1 to 6 makes at() throw std::out_of_range; 0 is caught too, as -1 converts to
  // a huge index.
  return box_styles.at(static_cast<std::size_t>(n - 1));
}

bool ansi_prompt() {
  if (caller_info.ansi_enabled) return true;
  door_clear_screen();
  for (int i = 0; i < 6; ++i) door_writeln("");
  door_writeln(ShortText("                        This door requires ANSI graphics, ") +
               caller_info.first_name.view() + ".");
  door_writeln("                        In order to enter this door it will be");
  door_writeln("                        necessary for ANSI to be activated.");
  door_writeln("");
  door_writeln("            Press: ");
  door_writeln("                Y   or <ENTER>  turn on ANSI and continue into the door.");
  door_writeln("                N   or  <ESC>   leave ANSI inactive and return");
  door_writeln(ShortText("                                to ") + caller_info.bbs_name.view() +
               ".");
  door_writeln("");
  door_write("              Activate ANSI? (Y/n) ");
  char answer = 0;
  // Any other key leaves answer at 0 and is passed over; 13 is Enter and 27 is Escape.
  while (answer == 0) {
    std::uint8_t key = door_read_key();
    if (key == 'y' || key == 'Y' || key == 13) answer = 'Y';
    if (key == 'n' || key == 'N' || key == 27) answer = 'N';
  }
  caller_info.ansi_enabled = answer == 'Y';
  door_writeln(answer == 'Y' ? "Y" : "N");
  return caller_info.ansi_enabled;
}

void show_title(const ShortText& title) {
  door_set_color(0, 0);
  door_clear_screen();
  door_set_color(11, 0);
  write_centered(1, title);
  door_set_color(7, 0);
}

void write_centered(std::int16_t row, const ShortText& text) {
  // Halving rounds down: 11 characters give 5, so the text starts in column 36 with ANSI on, and
  // after 35 blanks, the same column, with it off.
  int half = static_cast<int>(text.length() / 2);
  if (caller_info.ansi_enabled) {
    // A text wider than the screen starts in column 1 rather than off its left edge.
    int column = 41 - half;
    if (column < 1) column = 1;
    door_goto(static_cast<std::int16_t>(column), row);
    door_write(text);
    return;
  }
  for (int i = 0; i < 40 - half; ++i) door_write(" ");
  door_writeln(text);
}

void blank_area(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom) {
  ShortText blanks;
  // Both end columns count: 10 to 14 gives 5 blanks. Reversed columns leave the string empty.
  if (right >= left) blanks.append(static_cast<std::size_t>(right - left + 1), ' ');
  for (int row = top; row <= bottom; ++row) {
    door_goto(left, static_cast<std::int16_t>(row));
    door_write(blanks);
  }
}

void draw_box(const BoxStyle& style, std::int16_t left, std::int16_t top, std::int16_t right,
              std::int16_t bottom, std::int16_t fg, std::int16_t bg) {
  // Saved before the frame colour replaces them, for the restore at the end.
  std::int16_t old_fg = door_get_fg();
  std::int16_t old_bg = door_get_bg();
  door_set_color(fg, bg);
  // The columns strictly between the corners: 1 and 80 give 78. The test keeps a negative width
  // from becoming a huge size_t.
  std::size_t inner = right - left - 1 > 0 ? static_cast<std::size_t>(right - left - 1) : 0;
  // A top or bottom edge: a corner, the horizontal lines, the other corner.
  auto edge = [&](char first, char last) {
    ShortText line;
    line.push_back(first);
    line.append(inner, style[2]);
    line.push_back(last);
    return line;
  };
  door_goto(left, top);
  door_write(edge(style[0], style[1]));
  const char vertical[1] = {style[3]};
  // Stays between the two edges so the corners survive; rows 5 and 6 leave no sides to draw.
  for (int row = top + 1; row <= bottom - 1; ++row) {
    door_goto(left, static_cast<std::int16_t>(row));
    door_write(std::string_view(vertical, 1));
    door_goto(right, static_cast<std::int16_t>(row));
    door_write(std::string_view(vertical, 1));
  }
  door_goto(left, bottom);
  door_write(edge(style[4], style[5]));
  door_set_color(old_fg, old_bg);
}

void park_cursor() {
  if (caller_info.ansi_enabled) door_goto(1, 23);
}

bool scroll_lock_on() {
  return pc::machine().scroll_lock();
}
