// The monitor's framing: encoding, the bounded decoder, and the watcher's key rules.
#include "platform/posix/sysop/monitor_protocol.h"

#include <cstring>

namespace pc::monitor {

namespace {

// The one payload size of each message a side may get, or -1 for a type it never gets.
long payload_size(std::uint8_t t, bool from_door) {
  // A type is judged by its direction: a hello has 3 bytes from the door but 1 from a watcher, and
  // a key coming from the door counts as unknown.
  if (from_door) {
    switch (t) {
      case type::kHello:
        return 3;
      case type::kFrame:
        return static_cast<long>(kFramePayload);
      case type::kBell:
      case type::kEnd:
        return 0;
      default:
        return -1;
    }
  }
  switch (t) {
    case type::kHello:
      return 1;
    case type::kKey:
      return 2;
    default:
      return -1;
  }
}

}  // namespace

Decoder::Decoder(bool from_door) : from_door_(from_door) {
  payload_.reserve(from_door ? kMaxDoorPayload : kMaxWatcherPayload);
}

void Decoder::fail(const char* why) {
  failed_ = true;
  error_ = why;
}

bool Decoder::check_header() {
  // High byte first: 0x0F and 0xA4 give 15 * 256 + 164 = 4004, a frame's payload. The check runs
  // before payload bytes are stored, so the buffer never outgrows what the constructor reserved.
  payload_length_ = static_cast<std::size_t>(header_[1]) << 8 | header_[2];
  long expected = payload_size(header_[0], from_door_);
  if (expected < 0) {
    fail("a message of an unknown type");
    return false;
  }
  if (payload_length_ != static_cast<std::size_t>(expected)) {
    fail("a message of the wrong length");
    return false;
  }
  return true;
}

// Stops at the end of one message, so 10 bytes holding two key messages need two calls of 5 with
// next between them. While a message waits, or after a failure, it takes nothing and returns 0.
std::size_t Decoder::feed(const std::uint8_t* data, std::size_t size) {
  std::size_t used = 0;
  if (failed_ || complete_) return 0;
  while (used < size && !complete_) {
    if (header_have_ < kHeaderBytes) {
      header_[header_have_++] = data[used++];
      if (header_have_ == kHeaderBytes) {
        if (!check_header()) return used;
        payload_.clear();
        // A bell or an end has no payload; without this, one at the end of data would wait for the
        // following feed.
        if (payload_length_ == 0) complete_ = true;
      }
      continue;
    }
    std::size_t want = payload_length_ - payload_.size();
    std::size_t take = size - used < want ? size - used : want;
    payload_.append(reinterpret_cast<const char*>(data + used), take);
    used += take;
    if (payload_.size() == payload_length_) complete_ = true;
  }
  return used;
}

bool Decoder::next(Message& out) {
  if (!complete_) return false;
  complete_ = false;
  // payload_ stays as it is because out.payload only views it; feed clears it once the following
  // header is whole.
  header_have_ = 0;
  out.type = header_[0];
  out.payload = payload_;
  return true;
}

// The length field has 16 bits, so a payload may have at most 65535 bytes.
std::string encode(std::uint8_t t, std::string_view payload) {
  std::string s;
  s.reserve(kHeaderBytes + payload.size());
  s.push_back(static_cast<char>(t));
  s.push_back(static_cast<char>(payload.size() >> 8 & 0xFF));
  s.push_back(static_cast<char>(payload.size() & 0xFF));
  s.append(payload);
  return s;
}

std::string encode_hello() {
  const char payload[3] = {static_cast<char>(kVersion), static_cast<char>(kColumns),
                           static_cast<char>(kRows)};
  return encode(type::kHello, std::string_view(payload, sizeof payload));
}

std::string encode_key(std::uint16_t word) {
  const char payload[2] = {static_cast<char>(word >> 8), static_cast<char>(word & 0xFF)};
  return encode(type::kKey, std::string_view(payload, sizeof payload));
}

std::string encode_frame(const Video& v) {
  std::string s;
  // Header and payload share one buffer of full size; bytes 3 to 6 here are bytes 0 to 3 of the
  // payload in decode_frame.
  s.resize(kHeaderBytes + kFramePayload);
  s[0] = static_cast<char>(type::kFrame);
  s[1] = static_cast<char>(kFramePayload >> 8);
  s[2] = static_cast<char>(kFramePayload & 0xFF);
  s[3] = static_cast<char>(v.cursor_col);
  s[4] = static_cast<char>(v.cursor_row);
  s[5] = static_cast<char>(v.cursor_shape >> 8);
  s[6] = static_cast<char>(v.cursor_shape & 0xFF);
  std::memcpy(s.data() + kHeaderBytes + 4, v.memory.data(), kVideoBytes);
  return s;
}

void decode_frame(std::string_view payload, Video& v) {
  // A payload of another size leaves v untouched, its generation included.
  if (payload.size() != kFramePayload) return;
  // char may be signed: without the cast a byte from 0x80 up would turn negative and spoil the
  // shape's high bits.
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(payload[i]); };
  v.cursor_col = byte(0);
  v.cursor_row = byte(1);
  v.cursor_shape = static_cast<std::uint16_t>(byte(2) << 8 | byte(3));
  std::memcpy(v.memory.data(), payload.data() + 4, kVideoBytes);
  ++v.generation;
}

KeyUse watcher_key_use(std::uint16_t word) {
  const std::uint8_t ch = word & 0xFF;
  const std::uint8_t scan = word >> 8;
  // The scan code counts only when the character is zero: 0x1C0D has character 13 and is chat
  // text, while 0x2E03 has character 3 and is refused.
  if (ch == 0) {
    switch (scan) {
      case scan::kF6:
      case scan::kF7:
      case scan::kF9:
      case scan::kF10:
      case scan::kHome:
      case scan::kF12:
        return KeyUse::kCommand;
      default:
        return KeyUse::kRefused;  // Alt+D, the shell, among them
    }
  }
  // Characters: the printable ones of code page 437, Backspace, Enter and Esc (which ends
  // chat); other control codes never go to the caller from a watcher.
  if (ch >= 0x20 && ch != 0x7F) return KeyUse::kChatText;
  if (ch == 8 || ch == 13 || ch == 27) return KeyUse::kChatText;
  return KeyUse::kRefused;
}

}  // namespace pc::monitor
