// The display loop with its macros and music states: the input's first line is the
// caller's name (so replacements may hold tokens), the rest is a display file shown with
// show_file on the fake machine, Scroll Lock on so that the music is played too.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "door/caller_info.h"
#include "door/console.h"
#include "tests/support/door_machine.h"
#include "tests/support/fuzz_work_dir.h"
#include "viewer/display.h"
#include "viewer/music.h"

namespace {

std::string file_path() {
  return fuzz_work_dir("display") + "/ART.ANS";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::size_t cut = bytes.find('\n');
  std::string name = cut == std::string::npos ? std::string() : bytes.substr(0, cut);
  std::string file = cut == std::string::npos ? bytes : bytes.substr(cut + 1);
  fuzz_write_file(file_path(), file.data(), file.size());

  DoorMachine machine;
  music_init();
  console_set_window(1, 1, 80, 23);
  kit.door_start_time = pc::time_of_day();
  caller_info.user_name = name;
  caller_info.first_name = name.substr(0, name.find(' '));
  caller_info.city = "@CITY@";
  machine.set_scroll_lock(size % 2 == 0);
  machine.on_idle = [&machine] {
    if (machine.keys_pending() == 0) machine.push_char(' ');
  };
  pc::run_program([] {
    ShortText line(caller_info.user_name);
    bool more = false;
    // Each replacement puts at most a ShortText in place of a token: the growth is bounded.
    if (macro_text(line, &more).size() > line.size() + kMaxMacroReplacements * ShortText::kMax)
      abort();
    show_file(file_path());
  });
  return 0;
}
