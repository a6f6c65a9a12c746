// Text files: the ordinary driver over DOS handles, the line rules every text file of the
// door is read by, number fields, and the I/O status each file keeps for the door to test
// after each read.
// Lines are taken from the buffer a run at a time (memchr for the line end), so the cost
// of a line is a scan of its bytes, and a line of any length is skipped block by block.
#include "platform/text_file.h"

#include <cstring>

#include "platform/ascii_text.h"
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

// Keeps the first error of the file until text_status takes it.
void note_error(TextFile& f, std::uint16_t status) {
  if (f.status == 0) f.status = status;
}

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

// Makes sure a byte is in the buffer when the data has one: calls the driver's fill when
// the buffer is used up (its error becomes the file's status). A Ctrl-Z in a new block cuts
// the data there, so the bytes after it are never looked at and no later block is read.
// False at the end of the data, a Ctrl-Z, or after a failed fill.
bool have_byte(TextFile& f) {
  if (f.buffer_pos < f.buffer_end) return true;
  if (f.mode != TextMode::kReading) {
    note_error(f, kNotOpenForInput);
    return false;
  }
  if (f.ctrl_z_seen || !f.fill) return false;
  std::uint16_t rc = f.fill(f);
  if (rc != 0) {
    note_error(f, rc);
    return f.buffer_pos < f.buffer_end;
  }
  if (f.buffer_pos >= f.buffer_end) return false;
  const void* z = std::memchr(f.buffer.data() + f.buffer_pos, kCtrlZ, f.buffer_end - f.buffer_pos);
  if (z) {
    f.buffer_end =
        static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(z) - f.buffer.data());
    f.ctrl_z_seen = true;
  }
  return f.buffer_pos < f.buffer_end;
}

// The next character without consuming it; Ctrl-Z at the end of the data or after a
// failed fill.
std::uint8_t peek(TextFile& f) {
  return have_byte(f) ? f.buffer[f.buffer_pos] : kCtrlZ;
}

void consume(TextFile& f) {
  if (f.buffer_pos < f.buffer_end) ++f.buffer_pos;
}

// How many of the n bytes at p come before the first line end (a CR, or an LF where a
// lone LF ends a line); n when there is none. With two kinds of line end the bytes are
// searched in steps of 256, so that a kind the file lacks is not looked for to the end of
// the buffer at every line.
std::size_t span_to_line_end(const TextFile& f, const std::uint8_t* p, std::size_t n) {
  if (!f.lone_lf_ends_line) {
    const void* cr = std::memchr(p, kCr, n);
    return cr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(cr) - p) : n;
  }
  constexpr std::size_t kStep = 256;
  for (std::size_t at = 0; at < n; at += kStep) {
    std::size_t len = n - at < kStep ? n - at : kStep;
    const auto* cr = static_cast<const std::uint8_t*>(std::memchr(p + at, kCr, len));
    std::size_t m = cr ? static_cast<std::size_t>(cr - (p + at)) : len;
    const auto* lf = static_cast<const std::uint8_t*>(std::memchr(p + at, kLf, m));
    if (lf) return static_cast<std::size_t>(lf - p);
    if (cr) return at + m;
  }
  return n;
}

// Skips up to and including the next line end; after a CR, one LF right after it is
// skipped too. Stops before a Ctrl-Z, which is never consumed. Whole blocks are passed
// over at once, so a long line costs one scan of its bytes.
void skip_rest_of_line(TextFile& f) {
  for (;;) {
    if (!have_byte(f)) return;
    std::size_t left = f.buffer_end - f.buffer_pos;
    std::size_t run = span_to_line_end(f, f.buffer.data() + f.buffer_pos, left);
    f.buffer_pos += static_cast<std::uint32_t>(run);
    if (run < left) break;  // a line end is next
  }
  std::uint8_t end = f.buffer[f.buffer_pos];
  consume(f);
  if (end == kCr && peek(f) == kLf) consume(f);
}

bool is_number_gap(std::uint8_t c) {
  return c == ' ' || c == '\t' || c == kCr || c == kLf;
}

// A run of non-blank characters as a signed 32-bit number: optional sign, then decimal
// digits or "$" and hexadecimal digits. Decimal values outside -2147483648..2147483647
// are no number; hexadecimal takes up to 32 bits as the bit pattern ($FFFFFFFF is -1).
bool parse_run(std::string_view run, std::int32_t& value) {
  value = 0;
  NumberText n = read_number_text(run);
  if (!n.number || n.magnitude > 0xFFFFFFFFull) return false;
  std::int64_t v;
  if (n.hex) {
    v = static_cast<std::int32_t>(static_cast<std::uint32_t>(n.magnitude));
    if (n.negative) v = -v;
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    return true;
  }
  v = n.negative ? -static_cast<std::int64_t>(n.magnitude) : static_cast<std::int64_t>(n.magnitude);
  if (v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<std::int32_t>(v);
  return true;
}

}  // namespace

std::uint16_t text_status(TextFile& f) {
  std::uint16_t s = f.status;
  f.status = 0;
  return s;
}

void text_assign(TextFile& f, std::string_view name) {
  f.handle = 0xFFFF;
  f.mode = TextMode::kClosed;
  f.buffer_size = TextFile::kBufferSize;
  f.buffer_pos = 0;
  f.buffer_end = 0;
  f.ctrl_z_seen = false;
  f.lone_lf_ends_line = true;
  f.status = 0;
  std::size_t n = name.size() < TextFile::kMaxName ? name.size() : TextFile::kMaxName;
  std::memcpy(f.name, name.data(), n);
  f.name[n] = '\0';
  f.open = ordinary_open;
  f.fill = nullptr;
  f.flush = nullptr;
  f.close = nullptr;
}

std::uint16_t text_reset(TextFile& f) {
  if (!f.open) {
    note_error(f, kFileNotAssigned);
    return kFileNotAssigned;
  }
  if (f.mode == TextMode::kReading) text_close(f);  // reopening starts from the top
  f.mode = TextMode::kReading;
  f.ctrl_z_seen = false;
  std::uint16_t rc = f.open(f);
  if (rc != 0) {
    f.mode = TextMode::kClosed;
    note_error(f, rc);
  }
  return rc;
}

ShortText text_read_line(TextFile& f) {
  ShortText line;
  while (!line.full() && have_byte(f)) {
    std::size_t room = ShortText::kMax - line.size();
    std::size_t left = f.buffer_end - f.buffer_pos;
    std::size_t n = left < room ? left : room;
    const std::uint8_t* p = f.buffer.data() + f.buffer_pos;
    std::size_t run = span_to_line_end(f, p, n);
    line.append(std::string_view(reinterpret_cast<const char*>(p), run));
    f.buffer_pos += static_cast<std::uint32_t>(run);
    if (run < n) break;  // the line end is next
  }
  skip_rest_of_line(f);
  return line;
}

bool text_append_line(TextFile& f, std::string& out, std::size_t limit) {
  while (have_byte(f)) {
    std::size_t left = f.buffer_end - f.buffer_pos;
    const std::uint8_t* p = f.buffer.data() + f.buffer_pos;
    std::size_t room = out.size() < limit ? limit - out.size() : 0;
    std::size_t n = left < room ? left : room;
    std::size_t run = span_to_line_end(f, p, n);
    out.append(reinterpret_cast<const char*>(p), run);
    f.buffer_pos += static_cast<std::uint32_t>(run);
    if (run < n) break;  // the line end is next
    if (n < left) {      // no room left: the rest of the line is skipped
      bool line_ends_here = span_to_line_end(f, p + n, 1) == 0;
      skip_rest_of_line(f);
      return line_ends_here;
    }
  }
  skip_rest_of_line(f);
  return true;
}

bool text_at_eof(TextFile& f) {
  return peek(f) == kCtrlZ;
}

std::uint16_t text_close(TextFile& f) {
  if (f.mode != TextMode::kReading) {
    note_error(f, kFileNotOpen);
    return kFileNotOpen;
  }
  std::uint16_t rc = f.close ? f.close(f) : 0;
  f.mode = TextMode::kClosed;
  if (rc != 0) note_error(f, rc);
  return rc;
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
    note_error(f, kInvalidNumericFormat);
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
  std::uint32_t want = f.buffer_size != 0 ? f.buffer_size : TextFile::kBufferSize;
  if (f.buffer.size() < want) f.buffer.resize(want);
  std::uint16_t rc = dos_read(f.handle, f.buffer.data(), want, got);
  if (rc != 0) return rc;
  f.buffer_pos = 0;
  f.buffer_end = got;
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
