// Temporary directories for tests that work on real files: a fresh directory under /tmp,
// removed with everything in it at the end, optionally the current directory meanwhile.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

class TempDir {
 public:
  // /tmp/kelvaro-<tag>-XXXXXX; throws when it cannot be made (the test fails).
  explicit TempDir(std::string_view tag);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The host path of rel inside the directory.
  std::string at(const std::string& rel) const;
  // Writes bytes to rel, making its parent directories; the file's host path.
  std::string write(const std::string& rel, const std::string& bytes) const;

 private:
  std::string path_;
};

// A TempDir that is the current directory while it lives; the directory of before comes
// back first, then the temporary one is removed.
class TempWorkDir : public TempDir {
 public:
  explicit TempWorkDir(std::string_view tag);
  ~TempWorkDir();

 private:
  std::filesystem::path previous_;
};
