#include "viewer/menu.h"

#include "door/caller_info.h"
#include "door/input.h"
#include "door/output.h"
#include "platform/ascii_text.h"
#include "platform/dos_files.h"
#include "platform/pc.h"
#include "platform/text_file.h"
#include "viewer/screen.h"
#include "viewer/shared_file.h"

namespace {

constexpr std::uint8_t kEnter = 13;
constexpr std::uint8_t kEsc = 27;
constexpr std::uint8_t kNoKey = 255;

// An error of a list-file operation ends the program with its code.
void stop_on_io_error(std::uint16_t status) {
  if (status != 0) pc::halt(status);
}

// The descriptions of entries[first .. first + rows - 1] centred on rows 10 onwards.
void draw_page(const std::vector<MenuEntry>& entries, std::size_t first, std::size_t rows) {
  for (std::size_t i = 0; i < rows && first + i < entries.size(); ++i)
    write_centered(static_cast<std::int16_t>(kMenuFirstRow + i), entries[first + i].description);
}

// The inside of the frame, columns 16 to 65 of the listing rows: a description of 50
// characters reaches column 65.
void clear_listing() {
  blank_area(16, kMenuFirstRow, 65, kMenuLastRow);
}

void show_empty_list() {
  door_set_color(15, 4);
  write_centered(10, "                 No files to view                 ");
  door_set_color(2, 0);
  write_centered(18, "Press <any key> to return to");
  door_set_color(11, 0);
  write_centered(19, caller_info.bbs_name);
  door_set_color(0, 0);
  park_cursor();
  for (;;) {
    std::uint8_t key = door_read_key();
    if (key != kNoKey || caller_info.minutes_left == 1) break;
  }
  door_set_color(7, 0);
}

}  // namespace

std::int16_t parse_security(std::string_view text) {
  return read_security(text).value;
}

SecurityField read_security(std::string_view text) {
  SecurityField field;
  // Blanks and tabs before the number are skipped alike: a tab read as the end of the
  // number would give 0 and show a level-50 entry to every caller.
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  NumberText n = read_number_text(text.substr(i));
  if (!n.number) return field;  // anything after the number, a trailing blank included
  // Held at 100000, far beyond 16 bits already.
  std::int64_t value = static_cast<std::int64_t>(std::min<std::uint64_t>(n.magnitude, 100000));
  if (n.negative) value = -value;
  field.number = true;
  field.in_range = value >= INT16_MIN && value <= INT16_MAX;
  if (value > INT16_MAX) value = INT16_MAX;
  if (value < INT16_MIN) value = INT16_MIN;
  field.value = static_cast<std::int16_t>(value);
  return field;
}

MenuEntry split_entry(const ShortText& line) {
  std::string_view text = line.view();
  MenuEntry entry;
  std::size_t comma = text.find(',');
  std::string_view rest = text;
  if (comma != std::string_view::npos) {
    entry.name = std::string(text.substr(0, comma));
    rest = text.substr(comma + 1);
  }
  std::string_view security = rest;
  std::size_t second = rest.find(',');
  if (second != std::string_view::npos) {
    entry.description = std::string(rest.substr(0, std::min(second, kDescriptionWidth)));
    security = rest.substr(second + 1);
  }
  entry.security = parse_security(security);
  return entry;
}

std::vector<MenuEntry> load_menu(const ShortText& list_file) {
  std::vector<MenuEntry> entries;
  TextFile file;
  pc::text_assign(file, list_file);
  stop_on_io_error(pc::text_reset(file));
  for (;;) {
    ShortText line = pc::text_read_line(file);
    stop_on_io_error(pc::text_status(file));
    if (!line.empty()) {
      MenuEntry entry = split_entry(line);
      if (caller_info.security_level >= entry.security) entries.push_back(std::move(entry));
      if (entries.size() >= kMaxMenuEntries) break;
    }
    bool at_end = pc::text_at_eof(file);
    stop_on_io_error(pc::text_status(file));
    if (at_end) break;
  }
  stop_on_io_error(pc::text_close(file));
  return entries;
}

void draw_menu_frame(const ShortText& heading) {
  door_set_color(10, 0);
  write_centered(8, heading);
  draw_box(box_style(3), 15, 9, 66, 21, 1, 0);
  door_set_color(13, 0);
  write_centered(22, "<2>-Down  <8>-Up  <ENTER>-Select  <ESC>-Exit");
  park_cursor();
}

void draw_marker(std::uint8_t row) {
  door_goto(12, row);
  door_write("\xC4\xC4>");
  door_goto(67, row);
  door_write("<\xC4\xC4");
  park_cursor();
}

void erase_marker(std::uint8_t row) {
  door_goto(12, row);
  door_write("   ");
  door_goto(67, row);
  door_write("   ");
  park_cursor();
}

ShortText select_from_list(const ShortText& list_file, const ShortText& heading) {
  ShortText result;
  draw_menu_frame(heading);
  if (!file_exists(list_file)) {
    // The caller sees an empty menu; the sysop learns which file is missing, and where.
    std::string_view name = list_file.view();
    if (name.find_first_of("\\/:") == std::string_view::npos)
      pc::machine().sysop_note("no " + list_file.str() + " in the working directory " +
                               pc::current_directory());
    else
      pc::machine().sysop_note("no list file " + list_file.str() + ": " + pc::host_form(name));
    show_empty_list();
    return result;
  }
  std::vector<MenuEntry> entries = load_menu(list_file);
  if (entries.empty()) {
    show_empty_list();
    return result;
  }

  const std::size_t count = entries.size();
  const std::size_t pages = (count + kMenuPageSize - 1) / kMenuPageSize;
  std::size_t page = 1;
  std::uint8_t row = kMenuFirstRow;
  std::size_t selected = 0;
  door_set_color(15, 0);
  draw_page(entries, 0, kMenuPageSize);
  draw_marker(row);

  std::uint8_t key = 0;
  for (;;) {
    const CallerKey input = door_read_input();  // Up and Down come as 8 and 2
    key = input.ch;
    if (key == kNoKey) continue;
    bool has_next = selected + 1 < count;
    if (input.name == NamedKey::kPgDn || input.name == NamedKey::kPgUp) {
      // A page key: the first entry of the next or the previous page.
      bool down = input.name == NamedKey::kPgDn;
      if (down ? page < pages : page > 1) {
        erase_marker(row);
        clear_listing();
        page = down ? page + 1 : page - 1;
        selected = (page - 1) * kMenuPageSize;
        row = kMenuFirstRow;
        draw_page(entries, selected, kMenuPageSize);
        draw_marker(row);
      }
    } else if (key == '2' && has_next) {
      if (row < kMenuLastRow) {
        ++selected;
        erase_marker(row);
        draw_marker(++row);
      } else if (page + 1 <= pages) {
        clear_listing();
        ++page;
        erase_marker(kMenuLastRow);
        row = kMenuFirstRow;
        ++selected;
        draw_marker(row);
        draw_page(entries, selected, kMenuPageSize);
      }
    } else if (key == '8' && selected > 0) {
      if (row > kMenuFirstRow) {
        --selected;
        erase_marker(row);
        draw_marker(--row);
      } else {
        erase_marker(kMenuFirstRow);
        clear_listing();
        --selected;  // the last entry of the previous page
        row = kMenuLastRow;
        --page;
        draw_page(entries, selected + 1 - kMenuPageSize, kMenuPageSize);
        draw_marker(row);
      }
    }
    if (key == kEnter || key == kEsc || caller_info.minutes_left == 1) break;
  }
  if (key == kEnter) result = entries[selected].name;
  return result;
}
