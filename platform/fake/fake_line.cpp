/*
 * Plays a scripted caller: sends queue chunks in order of time, receive hands over those the clock
 * has reached, and each change or look refreshes the input-waiting flag from the front chunk.
 */
#include "platform/fake/fake_line.h"

#include <algorithm>

#include "platform/fake/fake_machine.h"

namespace pc {

void FakeLine::send(std::string_view bytes) {
  send_at(0, bytes);
}

void FakeLine::send_at(std::uint64_t at_ms, std::string_view bytes) {
  // An empty chunk would make bytes_due report input with no byte behind it.
  if (bytes.empty()) return;
  // Equal times keep their sending order; send's time 0 goes ahead of later-timed chunks, even
  // ones already due.
  auto pos = std::upper_bound(script_.begin(), script_.end(), at_ms,
                              [](std::uint64_t t, const Chunk& c) { return t < c.at_ms; });
  script_.insert(pos, Chunk{at_ms, std::string(bytes)});
  set_input_waiting(bytes_due());
}

std::size_t FakeLine::pending() const {
  std::size_t n = 0;
  for (const Chunk& c : script_) n += c.bytes.size();
  return n;
}

void FakeLine::update_status() {
  set_modem_status(static_cast<std::uint8_t>((cts_ ? 0x10 : 0) | (dcd_ ? 0x80 : 0)));
}

bool FakeLine::bytes_due() const {
  std::uint64_t now = clock_ ? clock_->now_ms() : 0;
  return !script_.empty() && script_.front().at_ms <= now;
}

void FakeLine::look(bool /*now*/) {
  set_input_waiting(bytes_due());
}

std::size_t FakeLine::receive(std::uint8_t* buffer, std::size_t max) {
  std::uint64_t now = clock_ ? clock_->now_ms() : 0;
  std::size_t n = 0;
  // With max 4 and "abc", "def" due, this yields "abcd" and leaves "ef" in front.
  while (n < max && !script_.empty() && script_.front().at_ms <= now) {
    std::string& bytes = script_.front().bytes;
    std::size_t take = std::min(max - n, bytes.size());
    std::copy_n(bytes.begin(), take, buffer + n);
    bytes.erase(0, take);
    n += take;
    if (bytes.empty()) script_.pop_front();
  }
  set_input_waiting(bytes_due());
  return n;
}

void FakeLine::flush() {
  ++flushes;
  // Cumulative: everything transmitted so far, not just the bytes since the last flush.
  flushed = transmitted;
}

}  // namespace pc
