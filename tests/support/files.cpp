/*
 * Reads and writes whole files through binary streams, passing over stream errors, and tests
 * whether a path exists.
 */
#include "tests/support/files.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

namespace e2e {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

bool path_exists(const std::filesystem::path& path) {
  struct stat st;
  // lstat does not follow links, so a dangling one still counts.
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace e2e
