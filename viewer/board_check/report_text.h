// The board check's texts: board files' texts quoted for the sysop's terminal, DOS names,
// host paths, numbers with thousands separators, and what a failed open means.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace board_check {

// A text from a board file, in quotes, in UTF-8: control codes show as their PC glyphs,
// so nothing in a file reaches the sysop's terminal as a control sequence.
std::string quoted(std::string_view cp437);
std::string dos_name(std::string_view cp437);
// A host path as printed: control characters become "?".
std::string shown_path(std::string_view path);
std::string with_commas(std::size_t n);
std::string open_failure(std::uint16_t code);
// The host path the door's name matching finds for a DOS name, or the name as given.
std::string host_path(std::string_view name);

}  // namespace board_check
