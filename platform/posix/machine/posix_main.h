// The real program's start: the platform's options, the host machine, signals, and the
// terminal restored on every end.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace pc {

// The board check of --check: the configuration file, the --level and which of COM1 to
// COM4 have their line named (--comN=); its exit status.
using BoardCheckProgram = int (*)(const std::string& config, std::optional<std::int16_t> level,
                                  const std::array<bool, 4>& lines_named);

// Takes the leading --options, sets up the machine, runs program through run_program and
// returns its exit code. With --check it runs check instead, with no machine, line or
// terminal.
int posix_main(int argc, char** argv, void (*program)(), BoardCheckProgram check = nullptr);

}  // namespace pc
