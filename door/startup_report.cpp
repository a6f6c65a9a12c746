// Start-up reports: a failure on the local screen, where a file is on the host for the
// sysop's log, and the letter case DOS shows names in.
#include "door/startup_report.h"

#include <string>

#include "door/console.h"
#include "platform/dos_files.h"
#include "platform/pc.h"

ShortText upcase_text(std::string_view text) {
  ShortText up(text);
  for (std::size_t i = 0; i < up.size(); ++i)
    if (up[i] >= 'a' && up[i] <= 'z') up[i] = static_cast<char>(up[i] - 'a' + 'A');
  return up;
}

void note_host_form(std::string_view file) {
  pc::machine().sysop_note(std::string(file) + " is " + pc::host_form(file) + " on this host");
}

void door_startup_failure(std::string_view report, std::string_view file) {
  console_write("\x07\x07");
  console_writeln(report);
  if (!file.empty()) note_host_form(file);
  pc::halt(0, "a start-up report");
}
