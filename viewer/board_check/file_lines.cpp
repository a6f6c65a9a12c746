// Board files read whole, and the memory driver of their lines.
#include "viewer/board_check/file_lines.h"

#include <cstring>

#include "platform/dos_files.h"

namespace board_check {

FileBytes read_file(std::string_view name, std::uint8_t mode) {
  FileBytes f;
  std::uint16_t handle = 0;
  f.open_error = pc::dos_open(name, mode, handle);
  if (f.open_error != 0) return f;
  std::uint32_t size = 0;
  f.read_error = pc::dos_file_size(handle, size);
  // Keeps the true size before the cut below, so check_list can tell an oversized file from one it
  // holds whole.
  f.size = size;
  if (size > kMaxChecked) size = kMaxChecked;
  if (f.read_error == 0) {
    f.bytes.resize(size);
    std::uint32_t got = 0;
    f.read_error = pc::dos_read(handle, f.bytes.data(), size, got);
    // A short read leaves only the bytes that arrived, without zero padding at the end.
    f.bytes.resize(got);
  }
  std::uint16_t closed = pc::dos_close(handle);
  // The first failure wins; a close error counts only after a good read.
  if (f.read_error == 0) f.read_error = closed;
  return f;
}

// f must be the file member of a MemoryText, or the cast reaches foreign memory. At the end of the
// data n is 0 and the block is empty.
std::uint16_t memory_fill(pc::TextFile& f) {
  MemoryText& m = reinterpret_cast<MemoryText&>(f);
  std::size_t n = m.data.size() - m.fed;
  if (n > f.buffer_size) n = f.buffer_size;
  if (f.buffer.size() < n) f.buffer.resize(f.buffer_size);
  if (n) std::memcpy(f.buffer.data(), m.data.data() + m.fed, n);
  m.block_start = m.fed;
  m.fed += n;
  f.buffer_pos = 0;
  f.buffer_end = static_cast<std::uint32_t>(n);
  return 0;
}

}  // namespace board_check
