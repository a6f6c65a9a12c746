// The host lines behind the virtual UARTs, from --comN=LINE.
#include "platform/posix/host_lines.h"

#include <utility>

#include "platform/posix/line_fd.h"
#include "platform/posix/line_stdio.h"
#include "platform/posix/line_tcp.h"
#include "platform/posix/line_telnet.h"
#include "platform/posix/line_tty.h"

namespace pc {

std::unique_ptr<SerialLine> open_host_line(const std::string& spec, std::string& error,
                                           LineReport report) {
  // rfind told to start at 0 can match only there, so this tests a prefix without searching the
  // rest of the text.
  auto starts = [&](const char* prefix) { return spec.rfind(prefix, 0) == 0; };
  if (spec.empty()) {
    error = "no line given";
    return nullptr;
  }
  if (spec == "stdio") return open_stdio_line(error);
  if (starts("fd:")) return open_fd_line(spec.substr(3), error);
  if (starts("telnet:")) return open_telnet_line(spec.substr(7), error);
  if (starts("tcp:")) return open_tcp_line(spec.substr(4), error);
  // Whatever matched nothing above is tried as a device path, so a mistyped prefix such as
  // "tpc:host:23" ends up here and gets no message of its own.
  return open_tty_line(spec, error, std::move(report));
}

}  // namespace pc
