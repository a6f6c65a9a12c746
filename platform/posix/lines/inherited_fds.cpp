/*
 * Remembers the descriptors open at the start, with device and inode, and later judges by that
 * list whether one may serve as a caller's line. The list is shared state: until it is filled,
 * every descriptor is refused.
 */
#include "platform/posix/lines/inherited_fds.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace pc {

namespace {

struct Inherited {
  int fd;
  dev_t dev;
  ino_t ino;
};
std::vector<Inherited> inherited;

void note(int fd) {
  struct stat st;
  if (fstat(fd, &st) == 0) inherited.push_back({fd, st.st_dev, st.st_ino});
}

}  // namespace

void note_inherited_descriptors() {
  inherited.clear();
  // /proc lists exactly the open ones; without it, the usual range is asked one by one.
  if (DIR* dir = opendir("/proc/self/fd")) {
    int own = dirfd(dir);
    while (dirent* e = readdir(dir)) {
      char* end = nullptr;
      long fd = std::strtol(e->d_name, &end, 10);
      // Skips "." and "..", which are no numbers, and the descriptor opendir itself holds, which
      // is gone after closedir.
      if (end == e->d_name || *end != '\0' || fd == own) continue;
      note(static_cast<int>(fd));
    }
    closedir(dir);
    return;
  }
  for (int fd = 0; fd < 1024; ++fd)
    if (fcntl(fd, F_GETFD) >= 0) note(fd);
}

std::string inherited_line_problem(int fd) {
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return "it is not open";
  bool from_start = false;
  // The number alone proves nothing, since a later open can reuse a closed one; device and inode
  // must match too.
  for (const Inherited& i : inherited)
    if (i.fd == fd && i.dev == st.st_dev && i.ino == st.st_ino) from_start = true;
  if (!from_start) return "it is one of the door's own files, not one the BBS handed over";
  if (S_ISSOCK(st.st_mode) || isatty(fd)) return "";
  return "it is neither a socket nor a terminal";
}

}  // namespace pc
