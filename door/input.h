// Caller input with the door's limits: carrier, keyboard idle, time left.
#pragma once

#include <cstdint>

#include "door/caller_terminal.h"

std::uint8_t door_read_key();
// As door_read_key, with the name of a key the caller's terminal sent as a sequence.
CallerKey door_read_input();
// Reads one local key (one is waiting): its character code, or 0 after a key without one,
// whose sysop command has then run (F10 starts chat).
std::uint8_t sysop_read_local_key();
