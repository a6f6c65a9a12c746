// The sysop's keys and the shell.
#pragma once

#include <array>
#include <cstdint>

#include "platform/pc.h"

extern std::array<std::uint8_t, pc::kVideoBytes> shell_screen;

// What a sysop key asks of the wait it was read in.
enum class SysopRequest : std::uint8_t {
  kNone,  // the command ran (or the key means nothing)
  kChat,  // F10: chat with the caller, unless chat is what is running
};

// Runs the command of a key without a character code, to its end (the shell included).
SysopRequest run_sysop_command(std::uint8_t scan);
void door_shell();
