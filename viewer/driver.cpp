#include "viewer/driver.h"

#include "door/caller_info.h"
#include "door/output.h"
#include "door/startup.h"
#include "platform/pc.h"
#include "viewer/display.h"
#include "viewer/menu.h"
#include "viewer/music.h"
#include "viewer/screen.h"

namespace {

constexpr const char* kProgramTitle = "Kelvaro v2.0";
constexpr const char* kCategoryFile = "CATEGORY.DAT";
constexpr const char* kCategoryHeading = "Main Category Menu";
constexpr const char* kFileHeading = "ANSI File Selection Menu";

// The browse loop: categories, a category's files, a file, back to its files; Esc in the
// files goes back to the categories, Esc in the categories ends the door.
void main_flow() {
  door_set_color(15, 0);
  bool browsing = ansi_prompt();
  // Before the first screen with ANSI: the caller's terminal may be asked what it is.
  door_ask_caller_terminal();
  for (;;) {
    caller_info.program_title = kProgramTitle;
    door_clear_screen();
    if (!browsing) break;
    show_title(caller_info.program_title);
    ShortText category_list = select_from_list(kCategoryFile, kCategoryHeading);
    browsing = !category_list.empty();
    if (!browsing) continue;
    for (;;) {
      show_title(caller_info.program_title);
      ShortText display_file = select_from_list(category_list, kFileHeading);
      if (display_file.empty()) break;
      show_file(display_file);
    }
  }
  door_set_color(7, 0);
  door_clear_screen();
  pc::halt(0, "the caller left the door");
}

}  // namespace

void viewer_program() {
  door_startup();
  music_init();
  main_flow();
}
