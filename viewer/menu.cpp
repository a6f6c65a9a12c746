#include "viewer/menu.h"

#include <string>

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

// The menu screen. The listing shows a page of kMenuPageSize descriptions, one a row,
// centred on rows kMenuFirstRow to kMenuLastRow inside a frame; the heading stands above
// the frame and the key help below it. Arrows beside the frame mark the selected row.
constexpr int kMenuPageSize = 11;
constexpr int kMenuFirstRow = 10;
constexpr int kMenuLastRow = kMenuFirstRow + kMenuPageSize - 1;
constexpr int kHeadingRow = kMenuFirstRow - 2;
constexpr int kFrameLeft = 15, kFrameTop = kMenuFirstRow - 1;
constexpr int kFrameRight = 66, kFrameBottom = kMenuLastRow + 1;
constexpr int kKeyHelpRow = kFrameBottom + 1;
// Inside the frame: a description of 50 characters, centred, reaches column 65.
constexpr int kListingLeft = kFrameLeft + 1, kListingRight = kFrameRight - 1;
constexpr int kLeftArrowColumn = kFrameLeft - 3;  // "\xC4\xC4>" ends beside the frame
constexpr int kRightArrowColumn = kFrameRight + 1;
// An empty list: its notice on the first listing row, the way back near the frame's foot.
constexpr int kEmptyNoticeRow = kMenuFirstRow;
constexpr int kReturnHintRow = 18, kBoardNameRow = 19;

// An error of a list-file operation ends the program with its code.
void stop_on_io_error(std::uint16_t status) {
  if (status != 0) pc::halt(status);
}

// The descriptions of entries[first .. first + rows - 1] centred on the listing rows.
void draw_page(const std::vector<MenuEntry>& entries, std::size_t first, std::size_t rows) {
  for (std::size_t i = 0; i < rows && first + i < entries.size(); ++i)
    write_centered(static_cast<std::int16_t>(kMenuFirstRow + i), entries[first + i].description);
}

// The inside of the frame on the listing rows.
void clear_listing() {
  blank_area(kListingLeft, kMenuFirstRow, kListingRight, kMenuLastRow);
}

void show_empty_list() {
  door_set_color(15, 4);
  write_centered(kEmptyNoticeRow, "                 No files to view                 ");
  door_set_color(2, 0);
  write_centered(kReturnHintRow, "Press <any key> to return to");
  door_set_color(11, 0);
  write_centered(kBoardNameRow, caller_info.bbs_name);
  door_set_color(0, 0);
  park_cursor();
  for (;;) {
    std::uint8_t key = door_read_key();
    if (key != kNoKey || caller_info.minutes_left == 1) break;
  }
  door_set_color(7, 0);
}

void draw_menu_frame(const ShortText& heading) {
  door_set_color(10, 0);
  write_centered(kHeadingRow, heading);
  draw_box(box_style(3), kFrameLeft, kFrameTop, kFrameRight, kFrameBottom, 1, 0);
  door_set_color(13, 0);
  write_centered(kKeyHelpRow, "<2>-Down  <8>-Up  <ENTER>-Select  <ESC>-Exit");
  park_cursor();
}

void draw_marker(int row) {
  door_goto(kLeftArrowColumn, static_cast<std::int16_t>(row));
  door_write("\xC4\xC4>");
  door_goto(kRightArrowColumn, static_cast<std::int16_t>(row));
  door_write("<\xC4\xC4");
  park_cursor();
}

void erase_marker(int row) {
  door_goto(kLeftArrowColumn, static_cast<std::int16_t>(row));
  door_write("   ");
  door_goto(kRightArrowColumn, static_cast<std::int16_t>(row));
  door_write("   ");
  park_cursor();
}

// The screen row of an entry: its place on its page.
int row_of(std::size_t entry) {
  return kMenuFirstRow + static_cast<int>(entry % kMenuPageSize);
}

// The security field: blanks, an optional sign, digits ("$" in front: hexadecimal);
// empty, or anything after the number, reads as 0. Values beyond 16 bits saturate.
std::int16_t parse_security(std::string_view text) {
  return read_security(text).value;
}

}  // namespace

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
  stop_on_io_error(load_menu(list_file, caller_info.security_level, entries));
  return entries;
}

std::uint16_t load_menu(const ShortText& list_file, std::int16_t level,
                        std::vector<MenuEntry>& entries) {
  entries.clear();
  TextFile file;
  pc::text_assign(file, list_file);
  if (std::uint16_t status = pc::text_reset(file)) return status;
  std::uint16_t status = 0;
  for (;;) {
    ShortText line = pc::text_read_line(file);
    if ((status = pc::text_status(file)) != 0) break;
    if (!line.empty()) {
      MenuEntry entry = split_entry(line);
      if (level >= entry.security) entries.push_back(std::move(entry));
      if (entries.size() >= kMaxMenuEntries) break;
    }
    bool at_end = pc::text_at_eof(file);
    if ((status = pc::text_status(file)) != 0) break;
    if (at_end) break;
  }
  std::uint16_t closed = pc::text_close(file);
  return status != 0 ? status : closed;
}

ShortText select_from_list(const ShortText& list_file, const ShortText& heading) {
  ShortText result;
  draw_menu_frame(heading);
  std::vector<MenuEntry> entries;
  // A list that is being replaced may be missing or unreadable for a moment: it is
  // looked for and read again as the shared files are.
  std::uint16_t status = list_file_exists(list_file.view()) ? retry_file_access([&] {
    return load_menu(list_file, caller_info.security_level, entries);
  })
                                                            : pc::dos_error::kFileNotFound;
  if (status != 0 && !file_gone_or_unreachable(status)) pc::halt(status);
  if (status != 0) {
    // The caller sees an empty menu; the sysop learns which file is missing, and where.
    std::string_view name = list_file.view();
    std::string why = missing_name(status) ? "" : " (DOS error " + std::to_string(status) + ")";
    if (name.find_first_of("\\/:") == std::string_view::npos)
      pc::machine().sysop_host_note("no " + list_file.str() + " in the working directory ",
                                    pc::current_directory(), why);
    else
      pc::machine().sysop_host_note("no list file " + list_file.str() + ": ", pc::host_form(name),
                                    why);
    show_empty_list();
    return result;
  }
  if (entries.empty()) {
    show_empty_list();
    return result;
  }

  // The selected entry is the one counter: its page and its row follow from it.
  const std::size_t count = entries.size();
  std::size_t selected = 0;
  door_set_color(15, 0);
  draw_page(entries, 0, kMenuPageSize);
  draw_marker(row_of(selected));

  std::uint8_t key = 0;
  for (;;) {
    const CallerKey input = door_read_input();  // Up and Down come as 8 and 2
    key = input.ch;
    if (key == kNoKey) continue;
    bool has_next = selected + 1 < count;
    if (input.name == NamedKey::kPgDn || input.name == NamedKey::kPgUp) {
      // A page key: the first entry of the next or the previous page.
      bool down = input.name == NamedKey::kPgDn;
      std::size_t page_first = selected - selected % kMenuPageSize;
      if (down ? page_first + kMenuPageSize < count : page_first > 0) {
        erase_marker(row_of(selected));
        clear_listing();
        selected = down ? page_first + kMenuPageSize : page_first - kMenuPageSize;
        draw_page(entries, selected, kMenuPageSize);
        draw_marker(row_of(selected));
      }
    } else if (key == '2' && has_next) {
      int row = row_of(selected++);
      if (row < kMenuLastRow) {
        erase_marker(row);
        draw_marker(row + 1);
      } else {  // from the last row to the first entry of the next page
        clear_listing();
        erase_marker(kMenuLastRow);
        draw_marker(kMenuFirstRow);
        draw_page(entries, selected, kMenuPageSize);
      }
    } else if (key == '8' && selected > 0) {
      int row = row_of(selected--);
      if (row > kMenuFirstRow) {
        erase_marker(row);
        draw_marker(row - 1);
      } else {  // from the first row to the last entry of the previous page
        erase_marker(kMenuFirstRow);
        clear_listing();
        draw_page(entries, selected + 1 - kMenuPageSize, kMenuPageSize);
        draw_marker(kMenuLastRow);
      }
    }
    if (key == kEnter || key == kEsc || caller_info.minutes_left == 1) break;
  }
  if (key == kEnter) result = entries[selected].name;
  return result;
}
