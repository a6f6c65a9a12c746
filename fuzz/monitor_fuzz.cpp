// The monitor's decoders on hostile input: the stream a door reads from a watcher and the
// one a watcher reads from a door, fed in pieces whose sizes the input picks. Every
// message must have its type's one size, a failed decoder takes nothing more, a working
// one always takes bytes, and no key from a watcher that the rules let through is the
// shell's.
#include <cstdint>
#include <cstdlib>

#include "platform/pc.h"
#include "platform/posix/sysop/monitor_protocol.h"

namespace {

using namespace pc::monitor;

void check(bool ok) {
  if (!ok) std::abort();
}

void run(const std::uint8_t* data, std::size_t size, bool from_door, std::uint8_t step) {
  Decoder d(from_door);
  std::size_t at = 0;
  std::size_t piece = step % 17 + 1;
  while (at < size) {
    std::size_t n = size - at < piece ? size - at : piece;
    std::size_t took = d.feed(data + at, n);
    check(took <= n);
    if (d.failed()) {
      check(d.feed(data, size) == 0);
      Message m;
      check(!d.next(m));
      return;
    }
    check(took > 0);
    at += took;
    Message m;
    while (d.next(m)) {
      switch (m.type) {
        case type::kHello:
          check(m.payload.size() == (from_door ? 3u : 1u));
          break;
        case type::kFrame: {
          check(from_door && m.payload.size() == kFramePayload);
          pc::Video v;
          decode_frame(m.payload, v);
          check(encode_frame(v).substr(kHeaderBytes) == m.payload);
          break;
        }
        case type::kBell:
        case type::kEnd:
          check(from_door && m.payload.empty());
          break;
        case type::kKey: {
          check(!from_door && m.payload.size() == 2);
          auto word = static_cast<std::uint16_t>(static_cast<std::uint8_t>(m.payload[0]) << 8 |
                                                 static_cast<std::uint8_t>(m.payload[1]));
          KeyUse use = watcher_key_use(word);
          if (use != KeyUse::kRefused) check(word != pc::bios_key(pc::scan::kAltD, 0));
          if (use == KeyUse::kChatText) check((word & 0xFF) != 0);
          break;
        }
        default:
          check(false);
      }
    }
    piece = (piece * 31 + data[at - 1]) % 4099 + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  run(data + 1, size - 1, false, data[0]);
  run(data + 1, size - 1, true, data[0]);
  return 0;
}
