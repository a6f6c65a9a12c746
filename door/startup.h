// Door start-up, configuration, local logon and shutdown.
#pragma once

#include "platform/short_text.h"

void door_startup();
void door_shutdown();
void door_read_config();
ShortText upcase_text(std::string_view text);
// The drop-file reader of a BBS type (configuration line 1 after upcase_text, compared
// whole): GAP, PCB, SF, RBBS, WC, DOOR32; null for any other.
using DropReader = void (*)();
DropReader door_drop_reader(std::string_view type);
// A start-up failure: two BELs and the report on the local screen, then the end of the
// program with exit code 0. With file, the DOS name of the file the report is about: the
// sysop's log also tells where that is on the host.
[[noreturn]] void door_startup_failure(std::string_view report, std::string_view file = {});
// A note for the sysop alone on where the DOS name file is on the host.
void note_host_form(std::string_view file);
