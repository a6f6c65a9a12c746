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

void door_startup_failure(const StartupResult& failure) {
  console_write("\x07\x07");
  console_writeln(failure.report);
  if (!failure.file.empty()) note_host_form(failure.file);
  pc::halt(0, "a start-up report");
}

void door_stop_on_startup_failure(const StartupResult& result) {
  if (result.failed()) door_startup_failure(result);
}
