// Writes the input as a door configuration file and starts the door on it in local mode
// with a typed name, on the fake machine. Every outcome must be an orderly end: a report
// and exit code 0, or a finished start-up whose fields keep within their limits.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "door/caller_info.h"
#include "door/console.h"
#include "door/startup.h"
#include "tests/support/door_machine.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

const std::string& config_path() {
  static const std::string path = "/tmp/kelvaro_config_fuzz_" + std::to_string(::getpid()) + ".cfg";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(config_path().c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  DoorMachine machine;
  // Odd sizes read as non-local, so the BBS type and drop-file paths are exercised too.
  bool local = size % 2 == 0;
  pc::set_params(local ? std::vector<std::string>{"kelvaro", config_path(), "LOCAL"}
                       : std::vector<std::string>{"kelvaro", config_path()});
  machine.push_text("Fuzz Caller\r");
  int code = pc::run_program([] { door_startup(); });
  check(code == 0);
  check(pc::exit_proc() == nullptr);
  check(console_attr == 0x07);
  check(caller_info.user_name.size() <= ShortText::kMax);
  check(caller_info.drop_path.size() <= ShortText::kMax);
  if (local) check(caller_info.user_name == "Fuzz Caller" || machine.bells == 2);
  return 0;
}
