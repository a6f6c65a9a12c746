// Start-up reports: a failure on the local screen, and where a file is on the host for
// the sysop's log.
#include "door/startup_report.h"

#include <string>

#include "door/console.h"
#include "platform/dos_files.h"
#include "platform/pc.h"

void note_host_form(std::string_view file) {
  // The host path in the host's own bytes: a directory named in UTF-8 reads as it does in
  // the sysop's shell.
  pc::machine().sysop_host_note(std::string(file) + " is ", pc::host_form(file), " on this host");
}

void door_startup_failure(std::string_view report, std::string_view file) {
  console_write("\x07\x07");
  console_writeln(report);
  if (!file.empty()) note_host_form(file);
  pc::halt(0, "a start-up report");
}
