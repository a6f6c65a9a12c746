// How the door speaks to the caller's terminal (--caller): the door's bytes as they are for
// an ANSI-BBS terminal, or in a VT-class terminal's terms, in code page 437 or in UTF-8.
// The caller's terminal layer (door/caller_terminal.h) and what the log says of its
// start-up question (door/caller_probe_log.h) both name the profiles.
#pragma once

#include <cstdint>

enum class CallerProfile : std::uint8_t { kAnsiBbs, kVt, kVtUtf8 };

// How long the start-up question of --caller=auto waits for the terminal's answers before
// it chooses a profile.
inline constexpr std::uint32_t kProbeMs = 600;
