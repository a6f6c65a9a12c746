// kelvaro: the door's entry point on the host.
#include "platform/posix/machine/posix_main.h"
#include "platform/posix/machine/signals.h"
#include "viewer/board_check.h"
#include "viewer/driver.h"

namespace {
// The ending signals are blocked before anything of the program runs (the libraries'
// start-up and the static objects included), so that one coming before the door's
// handlers are in place waits for them instead of killing the door.
void block_end_signals_first() {
  pc::block_end_signals();
}
[[gnu::used,
  gnu::section(".preinit_array")]] void (*const end_signals_blocked)() = &block_end_signals_first;
}  // namespace

int main(int argc, char** argv) {
  return pc::posix_main(argc, argv, &viewer_program, &board_check_main);
}
