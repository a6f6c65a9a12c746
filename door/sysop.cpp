// PLACEHOLDER until the sysop keys land.
#include "door/sysop.h"
std::array<std::uint8_t, pc::kVideoBytes> shell_screen;
void run_sysop_command(std::uint8_t) {}
void door_shell() {}
