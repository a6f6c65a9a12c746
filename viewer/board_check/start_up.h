// The door's own start-up reading of a board, as the board check runs it.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace board_check {

// The report the door's start-up ends with for the configuration config and its drop
// file, as the door started with the lines of lines_named (COM1 to COM4) named would
// read them; nothing when it reads them (a drop file that is not there is no problem: the
// board writes one for each call).
std::optional<std::string> door_start_up_report(const std::string& config,
                                                const std::array<bool, 4>& lines_named);

}  // namespace board_check
