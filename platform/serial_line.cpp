// The transmit window's slow path: the count of bytes between two points of output
// progress, kept where the window is cut.
#include "platform/serial_line.h"

#include <algorithm>

namespace pc {

void SerialLine::count_window() {
  progress_left_ -= static_cast<int>(tx_next_ - tx_counted_);
  tx_counted_ = tx_next_;
}

void SerialLine::cut_window() {
  count_window();
  const std::ptrdiff_t room = tx_end_ - tx_next_;
  tx_cut_ = tx_next_ + std::min<std::ptrdiff_t>(room, std::max(progress_left_, 0));
}

void SerialLine::set_transmit_window(char8_t* begin, char8_t* end) {
  count_window();
  tx_next_ = tx_counted_ = begin;
  tx_end_ = end;
  cut_window();
}

bool SerialLine::transmit_at_cut(std::uint8_t byte) {
  count_window();
  const bool due = progress_left_ <= 0;
  if (due) progress_left_ = kBytesPerProgress;
  if (tx_next_ != tx_end_ && byte != tx_escape_) {
    // The window had room: it was cut for the progress alone.
    *tx_next_++ = static_cast<char8_t>(byte);
  } else {
    --progress_left_;
    transmit_slow(byte);
  }
  cut_window();
  return due;
}

}  // namespace pc
