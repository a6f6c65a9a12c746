// The sysop's keys and the shell.
#pragma once

#include <array>
#include <cstdint>

#include "platform/pc.h"

extern std::array<std::uint8_t, pc::kVideoBytes> shell_screen;

void run_sysop_command(std::uint8_t scan);
void door_shell();
