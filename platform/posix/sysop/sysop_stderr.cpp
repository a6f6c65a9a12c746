/*
 * Decides whether standard error might reach the caller, once from parsed options and once from
 * raw arguments, looking at the named lines before the descriptor itself.
 */
#include "platform/posix/sysop/sysop_stderr.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/posix/sysop/sysop_log.h"

namespace pc {

namespace {

bool stderr_is_socket() {
  struct stat st;
  return fstat(STDERR_FILENO, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool stderr_is_pseudo_terminal() {
  if (!isatty(STDERR_FILENO)) return false;
  char name[64];
  return ttyname_r(STDERR_FILENO, name, sizeof name) == 0 &&
         std::strncmp(name, "/dev/pts/", 9) == 0;
}

}  // namespace

bool stderr_off_limits(const Options& options, bool headless) {
  for (int i = 0; i < 4; ++i)
    if (options.com_given[i] && line_on_stdio(options.com_lines[i])) return true;
  if (stderr_is_socket()) return true;
  // A pseudo-terminal counts only without a local screen; otherwise it may be the sysop's own.
  if (headless && stderr_is_pseudo_terminal()) return true;
  return stderr_is_callers_line(options);
}

bool stderr_off_limits(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--") break;
    // In "--com1=stdio" the equals sign is at index 6 and the value starts at 7; a longer size
    // means the value is not empty.
    if (arg.size() > 7 && arg.rfind("--com", 0) == 0 && arg[6] == '=' &&
        line_on_stdio(arg.substr(7)))
      return true;
  }
  return stderr_is_socket();
}

}  // namespace pc
