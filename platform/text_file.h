// Text files read line by line, as every text file of the door is: a CR ends a line and
// one LF right after it is skipped, a lone LF belongs to the line, Ctrl-Z or the end of
// the data ends the file, a line keeps at most 255 characters.
//
// A TextFile has a driver of four operations. text_assign prepares the ordinary driver;
// the viewer's shared-file layer installs its own.
#pragma once

#include <cstdint>

#include "platform/short_text.h"

namespace pc {

struct TextFile;
using TextDriverOp = std::uint16_t (*)(TextFile&);

enum class TextMode : std::uint8_t { kClosed, kReading };

struct TextFile {
  static constexpr std::uint16_t kBufferSize = 128;
  std::uint16_t handle = 0xFFFF;
  TextMode mode = TextMode::kClosed;
  std::uint16_t buffer_size = kBufferSize;
  std::uint16_t buffer_pos = 0;
  std::uint16_t buffer_end = 0;
  std::uint8_t buffer[kBufferSize] = {};
  char name[80] = {};  // at most 79 characters, zero-terminated
  TextDriverOp open = nullptr;
  TextDriverOp fill = nullptr;
  TextDriverOp flush = nullptr;
  TextDriverOp close = nullptr;
};

// I/O status of the last text operation: returns it and clears it (IOResult).
std::uint16_t io_result();
void set_io_result(std::uint16_t status);  // keeps the first error until io_result

void text_assign(TextFile& f, std::string_view name);  // ordinary driver
std::uint16_t text_reset(TextFile& f);  // opens for reading (read-only); sets io status
ShortText text_read_line(TextFile& f);
bool text_at_eof(TextFile& f);
void text_close(TextFile& f);
// A number field: skips blanks, tabs and line ends, reads the run of non-blank characters
// as a signed 32-bit decimal ("$" hex, optional sign), skips the rest of its line. At the
// end of the file the value is 0 without error; a run that is not a number sets a read
// error (status 106, invalid numeric format) and returns false.
bool text_read_number(TextFile& f, std::int32_t& value);
// A text taken as a number as a whole: blanks before it are skipped, then an optional
// sign, "$" for hexadecimal, and digits to its end. False (value 0) for anything else,
// an empty text and a trailing blank included, and for a value outside 32 bits.
bool text_to_number(std::string_view text, std::int32_t& value);

// The ordinary driver's operations, for drivers that reuse them.
std::uint16_t text_fill_from_handle(TextFile& f);
std::uint16_t text_close_handle(TextFile& f);

}  // namespace pc
