// Text-mode video memory: 80 x 25 cells of (character, attribute), row by row, read and
// written through data() as one block of kVideoBytes. The block is a view into a longer
// buffer, so that scrolling rows of the whole width up (the screen's most common move while
// art streams) shifts the view by a row and puts back only the rows that stay, in place of
// moving every row's cells; the view returns to the buffer's start once it reaches its end.
// data() moves when rows scroll: take it afresh after any output. A copy is the screen's
// cells alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pc {

constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr int kVideoBytes = kColumns * kRows * 2;
constexpr int kRowBytes = kColumns * 2;

class VideoMemory {
 public:
  VideoMemory() = default;
  VideoMemory(const VideoMemory& other) { std::memcpy(data(), other.data(), kVideoBytes); }
  VideoMemory& operator=(const VideoMemory& other) {
    if (this != &other) std::memcpy(data(), other.data(), kVideoBytes);
    return *this;
  }

  // Bytes past the screen's last cell that lie in the buffer wherever the view stands: a
  // store of several cells at once that puts back the cells it does not draw may reach
  // into them.
  static constexpr std::size_t kSpareAfter = 32;

  std::uint8_t* data() { return buffer_.data() + origin_; }
  const std::uint8_t* data() const { return buffer_.data() + origin_; }
  static constexpr std::size_t size() { return kVideoBytes; }
  std::uint8_t& operator[](std::size_t i) { return data()[i]; }
  const std::uint8_t& operator[](std::size_t i) const { return data()[i]; }
  bool operator==(const VideoMemory& other) const {
    return std::memcmp(data(), other.data(), kVideoBytes) == 0;
  }

  // Rows top + 1 to bottom (1-based, top <= bottom) move up a row, their whole width; the
  // other rows stay. Row bottom is left holding stale cells for the caller to write.
  void scroll_rows_up(int top, int bottom) {
    const int moving = bottom - top;
    const int staying = (top - 1) + (kRows - bottom);
    if (staying + 1 >= moving) {  // no fewer cells moved with the rows themselves
      std::memmove(row(top), row(top + 1), static_cast<std::size_t>(moving) * kRowBytes);
      return;
    }
    if (origin_ + kVideoBytes + kRowBytes + kSpareAfter > buffer_.size()) {
      std::memmove(buffer_.data(), data(), kVideoBytes);
      origin_ = 0;
    }
    origin_ += kRowBytes;
    // Every row now shows the one that was below it. The rows above top come back from
    // the row before the view, the rows below bottom from a row higher.
    std::memmove(data(), data() - kRowBytes, static_cast<std::size_t>(top - 1) * kRowBytes);
    std::memmove(row(bottom + 1), row(bottom),
                 static_cast<std::size_t>(kRows - bottom) * kRowBytes);
  }

 private:
  std::uint8_t* row(int y) { return data() + (y - 1) * kRowBytes; }

  // The screen and as many rows again for the view to move through, and the spare bytes.
  std::array<std::uint8_t, 2 * kVideoBytes + kSpareAfter> buffer_{};
  std::size_t origin_ = 0;
};

}  // namespace pc
