// Files as the tests read and write them: whole, in binary, with no error to handle (a
// file that cannot be read reads as ""; the test's own checks then tell what is wrong).
#pragma once

#include <filesystem>
#include <string>

namespace e2e {

// The whole file; "" when there is none.
std::string read_file(const std::filesystem::path& path);
// Writes text as the whole file, making its directories first.
void write_file(const std::filesystem::path& path, const std::string& text);
// True when the path names anything, a socket or a link whose target is gone included.
bool path_exists(const std::filesystem::path& path);

}  // namespace e2e
