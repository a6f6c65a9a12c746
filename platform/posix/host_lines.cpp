// PLACEHOLDER until the serial work lands.
#include "platform/posix/host_lines.h"
namespace pc {
std::unique_ptr<SerialLine> open_host_line(const std::string& spec, std::string& error) {
  error = "serial lines are not built yet: " + spec;
  return nullptr;
}
}  // namespace pc
