// The sysop's status bar on screen rows 24 and 25 (never sent to the caller) and the
// door clock: whole minutes since the door started, across midnight.
#include "door/status_bar.h"

#include "door/caller_info.h"
#include "door/console.h"
#include "platform/ascii_text.h"

namespace {

constexpr std::uint8_t kStatusAttr = 0x70;
constexpr std::uint16_t kHiddenCursor = 0x2000;

// n right-aligned in a field of three; a wider value in full.
ShortText field3(std::int32_t n) {
  ShortText digits = decimal(n);
  ShortText text;
  if (digits.size() < 3) text.append(3 - digits.size(), ' ');
  text += digits;
  return text;
}

// Writes a field of the bar. The bar's last cell takes a character without the wrap
// that would scroll the two rows up; nothing is written past it.
void bar_write(std::string_view text) {
  pc::Video& v = pc::video();
  for (char ch : text) {
    if (v.cursor_col == console.right && v.cursor_row == console.bottom) {
      std::uint8_t* cell = pc::video_memory() + pc::cell_offset(v.cursor_col, v.cursor_row);
      cell[0] = static_cast<std::uint8_t>(ch);
      cell[1] = console.attr;
      ++v.generation;
      return;
    }
    console_put_char(static_cast<std::uint8_t>(ch));
  }
}

void field(int column, int bar_row, std::string_view text) {
  console_goto(column, bar_row);
  bar_write(text);
}

void capture_cursor_shape() {
  if (kit.saved_cursor_shape == 0xFFFF) kit.saved_cursor_shape = pc::video().cursor_shape;
}

void draw_caller_page() {
  ShortText who = caller_info.user_name;
  who += ' ';
  if (caller_info.baud_rate != 0) {
    who += '(';
    who += decimal(caller_info.baud_rate);
    who += ')';
  } else {
    who += "(LOCAL)";
  }
  field(2, 1, who);
  // A title of 80 characters or more gives no column; it then follows the speed.
  console_goto(40 - static_cast<int>(caller_info.program_title.size() / 2), 1);
  bar_write(caller_info.program_title);
  std::int16_t on = minutes_on();
  field(66, 1, ShortText("Time On  : ") + field3(on).view());
  field(2, 2, ShortText("Security Level: ") + decimal(caller_info.security_level).view());
  field(33, 2, "[HOME] For Help");
  // Time Left ends in column 80 at the latest: "Time Left :" stands in column 66, one
  // column earlier when the value has five characters (more minutes than 9999). The field
  // is written in full, columns 65 to 80, so a wider value shown before leaves nothing.
  ShortText left = ShortText("Time Left :") + field3(caller_info.minutes_left - on).view();
  if (left.size() < 16) {
    left.append(15 - left.size(), ' ');
    left = ShortText(" ") + left.view();
  }
  field(81 - static_cast<int>(left.size()), 2, left);
}

void draw_help_page() {
  field(2, 1, "[F6] Take 5 Minutes");
  field(30, 1, "[ALT]+[D] Drop To DOS");
  field(65, 1, "[F9] Quit Door");
  field(2, 2, "[F7] Give 5 Minutes");
  field(30, 2, "[F10] Chat Mode");
}

void cursor_restore() {
  capture_cursor_shape();
  pc::video().cursor_shape = kit.saved_cursor_shape;
  ++pc::video().generation;
}

}  // namespace

std::int16_t minutes_on() {
  std::int32_t now = seconds_of_day(time_of_day());
  std::int32_t start = seconds_of_day(kit.door_start_time);
  return static_cast<std::int16_t>(seconds_since(start, now) / 60);
}

std::int16_t minutes_remaining() {
  return static_cast<std::int16_t>(caller_info.minutes_left - minutes_on());
}

void cursor_hide() {
  capture_cursor_shape();
  pc::video().cursor_shape = kHiddenCursor;
  ++pc::video().generation;
}

void status_update(bool clear) {
  if (!kit.status_enabled) return;
  cursor_hide();
  std::uint8_t column = console_column();
  std::uint8_t row = console_row();
  std::uint8_t attr = console_attr;
  bool was_quiet = console.quiet;
  console.quiet = true;  // the bar is no local message

  console_set_window(1, 24, 80, 25);
  console_attr = kStatusAttr;
  if (clear) console_clear_window();
  if (kit.status_help_page)
    draw_help_page();
  else
    draw_caller_page();

  console_set_window(1, 1, 80, 23);
  console_goto(column, row);
  console_attr = attr;
  console.quiet = was_quiet;
  cursor_restore();
}
