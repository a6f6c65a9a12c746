// Caller input with the door's limits: carrier, keyboard idle, time left.
#pragma once

#include <cstdint>

#include "door/caller_terminal.h"

std::uint8_t door_read_key();
// As door_read_key, with the name of a key the caller's terminal sent as a sequence.
CallerKey door_read_input();
std::uint8_t sysop_read_local_key();
