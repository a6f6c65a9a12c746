// The fuzz targets' one temporary directory: made at the first call, removed with its
// contents when the fuzzer exits. Header only: the fuzz targets do not link the test
// support library.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

// /tmp/kelvaro-fuzz-<tag>-XXXXXX, the same for every call in one process.
inline const std::string& fuzz_work_dir(const char* tag) {
  static const std::string dir = [tag] {
    std::string pattern = std::string("/tmp/kelvaro-fuzz-") + tag + "-XXXXXX";
    if (!mkdtemp(pattern.data())) abort();
    return pattern;
  }();
  static const bool removed_at_exit = [] {
    return atexit([] {
             std::error_code ignored;
             std::filesystem::remove_all(dir, ignored);
           }) == 0;
  }();
  (void)removed_at_exit;
  return dir;
}

// Writes the bytes as the whole of the file at path.
inline void fuzz_write_file(const std::string& path, const void* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) abort();
}
