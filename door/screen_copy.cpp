// Screen save and restore: straight copies between video memory and a buffer.
#include "door/screen_copy.h"

#include <cstring>

#include "platform/pc.h"

namespace {

using pc::kRowBytes;

// A rectangle inside the 80 x 25 screen, not empty. Anything else is copied nowhere:
// a buffer sized for a wrong rectangle must never reach past video memory or itself.
bool inside_screen(int left, int top, int right, int bottom) {
  return left >= 1 && top >= 1 && right <= pc::kColumns && bottom <= pc::kRows && left <= right &&
         top <= bottom;
}

}  // namespace

void screen_save(int left, int top, int right, int bottom, std::uint8_t* buffer) {
  if (!inside_screen(left, top, right, bottom)) return;
  const std::uint8_t* video = pc::video_memory();
  const int row_bytes = (right - left + 1) * 2;
  int offset = pc::cell_offset(left, top);
  for (int y = top; y <= bottom; ++y) {
    std::memcpy(buffer, video + offset, row_bytes);
    buffer += row_bytes;
    offset += kRowBytes;
  }
}

void screen_restore(int left, int top, int right, int bottom, const std::uint8_t* buffer) {
  if (!inside_screen(left, top, right, bottom)) return;
  std::uint8_t* video = pc::video_memory();
  const int row_bytes = (right - left + 1) * 2;
  int offset = pc::cell_offset(left, top);
  for (int y = top; y <= bottom; ++y) {
    std::memcpy(video + offset, buffer, row_bytes);
    buffer += row_bytes;
    offset += kRowBytes;
  }
  ++pc::video().generation;  // the display repaints what changed
}
