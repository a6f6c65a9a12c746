// List-file parsing: the input is a list file; every line goes through split_entry, the
// file is loaded and browsed with a few keys on the fake machine.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "door/caller_info.h"
#include "door/console.h"
#include "tests/support/door_machine.h"
#include "tests/support/fuzz_work_dir.h"
#include "viewer/menu.h"

namespace {

std::string list_path() {
  return fuzz_work_dir("list") + "/LIST.LST";
}

void check(const MenuEntry& e) {
  if (e.description.size() > kDescriptionWidth || e.name.size() > ShortText::kMax) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  for (std::size_t at = 0; at <= bytes.size();) {
    std::size_t end = bytes.find('\r', at);
    if (end == std::string::npos) end = bytes.size();
    check(split_entry(std::string_view(bytes).substr(at, end - at)));
    at = end + 1;
  }
  fuzz_write_file(list_path(), data, size);

  DoorMachine machine;
  console_set_window(1, 1, 80, 23);
  kit.door_start_time = pc::time_of_day();
  caller_info.security_level = size ? static_cast<std::int16_t>(data[0] * 50 - 6000) : 0;
  machine.push_text(
      "22222222222228\x01"
      "2228888888888888\r");
  pc::run_program([] {
    for (const MenuEntry& e : load_menu(list_path())) check(e);
    select_from_list(list_path(), "ANSI File Selection Menu");
  });
  return 0;
}
