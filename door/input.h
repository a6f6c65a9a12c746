// Caller input with the door's limits: carrier, keyboard idle, time left.
#pragma once

#include <cstdint>

std::uint8_t door_read_key();
std::uint8_t sysop_read_local_key();
