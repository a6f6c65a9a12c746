// The door kit's single instances live in door/kit_state.cpp, defined there side by side
// with the reset that puts them back to their initial values. Each is declared by the
// module it belongs to: caller_info and kit (door/caller_info.h), console, emulator,
// serial, caller_terminal, output_hold. A new kit instance is defined and reset there too.
#pragma once

// Every single instance of the door kit back to its initial value: the door kit's part of
// reset_program_state (viewer/program_state.h), the one reset that tests, fuzz targets
// and benchmarks call between runs.
void reset_door_state();
