// Output the caller holds: an XOFF that stands, or a line whose caller's end is still there
// but takes nothing. The serial driver waits such a hold out a cycle at a time; at every
// cycle the door goes on as it does at a key wait: the caller's time and the idle limit
// keep counting (a hold that makes no progress for the idle limit's length is an idle
// caller), and the sysop's command keys, local or from a watcher, run. Characters typed
// meanwhile wait for the next key read. Inside chat, whose wait has no limits, a hold has
// none either. door_startup installs the watch (com_watch_holds).
#pragma once

#include "door/wait.h"

struct OutputHold {
  DoorLimits limits;  // counted from the hold's start, or the last sysop command in it
};

extern OutputHold output_hold;  // defined and reset in door/kit_state.cpp

// One cycle of a hold; first_cycle at the first of each. May end the program.
void output_hold_cycle(bool first_cycle);
