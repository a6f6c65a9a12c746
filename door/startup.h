// Door start-up, configuration, local logon and shutdown.
#pragma once

#include "door/startup_report.h"
#include "platform/short_text.h"

void door_startup();
void door_shutdown();
void door_read_config();
// The drop-file reader of a BBS type (configuration line 1 after upcase_text, compared
// whole): GAP, PCB, SF, RBBS, WC, DOOR32; null for any other.
using DropReader = void (*)();
DropReader door_drop_reader(std::string_view type);
