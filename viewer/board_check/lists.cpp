// CATEGORY.DAT and the category lists, split by the menu's own parser.
#include <cstdint>
#include <string>

#include "viewer/board_check/checker.h"
#include "viewer/board_check/report_text.h"
#include "viewer/menu.h"
#include "viewer/shared_file.h"

namespace board_check {

namespace {

// The highest security level a caller of the board's type can bring: a PCBoard user
// record keeps it in one byte; the other drop files give any 16-bit level.
std::int16_t highest_level(const ShortText& type) {
  // A PCB entry at level 300 is above 255 and gets reported as hidden. With INT16_MAX no level
  // that fits 16 bits can be above the limit, so other types never get that finding.
  return type == "PCB" ? 255 : INT16_MAX;
}

}  // namespace

void Checker::check_categories() {
  if (!file_exists(kCategoryFile)) {
    add(kCategoryFile, 0,
        "not found: callers see \"No files to view\" under \"Main Category Menu\"");
    return;
  }
  // No list names the category file, so from is empty; findings about it go to the file itself.
  check_list(kCategoryFile, "", 0, "", true);
}

// Runs once for the category file, then again through check_entry for each list a category names.
// from and from_line are the place that names this list, where a missing or unreadable one is
// reported.
void Checker::check_list(const std::string& name, const std::string& from, int from_line,
                         const std::string& description, bool categories) {
  std::string file = host_path(name);
  if (!categories && !file_exists(name)) {
    add(from, from_line,
        dos_name(name) + " not found: callers choosing " + description +
            " see \"No files to view\"");
    return;
  }
  // Keyed by host path, so a list named by several categories is read and reported once, and a
  // category file that names itself stops here. The missing-file test comes earlier, so each entry
  // naming an absent list gets its own finding.
  if (lists_seen_.count(file)) return;
  lists_seen_[file] = true;
  FileBytes f = read_file(name, 0);
  if (f.open_error != 0 || f.read_error != 0) {
    std::uint16_t code = f.open_error ? f.open_error : f.read_error;
    add(categories ? file : from, categories ? 0 : from_line,
        dos_name(name) + " " + open_failure(code) + ": the door ends with exit code " +
            std::to_string(code));
    return;
  }
  // The size is the whole file's, not that of the bytes kept, so a file cut at kMaxChecked is
  // caught here before its lines are split.
  if (f.size > kMaxChecked) {
    // No list of 32,767 entries comes near it: a file like this (a sparse file, a disk
    // image, a log) is no list, and its lines as far as the check reads are no finding.
    add(file, 0,
        "is " + with_commas(f.size) + " bytes, too large to be a list (no list of 32,767 " +
            "entries comes near " + with_commas(kMaxChecked) + " bytes)");
    return;
  }
  if (f.bytes.substr(0, 3) == kByteOrderMark)
    add(file, 1,
        "begins with a UTF-8 byte order mark: the door reads it as part of the first name");
  DoorLines lines(f.bytes);
  // Counts non-empty lines only; blank lines take no entry number.
  std::size_t entries = 0;
  for (;;) {
    DoorLine l = lines.read();
    if (!l.text.empty()) {
      // Equality, not greater-than, makes the finding once, at the first entry past the limit. The
      // loop still reads on to the end, so check_after_end starts from where reading really
      // stopped.
      if (++entries == kMaxMenuEntries + 1)
        add(file, l.line, "more than 32,767 entries: the door reads no further");
      if (entries <= kMaxMenuEntries) {
        check_text_line(file, l, "one entry");
        check_entry(file, categories, l, split_entry(l.text));
      }
    }
    // Tested after the read, so an empty file gives one empty line, which is skipped.
    if (lines.at_eof()) break;
  }
  check_after_end(file, lines);
}

// Looks at the raw line for its commas and security text, and at entry for what the menu's parser
// made of it. Returns early where a later finding about the named file would be pointless.
void Checker::check_entry(const std::string& list, bool categories, const DoorLine& l,
                          const MenuEntry& entry) {
  std::string_view text = l.text.view();
  std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) {
    add(list, l.line,
        "no comma: the door reads the whole line as a security level and shows an empty entry");
    return;
  }
  // For "Games,GAMES.LST,20" rest is "GAMES.LST,20", and the text after its comma, "20", is the
  // security level.
  std::string_view rest = text.substr(comma + 1);
  std::size_t second = rest.find(',');
  // A finding here does not end the check: the name tests below still run on the parsed entry.
  if (second == std::string_view::npos) {
    add(list, l.line,
        "one comma: the door shows no description and reads " + quoted(rest) +
            " as the security level");
  } else {
    std::string_view security_text = rest.substr(second + 1);
    SecurityField security = read_security(security_text);
    if (!security.number) {
      add(list, l.line,
          "security level " + quoted(security_text) + " is not a number: the door reads it as 0");
    } else if (!security.in_range) {
      add(list, l.line,
          "security level " + quoted(security_text) +
              " lies outside -32768 to 32767: the door reads it as " +
              std::to_string(security.value));
    } else if (entry.security > highest_level(type_)) {
      add(list, l.line,
          "security level " + std::to_string(entry.security) + " hides the entry from every " +
              type_.str() + " caller (levels up to " + std::to_string(highest_level(type_)) + ")");
      return;  // no caller reaches its file
    }
  }

  std::string description = quoted(entry.description);
  if (entry.name.empty()) {
    add(list, l.line,
        std::string("no name: choosing ") + description +
            (categories ? " ends the door" : " goes back to the categories"));
    return;
  }
  // Returns before the name is looked up, so a wildcard gives this one finding and not a second
  // about a missing file.
  if (entry.name.find_first_of("*?") != std::string::npos) {
    add(list, l.line,
        dos_name(entry.name) + " is a wildcard name: the door opens names as written" +
            (categories ? ", not as patterns" : ": callers get FILE ERROR!"));
    return;
  }
  // A category's name leads to another list, checked with categories false, whose own entries lead
  // to display files; the nesting therefore ends after one level.
  if (categories)
    check_list(entry.name, list, l.line, description, false);
  else
    check_display(entry.name, list, l.line, description);
}

}  // namespace board_check
