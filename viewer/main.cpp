// kelvaro: the door's entry point on the host.
#include "platform/posix/posix_main.h"
#include "viewer/board_check.h"
#include "viewer/driver.h"

int main(int argc, char** argv) {
  return pc::posix_main(argc, argv, &viewer_program, &board_check_main);
}
