// The one reset of the program's state: every single instance of every layer back to its
// initial value, as at the start of a fresh run. Tests, fuzz targets and benchmarks call
// it (through the door machine of tests/support) between runs; the program itself starts
// fresh and never does. The instances and their writers: docs/ARCHITECTURE.md, "Where
// state lives".
#pragma once

// The platform's (pc::reset_pc: the PC, the program's parameters and end, the caller
// settings, the DOS file services, the UARTs and the speaker), then the door kit's
// (reset_door_state), then the viewer's (the music settings).
void reset_program_state();
