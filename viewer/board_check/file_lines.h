// Board files as the board check reads them: whole, through the door's DOS layer, and
// split into lines by the door's text-file layer fed from memory, with the editor line
// each line begins on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/short_text.h"
#include "platform/text_file.h"
#include "viewer/display.h"

namespace board_check {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr char kCtrlZ = '\x1A';

// A file is checked as far as this; a display file past it has long met the display
// loader's bounds or is far past anything a caller would sit through.
constexpr std::uint32_t kMaxChecked = 64u << 20;

struct FileBytes {
  std::uint16_t open_error = 0;  // the open's DOS code
  std::uint16_t read_error = 0;  // a size or read failure after the open
  std::uint32_t size = 0;        // the whole file's
  std::string bytes;             // at most kMaxChecked of them
};

// Reads the file name opened with the DOS open mode mode.
FileBytes read_file(std::string_view name, std::uint8_t mode);

// A TextFile whose driver hands out the bytes a block at a time, as the handle driver
// would; the file record comes first so the driver finds its source from it.
struct MemoryText {
  pc::TextFile file;
  std::string_view data;
  std::size_t fed = 0;          // bytes handed out so far
  std::size_t block_start = 0;  // where the block in the buffer begins in the data
};

std::uint16_t memory_fill(pc::TextFile& f);

struct DoorLine {
  ShortText text;          // what the door reads (a display file's line: whole)
  std::string whole;       // a display file's line as the door reads it
  std::size_t length = 0;  // the line's length in the file, before any cut
  int line = 1;            // where the line begins, as an editor counts lines
  int joined = 1;          // editor lines the door reads as this one (LF-only line ends)
};

struct NumberField {
  std::int32_t value = 0;
  bool ok = true;        // the door reads it without error
  bool present = false;  // the file held a run of characters for it
  std::string run;       // the characters read
  int line = 1;
};

class DoorLines {
 public:
  // display: the line rules of display files, where a lone LF belongs to its line.
  explicit DoorLines(std::string_view data, bool display = false) : display_(display) {
    text_.data = data;
    pc::text_assign(text_.file, "");
    text_.file.lone_lf_ends_line = !display;
    text_.file.mode = pc::TextMode::kReading;
    text_.file.fill = memory_fill;
  }
  DoorLines(const DoorLines&) = delete;
  DoorLines& operator=(const DoorLines&) = delete;

  // One text_read_line.
  DoorLine read() {
    DoorLine l;
    std::size_t start = position();
    l.line = line_at(start);
    bool cut;
    if (display_) {
      cut = !pc::text_append_line(text_.file, l.whole, kMaxDisplayBytes);
    } else {
      l.text = pc::text_read_line(text_.file);
      cut = l.text.full();
    }
    std::string_view segment = text_.data.substr(start, position() - start);
    std::string_view content = display_ ? std::string_view(l.whole) : l.text.view();
    if (cut) {
      // Cut: the file's line is the segment without the line end that closed it.
      content = segment;
      if (content.size() >= 2 && content.substr(content.size() - 2) == "\r\n")
        content.remove_suffix(2);
      else if (!content.empty() && (content.back() == '\r' || content.back() == '\n'))
        content.remove_suffix(1);
    }
    l.length = content.size();
    std::string_view inner = content;
    if (!inner.empty() && inner.back() == '\n') inner.remove_suffix(1);
    for (char c : inner)
      if (c == '\n') ++l.joined;
    return l;
  }

  bool at_eof() { return pc::text_at_eof(text_.file); }

  // Where the next text_read_number finds its characters, without reading them.
  NumberField peek_number() {
    NumberField n;
    auto gap = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t at = position();
    while (at < text_.data.size() && gap(text_.data[at])) ++at;
    n.line = line_at(at);
    while (at < text_.data.size() && !gap(text_.data[at]) && text_.data[at] != kCtrlZ &&
           n.run.size() < 40)
      n.run += text_.data[at++];
    n.present = !n.run.empty();
    return n;
  }

  // One text_read_number, with the line its characters stand on.
  NumberField number() {
    NumberField n = peek_number();
    n.ok = pc::text_read_number(text_.file, n.value);
    return n;
  }

  pc::TextFile& file() { return text_.file; }

  // The editor line of a byte offset: CR LF, a lone CR and a lone LF each end a line.
  int line_at(std::size_t offset) {
    if (offset > text_.data.size()) offset = text_.data.size();
    for (; counted_ < offset; ++counted_) {
      char c = text_.data[counted_];
      if (c == '\r' || (c == '\n' && (counted_ == 0 || text_.data[counted_ - 1] != '\r'))) ++line_;
    }
    return line_;
  }

  // Where the door stopped reading: the Ctrl-Z, or the end of the data.
  std::size_t position() const { return text_.block_start + text_.file.buffer_pos; }
  std::string_view data() const { return text_.data; }

 private:
  MemoryText text_;
  bool display_;
  std::size_t counted_ = 0;
  int line_ = 1;
};

}  // namespace board_check
