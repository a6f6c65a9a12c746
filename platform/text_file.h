// Text files read line by line, as every text file of the door is: a CR ends a line and
// one LF right after it is skipped, Ctrl-Z or the end of the data ends the file, a line
// keeps at most 255 characters (display files alone are read whole, text_append_line,
// since art writes far longer lines). A lone LF ends a line too in the files the door reads as
// records of lines (configuration, drop files, CATEGORY.DAT and the lists, which Linux
// editors and boards write with LF alone); in display files it belongs to the line, since
// art relies on it.
//
// A TextFile has a driver of four operations. text_assign prepares the ordinary driver;
// the viewer's shared-file layer installs its own. The driver's fill reads the file in
// blocks of buffer_size bytes (64 KiB), one host read each.
//
// Errors: text_reset and text_close return their status (0 or an error code). Each file
// also keeps an I/O status of its own, which line and number reads leave for the caller
// to take with text_status right after the read; it holds the first error until taken.
// A file's status is its own: text_assign starts it at 0, and no error of one file can
// show up in another.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/short_text.h"

namespace pc {

// The allocator of a file's block: its bytes are left as they are when it grows, so
// that only the pages a read fills are ever touched (a 64 KiB block for a file of a few
// hundred bytes costs one page, not sixteen).
template <class T>
struct UninitializedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  UninitializedAllocator() = default;
  template <class U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;  // default-initialized: no zero fill
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

struct TextFile;
using TextDriverOp = std::uint16_t (*)(TextFile&);

enum class TextMode : std::uint8_t { kClosed, kReading };

struct TextFile {
  static constexpr std::uint32_t kBufferSize = 64 * 1024;
  static constexpr std::size_t kMaxName = ShortText::kMax;
  std::uint16_t handle = 0xFFFF;
  TextMode mode = TextMode::kClosed;
  std::uint32_t buffer_size = kBufferSize;
  std::uint32_t buffer_pos = 0;
  std::uint32_t buffer_end = 0;
  // The last block read; sized by the first fill.
  std::vector<std::uint8_t, UninitializedAllocator<std::uint8_t>> buffer;
  // A Ctrl-Z lies at buffer_end: the data ends there and nothing more is read.
  bool ctrl_z_seen = false;
  // A lone LF ends a line (text_assign); false for display files (shared_assign).
  bool lone_lf_ends_line = true;
  char name[kMaxName + 1] = {};  // a host path of up to 255 characters, zero-terminated
  std::uint16_t status = 0;      // the first error not yet taken by text_status
  TextDriverOp open = nullptr;
  TextDriverOp fill = nullptr;
  TextDriverOp flush = nullptr;
  TextDriverOp close = nullptr;
};

// The file's I/O status: the first error since it was last taken, or 0; taking it
// clears it (IOResult, for this file alone).
std::uint16_t text_status(TextFile& f);

void text_assign(TextFile& f, std::string_view name);  // ordinary driver; status 0
// Opens for reading (read-only); returns 0 or the error, which is also the file's status.
std::uint16_t text_reset(TextFile& f);
// A line or the end test; an error (a failed fill, a file not open) is the file's status.
ShortText text_read_line(TextFile& f);
// A line read whole: its characters are appended to out while out holds fewer than limit
// bytes, the rest of a longer line is skipped, and the line end is taken as by
// text_read_line. True when the whole line fitted; an error is the file's status.
bool text_append_line(TextFile& f, std::string& out, std::size_t limit);
bool text_at_eof(TextFile& f);
// Closes; returns 0 or the error (103 when not open), which is also the file's status.
std::uint16_t text_close(TextFile& f);
// A number field: skips blanks, tabs and line ends, reads the run of non-blank characters
// as a signed 32-bit decimal ("$" hex, optional sign), skips the rest of its line. At the
// end of the file the value is 0 without error; a run that is not a number leaves a read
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
