// What a test that skips for want of a tool says: the tool, and what installs it.
#pragma once

#include <string>

namespace e2e {

inline std::string not_installed(const std::string& tool, const std::string& package) {
  return tool + " is not installed (install the Debian package " + package +
         ", or run scripts/deps.sh test)";
}

}  // namespace e2e
