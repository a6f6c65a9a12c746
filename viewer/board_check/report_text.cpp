// The board check's texts.
#include "viewer/board_check/report_text.h"

#include "platform/cp437.h"
#include "platform/dos_files.h"

namespace board_check {

std::string quoted(std::string_view cp437) {
  return "\"" + pc::cp437_to_utf8(cp437) + "\"";
}

std::string dos_name(std::string_view cp437) {
  return pc::cp437_to_utf8(cp437);
}

std::string shown_path(std::string_view path) {
  std::string out(path);
  // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed and turn
  // into "?", spoiling UTF-8 names.
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return out;
}

std::string with_commas(std::size_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: 1234567 gets one with 6 left
    // and one with 3 left, giving 1,234,567. Testing i keeps 123456 from starting with a comma.
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string open_failure(std::uint16_t code) {
  switch (code) {
    case pc::dos_error::kFileNotFound:
      return "not found";
    case pc::dos_error::kPathNotFound:
      return "not found (no such directory)";
    case pc::dos_error::kAccessDenied:
      return "cannot be opened (access denied)";
    default:
      return "cannot be opened (DOS error " + std::to_string(code) + ")";
  }
}

std::string host_path(std::string_view name) {
  std::string path;
  // A name that does not resolve comes back unchanged, so callers always have something to print
  // or use as a key.
  if (!pc::resolve_dos_name(name, path)) return std::string(name);
  return path;
}

}  // namespace board_check
