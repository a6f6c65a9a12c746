// The monitor's protocol between a door that offers its local screen on a Unix socket
// (--monitor=PATH) and the sysop's watchers (kelvaro --watch PATH).
//
// Every message in either direction is framed: one type byte, the payload's length in two
// bytes (high byte first), then the payload. Each side knows the longest payload it may
// get, and a length beyond it, an unknown type or a payload of the wrong size is a broken
// peer: the connection ends. Nothing is ever allocated from a length the peer sent.
//
// The door sends:
//   'H' hello   version (1), columns (1), rows (1)
//   'F' frame   cursor column (1), cursor row (1), cursor shape (2, high byte first), then
//               the 80 x 25 cells of video memory as they lie there (4000 bytes)
//   'B' bell
//   'E' end     the door has ended; the connection closes after it
// A watcher sends:
//   'H' hello   version (1); optional, a version the door does not speak ends the call
//   'K' key     a BIOS keyboard word (2, high byte first: scan code, character code)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/pc.h"

namespace pc::monitor {

constexpr std::uint8_t kVersion = 1;
constexpr std::size_t kHeaderBytes = 3;

namespace type {
constexpr std::uint8_t kHello = 'H';
constexpr std::uint8_t kFrame = 'F';
constexpr std::uint8_t kBell = 'B';
constexpr std::uint8_t kEnd = 'E';
constexpr std::uint8_t kKey = 'K';
}  // namespace type

constexpr std::size_t kFramePayload = 4 + kVideoBytes;
// The longest payload each side takes.
constexpr std::size_t kMaxWatcherPayload = 2;
constexpr std::size_t kMaxDoorPayload = kFramePayload;

struct Message {
  std::uint8_t type = 0;
  std::string_view payload;  // valid until the next call into the decoder
};

// Takes a byte stream in pieces of any size and gives its messages one at a time. After
// an error it takes nothing more.
class Decoder {
 public:
  // from_door: the stream a watcher reads (else the one the door reads). Each type has
  // its one payload size; the payload buffer is taken once, at its longest.
  explicit Decoder(bool from_door);

  // Takes bytes from data until a message is complete (then next() gives it) or data is
  // used up; returns how many it took.
  std::size_t feed(const std::uint8_t* data, std::size_t size);
  // The message that feed completed, once.
  bool next(Message& out);
  bool failed() const { return failed_; }
  const char* error() const { return error_; }

 private:
  bool check_header();
  void fail(const char* why);

  bool from_door_;
  std::array<std::uint8_t, kHeaderBytes> header_{};
  std::size_t header_have_ = 0;
  std::size_t payload_length_ = 0;
  std::string payload_;
  bool complete_ = false;
  bool failed_ = false;
  const char* error_ = "";
};

// A message for the wire.
std::string encode(std::uint8_t type, std::string_view payload);
std::string encode_hello();
std::string encode_key(std::uint16_t word);
// The frame of video memory and the cursor as they are now.
std::string encode_frame(const Video& v);
// Puts a frame's payload (kFramePayload bytes) into v: memory and cursor.
void decode_frame(std::string_view payload, Video& v);

// What the door does with a key that a watcher sent.
enum class KeyUse {
  kCommand,   // a sysop command key (F6, F7, F9, F10, Home) or F12: always taken
  kChatText,  // a character: taken only while the door chats with the caller
  kRefused,   // everything else (Alt+D, other function keys, control codes): dropped
};
KeyUse watcher_key_use(std::uint16_t word);

}  // namespace pc::monitor
