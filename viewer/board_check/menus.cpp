// The menus a caller at one level sees, as lists.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "viewer/board_check/checker.h"
#include "viewer/board_check/report_text.h"
#include "viewer/menu.h"
#include "viewer/shared_file.h"

namespace board_check {

namespace {

// The entries of a list as the menu loads them, or none when the door shows
// "No files to view" or ends.
std::vector<MenuEntry> visible_entries(const std::string& list, std::int16_t level) {
  std::vector<MenuEntry> entries;
  if (!file_exists(list)) return entries;
  if (load_menu(ShortText(list), level, entries) != 0) entries.clear();
  return entries;
}

void list_menu(std::string& out, const std::vector<MenuEntry>& entries) {
  if (entries.empty()) out += "    No files to view\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    char number[32];
    std::snprintf(number, sizeof number, "%5zu  ", i + 1);
    std::string description = pc::cp437_to_utf8(entries[i].description);
    out += number + description;
    std::size_t width = entries[i].description.size();
    out += std::string(width < kDescriptionWidth ? kDescriptionWidth - width : 0, ' ');
    out += "  " + dos_name(entries[i].name) + "\n";
  }
}

}  // namespace

std::string Checker::menus(std::int16_t level) {
  std::string out =
      "Main Category Menu at security level " + std::to_string(level) + " (CATEGORY.DAT):\n";
  std::vector<MenuEntry> categories = visible_entries(kCategoryFile, level);
  list_menu(out, categories);
  for (const MenuEntry& category : categories) {
    if (category.name.empty()) continue;
    out += "\nANSI File Selection Menu of " + quoted(category.description) + " (" +
           dos_name(category.name) + "):\n";
    list_menu(out, visible_entries(category.name, level));
  }
  return out;
}

}  // namespace board_check
