// The real program's start: the platform's options, the host machine, signals, and the
// terminal restored on every end.
#pragma once

namespace pc {

// Takes the leading --options, sets up the machine, runs program through run_program and
// returns its exit code.
int posix_main(int argc, char** argv, void (*program)());

}  // namespace pc
