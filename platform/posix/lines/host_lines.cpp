// The host lines behind the virtual UARTs, from --comN=LINE.
#include "platform/posix/lines/host_lines.h"

#include <utility>

#include "platform/posix/lines/line_fd.h"
#include "platform/posix/lines/line_stdio.h"
#include "platform/posix/lines/line_tcp.h"
#include "platform/posix/lines/line_telnet.h"
#include "platform/posix/lines/line_tty.h"

namespace pc {

std::unique_ptr<SerialLine> open_host_line(const std::string& line_text, std::string& error,
                                           LineReport report) {
  auto starts = [&](const char* prefix) { return line_text.rfind(prefix, 0) == 0; };
  // An empty text is refused here, or it would fall through to open_tty_line as a path.
  if (line_text.empty()) {
    error = "no line given";
    return nullptr;
  }
  if (line_text == "stdio") return open_stdio_line(error);
  // The openers see the text without its prefix: "fd:5" passes on "5", "tcp:host:23" passes on
  // "host:23".
  if (starts("fd:")) return open_fd_line(line_text.substr(3), error);
  if (starts("telnet:")) return open_telnet_line(line_text.substr(7), error);
  if (starts("tcp:")) return open_tcp_line(line_text.substr(4), error);
  // Only a device path gets report; for the other kinds it is dropped unused.
  return open_tty_line(line_text, error, std::move(report));
}

}  // namespace pc
