/*
 * Wraps the process's standard input and output, once both are found open, in a raw byte line that
 * does not close them at the end.
 */
#include "platform/posix/lines/line_stdio.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/posix/lines/line_fd.h"

namespace pc {

std::unique_ptr<SerialLine> open_stdio_line(std::string& error) {
  if (fcntl(STDIN_FILENO, F_GETFD) < 0 || fcntl(STDOUT_FILENO, F_GETFD) < 0) {
    error = "standard input or output is closed";
    return nullptr;
  }
  auto line = std::make_unique<FdLine>(STDIN_FILENO, STDOUT_FILENO, false);
  line->make_raw_terminals();
  return line;
}

}  // namespace pc
