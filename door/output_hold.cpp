// The door during a hold on its output. See door/output_hold.h.
#include "door/output_hold.h"

#include "door/chat.h"
#include "door/console.h"
#include "door/serial.h"
#include "door/status_bar.h"
#include "door/sysop.h"

namespace {

// A sysop command read during a hold runs to its end without waiting on the caller (its
// own text, chat's, the shell's goes to the line as far as the line takes it): the caller
// who holds output must not hold up the sysop too. F10 opens chat unless chat is running.
void run_command_in_hold(std::uint8_t scan) {
  UnheldOutput unheld;
  if (run_sysop_command(scan) == SysopRequest::kChat && !in_chat()) chat_mode();
}

}  // namespace

void output_hold_cycle(bool first_cycle) {
  if (first_cycle) output_hold.limits.start();
  std::uint8_t scan = 0;
  if (console_take_command(scan)) {
    run_command_in_hold(scan);
    // As at a key wait, a sysop command starts the count afresh.
    output_hold.limits.start();
    status_update(false);
    return;
  }
  if (in_chat())
    output_hold.limits.minute_passed();  // the minute refresh alone
  else
    output_hold.limits.check();
}
