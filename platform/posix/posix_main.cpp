// PLACEHOLDER: the host program is being written.
#include "platform/posix/posix_main.h"
#include "platform/pc.h"
namespace pc {
int posix_main(int, char**, void (*program)()) { return run_program(program); }
}  // namespace pc
