/*
 * Wraps one mkdtemp directory whose path stays fixed from constructor to destructor; at and write
 * build host paths under it. TempWorkDir also holds the process's current directory, which is
 * shared state, so nested objects must end in reverse order.
 */
#include "tests/support/temp_dir.h"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

TempDir::TempDir(std::string_view tag) {
  std::string pattern = "/tmp/kelvaro-" + std::string(tag) + "-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("cannot make " + pattern);
  path_ = buf.data();
}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string TempDir::at(const std::string& rel) const {
  return (fs::path(path_) / rel).string();
}

std::string TempDir::write(const std::string& rel, const std::string& bytes) const {
  fs::path p = fs::path(path_) / rel;
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
  return p.string();
}

TempWorkDir::TempWorkDir(std::string_view tag) : TempDir(tag), previous_(fs::current_path()) {
  fs::current_path(path());
}

TempWorkDir::~TempWorkDir() {
  std::error_code ignored;
  fs::current_path(previous_, ignored);
}
