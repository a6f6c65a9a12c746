// Text files: the ordinary driver over DOS handles, the line rules every text file of the
// door is read by, number fields, and the I/O status the door tests after each call.
#include "platform/text_file.h"

#include <cstring>

#include "platform/dos_files.h"

namespace pc {

namespace {

constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kLf = 10;
constexpr std::uint8_t kCtrlZ = 26;

// Runtime error codes of text files beyond the DOS ones.
constexpr std::uint16_t kFileNotAssigned = 102;
constexpr std::uint16_t kFileNotOpen = 103;
constexpr std::uint16_t kNotOpenForInput = 104;
constexpr std::uint16_t kInvalidNumericFormat = 106;

std::uint16_t io_status = 0;

std::uint16_t no_flush(TextFile&) {
  return 0;
}

std::uint16_t ordinary_open(TextFile& f) {
  std::uint16_t handle = 0xFFFF;
  // A plain read-only open: read access, compatibility sharing.
  std::uint16_t rc = dos_open(f.name, 0, handle);
  if (rc != 0) return rc;
  f.handle = handle;
  f.fill = text_fill_from_handle;
  f.flush = no_flush;
  f.close = text_close_handle;
  f.buffer_pos = 0;
  f.buffer_end = 0;
  return 0;
}

// The next character without consuming it; Ctrl-Z at the end of the data or after a
// failed fill, whose error becomes the I/O status.
std::uint8_t peek(TextFile& f) {
  if (f.mode != TextMode::kReading) {
    set_io_result(kNotOpenForInput);
    return kCtrlZ;
  }
  if (f.buffer_pos >= f.buffer_end && f.fill) {
    std::uint16_t rc = f.fill(f);
    if (rc != 0) set_io_result(rc);
  }
  if (f.buffer_pos >= f.buffer_end) return kCtrlZ;
  return f.buffer[f.buffer_pos];
}

void consume(TextFile& f) {
  if (f.buffer_pos < f.buffer_end) ++f.buffer_pos;
}

// Skips up to and including the next CR, then one LF right after it; stops before a
// Ctrl-Z, which is never consumed.
void skip_rest_of_line(TextFile& f) {
  for (;;) {
    std::uint8_t c = peek(f);
    if (c == kCtrlZ) return;
    consume(f);
    if (c == kCr) break;
  }
  if (peek(f) == kLf) consume(f);
}

bool is_number_gap(std::uint8_t c) {
  return c == ' ' || c == '\t' || c == kCr || c == kLf;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A run of non-blank characters as a signed 32-bit number: optional sign, then decimal
// digits or "$" and hexadecimal digits. Decimal values outside -2147483648..2147483647
// are no number; hexadecimal takes up to 32 bits as the bit pattern ($FFFFFFFF is -1).
bool parse_run(std::string_view run, std::int32_t& value) {
  value = 0;
  std::size_t i = 0;
  bool negative = false;
  if (i < run.size() && (run[i] == '+' || run[i] == '-')) negative = run[i++] == '-';
  bool hex = i < run.size() && run[i] == '$';
  if (hex) ++i;
  if (i == run.size()) return false;
  std::uint64_t magnitude = 0;
  for (; i < run.size(); ++i) {
    int digit = hex ? hex_value(run[i]) : (run[i] >= '0' && run[i] <= '9' ? run[i] - '0' : -1);
    if (digit < 0) return false;
    magnitude = magnitude * (hex ? 16 : 10) + static_cast<unsigned>(digit);
    if (magnitude > 0xFFFFFFFFull) return false;
  }
  std::int64_t v;
  if (hex) {
    v = static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude));
    if (negative) v = -v;
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    return true;
  }
  v = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  if (v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<std::int32_t>(v);
  return true;
}

}  // namespace

std::uint16_t io_result() {
  std::uint16_t s = io_status;
  io_status = 0;
  return s;
}

void set_io_result(std::uint16_t status) {
  if (io_status == 0) io_status = status;
}

void text_assign(TextFile& f, std::string_view name) {
  f.handle = 0xFFFF;
  f.mode = TextMode::kClosed;
  f.buffer_size = TextFile::kBufferSize;
  f.buffer_pos = 0;
  f.buffer_end = 0;
  std::size_t n = name.size() < sizeof f.name - 1 ? name.size() : sizeof f.name - 1;
  std::memcpy(f.name, name.data(), n);
  f.name[n] = '\0';
  f.open = ordinary_open;
  f.fill = nullptr;
  f.flush = nullptr;
  f.close = nullptr;
}

std::uint16_t text_reset(TextFile& f) {
  if (!f.open) {
    set_io_result(kFileNotAssigned);
    return kFileNotAssigned;
  }
  if (f.mode == TextMode::kReading) text_close(f);  // reopening starts from the top
  f.mode = TextMode::kReading;
  std::uint16_t rc = f.open(f);
  if (rc != 0) {
    f.mode = TextMode::kClosed;
    set_io_result(rc);
  }
  return rc;
}

ShortText text_read_line(TextFile& f) {
  ShortText line;
  for (;;) {
    std::uint8_t c = peek(f);
    if (c == kCr || c == kCtrlZ || line.full()) break;
    line.push_back(static_cast<char>(c));
    consume(f);
  }
  skip_rest_of_line(f);
  return line;
}

bool text_at_eof(TextFile& f) {
  return peek(f) == kCtrlZ;
}

void text_close(TextFile& f) {
  if (f.mode != TextMode::kReading) {
    set_io_result(kFileNotOpen);
    return;
  }
  std::uint16_t rc = f.close ? f.close(f) : 0;
  f.mode = TextMode::kClosed;
  if (rc != 0) set_io_result(rc);
}

bool text_read_number(TextFile& f, std::int32_t& value) {
  value = 0;
  std::uint8_t c = peek(f);
  while (is_number_gap(c)) {
    consume(f);
    c = peek(f);
  }
  if (c == kCtrlZ) return true;  // nothing left: 0, no error

  ShortText run;
  bool too_long = false;
  while (!is_number_gap(c) && c != kCtrlZ) {
    if (run.full()) too_long = true;
    run.push_back(static_cast<char>(c));
    consume(f);
    c = peek(f);
  }
  skip_rest_of_line(f);
  if (too_long || !parse_run(run.view(), value)) {
    value = 0;
    set_io_result(kInvalidNumericFormat);
    return false;
  }
  return true;
}

bool text_to_number(std::string_view text, std::int32_t& value) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (!parse_run(text.substr(i), value)) {
    value = 0;
    return false;
  }
  return true;
}

std::uint16_t text_fill_from_handle(TextFile& f) {
  std::uint32_t got = 0;
  std::uint32_t want =
      f.buffer_size < TextFile::kBufferSize ? f.buffer_size : TextFile::kBufferSize;
  std::uint16_t rc = dos_read(f.handle, f.buffer, want, got);
  if (rc != 0) return rc;
  f.buffer_pos = 0;
  f.buffer_end = static_cast<std::uint16_t>(got);
  return 0;
}

std::uint16_t text_close_handle(TextFile& f) {
  std::uint16_t rc = dos_close(f.handle);
  f.handle = 0xFFFF;
  f.buffer_pos = 0;
  f.buffer_end = 0;
  return rc;
}

}  // namespace pc
