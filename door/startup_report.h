// Start-up reports: what start-up, the drop-file readers and the display tell the sysop
// about the files they could not use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/short_text.h"

// Why the door's start-up could not go on.
enum class StartupFailure : std::uint8_t {
  kNone,
  kNoConfigName,       // no configuration file on the command line
  kConfigUnopened,     // the configuration file cannot be opened
  kConfigUnreadable,   // a line of it cannot be read, or the locked speed is no number
  kUnknownBbsType,     // configuration line 1 names no BBS type the door knows
  kDropMissing,        // the drop file the board writes for each call is not there
  kUsersMissing,       // PCBoard's user file USERS is not there
  kDropUnopened,       // the drop file (or USERS) is there but cannot be opened
  kDropUnreadable,     // a read of it failed: a number field that is no number, a device
  kCallerSocketUnfit,  // DOOR32.SYS names no socket, or one the machine cannot take
};

// The outcome of reading the configuration and the drop file: nothing, or the failure with
// the report the door shows for it.
struct StartupResult {
  StartupFailure failure = StartupFailure::kNone;
  std::string report;  // the line on the local screen (code page 437), without the bells
  std::string file;    // the DOS name of the file it is about; empty when none is named
  bool failed() const { return failure != StartupFailure::kNone; }
};

// A start-up failure: two BELs and the report on the local screen, then the end of the
// program with exit code 0. With a file, the sysop's log also tells where that is on the
// host.
[[noreturn]] void door_startup_failure(const StartupResult& failure);
// The same for a result that may be a failure: returns when it is none.
void door_stop_on_startup_failure(const StartupResult& result);
// A note for the sysop alone on where the DOS name file is on the host.
void note_host_form(std::string_view file);
