// Door start-up, configuration, local logon and shutdown.
#pragma once

#include "door/startup_report.h"
#include "platform/short_text.h"

void door_startup();
void door_shutdown();
// The door's reading of the configuration file (parameter 1) and the drop file into
// caller_info, or with LOCAL as parameter 2 the local logon in place of the drop file; a
// failure ends the door with its report.
void door_read_config();

struct CallerInfo;
struct DropLocation;
// The same reading without a report or a logon: the configuration file config, then,
// unless local, the drop file its BBS type names, into caller and drop (where the drop
// file is). Nothing, or the failure the door would end with.
StartupResult read_startup_files(const ShortText& config, bool local, CallerInfo& caller,
                                 DropLocation& drop);
