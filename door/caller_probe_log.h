// What the sysop's log says of the start-up question to the caller's terminal (--caller=
// auto): the profile chosen and the answers it was chosen from, and a later switch when
// answers come after the question's wait.
#pragma once

#include <cstdint>
#include <string>

#include "door/caller_profile.h"

// "ansi-bbs", "vt" or "vt-utf8", as --caller names them.
const char* caller_profile_name(CallerProfile profile);

// The answers as the log gives them: "5;5 and 5;6", "1;1", or "no answer". got: how many
// came (the last two are given).
std::string probe_answers_text(std::uint32_t got, std::uint16_t row1, std::uint16_t col1,
                               std::uint16_t row2, std::uint16_t col2);

// The line for the profile auto chose at start: "start: caller terminal vt-utf8, chosen by
// --caller=auto from the answers 5;5 and 5;6".
std::string probe_start_line(CallerProfile profile, const std::string& answers);

// The line for a switch after late answers.
std::string probe_switch_line(CallerProfile from, CallerProfile to, const std::string& answers,
                              std::uint32_t after_ms);
