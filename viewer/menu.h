// The selection menus: one list file ("CATEGORY.DAT" or a category's list) shown eleven
// entries to a page in a frame, a marker moved with "2" and "8", Enter to choose.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/short_text.h"

// One line of a list file: name, description and security level, comma separated.
struct MenuEntry {
  std::string name;           // before the first comma: a file name, with any path
  std::string description;    // the first 50 characters of the second field
  std::int16_t security = 0;  // the lowest caller security level that sees the entry
};

constexpr std::size_t kDescriptionWidth = 50;
// A list keeps at most this many entries (the count is a signed 16-bit number); the
// lines after them are not read.
constexpr std::size_t kMaxMenuEntries = 32767;

// Splits one line into its three fields.
MenuEntry split_entry(const ShortText& line);
// How a security field reads: its value, whether it was a number at all (an empty field
// is none), and whether that number lies within 16 bits.
struct SecurityField {
  std::int16_t value = 0;
  bool number = false;
  bool in_range = true;
};
SecurityField read_security(std::string_view text);

// The entries of list_file that the caller's security level allows, in file order. An
// I/O error while reading ends the program with its code.
std::vector<MenuEntry> load_menu(const ShortText& list_file);
// The entries a caller of security level level sees, in one attempt: 0, or the I/O error
// that stopped it (entries then hold what was read before it).
std::uint16_t load_menu(const ShortText& list_file, std::int16_t level,
                        std::vector<MenuEntry>& entries);

// The chosen entry's name, or an empty text (Esc, nothing to choose, time nearly up). A
// list that is missing, or cannot be read for longer than the retries wait, is shown as
// an empty list, and the caller goes back to where the menu was called from.
ShortText select_from_list(const ShortText& list_file, const ShortText& heading);
