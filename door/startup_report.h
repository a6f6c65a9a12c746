// Start-up reports: what start-up, the drop-file readers and the display tell the sysop
// about the files they could not use.
#pragma once

#include <string_view>

#include "platform/short_text.h"

// A start-up failure: two BELs and the report on the local screen, then the end of the
// program with exit code 0. With file, the DOS name of the file the report is about: the
// sysop's log also tells where that is on the host.
[[noreturn]] void door_startup_failure(std::string_view report, std::string_view file = {});
// A note for the sysop alone on where the DOS name file is on the host.
void note_host_form(std::string_view file);
