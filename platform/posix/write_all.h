// Writing a whole text to a blocking descriptor (the local terminal, the sysop's log): a
// write a signal interrupts goes on; an error or a descriptor that takes nothing ends it.
// False when not all of it was written (errno says why).
#pragma once

#include <errno.h>
#include <unistd.h>

#include <cstddef>
#include <string_view>

namespace pc {

inline bool write_all(int fd, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = ENOSPC;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace pc
