// The board check's findings on one board: the configuration, the drop file, CATEGORY.DAT
// with its lists and display files, and the menus at a level, each concern in a file of
// viewer/board_check/ by its name.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "door/drop_files.h"
#include "platform/short_text.h"
#include "viewer/board_check.h"
#include "viewer/board_check/file_lines.h"
#include "viewer/menu.h"

namespace board_check {

constexpr const char* kCategoryFile = "CATEGORY.DAT";

class Checker {
 public:
  // com1_named: COM1's line is named (--com1=), as the door started for the board would be.
  Checker(BoardReport& report, bool com1_named) : report_(report), com1_named_(com1_named) {}

  void add(const std::string& file, int line, std::string text) {
    report_.problems.push_back(BoardProblem{file, line, std::move(text)});
  }
  void note(const std::string& file, int line, std::string text) {
    report_.notes.push_back(BoardProblem{file, line, std::move(text)});
  }

  void check_config(const std::string& config);
  void check_drop_file();
  void check_categories();
  std::string menus(std::int16_t level);

 private:
  // What a line-reading of a list or configuration loses.
  // A display file may hold a lone LF in a line on purpose (the cursor goes down one row);
  // lines_by_lf says when LF is the file's own line end (no CR in it at all).
  void check_text_line(const std::string& file, const DoorLine& l, std::string_view what,
                       bool display = false, bool lines_by_lf = false);
  void check_list(const std::string& name, const std::string& from, int from_line,
                  const std::string& description, bool categories);
  void check_entry(const std::string& list, bool categories, const DoorLine& l,
                   const MenuEntry& entry);
  void check_display(const std::string& name, const std::string& from, int from_line,
                     const std::string& description);
  void check_display_lines(const std::string& file, std::string_view data);
  void check_after_end(const std::string& file, DoorLines& lines);

  void check_text_drop(const DropFormat& format, const std::string& name,
                       const std::string& report);
  // A --drop whose drop file cannot be opened: what it names instead, when no board could
  // ever write the file there (a FIFO, a device, a directory without it).
  void check_named_drop(const std::string& name, const DropFileName& f);
  void check_pcboard(const std::string& name, const DropFileName& f);

  BoardReport& report_;
  bool com1_named_;
  ShortText type_;       // configuration line 1, upper-cased
  ShortText drop_path_;  // configuration line 2, or --drop in its place
  bool drop_named_ = false;
  bool config_read_ = false;
  ShortText dir_;  // the drop file's directory, as the door completed it
  std::map<std::string, bool> lists_seen_;
  // Display files already read, by host path: the reason they cannot be shown, or empty.
  std::map<std::string, std::string> displays_seen_;
};

}  // namespace board_check
